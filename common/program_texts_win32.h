// Dialogs in the program's language: their templates hold English, and each dialog
// sets its caption and item texts from the program's texts when it opens.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/program_texts.h"

// The setup program's error message: text over owner (may be null), captioned
// "Install" in the program's language.
void ShowSetupError(HWND owner, const char* text);

// Sets the dialog's texts from texts: the caption's text id, then for each item its id
// and its text id, ending at item id 0.
void SetDialogTexts(HWND dialog, const uint8_t* texts);
