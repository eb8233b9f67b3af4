// Dialogs in the program's language: their templates hold English, and each dialog
// sets its caption and item texts from the program's texts when it opens.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/program_texts.h"

// The index-th NUL-terminated text of the program's RCDATA resource; "" when the
// resource lacks it (never a read past it). Resources stay mapped for the process's
// life, so any thread may keep the pointer.
const char* ResourceText(int resource, uint32_t index);

// MB_RTLREADING in a right-to-left language (set at start with the language), else 0:
// its message boxes and static texts read from right to left, as the mirrored
// layout alone would not make them (a sentence's end would show at its start).
extern UINT ReadingOrder;

// A message box of the program's: text over owner (may be null) with the caption
// text `caption`, read in the language's order; MessageBox's answer.
int ProgramMessageBox(HWND owner, const char* text, ProgramTextId caption, UINT type);

// The setup program's error message: text over owner (may be null), captioned
// "Install" in the program's language.
void ShowSetupError(HWND owner, const char* text);

// Sets the dialog's texts from texts: the caption's text id, then for each item its id
// and its text id, ending at item id 0.
void SetDialogTexts(HWND dialog, const uint8_t* texts);
