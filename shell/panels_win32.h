// The eight bitmap panels and the background bands of the full-desktop window that
// both programs show. Main thread only.
//
// The panels' state lives in the shell window (shell/shell_window_win32.h), which
// drives them: LoadNextPanel(0), (1), ... (7) on its 10 ms panel timer, one panel a
// tick, until it returns 0; WM_PAINT to PaintPanels, WM_ERASEBKGND to
// PaintBackground, and the palette messages to HandlePaletteMessage. The shell's
// window must be set before the first call.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/file.h"

struct ShellWindow;

constexpr int kPanelSlotCount = 16;  // panel i goes to slot i; 8 to 15 stay empty

struct PanelSlot {
  int in_use = 0;
  int x = 0, y = 0;
  int mode = 0;
  uint32_t bits_offset = 0;  // pixel data, from the start of the info header
  HGLOBAL block = nullptr;   // the whole bitmap file image; owned by the slot for good
};

struct PanelState {
  PanelSlot slots[kPanelSlotCount];

  // The loader: the block just read, its entry length, and what the check found.
  HGLOBAL load_block = nullptr;
  uint32_t load_size = 0;
  uint32_t load_bits_offset = 0;
  int loaded = 0;
  // Opened when panel 0 loads, closed after panel 7; nothing reads it before. (Left
  // zero until then, so that the whole state starts as zeros: a run kept in static
  // storage then takes no room in the program file and no code to set up.)
  FileHandle loader_archive = 0;

  // The panel PaintPanels is drawing.
  HGLOBAL draw_block = nullptr;
  uint32_t draw_bits_offset = 0;

  // Made on first need and kept for the life of the process.
  HPALETTE palette = nullptr;
  HGLOBAL index_header = nullptr;
  HBRUSH blue = nullptr;
  HBRUSH white = nullptr;
};

// Loads panel `index` of PanelTable from the program's own archive (opened at
// index 0, closed after index 7), places it in its slot and invalidates its area of
// the shell's window. Returns non-zero while index < 7; 0, doing nothing, for an
// index past the table. A panel that cannot be loaded is left out.
int LoadNextPanel(ShellWindow& shell, int index);

// Reads the entry `name` into a new panel block and checks it. Non-zero on success;
// a block that fails is freed.
int LoadPanel(PanelState& panels, FileHandle archive, const char* name);

// Checks and normalises the bitmap in the block LoadPanel has just read; non-zero
// (and the panel marked loaded) if it can be drawn.
int ValidatePanelDib(PanelState& panels);

// Puts the loaded panel into slot `slot` at (x, y) with the tiling mode. Does
// nothing when no panel is loaded. Returns slot.
int PlacePanel(PanelState& panels, int slot, int x, int y, int mode);

// The WM_PAINT handler of the shell's window: draws every filled slot in order.
// Returns 1.
int PaintPanels(ShellWindow& shell);

// Draws the panel made current by PaintPanels at (x, y), repeated as the tiling mode
// says. first is true for slot 0, which realises the palette and is drawn only in
// palette mode.
void DrawPanel(ShellWindow& shell, HDC dc, int x, int y, int mode, bool first);

// The logical palette made from the colour table that follows header; null on
// failure.
HPALETTE CreatePanelPalette(const BITMAPINFOHEADER* header);

// A movable block holding a copy of header followed by the palette indices 0..n-1,
// for drawing with DIB_PAL_COLORS; null when header has no colour table or no
// memory is left.
HGLOBAL MakePaletteIndexHeader(const BITMAPINFOHEADER* header);

// The WM_ERASEBKGND handler: white band on top, blue band, white band at the bottom.
void PaintBackground(ShellWindow& shell, HDC dc);

// Repaints the shell's window when the palette may have been lost (palette mode
// only). Called for WM_ACTIVATE, WM_QUERYNEWPALETTE, WM_PALETTEISCHANGING and
// WM_PALETTECHANGED of the window and of the dialogs over it.
void HandlePaletteMessage(const ShellWindow& shell, UINT message, WPARAM wParam);

// The four messages above.
bool IsPaletteMessage(UINT message);
