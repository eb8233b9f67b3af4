// The stream decoder on arbitrary input: the input is the archive file from the
// stream's first byte on. Each input is decoded three ways by an instance of the
// fuzzer's own: into a file, into a memory block of a capacity chosen from the input
// (allocated to the byte, so that a write past it is caught), and into the file again
// with an abort from the progress hook at a chosen call. The three must agree with one
// another and with what the decoder promises: never past the block, a result of 1
// only for a whole stream of its stated length, progress reports that add up to the
// bytes written, and at most one symbol (60 bytes) more after an abort.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "stream/decoder.h"
#include "stream/stream_state.h"

namespace {

using fuzz::MemoryFile;

constexpr uint32_t kLargestBlock = 1 << 20;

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

void OnPump(StreamState&) {}

void ResetHooks(int64_t abortAt) {
  ProgressTotal = 0;
  ProgressCalls = 0;
  AbortAtCall = abortAt;
  TotalAtAbort = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input("stream");
  static MemoryFile output("decoded");
  if (Decoder == nullptr) {
    Decoder = new StreamState();
    Decoder->ProgressHook = OnProgress;
    Decoder->PumpHook = OnPump;
  }
  input.Fill(data, size);
  const uint32_t hash = fuzz::InputHash(data, size);

  // The decoded length the header frame states, when it has a sound header.
  const bool hasHeader = size >= kHeaderFrameSize && CheckFrame(data, kHeaderFrameSize);
  const uint32_t stated = hasHeader ? GetU32(data + kFrameHeaderSize) : 0;

  // 1. Into a file.
  output.Fill(nullptr, 0);
  ResetHooks(-1);
  const int toFile = DecodeStream(*Decoder, input.Handle(), output.Handle());
  const uint32_t written = StreamBytesWritten(*Decoder);
  const uint32_t progressCalls = ProgressCalls;
  FUZZ_CHECK(output.Size() == written);
  FUZZ_CHECK(ProgressTotal == written);
  if (toFile) FUZZ_CHECK(hasHeader && written == stated);
  const std::string decoded = output.Read();

  // 2. Into memory: exactly the stated length, a little less, half, or nothing.
  uint32_t capacity = stated;
  switch (hash % 4) {
    case 0: break;
    case 1: capacity = stated > 0 ? stated - 1 : 0; break;
    case 2: capacity = stated / 2; break;
    case 3: capacity = hash % 64; break;
  }
  if (capacity > kLargestBlock) capacity = kLargestBlock;
  std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
  input.Rewind();
  ResetHooks(-1);
  SetStreamOutput(*Decoder, block.get(), capacity);
  const int toMemory = DecodeStream(*Decoder, input.Handle(), kInvalidFile);
  const uint32_t inMemory = StreamBytesWritten(*Decoder);
  FUZZ_CHECK(inMemory <= capacity);
  FUZZ_CHECK(ProgressTotal == inMemory);
  FUZZ_CHECK(inMemory <= decoded.size() && std::memcmp(block.get(), decoded.data(), inMemory) == 0);
  if (toMemory) FUZZ_CHECK(toFile && inMemory == written);
  if (toFile && written <= capacity) FUZZ_CHECK(toMemory && inMemory == written);

  // 3. Into the file again, aborted from the progress hook at one of its calls.
  output.Fill(nullptr, 0);
  input.Rewind();
  ResetHooks(static_cast<int64_t>((hash >> 8) % (progressCalls + 1)));
  const int aborted = DecodeStream(*Decoder, input.Handle(), output.Handle());
  const uint32_t beforeAbort = StreamBytesWritten(*Decoder);
  FUZZ_CHECK(output.Size() == beforeAbort);
  FUZZ_CHECK(beforeAbort <= decoded.size() && output.Read() == decoded.substr(0, beforeAbort));
  if (AbortAtCall < static_cast<int64_t>(ProgressCalls)) {
    FUZZ_CHECK(aborted == 0);
    FUZZ_CHECK(beforeAbort <= TotalAtAbort + kMaxMatch);
  }

  return 0;
}
