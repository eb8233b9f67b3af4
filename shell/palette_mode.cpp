#include "shell/palette_mode.h"

int32_t PaletteModeFor(int32_t planes, int32_t bitsPerPixel) {
  return static_cast<int64_t>(planes) * bitsPerPixel <= 8 ? kPaletteMode : 0;
}
