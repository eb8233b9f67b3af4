// The setup program's English texts: the id-th NUL-terminated text of the program's
// own texts resource, read in place (resources stay mapped for the life of the
// process, so any thread may keep the pointer).
#include "common/program_texts_win32.h"

#include "common/program_languages.h"

const char* EnglishText(ProgramTextId id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(QUELL_PROGRAM_TEXTS_RESOURCE), RT_RCDATA);
  if (found == nullptr) return "";
  const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  if (text == nullptr) return "";
  // A text counts only once its NUL is inside the resource.
  text = NthText(text, text + SizeofResource(nullptr, found), id);
  return text != nullptr ? text : "";
}

void SetDialogTexts(HWND dialog, ProgramTextId caption, const uint8_t* items) {
  SetWindowTextA(dialog, ProgramText(caption));
  for (; items[0] != 0; items += 2) SetDlgItemTextA(dialog, items[0], ProgramText(static_cast<ProgramTextId>(items[1])));
}
