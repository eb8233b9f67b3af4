// The framing of a compressed stream: a run of checksummed frames, each a 6-byte header
// (magic "RC", checksum, length of the whole frame) followed by its data.
//
//   header frame   10 bytes; its 4 data bytes are the decoded length n (little-endian)
//   data frames    the bit stream cut into 10234-byte pieces, each frame 10240 bytes,
//                  then a last frame of 6..10239 bytes (6, with no data, when the bit
//                  stream fills whole frames)
//
// The decoder reads the header frame as one 10-byte block and then blocks of 10240
// bytes, taking every byte after a block's 6-byte header as stream input whatever the
// frame's length says. Frame boundaries therefore have to fall on block boundaries,
// and the last frame's block also carries what follows the stream in the file.
#pragma once
#include <cstdint>

#include "platform/byte_order.h"

constexpr uint16_t kFrameMagic = 0x4352;  // the bytes 0x52 0x43
constexpr uint32_t kFrameHeaderSize = 6;
constexpr uint32_t kHeaderFrameSize = kFrameHeaderSize + 4;
constexpr uint32_t kDataFrameSize = 10240;
constexpr uint32_t kFrameDataSize = kDataFrameSize - kFrameHeaderSize;  // 10234
constexpr uint16_t kChecksumStart = 0x68A5;

// Offsets of the header fields.
constexpr uint32_t kFrameMagicOffset = 0;
constexpr uint32_t kFrameChecksumOffset = 2;
constexpr uint32_t kFrameLengthOffset = 4;

// Sum of the bytes, starting from 0x68A5, modulo 65536.
uint16_t FrameChecksum(const uint8_t* data, uint32_t size);

// Judges a block of `got` bytes as read from the file: good when it starts with the
// magic, its length field L satisfies 6 <= L <= got, and the checksum of bytes 6..L-1
// matches. A block shorter than 6 bytes, an empty one included, is bad.
bool CheckFrame(const uint8_t* block, uint32_t got);

// Writes a frame header in front of the `size` data bytes at frame + 6.
void PutFrameHeader(uint8_t* frame, uint32_t size);
