#include "tools/quellpack/bitmap_check.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

struct DibFacts {
  uint32_t headerSize;
  int32_t width, height;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t colours;  // entries of the colour table
};

DibFacts Facts(const std::vector<uint8_t>& b) {
  const uint8_t* info = b.data() + kFileHeaderSize;
  DibFacts f{};
  f.headerSize = GetU32(info);
  f.width = GetI32(info + 4);
  f.height = GetI32(info + 8);
  f.bitCount = GetU16(info + 14);
  f.compression = GetU32(info + 16);
  // The whole field, as the setup program's loader reads it; a depth it refuses gets no
  // table here either (and no shift past 31 bits).
  uint32_t used = GetU32(info + 32);
  f.colours = f.bitCount == 24 ? 0 : (used != 0 ? used : (f.bitCount <= 8 ? 1u << f.bitCount : 0));
  return f;
}

}  // namespace

std::string CheckPanelBitmap(const std::vector<uint8_t>& b) {
  if (b.size() < kFileHeaderSize + kInfoHeaderSize || b[0] != 'B' || b[1] != 'M') return "is not a BMP file";
  DibFacts f = Facts(b);
  if (f.headerSize == 12) return "uses the old core header; save it with a 40-byte BITMAPINFOHEADER";
  if (f.headerSize < kInfoHeaderSize || f.headerSize > 124) return "has an unknown header size";
  if (f.bitCount != 1 && f.bitCount != 4 && f.bitCount != 8 && f.bitCount != 24) {
    return "has " + std::to_string(f.bitCount) + " bits per pixel; panels must have 1, 4, 8 or 24";
  }
  if (f.compression != 0) return "is compressed; panels must be uncompressed (BI_RGB)";
  if (f.width <= 0 || f.height <= 0 || f.width > 4096 || f.height > 4096) {
    return "has an unsupported size " + std::to_string(f.width) + "x" + std::to_string(f.height);
  }
  if (f.bitCount != 24 && f.colours > (1u << f.bitCount)) return "has more colours than its depth allows";
  // The loader takes the pixels right after the colour table.
  const uint64_t bits = kFileHeaderSize + f.headerSize + 4ull * f.colours;
  if (GetU32(b.data() + 10) != bits) return "has its pixel data elsewhere than right after the colour table";
  const uint64_t stride = ((static_cast<uint64_t>(f.width) * f.bitCount + 31) & ~31ull) / 8;
  if (bits + stride * static_cast<uint64_t>(f.height) > b.size()) return "is shorter than its pixel data";
  return {};
}

std::string CheckSharedPalette(const std::vector<PanelBitmap>& panels) {
  const PanelBitmap* first = nullptr;
  for (const PanelBitmap& panel : panels) {
    DibFacts f = Facts(panel.bytes);
    if (f.colours == 0) continue;
    if (!first) {
      first = &panel;
      continue;
    }
    DibFacts g = Facts(first->bytes);
    const uint8_t* mine = panel.bytes.data() + kFileHeaderSize + f.headerSize;
    const uint8_t* theirs = first->bytes.data() + kFileHeaderSize + g.headerSize;
    if (f.bitCount != g.bitCount || f.colours != g.colours ||
        !std::equal(mine, mine + 4 * f.colours, theirs)) {
      return "panel " + panel.name + " (" + panel.origin + ") does not share the bit depth and colour table of panel " +
             first->name + " (" + first->origin + "); every palettised panel is drawn with the first one's palette";
    }
  }
  return {};
}
