// The stream decoder on arbitrary input: the input is the archive file from the
// stream's first byte on, decoded three ways under the contract every decoder keeps
// (fuzz/decoder_contract.h); one symbol writes at most a longest match (60 bytes).
#include "fuzz/decoder_contract.h"
#include "stream/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr fuzz::DecoderContract kClassic = {
      static_cast<fuzz::StreamDecode>(DecodeStream), kMaxMatch, 1 << 20};
  // The decoded length the header frame states, when it has a sound header.
  const bool hasHeader = size >= kHeaderFrameSize && CheckFrame(data, kHeaderFrameSize);
  const uint32_t stated = hasHeader ? GetU32(data + kFrameHeaderSize) : 0;
  (void)fuzz::CheckDecoderContract(kClassic, data, size, hasHeader, stated);
  return 0;
}
