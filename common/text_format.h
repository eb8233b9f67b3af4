// Bounded text formatting for every caption, dialog text and path the program
// builds. Only "%s" and "%d" are understood, the arguments are counted, and the
// output never runs past its buffer: a format taken from the configuration record
// (which may have been patched by hand) can cut a text short, never corrupt memory.
#pragma once
#include <cstdint>

// Marks a FormatArg that holds a number: its text points here.
inline constexpr char kFormatNumberTag[1] = {};

// One argument: a text for "%s" or a number for "%d". Built at every call, so it is
// kept to what the call needs: a text argument sets only its pointer (the program
// formats often, and each store is code in the setup program).
struct FormatArg {
  FormatArg(const char* value) : text(value) {}
  FormatArg(int32_t value) : text(kFormatNumberTag), number(value) {}
  bool IsText() const { return text != kFormatNumberTag; }
  const char* text;  // null is taken as an empty text
  int32_t number;    // only for a number
};

// Writes format into out (size bytes), replacing each "%s" with the next argument's
// text and each "%d" with its number in decimal; "%%" gives one "%", and any other
// "%" is copied as it stands. out is always NUL-terminated when size > 0.
//
// Returns true when the whole text fit. Returns false when it had to be cut (out
// then holds the part that fit), when the format asks for more arguments than
// count, or for a text where a number was given or the reverse (out then holds the
// text up to that directive).
bool FormatBounded(char* out, uint32_t size, const char* format, const FormatArg* args, uint32_t count);

// FormatBounded with the arguments written out: FormatTextTo(out, size, "%s\\%s", a, b).
template <typename... Args>
bool FormatTextTo(char* out, uint32_t size, const char* format, Args... args) {
  // One extra element keeps the array non-empty when there are no arguments.
  const FormatArg list[] = {FormatArg(args)..., FormatArg(static_cast<const char*>(nullptr))};
  return FormatBounded(out, size, format, list, sizeof...(Args));
}

// The same into a character array, whose size the compiler knows.
template <uint32_t Size, typename... Args>
bool FormatText(char (&out)[Size], const char* format, Args... args) {
  return FormatTextTo(out, Size, format, args...);
}

// Copies text into out (size bytes), as FormatTextTo(out, size, "%s", text) does:
// false when it had to be cut. One call in place of the argument list at each copy.
bool CopyTextTo(char* out, uint32_t size, const char* text);

template <uint32_t Size>
bool CopyText(char (&out)[Size], const char* text) {
  return CopyTextTo(out, Size, text);
}
