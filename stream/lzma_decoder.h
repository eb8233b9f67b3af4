// The second compression method: an LZMA stream (range-coded literals and matches over
// a large dictionary), optionally after the x86 branch filter (stream/branch_filter.h).
//
// An entry of this method holds a 10-byte header, then the range coder's bytes:
//
//   offset width field
//    0      1    properties     lc + 9 * (lp + 5 * pb); lc + lp <= 4, pb <= 4
//    1      1    flags          bit 0: the decoded bytes go through the branch filter;
//                               the other bits are 0
//    2      4    dictionary     bytes of history a match may reach back (<= 64 MiB)
//    6      4    decoded length n (< 2^31), little-endian as the sizes above
//   10      ...  the coded data: n bytes, then the end marker (a match of distance
//                2^32 - 1), then the coder's flush, after which its code value is 0
//   end     4    the CRC-32 of the n decoded bytes (stream/crc32.h)
//
// The coder alone does not catch every changed byte: a change whose difference leaves
// the code value before it decides anything can still end in a sound marker, with
// other bytes decoded. The CRC does.
//
// The decoder takes its input in blocks through the StreamState's input buffer, keeps
// the history in a dictionary of min(dictionary, n) bytes from platform/memory.h, and
// writes the output in blocks of kLzmaWriteBlock bytes to the same destinations, with
// the same hook calls and the same results, as DecodeStream (stream/decoder.h).
#pragma once
#include <cstdint>

#include "platform/file.h"
#include "stream/branch_filter.h"
#include "stream/crc32.h"
#include "stream/data_result.h"

struct StreamState;

constexpr uint32_t kLzmaHeaderSize = 10;
constexpr uint32_t kLzmaMaxDictionary = 64u << 20;
constexpr uint32_t kLzmaMaxLcLp = 4;
constexpr uint8_t kLzmaBranchFilterFlag = 0x01;
constexpr uint32_t kLzmaWriteBlock = 1u << 16;

// Probability slots of the model, each a 16-bit count out of 2048.
namespace lzma_slot {
constexpr uint32_t kStates = 12, kPosStates = 16;
constexpr uint32_t kLengthCoder = 2 + 2 * kPosStates * 8 + 256;
constexpr uint32_t kIsMatch = 0, kIsRep = kIsMatch + kStates * kPosStates, kIsRepG0 = kIsRep + kStates,
                   kIsRepG1 = kIsRepG0 + kStates, kIsRepG2 = kIsRepG1 + kStates, kIsRep0Long = kIsRepG2 + kStates,
                   kDistanceSlot = kIsRep0Long + kStates * kPosStates, kDistanceSpecial = kDistanceSlot + 4 * 64,
                   kAlign = kDistanceSpecial + 114, kMatchLength = kAlign + 16,
                   kRepLength = kMatchLength + kLengthCoder, kLiteral = kRepLength + kLengthCoder,
                   kCount = kLiteral + (0x300u << kLzmaMaxLcLp);
}  // namespace lzma_slot

// The decoder's own part of a StreamState.
struct LzmaState {
  uint32_t range;                  // the range coder's range (its code value below)
  uint32_t lc, lpMask, pbMask;     // the stream's properties
  uint8_t* dictionary;             // dictionarySize bytes, then the write block
  uint32_t dictionarySize;
  uint32_t flushLimit;             // position at which the next write happens
  bool filtered;
  // From here to crcTables: zero at the start of every stream.
  uint32_t code;                   // the range coder's code value
  uint32_t state;                  // what the last symbols were (0..11)
  uint32_t rep[4];                 // the last four match distances, minus 1
  uint32_t produced;               // bytes decoded so far (the length is below 2^31)
  uint32_t position;               // where the next byte goes in the dictionary
  uint32_t flushed;                // dictionary bytes before this are in the write block
  uint32_t carried;                // bytes at the write block's start held for the filter
  uint32_t crc;                    // of the bytes written so far
  BranchFilterState filter;
  Crc32Tables crcTables;           // for Crc32Fast
  uint16_t probability[lzma_slot::kCount];
};

// Decodes one LZMA entry from input (positioned at its header) into output, or into
// the memory block that SetStreamOutput set, with the results of DecodeStream. A
// header out of the bounds above, a match reaching before the first byte or past n, a
// missing end marker, a code value other than 0 after it or a CRC that differs is
// kDamaged; a dictionary
// the system cannot give is kNoRoom. StreamBytesWritten tells the bytes written.
DataResult DecodeLzmaStream(StreamState& state, FileHandle input, FileHandle output);
