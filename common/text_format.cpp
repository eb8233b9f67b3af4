/*
 * FormatBounded walks the format one character at a time, copying plain characters and expanding
 * each recognised directive from the next argument in order. Every byte goes through Append, which
 * never fills the last byte, so there is always room for the final NUL. When an append falls short
 * or an argument has the wrong kind, the walk stops and what was written so far is terminated.
 */
#include "common/text_format.h"

namespace {

// Appends text to out at *used, keeping room for the terminating NUL. Returns false
// when not all of it fit.
bool Append(char* out, uint32_t size, uint32_t* used, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // Stops one byte short of the end: with size 4, at most three characters are stored, leaving
    // out[3] for the NUL.
    if (*used + 1 >= size) return false;
    out[(*used)++] = text[i];
  }
  return true;
}

uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

}  // namespace

bool FormatBounded(char* out, uint32_t size, const char* format, const FormatArg* args, uint32_t count) {
  if (size == 0) return false;
  uint32_t used = 0;
  uint32_t next = 0;
  bool whole = true;
  for (const char* p = format; *p != '\0' && whole; ++p) {
    if (p[0] != '%' || (p[1] != 's' && p[1] != 'd' && p[1] != '%')) {
      whole = Append(out, size, &used, p, 1);
      continue;
    }
    ++p;
    if (*p == '%') {
      whole = Append(out, size, &used, p, 1);
      continue;
    }
    const bool wantsText = *p == 's';
    if (next >= count || args[next].IsText() != wantsText) {
      whole = false;
      break;
    }
    const FormatArg& arg = args[next++];
    if (wantsText) {
      const char* text = arg.text != nullptr ? arg.text : "";
      whole = Append(out, size, &used, text, Length(text));
    } else {
      // Digits are produced backwards from the magnitude, so INT32_MIN needs no
      // special case.
      char digits[12];
      uint32_t n = 0;
      // For -2147483648 the unsigned negation gives 2147483648: ten digits plus the sign, eleven
      // of the twelve bytes.
      uint32_t magnitude = arg.number < 0 ? 0u - static_cast<uint32_t>(arg.number) : static_cast<uint32_t>(arg.number);
      do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (arg.number < 0) digits[n++] = '-';
      char forward[12];
      for (uint32_t i = 0; i < n; ++i) forward[i] = digits[n - 1 - i];
      whole = Append(out, size, &used, forward, n);
    }
  }
  out[used] = '\0';
  return whole;
}

bool CopyTextTo(char* out, uint32_t size, const char* text) { return FormatTextTo(out, size, "%s", text); }
