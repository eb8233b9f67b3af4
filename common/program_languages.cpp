#include "common/program_languages.h"

#include "common/program_texts.h"
#include "platform/byte_order.h"

namespace {

// The next conversion of a format from p on, as the formatter reads it (common/
// text_format.h): 's' or 'd', or '\0' at the format's end; p moves past it.
char NextConversion(const char*& p) {
  while (*p != '\0') {
    if (*p++ != '%') continue;
    const char conversion = *p;
    if (conversion == 's' || conversion == 'd') {
      ++p;
      return conversion;
    }
    if (conversion == '%') ++p;
  }
  return '\0';
}

}  // namespace

bool ChooseLanguage(const uint8_t* bytes, uint32_t size, uint16_t userLanguage, LanguageTexts& out) {
  for (uint32_t at = kLanguagesHeadSize; at + kLanguageEntrySize <= size; at += kLanguageEntrySize) {
    const uint8_t* entry = bytes + at;
    const uint32_t id = GetU16(entry);
    // No entry after one of id 0; none at all made for another list of texts.
    if (id == 0 || bytes[1] != kProgramTextCount) return false;
    // An id without a sublanguage equals the user's primary language alone.
    if ((bytes[0] & kLanguagesFixed) != 0 || id == userLanguage || id == (userLanguage & 0x3FFu)) {
      const uint32_t begin = GetU32(entry + 4), end = GetU32(entry + 8);
      if (begin > end || end > size) return false;
      out.begin = reinterpret_cast<const char*>(bytes) + begin;
      out.end = reinterpret_cast<const char*>(bytes) + end;
      out.right_to_left = (entry[2] & kLanguageRightToLeft) != 0;
      return true;
    }
  }
  return false;
}

const char* NthText(const char* begin, const char* end, uint32_t index) {
  const char* text = begin;
  for (const char* p = begin; p < end; ++p) {
    if (*p != '\0') continue;
    if (index-- == 0) return text;
    text = p + 1;
  }
  return "";
}

bool SameConversions(const char* a, const char* b) {
  for (;;) {
    const char conversion = NextConversion(a);
    if (conversion != NextConversion(b)) return false;
    if (conversion == '\0') return true;
  }
}
