// Palette mode: on a display of 8 or fewer bits per pixel the system shares one
// palette among all windows, so the panels are drawn through a palette of their own
// (shell/panels_win32.h) and the setup program picks its dialogs made for such a
// display. The shell decides the mode once, from the display behind its window.
#pragma once
#include <cstdint>

// Added to the identifiers of the setup's welcome and finish dialogs in palette mode.
constexpr int32_t kPaletteMode = 100;

// kPaletteMode on displays of 8 or fewer bits per pixel (planes times bits), else 0.
int32_t PaletteModeFor(int32_t planes, int32_t bitsPerPixel);
