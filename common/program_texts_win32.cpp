// The setup program's English texts: the id-th NUL-terminated text of the program's
// own texts resource, read in place as every text resource is (resources stay mapped
// for the life of the process, so any thread may keep the pointer).
#include "common/program_texts_win32.h"

#include "common/program_languages.h"

const char* ResourceText(int resource, uint32_t index) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(resource), RT_RCDATA);
  if (found == nullptr) return "";
  const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  if (text == nullptr) return "";
  // A text counts only once its NUL is inside the resource.
  return NthText(text, text + SizeofResource(nullptr, found), index);
}

const char* EnglishText(ProgramTextId id) { return ResourceText(QUELL_PROGRAM_TEXTS_RESOURCE, id); }

void SetDialogTexts(HWND dialog, const uint8_t* texts) {
  SetWindowTextA(dialog, ProgramText(static_cast<ProgramTextId>(*texts)));
  for (++texts; texts[0] != 0; texts += 2) {
    SetDlgItemTextA(dialog, texts[0], ProgramText(static_cast<ProgramTextId>(texts[1])));
  }
}

UINT ReadingOrder = 0;

int ProgramMessageBox(HWND owner, const char* text, ProgramTextId caption, UINT type) {
  return MessageBoxA(owner, text, ProgramText(caption), type | ReadingOrder);
}

void ShowSetupError(HWND owner, const char* text) {
  (void)ProgramMessageBox(owner, text, kTextInstallCaption, MB_OK | MB_ICONERROR);
}
