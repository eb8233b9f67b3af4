// CRC-32 (the common reflected polynomial 0xEDB88320, as zlib computes it): the
// whole-file checksum (archive/checksum.h) and the second method's check of its
// decoded bytes (stream/lzma_decoder.h).
#pragma once
#include <cstdint>

// Crc32Update takes half-byte steps through a 16-entry table: small, and a constant
// expression. The checks that run over every byte of a product (the whole-file
// checksum, the second method's decoded bytes) take four bytes a step instead, through
// four 256-entry tables made at run time (Crc32Tables): five times as fast under Wine.
// The table is a constant of its own: inside the function it would be copied onto the
// stack at every call.
inline constexpr uint32_t kCrc32NibbleTable[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC,
                                                   0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
                                                   0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                                   0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};

// One step of the CRC over size bytes: start from 0, feed the bytes in any pieces.
constexpr uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t size) {
  crc = ~crc;
  for (uint32_t i = 0; i < size; ++i) {
    crc ^= data[i];
    crc = (crc >> 4) ^ kCrc32NibbleTable[crc & 15];
    crc = (crc >> 4) ^ kCrc32NibbleTable[crc & 15];
  }
  return ~crc;
}

static_assert([] {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  return Crc32Update(0, check, sizeof check) == 0xCBF43926;
}(), "the standard check value of CRC-32");

// The four tables of Crc32Fast: entry i of table k is the CRC of byte i followed by k
// zero bytes.
struct Crc32Tables {
  uint32_t entries[4 * 256];
};

// Fills tables (a few microseconds).
void MakeCrc32Tables(Crc32Tables& tables);

// Crc32Update's result, four bytes a step.
uint32_t Crc32Fast(const Crc32Tables& tables, uint32_t crc, const uint8_t* data, uint32_t size);
