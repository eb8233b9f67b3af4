// The languages a setup program carries besides its built-in English: quellpack
// appends them to the program image, and the program picks one for its user at start.
//
// Where they lie: in the program image ("MAIN", so that the uninstaller, a copy of
// that image, carries them too), after the program's own bytes, as one compressed
// stream of the product's method (an LZMA entry, stream/lzma_decoder.h, when the record
// has kConfigFlagLzma; the classic stream otherwise); the configuration record tells
// where it begins (ConfigLanguagesPlace).
// Decoded it reads (numbers little-endian):
//
//   1 byte   flags: kLanguagesFixed = the first entry's language, whatever the user's
//   1 byte   how many texts the list has (kProgramTextCount): a program with another
//            list, whose texts would stand at other places, uses none of these
//   2 bytes  0
//   entries of 12 bytes, one for each Windows language id a language serves, up to
//   one whose id is 0:
//     2 bytes  the id; an id with sublanguage 0 serves every sublanguage of it
//     1 byte   flags: kLanguageRightToLeft = mirrored dialogs
//     1 byte   0
//     4 bytes  where the language's texts begin, from the start of the decoded bytes
//     4 bytes  where they end
//   then the languages' texts: each NUL-terminated, in the order of the program's
//   text list (common/program_texts.h); an empty text or one past the last falls
//   back to English.
#pragma once
#include <cstdint>

// The program decodes every carried language into one buffer of this size (twenty
// languages take about 60 KB); quellpack refuses to carry more.
constexpr uint32_t kLanguagesCapacity = 160 * 1024;
// One language's texts take at most this many bytes.
constexpr uint32_t kLanguageTextsLimit = 16384;
constexpr uint32_t kLanguagesHeadSize = 4;
constexpr uint32_t kLanguageEntrySize = 12;

constexpr uint8_t kLanguagesFixed = 0x01;
constexpr uint8_t kLanguageRightToLeft = 0x01;

// The texts of the language chosen, as a range of NUL-terminated texts.
struct LanguageTexts {
  const char* begin = nullptr;
  const char* end = nullptr;
  bool right_to_left = false;
};

// Picks the language for a user whose interface language is userLanguage (a Windows
// language id): the first entry whose id is that id, or its primary language alone
// (the low 10 bits); with kLanguagesFixed the first entry. Reads only within size
// bytes; an entry whose texts lie outside them ends the search. False (out
// untouched) when no language is chosen.
bool ChooseLanguage(const uint8_t* bytes, uint32_t size, uint16_t userLanguage, LanguageTexts& out);

// The index-th NUL-terminated text in [begin, end); "" when the range ends before
// that text's NUL.
const char* NthText(const char* begin, const char* end, uint32_t index);

// Whether two formats take the same arguments: the same conversions ("%s", "%d") in
// the same order, as the formatter reads them ("%%" is none). quellpack holds every
// translation to its English text so: the formatter would refuse an argument of the
// wrong kind or one that is not there, but a text would then be cut short, or name
// the version where the product belongs.
bool SameConversions(const char* a, const char* b);
