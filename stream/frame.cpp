#include "stream/frame.h"

uint16_t FrameChecksum(const uint8_t* data, uint32_t size) {
  uint32_t sum = kChecksumStart;
  for (uint32_t i = 0; i < size; ++i) sum += data[i];
  return static_cast<uint16_t>(sum);
}

bool CheckFrame(const uint8_t* block, uint32_t got) {
  if (got < kFrameHeaderSize) return false;
  if (GetU16(block + kFrameMagicOffset) != kFrameMagic) return false;
  uint32_t length = GetU16(block + kFrameLengthOffset);
  if (length < kFrameHeaderSize || length > got) return false;
  return FrameChecksum(block + kFrameHeaderSize, length - kFrameHeaderSize) ==
         GetU16(block + kFrameChecksumOffset);
}

void PutFrameHeader(uint8_t* frame, uint32_t size) {
  PutU16(frame + kFrameMagicOffset, kFrameMagic);
  PutU16(frame + kFrameChecksumOffset, FrameChecksum(frame + kFrameHeaderSize, size));
  PutU16(frame + kFrameLengthOffset, static_cast<uint16_t>(size + kFrameHeaderSize));
}
