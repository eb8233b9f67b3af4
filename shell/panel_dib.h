// Checks and normalisation of a panel bitmap: a whole bitmap file image (14-byte
// file header, info header, colour table, pixels) read from the archive into a
// block of memory. The panels are drawn straight from that block, so every size
// the drawing will use is checked here against the block's length: a panel that
// passes can be drawn without reading a byte past its data.
#pragma once
#include <cstdint>

constexpr uint32_t kBitmapFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;      // BITMAPINFOHEADER
constexpr uint32_t kLargestInfoHeader = 124;  // BITMAPV5HEADER
constexpr int32_t kLargestPanelSide = 32767;  // drawing takes the low 16 bits of width and height

// Offsets inside the info header.
namespace info_header {
constexpr uint32_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kCompression = 16,
                   kSizeImage = 20, kClrUsed = 32;
}

// What drawing needs to know of a checked panel.
struct PanelDib {
  uint32_t header_size;
  int32_t width, height;
  uint16_t bit_count;
  uint32_t colours;      // entries of the colour table; 0 for 24 bits
  uint32_t bits_offset;  // pixel data, counted from the start of the info header
  uint32_t image_size;   // bytes of pixel data drawing reads
};

// Bytes per row of pixels: rows are padded to whole 32-bit words.
constexpr uint64_t DibStride(uint64_t width, uint32_t bitCount) { return ((width * bitCount + 31) & ~31ull) / 8; }

// Checks the bitmap file image in block (size bytes, the entry's length) and
// normalises it in place:
//  - the colour-used field becomes the colour count (2^bits when it was 0; 0 for
//    24 bits), so that the drawing's bitmap description states its table exactly;
//  - an image-size field of 0, or one larger than the pixel rows, becomes the padded
//    rows times the height.
// The pixel data are taken to follow the colour table directly.
//
// Refused (false, dib untouched): no "BM"; an info header smaller than 40 bytes
// (the 12-byte core header among them) or larger than 124; bit depths other than 1,
// 4, 8 and 24; compression; a width or height outside 1..32767 (top-down bitmaps
// included); more colours than the depth can index; and any header, colour table
// or pixel rows that would reach past size.
bool ValidatePanelDib(uint8_t* block, uint32_t size, PanelDib* dib);
