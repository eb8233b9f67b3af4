#include "stream/crc32.h"

#include "platform/byte_order.h"

void MakeCrc32Tables(Crc32Tables& tables) {
  uint32_t* const entries = tables.entries;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    entries[i] = c;
  }
  // Each further table is the one before it with a zero byte more.
  for (uint32_t i = 0; i < 3 * 256; ++i) entries[256 + i] = (entries[i] >> 8) ^ entries[entries[i] & 0xFF];
}

uint32_t Crc32Fast(const Crc32Tables& tables, uint32_t crc, const uint8_t* data, uint32_t size) {
  const uint32_t* const t = tables.entries;
  crc = ~crc;
  const uint8_t* const end = data + size;
  while (end - data >= 4) {
    crc ^= GetU32(data);
    data += 4;
    crc = t[3 * 256 + (crc & 0xFF)] ^ t[2 * 256 + ((crc >> 8) & 0xFF)] ^ t[256 + ((crc >> 16) & 0xFF)] ^ t[crc >> 24];
  }
  while (data != end) crc = t[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
