/*
 * Case-insensitive text searches over plain NUL-terminated strings, folding only ASCII A-Z through
 * FoldAscii.
 */
#include "common/find_text.h"

#include <cstring>

int FindTextNoCase(const char* text, const char* pattern) {
  const int patternLength = static_cast<int>(strlen(pattern));
  // The number of start positions still left after the current one. For text "abc" and pattern
  // "bc" it is 1, so positions 1 and 2 are tried and 2 is returned.
  int remaining = static_cast<int>(strlen(text)) - patternLength;
  for (int position = 1; remaining >= 0; ++position, --remaining, ++text) {
    int k = 0;
    while (k < patternLength && FoldAscii(text[k]) == FoldAscii(pattern[k])) ++k;
    if (k == patternLength) return position;
  }
  return 0;
}

bool EndsWithNoCase(const char* text, const char* suffix4) {
  size_t length = strlen(text);
  if (length < 4) return false;
  const char* tail = text + length - 4;
  for (int i = 0; i < 4; ++i) {
    if (FoldAscii(tail[i]) != FoldAscii(suffix4[i])) return false;
  }
  return true;
}
