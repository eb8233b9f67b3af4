// The three C library functions the program calls (strlen, strncmp, and memmove,
// which the compiler calls for the decoder's tree rebuild), built in. Taking them
// from the system's msvcrt.dll costs a fourth import table, larger than their code.
//
// They are named by the linker, not only by calls the whole-program step sees (the
// compiler may emit a call to memmove after it), so they stay visible; and the loops
// are kept as loops, which the compiler would otherwise turn back into calls of the
// very functions they implement.
#include <cstddef>

#define QUELL_C_LIBRARY_FUNCTION \
  extern "C" __attribute__((used, externally_visible, optimize("no-tree-loop-distribute-patterns")))

QUELL_C_LIBRARY_FUNCTION size_t strlen(const char* text) {
  const char* end = text;
  while (*end != '\0') ++end;
  return static_cast<size_t>(end - text);
}

QUELL_C_LIBRARY_FUNCTION int strncmp(const char* left, const char* right, size_t count) {
  for (; count != 0; --count, ++left, ++right) {
    const unsigned char a = static_cast<unsigned char>(*left);
    const unsigned char b = static_cast<unsigned char>(*right);
    if (a != b) return a < b ? -1 : 1;
    if (a == '\0') break;
  }
  return 0;
}

QUELL_C_LIBRARY_FUNCTION void* memmove(void* destination, const void* source, size_t count) {
  unsigned char* to = static_cast<unsigned char*>(destination);
  const unsigned char* from = static_cast<const unsigned char*>(source);
  if (to < from) {
    while (count-- != 0) *to++ = *from++;
  } else {
    while (count-- != 0) to[count] = from[count];
  }
  return destination;
}
