#include "config/config_block.h"

int DecipherConfigBlock(uint8_t* block, uint32_t capacity) {
  if (capacity < kConfigHeaderSize || GetU32(block) != kConfigMagic) return 0;
  int32_t length = GetI32(block + 4);
  if (length <= 0 || length >= kConfigLengthLimit) return 0;
  if (static_cast<uint32_t>(length) > capacity - kConfigHeaderSize) return 0;
  CipherSetKey(nullptr);
  CipherProcess(block + kConfigHeaderSize, static_cast<uint32_t>(length), kDecipher);
  return 1;
}

bool ConfigFileName(const ConfigRecord& record, uint32_t index, char* out, uint32_t size) {
  const char* field = record.FileNames;
  const uint32_t width = sizeof(record.FileNames);
  uint32_t pos = 0;
  for (uint32_t skipped = 0; skipped < index; ++skipped) {
    while (pos < width && field[pos] != '\0') ++pos;
    if (pos >= width) return false;
    ++pos;  // past the NUL
  }
  if (pos >= width) return false;
  uint32_t length = 0;
  while (pos + length < width && field[pos + length] != '\0') ++length;
  if (pos + length >= width || length == 0 || length >= size) return false;
  for (uint32_t i = 0; i < length; ++i) out[i] = field[pos + i];
  out[length] = '\0';
  return true;
}

bool ConfigText(const char* field, uint32_t width, char* out, uint32_t size) {
  if (size == 0) return false;
  uint32_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  bool whole = length < width && length < size;
  if (length >= size) length = size - 1;
  for (uint32_t i = 0; i < length; ++i) out[i] = field[i];
  out[length] = '\0';
  return whole;
}
