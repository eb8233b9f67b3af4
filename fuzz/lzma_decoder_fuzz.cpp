// The LZMA decoder on arbitrary input: the input is an entry of the second method from
// its header on (a stated length above 1 MB is cut to 1 MB, so that a run stays quick),
// decoded three ways under the contract every decoder keeps (fuzz/decoder_contract.h);
// one symbol writes at most 273 bytes, and the 4 the branch filter holds.
#include <string>

#include "fuzz/decoder_contract.h"
#include "platform/byte_order.h"
#include "stream/lzma_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kLargestLength = 1 << 20;
  static constexpr fuzz::DecoderContract kLzma = {DecodeLzmaStream, 273 + 4, kLargestLength};
  std::string entry(reinterpret_cast<const char*>(data), size);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(entry.data());
  const bool hasHeader = size >= kLzmaHeaderSize;
  if (hasHeader && GetU32(bytes + 6) > kLargestLength) PutU32(bytes + 6, GetU32(bytes + 6) % kLargestLength);
  const uint32_t stated = hasHeader ? GetU32(bytes + 6) : 0;
  const uint32_t written = fuzz::CheckDecoderContract(kLzma, bytes, size, hasHeader, stated);
  FUZZ_CHECK(written <= stated);
  return 0;
}
