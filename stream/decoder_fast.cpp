// The decoder's fast path. It runs for nearly every symbol of an installation, so the
// build compiles this file for speed while the rest of the setup program is built for
// size (stream/CMakeLists.txt).
#include "stream/decoder_fast.h"

#include "platform/byte_order.h"
#include "stream/stream_state.h"

namespace {

// At least 25 bits of the input block from bit `at` on, left-aligned, zeros below them.
inline uint32_t BitsAt(const uint8_t* input, uint32_t at) { return GetU32BigEndian(input + at / 8) << (at % 8); }

// Copies a match of `length` bytes from `distance` bytes back to `out`, with the result
// of a byte-by-byte copy, 8 bytes at a time: the last chunk may run up to 7 bytes past
// the match, into bytes not yet decoded (the window has room for that at its end).
// Not inlined: the decoding loop keeps more of its state in registers without it.
__attribute__((noinline)) void CopyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* const source = out - distance;
  if (distance >= 8) {
    // Every chunk reads bytes at least 8 back: all final by then.
    for (uint32_t k = 0; k < length; k += 8) PutU64(out + k, GetU64(source + k));
    return;
  }
  // A period shorter than a chunk: its bytes are repeated into a chunk in a register
  // (loading chunks back from bytes just stored would stall the processor).
  uint64_t chunk = GetU64(source) & ((uint64_t{1} << (8 * distance)) - 1);
  for (uint32_t filled = distance; filled < 8; filled *= 2) chunk |= chunk << (8 * filled);
  uint32_t turn = 8;
  while (turn >= distance) turn -= distance;
  if (turn == 0) {
    // A period of 1, 2 or 4 bytes (runs of one byte above all): every chunk is the same.
    for (uint32_t k = 0; k < length; k += 8) PutU64(out + k, chunk);
    return;
  }
  // Otherwise each next chunk is the pattern turned by `turn` bytes further.
  if constexpr (sizeof(uintptr_t) >= 8) {
    // Two shifts of a 64-bit register.
    for (uint32_t k = 0; k < length; k += 8) {
      PutU64(out + k, chunk);
      chunk = (chunk >> (8 * turn)) | (chunk << (8 * (distance - turn)));
    }
  } else {
    // A 32-bit processor shifts a 64-bit value slowly: the turned chunks all lie within
    // the 16 bytes of two chunks, read at a place that moves by `turn`.
    uint8_t pattern[16];
    PutU64(pattern, chunk);
    PutU64(pattern + 8, (chunk >> (8 * turn)) | (chunk << (8 * (distance - turn))));
    uint32_t at = 0;
    for (uint32_t k = 0; k < length; k += 8) {
      PutU64(out + k, GetU64(pattern + at));
      at += turn;
      if (at >= distance) at -= distance;
    }
  }
}

// A code longer than this (the tree never grows that deep) goes the stepwise way: the
// walk has the 25 bits BitsAt gives at the least.
constexpr uint32_t kFastCodeLimit = 25;

}  // namespace

// Each symbol is decoded without touching the state and kept only when it stays within
// the bytes on hand, leaves room in the output block and brings the event counter
// short of a PumpHook call. Every byte the stepwise reader would take and every byte
// stored is still counted, so blocks are read, hooks are called and the decode is
// aborted at exactly the same points.
//
// The stepwise reader ends every symbol with a 1-bit request, before which it holds
// more than 8 bits; so once `at` bits of the block are used, it has taken the bytes
// below (at + 15) / 8 and holds the rest of them as its bit buffer.
void DecodeSymbolsFast(StreamState& s) {
  const uint32_t held = s.bitCount;
  const uint32_t inputPos = s.inputPos;
  // The bits on hand must all lie in this block (right after a block is read some may
  // still come from the one before).
  if (held > 15 || 8 * inputPos < 8 * kFrameHeaderSize + held) return;
  const uint32_t start = 8 * inputPos - held;
  uint32_t at = start;
  const uint8_t* const input = s.inputBlock;
  const uint32_t inputEnd = s.inputEnd;
  uint8_t* const output = OutputBlock(s);
  const uint32_t outputStart = s.outputCount;
  uint32_t outputCount = outputStart;
  // While no hook runs, every byte taken and every byte stored is an event: a symbol
  // ending at input byte p and output count o brings the counter to
  // eventCounter + (p - inputPos) + (o - outputStart), which must stay below kPumpInterval.
  const uint32_t eventStop = kPumpInterval - s.eventCounter + inputPos + outputStart;
  // A symbol starts only below the decoded length, and a literal that fills the output
  // block goes the stepwise way (the block is written within it).
  const uint64_t left = s.decodedLength - s.produced;
  const uint32_t outputStop = left < kOutputBlockSize - 1 - outputStart ? outputStart + static_cast<uint32_t>(left)
                                                                         : kOutputBlockSize - 1;

  while (outputCount < outputStop) {
    // The code's bits, with a marker bit below them whose place at the end of the walk
    // tells how many were used.
    uint32_t bits = BitsAt(input, at) | 1u;
    size_t leaf = s.tree.child[kRoot];  // an inner node, then the leaf the bits lead to
    for (;;) {
      uint32_t shifted;
      const bool bit = __builtin_add_overflow(bits, bits, &shifted);
      bits = shifted;
      leaf += bit;
      const size_t next = s.tree.child[leaf];
      if (next >= kNodeCount) break;
      leaf = next;
    }
    // A marker shifted out reads as 31 bits used, past the limit.
    uint32_t used = static_cast<uint32_t>(__builtin_ctz(bits | 0x80000000u));
    if (used > kFastCodeLimit) break;  // an unusually long code: leave it to the stepwise path
    const uint32_t symbol = s.tree.child[leaf] - kNodeCount;
    uint32_t length = 1;
    uint32_t distance = 0;
    if (symbol >= 256) {
      length = MatchLength(symbol);
      if (outputCount + length >= kOutputBlockSize) break;
      const uint32_t rest = BitsAt(input, at + used);
      const uint32_t top = rest >> 24;
      const uint32_t prefix = s.positionTables.lengthOf[top];
      distance = s.positionTables.upperOf[top] * 64u + ((rest << prefix) >> 26) + 1;
      used += prefix + 6;
    }
    const uint32_t next = at + used;
    const uint32_t nextInputPos = (next + 15) / 8;
    if (nextInputPos > inputEnd || nextInputPos + outputCount + length >= eventStop) break;

    if (s.tree.frequency[kRoot] == kRebuildFrequency) {
      RebuildTree(s.tree);
      leaf = s.tree.parent[kNodeCount + symbol];
    }
    UpdateTreeFromLeaf(s.tree, leaf);
    if (symbol < 256) output[outputCount] = static_cast<uint8_t>(symbol);
    else if (length <= 8 && distance >= 8) PutU64(output + outputCount, GetU64(output + outputCount - distance));
    else CopyMatch(output + outputCount, distance, length);
    outputCount += length;
    at = next;
  }

  if (at == start) return;
  const uint32_t nowInputPos = (at + 15) / 8;
  const uint32_t nowHeld = 8 * nowInputPos - at;
  const uint32_t heldBits = BitsAt(input, at) >> 16;
  s.bitBuffer = static_cast<uint16_t>(heldBits & (0xFFFFu << (16 - nowHeld)));
  s.bitCount = static_cast<uint8_t>(nowHeld);
  s.inputPos = nowInputPos;
  s.eventCounter = kPumpInterval - eventStop + nowInputPos + outputCount;
  s.produced += outputCount - outputStart;
  s.outputCount = outputCount;
}
