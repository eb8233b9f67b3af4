// The writing side of the coding model (host only): codes literals and matches with
// the adaptive tree exactly as the decoder will read them, and cuts the finished bit
// stream into frames. The parsers (EncodeStream's, and the plain greedy one the
// benchmarks compare it with) decide what to code; this class only codes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "stream/frame.h"
#include "stream/lzhuf_model.h"

// Receives a stream's bytes in order, as they are made.
using StreamSink = std::function<void(const uint8_t* data, size_t size)>;

// Cuts a bit stream into frames as it comes: the header frame carrying decodedLength
// goes to the sink at once, then each 10240-byte frame as soon as its data is
// complete, and Finish sends the last, shorter one (an empty 6-byte frame when the
// bit stream fills whole frames, so that the decoder's final block still has room for
// what follows). Holds one frame at most.
class StreamFramer {
 public:
  StreamFramer(uint32_t decodedLength, StreamSink sink);
  // More bit-stream bytes.
  void Add(const uint8_t* bits, size_t size);
  // After the last Add: sends the last frame. Nothing may be added afterwards.
  void Finish();
  // Bit-stream bytes added so far.
  uint64_t BitStreamBytes() const { return bit_stream_bytes_; }

 private:
  StreamSink sink_;
  uint8_t frame_[kDataFrameSize];
  uint32_t filled_ = 0;  // data bytes in frame_ after its header
  uint64_t bit_stream_bytes_ = 0;
};

// The bytes a framed stream takes for a bit stream of bitStreamBytes bytes.
constexpr uint64_t FramedStreamSize(uint64_t bitStreamBytes) {
  return kHeaderFrameSize + (bitStreamBytes / kFrameDataSize + 1) * kFrameHeaderSize + bitStreamBytes;
}

class LzhufWriter {
 public:
  LzhufWriter();

  // A literal byte.
  void Literal(uint8_t byte);
  // A match of length 3..60 whose first byte lies `position` + 1 bytes back (0..4095).
  void Match(uint32_t length, uint32_t position);

  // The tree as it stands: what the next symbol will cost.
  const LzhufTree& tree() const { return tree_; }
  // Bits written so far, those already handed on by FlushTo included.
  uint64_t BitCount() const { return (flushed_ + bytes_.size()) * 8 + pending_bits_; }

  // Hands the complete bytes written since the last call to framer; the bits of an
  // incomplete byte stay. A long stream is then never held whole.
  void FlushTo(StreamFramer& framer);
  // Pads the last byte with zero bits and returns the bit stream's bytes not yet
  // handed on.
  std::vector<uint8_t> FinishBits();

 private:
  void PutBits(uint32_t bits, uint32_t count);
  void PutSymbol(uint32_t symbol);

  LzhufTree tree_;
  std::vector<uint8_t> bytes_;
  uint64_t flushed_ = 0;  // bytes handed on by FlushTo
  uint64_t pending_ = 0;  // bits not yet in bytes_, right-aligned
  uint32_t pending_bits_ = 0;
};

// The complete stream of a whole bit stream, framed as StreamFramer frames it.
std::vector<uint8_t> FrameStream(const std::vector<uint8_t>& bitStream, uint32_t decodedLength);
