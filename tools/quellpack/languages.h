// The languages a setup program can speak besides its built-in English: their texts
// (resources/languages, compiled into quellpack), the manifest's choice of them, and
// the block quellpack appends to the program image (common/program_languages.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Manifest;

struct BuiltInLanguage {
  const char* code;            // as the manifest names it: "de", "pt-BR", "zh-Hant", ...
  const char* name;            // in English, for messages
  // The Windows language ids it serves: a primary language alone (sublanguage 0)
  // serves every sublanguage of it.
  std::vector<uint16_t> ids;
  bool rightToLeft = false;
};

// Every language quellpack knows, English first, then in the order a setup program
// carries them.
const std::vector<BuiltInLanguage>& BuiltInLanguages();

// The language of that code; nullptr when there is none.
const BuiltInLanguage* FindLanguage(const std::string& code);

// The codes of BuiltInLanguages, for messages and suggestions.
std::vector<std::string> LanguageCodes();

// A language's built-in texts by name: the program's texts (common/program_texts.h)
// and the defaults of the manifest's sentences ("progress_text", "uninstall_link").
// English gives the list's own texts and the manifest's defaults.
const std::map<std::string, std::string>& BuiltInTexts(const std::string& code);

// The names a [texts.<code>] table may hold: the program's texts by their list names
// and the manifest's sentences by their keys ("progress_text", "samples_label",
// "uninstall_link").
const std::vector<std::string>& TextNames();

// Why text cannot stand for the text called name, "" when it can: it must take the
// same arguments as the English text (a format of the manifest's: exactly one %s).
std::string TextProblem(const std::string& name, const std::string& text);

// The manifest's languages, decoded (common/program_languages.h): one block per
// carried language with its texts in the list's order, the publisher's own replacing
// the built-in ones. Empty when the manifest carries no language.
std::vector<uint8_t> EncodeLanguages(const Manifest& manifest);

// Appends the manifest's languages to the program image as a stream compressed with
// the product's method (an LZMA entry for compression = "lzma") at a
// multiple of kLanguagesPlaceUnit, and returns where it begins (ConfigLanguagesPlace);
// 0, with the image unchanged, when the manifest carries no language. Throws when
// they would not fit the program's buffer.
uint32_t AppendLanguages(const Manifest& manifest, std::vector<uint8_t>& image);

// Each link name the program would make in some carried language (the uninstaller's,
// and the help file's when the product has one) for the product name: pairs of
// (language code, link name format). For the build-time checks of link names.
std::vector<std::pair<std::string, std::string>> CarriedLinkFormats(const Manifest& manifest, bool helpFile);
