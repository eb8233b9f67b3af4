// The writing side of the coding model (host only): codes literals and matches with
// the adaptive tree exactly as the decoder will read them, and cuts the finished bit
// stream into frames. The parsers (EncodeStream's, and the plain greedy one the
// benchmarks compare it with) decide what to code; this class only codes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/lzhuf_model.h"

class LzhufWriter {
 public:
  LzhufWriter();

  // A literal byte.
  void Literal(uint8_t byte);
  // A match of length 3..60 whose first byte lies `position` + 1 bytes back (0..4095).
  void Match(uint32_t length, uint32_t position);

  // The tree as it stands: what the next symbol will cost.
  const LzhufTree& tree() const { return tree_; }
  // Bits written so far.
  uint64_t BitCount() const { return bytes_.size() * 8 + pending_bits_; }

  // Pads the last byte with zero bits and returns the bit stream's bytes.
  std::vector<uint8_t> FinishBits();

 private:
  void PutBits(uint32_t bits, uint32_t count);
  void PutSymbol(uint32_t symbol);

  LzhufTree tree_;
  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // bits not yet in bytes_, right-aligned
  uint32_t pending_bits_ = 0;
};

// The complete stream: the header frame carrying decodedLength, then the bit stream in
// 10240-byte frames, the last one shorter (an empty 6-byte frame when the bit stream
// fills whole frames, so that the decoder's final block still has room for what follows).
std::vector<uint8_t> FrameStream(const std::vector<uint8_t>& bitStream, uint32_t decodedLength);
