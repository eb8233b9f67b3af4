#include "shell/panels_win32.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/panel_entries.h"
#include "shell/panel_dib.h"
#include "shell/panel_layout.h"
#include "shell/shell_window_win32.h"

namespace {

constexpr COLORREF kBandBlue = 0xAA8056;
constexpr COLORREF kBandWhite = 0xFFFFFF;
constexpr int kTopBand = 96;     // height of the white band at the top
constexpr int kBlueFrom = 92;    // the blue fill starts under the top band, which is drawn last
constexpr int kBottomBand = 61;  // height of the white band at the bottom

}  // namespace

int LoadNextPanel(ShellWindow& shell, int index) {
  PanelState& s = shell.panels;
  if (index < 0 || index >= static_cast<int>(kPanelCount)) return 0;
  HWND window = shell.window;
  RECT client = {};
  GetClientRect(window, &client);
  const PanelPlacement placement = PlacePanelRow(static_cast<uint32_t>(index), client.right, client.bottom);

  if (index == 0) s.loader_archive = OpenInputArchive(nullptr);
  (void)LoadPanel(s, s.loader_archive, kPanelEntryNames[index]);  // a panel that fails is left out
  PlacePanel(s, index, placement.x, placement.y, placement.mode);
  if (index == static_cast<int>(kPanelCount) - 1) {
    CloseArchive(s.loader_archive);
    s.loader_archive = kInvalidFile;
  }

  // The area is repainted whether or not the panel loaded, so that it shows the bands.
  const PanelRect area = PanelInvalidRect(placement);
  const RECT rect = {area.left, area.top, area.right, area.bottom};
  InvalidateRect(window, &rect, FALSE);
  return index < static_cast<int>(kPanelCount) - 1;
}

int LoadPanel(PanelState& s, FileHandle archive, const char* name) {
  s.loaded = 0;
  if (archive == kInvalidFile) return 0;
  const int32_t size = GetEntrySize(name);
  if (size < 0) return 0;
  // 256 bytes of zeroed slack after the entry, as every panel block has.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size) + 256);
  if (block == nullptr) return 0;
  s.load_block = block;
  s.load_size = static_cast<uint32_t>(size);

  int ok = 0;
  if (uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block))) {
    ok = ExtractEntryToMemory(name, bytes, size) == DataResult::kDone;
    GlobalUnlock(block);
  }
  if (ok) ok = ValidatePanelDib(s);
  if (!ok) {
    GlobalFree(block);
    s.load_block = nullptr;
  }
  return ok;
}

int ValidatePanelDib(PanelState& s) {
  uint8_t* bytes = s.load_block != nullptr ? static_cast<uint8_t*>(GlobalLock(s.load_block)) : nullptr;
  if (bytes == nullptr) return 0;
  PanelDib dib;
  const bool ok = ValidatePanelDib(bytes, s.load_size, &dib);
  GlobalUnlock(s.load_block);
  if (!ok) return 0;
  s.load_bits_offset = dib.bits_offset;
  s.loaded = 1;
  return 1;
}

int PlacePanel(PanelState& s, int slot, int x, int y, int mode) {
  if (!s.loaded) return slot;
  s.loaded = 0;
  if (slot < 0 || slot >= kPanelSlotCount || s.slots[slot].in_use) {
    // Slots are filled once; a second panel for one would only be lost memory.
    GlobalFree(s.load_block);
  } else {
    PanelSlot& target = s.slots[slot];
    target.x = x;
    target.y = y;
    target.mode = mode;
    target.bits_offset = s.load_bits_offset;
    target.block = s.load_block;
    target.in_use = 1;
  }
  s.load_block = nullptr;
  return slot;
}

int PaintPanels(ShellWindow& shell) {
  PanelState& s = shell.panels;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(shell.window, &paint);
  for (int i = 0; i < kPanelSlotCount; ++i) {
    const PanelSlot& slot = s.slots[i];
    if (!slot.in_use) continue;
    s.draw_block = slot.block;
    s.draw_bits_offset = slot.bits_offset;
    DrawPanel(shell, dc, slot.x, slot.y, slot.mode, i == 0);
  }
  EndPaint(shell.window, &paint);
  return 1;
}

void DrawPanel(ShellWindow& shell, HDC dc, int x, int y, int mode, bool first) {
  PanelState& s = shell.panels;
  uint8_t* block = static_cast<uint8_t*>(GlobalLock(s.draw_block));
  if (block == nullptr) return;
  BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(block + kBitmapFileHeaderSize);
  BITMAPINFOHEADER* description = header;
  UINT usage = DIB_RGB_COLORS;
  HPALETTE previous = nullptr;
  bool selected = false;
  uint8_t* indices = nullptr;
  bool drawable = true;

  if (header->biClrUsed != 0) {
    // Palettised panels are drawn through one shared palette, made from the first
    // such panel, so that all of them look right on a palette display.
    if (s.palette == nullptr) s.palette = CreatePanelPalette(header);
    if (s.palette == nullptr) {
      drawable = false;  // tried again at the next paint
    } else {
      previous = SelectPalette(dc, s.palette, FALSE);
      selected = true;
      if (first) RealizePalette(dc);
      if (s.index_header == nullptr) s.index_header = MakePaletteIndexHeader(header);
      indices = s.index_header != nullptr ? static_cast<uint8_t*>(GlobalLock(s.index_header)) : nullptr;
      if (indices == nullptr) {
        drawable = false;
      } else {
        BITMAPINFOHEADER* shared = reinterpret_cast<BITMAPINFOHEADER*>(indices);
        // The shared description carries the first panel's depth; rows of a panel
        // of another depth would be read with the wrong length, so such a panel
        // keeps its own colour table instead.
        if (shared->biBitCount == header->biBitCount) {
          description = shared;
          usage = DIB_PAL_COLORS;
        }
      }
    }
  }

  if (drawable) {
    description->biWidth = header->biWidth;
    description->biHeight = header->biHeight;
    description->biSizeImage = header->biSizeImage;
    // Slot 0 ("BLUE") covers the blue band only on palette displays, where the
    // solid band would be dithered; elsewhere it only realises the palette.
    if (shell.palette_mode != 0 || !first) {
      const int width = header->biWidth & 0xFFFF;
      const int height = header->biHeight & 0xFFFF;
      const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + s.draw_bits_offset;
      TileWalk walk = StartTiles(x, y, width, height, static_cast<TileMode>(mode));
      int32_t tileX, tileY;
      while (NextTile(walk, &tileX, &tileY)) {
        SetDIBitsToDevice(dc, tileX, tileY, width, height, 0, 0, 0, height, bits,
                          reinterpret_cast<const BITMAPINFO*>(description), usage);
      }
    }
  }

  if (selected) SelectPalette(dc, previous, FALSE);
  if (indices != nullptr) GlobalUnlock(s.index_header);
  GlobalUnlock(s.draw_block);
}

HPALETTE CreatePanelPalette(const BITMAPINFOHEADER* header) {
  const uint32_t count = header->biClrUsed & 0xFFFF;
  if (count == 0 || count > 256) return nullptr;
  // A logical palette of up to 256 entries fits on the stack.
  struct {
    WORD version;
    WORD entries;
    PALETTEENTRY colours[256];
  } logical;
  logical.version = 0x300;
  logical.entries = static_cast<WORD>(count);
  const uint8_t* table = reinterpret_cast<const uint8_t*>(header) + header->biSize;
  for (uint32_t k = 0; k < count; ++k) {
    // Stored blue, green, red, reserved.
    logical.colours[k].peRed = table[4 * k + 2];
    logical.colours[k].peGreen = table[4 * k + 1];
    logical.colours[k].peBlue = table[4 * k];
    logical.colours[k].peFlags = 0;
  }
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
}

HGLOBAL MakePaletteIndexHeader(const BITMAPINFOHEADER* header) {
  const uint32_t count = header->biClrUsed;
  if (count == 0) return nullptr;
  // The whole header is copied (not only its first 40 bytes) so that a larger
  // header's extra fields say the same as the panel's own.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, header->biSize + 2 * count);
  if (block == nullptr) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(bytes, header, header->biSize);
  for (uint32_t k = 0; k < count; ++k) {
    bytes[header->biSize + 2 * k] = static_cast<uint8_t>(k);
    bytes[header->biSize + 2 * k + 1] = static_cast<uint8_t>(k >> 8);
  }
  GlobalUnlock(block);
  return block;
}

void PaintBackground(ShellWindow& shell, HDC dc) {
  PanelState& s = shell.panels;
  if (s.blue == nullptr) {
    s.blue = CreateSolidBrush(kBandBlue);
    s.white = CreateSolidBrush(kBandWhite);
  }
  // On a palette display the blue is not in the system palette and a brush of it
  // would be dithered: take the nearest solid colour for this paint.
  HBRUSH blue = s.blue;
  HBRUSH nearest = nullptr;
  if (shell.palette_mode != 0) {
    nearest = CreateSolidBrush(GetNearestColor(dc, kBandBlue));
    if (nearest != nullptr) blue = nearest;
  }
  RECT client = {};
  GetClientRect(shell.window, &client);
  const LONG width = client.right;
  const LONG height = client.bottom;
  const RECT bottom = {0, height - kBottomBand, width, height};
  const RECT middle = {0, kBlueFrom, width, height - kBottomBand};
  const RECT top = {0, 0, width, kTopBand};
  FillRect(dc, &bottom, s.white);
  FillRect(dc, &middle, blue);
  FillRect(dc, &top, s.white);
  if (nearest != nullptr) DeleteObject(nearest);
}

bool IsPaletteMessage(UINT message) {
  return message == WM_ACTIVATE || message == WM_QUERYNEWPALETTE || message == WM_PALETTEISCHANGING ||
         message == WM_PALETTECHANGED;
}

void HandlePaletteMessage(const ShellWindow& shell, UINT message, WPARAM wParam) {
  if (shell.palette_mode == 0) return;
  HWND main = shell.window;
  bool repaint = false;
  switch (message) {
    case WM_ACTIVATE:
      repaint = LOWORD(wParam) != WA_INACTIVE;
      break;
    case WM_QUERYNEWPALETTE:
      repaint = true;
      break;
    case WM_PALETTECHANGED:
      repaint = reinterpret_cast<HWND>(wParam) != main;
      break;
    default:  // WM_PALETTEISCHANGING
      break;
  }
  // The repaint realises the shared palette again through slot 0.
  if (repaint) InvalidateRect(main, nullptr, FALSE);
}
