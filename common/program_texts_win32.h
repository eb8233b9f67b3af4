// Dialogs in the program's language: their templates hold English, and each dialog
// sets its caption and item texts from the program's texts when it opens.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/program_texts.h"

// Sets the dialog's caption to the caption text and, for each pair of items (an item
// id, then a text id, ending at item id 0), the item's text.
void SetDialogTexts(HWND dialog, ProgramTextId caption, const uint8_t* items);
