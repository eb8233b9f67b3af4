/*
 * Builds the languages block a setup program carries and answers questions about the built-in
 * languages. Each language's texts come from the manifest's [texts.<code>] first, then from its
 * embedded TOML file. BuiltInTexts reads each file once and caches it, and builds English from
 * EnglishText. EncodeLanguages lays the texts out as NUL-ended lists behind a table of entries,
 * and AppendLanguages compresses that block onto the image at an aligned place. TextProblem checks
 * a publisher's text, and CarriedLinkFormats picks the link sentences by the same precedence.
 */
#include "tools/quellpack/languages.h"

#include <toml++/toml.h>

#include <algorithm>
#include <stdexcept>

#include "common/program_languages.h"
#include "config/config_block.h"
#include "common/program_texts.h"
#include "platform/byte_order.h"
#include "stream/encoder.h"
#include "stream/lzma_writer.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/manifest.h"

namespace {

// Parallel to kSentenceListNames below: the same index pairs a manifest key with its list name, as
// "progress_text" with "ProgressFormat".
constexpr const char* kManifestSentences[] = {"progress_text", "samples_label", "uninstall_link"};

// The program's text names in list order, and the ids the manifest's sentences go to.
const std::vector<std::string>& ListNames() {
  // Expanding QUELL_PROGRAM_TEXTS gives one name per program text in its order, so a name's index
  // is the ProgramTextId that BuiltInTexts casts it to.
  static const std::vector<std::string> names = {
#define QUELL_PROGRAM_TEXT_NAME(name, text) #name,
      QUELL_PROGRAM_TEXTS(QUELL_PROGRAM_TEXT_NAME)
#undef QUELL_PROGRAM_TEXT_NAME
  };
  return names;
}

// The list names of the manifest's sentences, in kManifestSentences' order.
constexpr const char* kSentenceListNames[] = {"ProgressFormat", "SamplesLabel", "UninstallLinkFormat"};

// The key a list name is given under in [texts.<code>] and in the language files.
std::string KeyOf(const std::string& listName) {
  // ProgressFormat becomes progress_text; every other list name is its own key.
  for (size_t i = 0; i < std::size(kSentenceListNames); ++i) {
    if (listName == kSentenceListNames[i]) return kManifestSentences[i];
  }
  return listName;
}

std::map<std::string, std::string> ParseEmbeddedTexts(const std::string& code) {
  for (int i = 0; i < kBuiltInLanguageFileCount; ++i) {
    if (code != kBuiltInLanguageFiles[i].name) continue;
    const std::string_view source(reinterpret_cast<const char*>(kBuiltInLanguageFiles[i].data),
                                  kBuiltInLanguageFiles[i].size);
    std::map<std::string, std::string> texts;
    try {
      const toml::table table = toml::parse(source, code + ".toml");
      for (auto&& [key, node] : table) {
        // Only string values are kept; a key of another type is dropped without a message.
        if (auto text = node.value<std::string>()) texts[std::string(key.str())] = *text;
      }
    } catch (const toml::parse_error& error) {
      throw std::runtime_error("the built-in texts of " + code + " are damaged: " + std::string(error.description()));
    }
    return texts;
  }
  // A code without an embedded file has no built-in texts.
  return {};
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  // The NUL ends each text, which is why TextProblem refuses texts that hold one.
  out.push_back(0);
}

}  // namespace

const std::vector<BuiltInLanguage>& BuiltInLanguages() {
  static const std::vector<BuiltInLanguage> languages = {
      {"en", "English", {0x0009}},
      {"de", "German", {0x0007}},
      {"fr", "French", {0x000C}},
      {"es", "Spanish", {0x000A}},
      {"it", "Italian", {0x0010}},
      {"pt-BR", "Portuguese (Brazil)", {0x0016}},
      {"nl", "Dutch", {0x0013}},
      {"pl", "Polish", {0x0015}},
      {"cs", "Czech", {0x0005}},
      {"sv", "Swedish", {0x001D}},
      {"da", "Danish", {0x0006}},
      {"nb", "Norwegian (Bokmål)", {0x0014}},  // Nynorsk readers too
      {"fi", "Finnish", {0x000B}},
      {"ru", "Russian", {0x0019}},
      {"uk", "Ukrainian", {0x0022}},
      {"tr", "Turkish", {0x001F}},
      {"ja", "Japanese", {0x0011}},
      // Traditional first: Taiwan, Hong Kong and Macao read it, every other Chinese
      // reader Simplified.
      {"zh-Hant", "Chinese (Traditional)", {0x0404, 0x0C04, 0x1404, 0x7C04}},
      {"zh-Hans", "Chinese (Simplified)", {0x0004}},
      {"ko", "Korean", {0x0012}},
      {"he", "Hebrew", {0x000D}, true},
  };
  return languages;
}

const BuiltInLanguage* FindLanguage(const std::string& code) {
  for (const BuiltInLanguage& language : BuiltInLanguages()) {
    if (code == language.code) return &language;
  }
  return nullptr;
}

std::vector<std::string> LanguageCodes() {
  std::vector<std::string> codes;
  for (const BuiltInLanguage& language : BuiltInLanguages()) codes.push_back(language.code);
  return codes;
}

const std::map<std::string, std::string>& BuiltInTexts(const std::string& code) {
  // Each code's map is filled once; a returned reference stays valid as more codes are added,
  // since a std::map never moves its elements.
  static std::map<std::string, std::map<std::string, std::string>> cache;
  auto found = cache.find(code);
  if (found != cache.end()) return found->second;
  std::map<std::string, std::string> texts;
  if (code == "en") {
    for (size_t id = 0; id < ListNames().size(); ++id) {
      // English holds every list text except the three manifest sentences, under its list name,
      // plus defaults for two of those sentences; samples_label has no English text.
      if (KeyOf(ListNames()[id]) == ListNames()[id]) texts[ListNames()[id]] = EnglishText(static_cast<ProgramTextId>(id));
    }
    texts["progress_text"] = kDefaultProgressText;
    texts["uninstall_link"] = kDefaultUninstallLink;
  } else {
    texts = ParseEmbeddedTexts(code);
  }
  return cache.emplace(code, std::move(texts)).first->second;
}

const std::vector<std::string>& TextNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const std::string& name : ListNames()) {
      if (KeyOf(name) == name) all.push_back(name);
    }
    all.insert(all.end(), std::begin(kManifestSentences), std::end(kManifestSentences));
    return all;
  }();
  return names;
}

std::string TextProblem(const std::string& name, const std::string& text) {
  if (text.find('\0') != std::string::npos) return "must not hold a NUL character";
  // samples_label takes any text and returns before the English lookup below, which has no entry
  // for it.
  if (name == "samples_label") return {};
  if (name == "progress_text" || name == "uninstall_link") {
    return HasExactlyOneStringSlot(text) ? std::string() : "must hold exactly one %s and no other %";
  }
  // at throws for a name that is not an English text, so name must come from TextNames.
  const std::string& english = BuiltInTexts("en").at(name);
  if (!SameConversions(text.c_str(), english.c_str())) {
    return "must take the same conversions as the English text, in the same order: \"" + english + "\"";
  }
  return {};
}

std::vector<uint8_t> EncodeLanguages(const Manifest& manifest) {
  if (manifest.languages.empty()) return {};
  std::vector<std::vector<uint8_t>> blocks;
  size_t entries = 1;  // the closing entry
  for (const std::string& code : manifest.languages) {
    const auto own = manifest.texts.find(code);
    // English is built into the program: its block holds only the publisher's texts.
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string>& builtIn = code == "en" ? none : BuiltInTexts(code);
    auto textOf = [&](const std::string& key) -> std::string {
      if (own != manifest.texts.end()) {
        auto given = own->second.find(key);
        if (given != own->second.end()) return given->second;
      }
      // The manifest's own sentences keep the record's unless the manifest left them
      // at their defaults, which each language words itself.
      if (key == "progress_text" && manifest.progressTextGiven) return {};
      if (key == "uninstall_link" && manifest.uninstallLinkGiven) return {};
      auto found = builtIn.find(key);
      return found != builtIn.end() ? found->second : std::string();
    };
    std::vector<uint8_t> texts;
    for (const std::string& name : ListNames()) PutText(texts, textOf(KeyOf(name)));
    // Texts past the last one that is given are left out: they fall back alike.
    while (!texts.empty() && (texts.size() == 1 || texts[texts.size() - 2] == 0)) texts.pop_back();
    if (texts.size() > kLanguageTextsLimit) {
      throw std::runtime_error(manifest.path + ": the texts of " + code + " take " + std::to_string(texts.size()) +
                               " bytes; a language holds at most " + std::to_string(kLanguageTextsLimit));
    }
    blocks.push_back(std::move(texts));
    // Each id of the language gets its own entry, all pointing at one block. Every code in
    // manifest.languages must be one that FindLanguage finds.
    entries += FindLanguage(code)->ids.size();
  }
  // The table comes first, sized with one extra entry that stays zero and closes it. The blocks
  // follow, so their offsets are positions in out.
  std::vector<uint8_t> out(kLanguagesHeadSize + entries * kLanguageEntrySize);
  out[0] = manifest.languageFixed ? kLanguagesFixed : 0;
  out[1] = kProgramTextCount;
  size_t entry = kLanguagesHeadSize;  // an index: out grows below
  for (size_t i = 0; i < blocks.size(); ++i) {
    const BuiltInLanguage& language = *FindLanguage(manifest.languages[i]);
    const uint32_t begin = static_cast<uint32_t>(out.size());
    out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    for (uint16_t id : language.ids) {
      // Each entry holds the id at +0, the right-to-left flag at +2, then the block's begin at +4
      // and its end at +8, both offsets into out.
      PutU16(&out[entry], id);
      out[entry + 2] = language.rightToLeft ? kLanguageRightToLeft : 0;
      PutU32(&out[entry + 4], begin);
      PutU32(&out[entry + 8], static_cast<uint32_t>(out.size()));
      entry += kLanguageEntrySize;
    }
  }
  return out;
}

uint32_t AppendLanguages(const Manifest& manifest, std::vector<uint8_t>& image) {
  const std::vector<uint8_t> plain = EncodeLanguages(manifest);
  // With no languages, nothing is appended and 0 is returned.
  if (plain.empty()) return 0;
  if (plain.size() > kLanguagesCapacity) {
    throw std::runtime_error(manifest.path + ": the languages' texts take " + std::to_string(plain.size()) +
                             " bytes; the setup program holds at most " + std::to_string(kLanguagesCapacity));
  }
  // Pads the image to a multiple of kLanguagesPlaceUnit: with a unit of 512, an image of 1000
  // bytes grows to 1024 and the languages start there.
  image.resize((image.size() + kLanguagesPlaceUnit - 1) / kLanguagesPlaceUnit * kLanguagesPlaceUnit);
  const size_t place = image.size();
  // The place, counted in units, must fit in 16 bits.
  if (place / kLanguagesPlaceUnit > 0xFFFF) {
    throw std::runtime_error("the setup program image is too large to carry languages after it");
  }
  // With the product's method: the program decodes them as it decodes its files.
  const std::vector<uint8_t> stream = manifest.lzma
                                          ? EncodeLzmaStream(plain.data(), plain.size(), static_cast<uint32_t>(plain.size()))
                                          : EncodeStream(plain.data(), plain.size());
  image.insert(image.end(), stream.begin(), stream.end());
  return static_cast<uint32_t>(place);
}

std::vector<std::pair<std::string, std::string>> CarriedLinkFormats(const Manifest& manifest, bool helpFile) {
  std::vector<std::pair<std::string, std::string>> formats;
  for (const std::string& code : manifest.languages) {
    const auto own = manifest.texts.find(code);
    auto textOf = [&](const std::string& key) {
      if (own != manifest.texts.end() && own->second.count(key)) return own->second.at(key);
      // English has no built-in sentences here: only what the manifest gives.
      if (code == "en") return std::string();
      const auto& builtIn = BuiltInTexts(code);
      return builtIn.count(key) ? builtIn.at(key) : std::string();
    };
    std::string uninstall = textOf("uninstall_link");
    // Same rule as in EncodeLanguages: when the manifest set its own uninstall link, a language
    // without its own override carries none of the built-in one.
    if (manifest.uninstallLinkGiven && !(own != manifest.texts.end() && own->second.count("uninstall_link"))) {
      uninstall.clear();
    }
    if (!uninstall.empty()) formats.emplace_back(code, uninstall);
    // The help link is listed only when there is a help file, so a language may add two pairs, one
    // for each link.
    if (helpFile && !textOf("HelpLink").empty()) formats.emplace_back(code, textOf("HelpLink"));
  }
  return formats;
}
