// The setup program's texts: the id-th NUL-terminated text of the program's own
// texts resource, read in place (resources stay mapped for the life of the process,
// so any thread may keep the pointer).
#include "common/program_texts.h"

#include <windows.h>

const char* ProgramText(ProgramTextId id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(QUELL_PROGRAM_TEXTS_RESOURCE), RT_RCDATA);
  if (found == nullptr) return "";
  const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  if (text == nullptr) return "";
  const char* const end = text + SizeofResource(nullptr, found);
  // A text counts only once its NUL is inside the resource.
  uint32_t index = 0;
  for (const char* p = text; p < end; ++p) {
    if (*p != '\0') continue;
    if (index == id) return text;
    ++index;
    text = p + 1;
  }
  return "";
}
