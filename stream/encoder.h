// The stream encoder (host only, used by quellpack): turns bytes into a complete
// framed compressed stream that the decoder reads back to the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "stream/lzhuf_writer.h"

// The encoder fed piece by piece. It makes the same stream as EncodeStream for the
// same input however the input is cut, sends it to the sink as it goes (frame by
// frame), and keeps only the window, the look-ahead and one piece's match lists:
// a few megabytes at most, whatever the input's length.
//
// Call Write with the input, exactly decodedLength bytes over all calls, then Finish
// once. The sink is called from within Write and Finish.
class StreamEncoder {
 public:
  StreamEncoder(uint32_t decodedLength, StreamSink sink);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  void Write(const uint8_t* data, size_t size);
  // Codes the rest and sends the last frame. Throws std::logic_error when the input
  // was not exactly decodedLength bytes.
  void Finish();

  // Input bytes coded so far.
  uint64_t Coded() const;
  // The least the finished stream can measure, from what has been coded so far: it
  // only grows, so a stream that must end up larger than some size is known early.
  uint64_t MinimumStreamSize() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The whole stream of size bytes at once. progress, when set, is called now and then
// with the count of input bytes coded so far, last with size.
std::vector<uint8_t> EncodeStream(const uint8_t* data, size_t size,
                                  const std::function<void(size_t done)>& progress = {});
