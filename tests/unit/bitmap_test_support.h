// BMP files built byte by byte for the panel checks of the setup program and of
// quellpack. The sizes are worked out here from the file format itself, so a fixture
// owes nothing to the code it checks.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"

namespace bitmap_test {

// A bottom-up DIB with a BITMAPINFOHEADER-sized field layout; every field the checks
// read can be set.
struct BitmapShape {
  uint32_t header_size = 40;
  int32_t width = 129;
  int32_t height = 2;
  uint16_t bit_count = 8;
  uint32_t compression = 0;
  uint32_t size_image = 0;
  uint32_t clr_used = 0;
  int32_t table_entries = -1;  // colour table entries actually stored; -1 = what the header implies
  int32_t extra = 0;           // bytes added (or, negative, removed) at the end
};

constexpr uint32_t kFileHeaderSize = 14;

// Bytes in one pixel row: rows are padded to whole 32-bit words.
inline uint64_t RowBytes(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// The file: header, colour table (entry i is the colour with blue i, so that two
// tables differ only where a test changes them), pixels of 0x5A.
inline std::vector<uint8_t> MakeBitmap(const BitmapShape& s) {
  const uint32_t entries = s.table_entries >= 0 ? static_cast<uint32_t>(s.table_entries)
                           : s.bit_count > 8    ? 0
                           : s.clr_used != 0    ? s.clr_used
                                                : 1u << s.bit_count;
  const uint64_t pixels = s.width > 0 && s.height > 0
                              ? RowBytes(static_cast<uint64_t>(s.width), s.bit_count) * static_cast<uint64_t>(s.height)
                              : 0;
  const uint32_t bitsOffset = kFileHeaderSize + s.header_size + 4 * entries;
  std::vector<uint8_t> b(bitsOffset + pixels, 0x5A);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* entry = &b[kFileHeaderSize + s.header_size + 4 * i];
    entry[0] = static_cast<uint8_t>(i);
    entry[1] = entry[2] = entry[3] = 0;
  }
  b.resize(static_cast<size_t>(static_cast<int64_t>(b.size()) + s.extra), 0x5A);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(&b[2], static_cast<uint32_t>(b.size()));
  PutU32(&b[6], 0);
  PutU32(&b[10], bitsOffset);
  uint8_t* info = &b[kFileHeaderSize];
  for (uint32_t i = 0; i < 40 && kFileHeaderSize + i < b.size(); ++i) info[i] = 0;
  PutU32(info, s.header_size);
  PutU32(info + 4, static_cast<uint32_t>(s.width));
  PutU32(info + 8, static_cast<uint32_t>(s.height));
  PutU16(info + 12, 1);
  PutU16(info + 14, s.bit_count);
  PutU32(info + 16, s.compression);
  PutU32(info + 20, s.size_image);
  PutU32(info + 32, s.clr_used);
  return b;
}

}  // namespace bitmap_test
