// Checks of panel bitmaps at build time, as strict as the setup program's panel
// loader: a panel quellpack accepts is one the setup program draws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PanelBitmap {
  std::string name;    // entry name
  std::string origin;  // where it came from, for messages
  std::vector<uint8_t> bytes;
};

// Returns an empty string when the bitmap is usable, else what is wrong with it.
std::string CheckPanelBitmap(const std::vector<uint8_t>& bytes);

// Every palettised panel is drawn with the first one's bit depth and colour table:
// returns what differs, or an empty string.
std::string CheckSharedPalette(const std::vector<PanelBitmap>& panels);
