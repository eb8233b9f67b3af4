// The second method's encoder (host only, used by quellpack): turns bytes into a
// complete entry as stream/lzma_decoder.h describes it, with liblzma's LZMA encoder
// and, for a Windows program or library (known by its bytes, not its name), the
// branch filter of stream/branch_filter.h in front of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/lzhuf_writer.h"

// The dictionary for a product whose largest compressed file has `largest` bytes: as
// large as that file (at least 4 KB), at most kLzmaBuildDictionary. The encoder's
// memory is about 11 times the dictionary (a match finder of binary trees), per entry
// encoded at once.
constexpr uint32_t kLzmaBuildDictionary = 8u << 20;
uint32_t LzmaDictionaryFor(uint64_t largest);

// Does a file that starts with these bytes hold an x86 or x64 Windows program or
// library (an MZ header pointing at a PE header)?
bool IsWindowsProgram(const uint8_t* data, size_t size);

// Fed piece by piece like StreamEncoder (stream/encoder.h): the same bytes however
// the input is cut, sent to the sink as they come. Call Write with exactly
// decodedLength bytes over all calls, then Finish once.
class LzmaStreamEncoder {
 public:
  LzmaStreamEncoder(uint32_t decodedLength, uint32_t dictionarySize, StreamSink sink);
  ~LzmaStreamEncoder();
  LzmaStreamEncoder(const LzmaStreamEncoder&) = delete;
  LzmaStreamEncoder& operator=(const LzmaStreamEncoder&) = delete;

  void Write(const uint8_t* data, size_t size);
  // Throws std::logic_error when the input was not exactly decodedLength bytes, and
  // std::runtime_error when liblzma fails.
  void Finish();

  uint64_t Coded() const;
  // The bytes sent so far: the finished entry is at least this large.
  uint64_t MinimumStreamSize() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The whole entry for size bytes at once.
std::vector<uint8_t> EncodeLzmaStream(const uint8_t* data, size_t size, uint32_t dictionarySize);
