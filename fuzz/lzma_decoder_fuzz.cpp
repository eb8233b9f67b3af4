// The LZMA decoder on arbitrary input: the input is an entry of the second method
// from its header on (a stated length above 1 MB is cut to 1 MB, so that a run stays
// quick). As for the classic decoder, each input is decoded three ways by an instance
// of the fuzzer's own: into a file, into a memory block of a capacity chosen from the
// input (allocated to the byte, so that a write past it is caught), and into the file
// again with an abort from the progress hook at a chosen call. They must agree with
// one another and with what the decoder promises: never past the block, kDone only
// for the whole stated length, the same damage whatever the destination, kNoRoom only
// for a block that is too small, progress reports that add up to the bytes written,
// and at most one symbol (273 bytes, and the 4 the branch filter holds) after an abort.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "stream/decoder.h"
#include "stream/lzma_decoder.h"
#include "stream/stream_state.h"

namespace {

using fuzz::MemoryFile;

constexpr uint32_t kLargestLength = 1 << 20;
constexpr uint32_t kLongestSymbol = 273 + 4;

StreamState* Decoder = nullptr;
uint64_t ProgressTotal = 0;
uint32_t ProgressCalls = 0;
int64_t AbortAtCall = -1;
uint64_t TotalAtAbort = 0;

int OnProgress(StreamState&, uint32_t written) {
  ProgressTotal += written;
  if (static_cast<int64_t>(ProgressCalls++) == AbortAtCall) {
    AbortStream(*Decoder);
    TotalAtAbort = ProgressTotal;
  }
  return 1;
}

void ResetHooks(int64_t abortAt) {
  ProgressTotal = 0;
  ProgressCalls = 0;
  AbortAtCall = abortAt;
  TotalAtAbort = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input("entry");
  static MemoryFile output("decoded");
  if (Decoder == nullptr) {
    Decoder = new StreamState();
    Decoder->ProgressHook = OnProgress;
  }
  std::string entry(reinterpret_cast<const char*>(data), size);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(entry.data());
  const bool hasHeader = size >= kLzmaHeaderSize;
  if (hasHeader && GetU32(bytes + 6) > kLargestLength) PutU32(bytes + 6, GetU32(bytes + 6) % kLargestLength);
  const uint32_t stated = hasHeader ? GetU32(bytes + 6) : 0;
  input.Fill(bytes, size);
  const uint32_t hash = fuzz::InputHash(data, size);

  // 1. Into a file.
  output.Fill(nullptr, 0);
  ResetHooks(-1);
  const DataResult toFile = DecodeLzmaStream(*Decoder, input.Handle(), output.Handle());
  const uint32_t written = StreamBytesWritten(*Decoder);
  const uint32_t progressCalls = ProgressCalls;
  FUZZ_CHECK(output.Size() == written);
  FUZZ_CHECK(ProgressTotal == written);
  FUZZ_CHECK(written <= stated);
  if (toFile == DataResult::kDone) FUZZ_CHECK(hasHeader && written == stated);
  FUZZ_CHECK(toFile == DataResult::kDone || toFile == DataResult::kDamaged || toFile == DataResult::kCutShort);
  const std::string decoded = output.Read();

  // 2. Into memory: exactly the stated length, a little less, half, or a few bytes.
  uint32_t capacity = stated;
  switch (hash % 4) {
    case 0: break;
    case 1: capacity = stated > 0 ? stated - 1 : 0; break;
    case 2: capacity = stated / 2; break;
    case 3: capacity = hash % 64; break;
  }
  std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
  input.Rewind();
  ResetHooks(-1);
  SetStreamOutput(*Decoder, block.get(), capacity);
  const DataResult toMemory = DecodeLzmaStream(*Decoder, input.Handle(), kInvalidFile);
  const uint32_t inMemory = StreamBytesWritten(*Decoder);
  FUZZ_CHECK(inMemory <= capacity);
  FUZZ_CHECK(ProgressTotal == inMemory);
  FUZZ_CHECK(inMemory <= decoded.size() && std::memcmp(block.get(), decoded.data(), inMemory) == 0);
  if (toMemory == DataResult::kDone) FUZZ_CHECK(toFile == DataResult::kDone && inMemory == written);
  if (toFile == DataResult::kDone && written <= capacity) {
    FUZZ_CHECK(toMemory == DataResult::kDone && inMemory == written);
  }
  if (toMemory != DataResult::kDone) FUZZ_CHECK(toMemory == DataResult::kNoRoom || toMemory == toFile);
  if (toMemory == DataResult::kNoRoom) FUZZ_CHECK(inMemory == capacity);

  // 3. Into the file again, aborted from the progress hook at one of its calls.
  output.Fill(nullptr, 0);
  input.Rewind();
  ResetHooks(static_cast<int64_t>((hash >> 8) % (progressCalls + 1)));
  const DataResult aborted = DecodeLzmaStream(*Decoder, input.Handle(), output.Handle());
  const uint32_t beforeAbort = StreamBytesWritten(*Decoder);
  FUZZ_CHECK(output.Size() == beforeAbort);
  FUZZ_CHECK(beforeAbort <= decoded.size() && output.Read() == decoded.substr(0, beforeAbort));
  if (AbortAtCall < static_cast<int64_t>(ProgressCalls)) {
    // An abort at the final write comes after any damage, which stays the cause.
    FUZZ_CHECK(aborted == DataResult::kAborted || (aborted == toFile && toFile != DataResult::kDone));
    FUZZ_CHECK(beforeAbort <= TotalAtAbort + kLongestSymbol);
  }
  return 0;
}
