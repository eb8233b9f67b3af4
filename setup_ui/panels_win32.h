// The eight bitmap panels and the background bands of the full-desktop window,
// shared by the setup and the uninstall shells. Main thread only.
//
// Each shell calls LoadNextPanel(0), (1), ... (7) on a 10 ms timer, one panel a
// tick, until it returns 0; routes WM_PAINT to PaintPanels, WM_ERASEBKGND to
// PaintBackground, and WM_ACTIVATE, WM_QUERYNEWPALETTE, WM_PALETTEISCHANGING and
// WM_PALETTECHANGED to HandlePaletteMessage. MainWindow (shell_state_win32.h) must
// be set before the first call.
#pragma once
#include <windows.h>

#include "platform/file.h"

// Loads panel `index` of PanelTable from the program's own archive (opened at
// index 0, closed after index 7), places it in its slot and invalidates its area.
// Returns non-zero while index < 7. A panel that cannot be loaded is left out.
int LoadNextPanel(int index);

// Reads the entry `name` into a new panel block and checks it. Non-zero on success;
// a block that fails is freed.
int LoadPanel(FileHandle archive, const char* name);

// Checks and normalises the bitmap in the block LoadPanel has just read; non-zero
// (and the panel marked loaded) if it can be drawn.
int ValidatePanelDib();

// Puts the loaded panel into slot `slot` at (x, y) with the tiling mode. Does
// nothing when no panel is loaded. Returns slot.
int PlacePanel(int slot, int x, int y, int mode);

// The WM_PAINT handler: draws every filled slot in order. Returns 1.
int PaintPanels(HWND window);

// Draws the panel made current by PaintPanels at (x, y), repeated as the tiling mode
// says. first is true for slot 0, which realises the palette and is drawn only in
// palette mode.
void DrawPanel(HWND window, HDC dc, int x, int y, int mode, bool first);

// The logical palette made from the colour table that follows header; null on
// failure.
HPALETTE CreatePanelPalette(const BITMAPINFOHEADER* header);

// A movable block holding a copy of header followed by the palette indices 0..n-1,
// for drawing with DIB_PAL_COLORS; null when header has no colour table or no
// memory is left.
HGLOBAL MakePaletteIndexHeader(const BITMAPINFOHEADER* header);

// The WM_ERASEBKGND handler: white band on top, blue band, white band at the bottom.
void PaintBackground(HDC dc);

// Repaints the panels when the palette may have been lost (palette mode only).
void HandlePaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
