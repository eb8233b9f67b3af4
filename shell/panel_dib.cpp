#include "shell/panel_dib.h"

#include "platform/byte_order.h"

bool ValidatePanelDib(uint8_t* block, uint32_t size, PanelDib* dib) {
  using namespace info_header;
  if (size < kBitmapFileHeaderSize + kInfoHeaderSize) return false;
  if (GetU16(block) != 0x4D42) return false;  // "BM"
  uint8_t* info = block + kBitmapFileHeaderSize;
  const uint64_t available = size - kBitmapFileHeaderSize;  // bytes from the info header on

  PanelDib d;
  d.header_size = GetU32(info + kSize);
  if (d.header_size < kInfoHeaderSize || d.header_size > kLargestInfoHeader || d.header_size > available) {
    return false;
  }
  d.width = GetI32(info + kWidth);
  d.height = GetI32(info + kHeight);
  d.bit_count = GetU16(info + kBitCount);
  if (d.width < 1 || d.width > kLargestPanelSide || d.height < 1 || d.height > kLargestPanelSide) return false;
  if (d.bit_count != 1 && d.bit_count != 4 && d.bit_count != 8 && d.bit_count != 24) return false;
  if (GetU32(info + kCompression) != 0) return false;  // BI_RGB only

  // The whole field counts: the system reads all 32 bits of it when it looks for
  // the colour table.
  const uint32_t used = GetU32(info + kClrUsed);
  if (d.bit_count == 24) {
    d.colours = 0;
  } else {
    const uint32_t most = 1u << d.bit_count;
    d.colours = used != 0 ? used : most;
    if (d.colours > most) return false;
  }

  const uint64_t bitsOffset = d.header_size + 4ull * d.colours;
  const uint64_t imageSize = DibStride(static_cast<uint64_t>(d.width), d.bit_count) * static_cast<uint64_t>(d.height);
  if (bitsOffset + imageSize > available) return false;
  d.bits_offset = static_cast<uint32_t>(bitsOffset);
  d.image_size = static_cast<uint32_t>(imageSize);

  PutU32(info + kClrUsed, d.colours);
  // Drawing hands this field to the system with the pixels: one that claims more than
  // the rows hold could lead it past the block.
  const uint32_t stated = GetU32(info + kSizeImage);
  if (stated == 0 || stated > d.image_size) PutU32(info + kSizeImage, d.image_size);
  *dib = d;
  return true;
}
