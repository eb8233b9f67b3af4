// The panel bitmap checks on arbitrary entry data. The input is a panel entry as the
// loader reads it; the target copies it into a block allocated to the byte and runs
// ValidatePanelDib on it. For a bitmap that passes, it then reads every byte that
// drawing hands to the system (the header the index description copies, the colour
// table the palette is built from, the pixel rows), so that anything the checks let
// through past the block's end is caught, and walks the tiles of every panel row on
// screens of several sizes, which must end after a number of copies the screen can
// hold. quellpack's own panel check must never accept a bitmap the loader refuses.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "shell/panel_dib.h"
#include "shell/panel_layout.h"
#include "tools/quellpack/bitmap_check.h"

namespace {

volatile uint32_t Sink;

uint32_t Touch(const uint8_t* bytes, uint64_t count) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

// What DrawPanel gives the system, from the info header on.
void ReadLikeDrawing(const uint8_t* info, const PanelDib& dib) {
  using namespace info_header;
  uint32_t sum = Touch(info, dib.header_size);                         // MakePaletteIndexHeader's copy
  sum += Touch(info + dib.header_size, 4ull * (dib.colours & 0xFFFF));  // CreatePanelPalette's table
  sum += Touch(info + dib.header_size, 4ull * GetU32(info + kClrUsed));  // a DIB_RGB_COLORS description
  // Rows as SetDIBitsToDevice takes them: the low 16 bits of width and height.
  const uint64_t rows = DibStride(GetU32(info + kWidth) & 0xFFFF, dib.bit_count) * (GetU32(info + kHeight) & 0xFFFF);
  FUZZ_CHECK(rows <= dib.image_size);
  FUZZ_CHECK(GetU32(info + kSizeImage) <= dib.image_size);
  sum += Touch(info + dib.bits_offset, dib.image_size);
  Sink = sum;
}

void WalkEveryRow(const PanelDib& dib) {
  const int32_t width = dib.width & 0xFFFF;
  const int32_t height = dib.height & 0xFFFF;
  const int32_t screens[][2] = {{640, 480}, {1024, 768}, {320, 200}, {1, 1}, {3840, 2160}};
  for (const auto& screen : screens) {
    for (uint32_t row = 0; row < kPanelCount; ++row) {
      const PanelPlacement p = PlacePanelRow(row, screen[0], screen[1]);
      TileWalk walk = StartTiles(p.x, p.y, width, height, p.mode);
      const int64_t across = (p.x < 0 ? 0 : p.x) / width + 2;
      const int64_t down = (p.y < 0 ? 0 : p.y) / height + 2;
      int64_t copies = 0;
      int32_t x, y;
      while (NextTile(walk, &x, &y)) {
        ++copies;
        FUZZ_CHECK(copies <= across * down && copies <= kMostTiles);
      }
      FUZZ_CHECK(copies >= 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
  std::memcpy(block.get(), data, size);
  PanelDib dib;
  const bool usable = ValidatePanelDib(block.get(), static_cast<uint32_t>(size), &dib);
  if (usable) {
    FUZZ_CHECK(kBitmapFileHeaderSize + static_cast<uint64_t>(dib.bits_offset) + dib.image_size <= size);
    ReadLikeDrawing(block.get() + kBitmapFileHeaderSize, dib);
    WalkEveryRow(dib);
    // Checking again finds the block as it was left: normalising is done once for all.
    std::vector<uint8_t> normalised(block.get(), block.get() + size);
    PanelDib again;
    FUZZ_CHECK(ValidatePanelDib(block.get(), static_cast<uint32_t>(size), &again));
    FUZZ_CHECK(std::memcmp(normalised.data(), block.get(), size) == 0);
  } else {
    FUZZ_CHECK(std::memcmp(block.get(), data, size) == 0);  // a refused bitmap is left untouched
  }
  if (CheckPanelBitmap(std::vector<uint8_t>(data, data + size)).empty()) FUZZ_CHECK(usable);
  return 0;
}
