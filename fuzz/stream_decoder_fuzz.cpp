// The stream decoder on arbitrary input: the input is the archive file from the
// stream's first byte on. Each input is decoded three ways by an instance of the
// fuzzer's own: into a file, into a memory block of a capacity chosen from the input
// (allocated to the byte, so that a write past it is caught), and into the file again
// with an abort from the progress hook at a chosen call. The three must agree with one
// another and with what the decoder promises: never past the block, kDone only for a
// whole stream of its stated length, a cause that follows from the input and the
// destination (the same damage whatever the destination, kNoRoom only for a block that
// is too small, kAborted only after an abort), progress reports that add up to the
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
  const DataResult toFile = DecodeStream(*Decoder, input.Handle(), output.Handle());
  const uint32_t written = StreamBytesWritten(*Decoder);
  const uint32_t progressCalls = ProgressCalls;
  FUZZ_CHECK(output.Size() == written);
  FUZZ_CHECK(ProgressTotal == written);
  if (toFile == DataResult::kDone) FUZZ_CHECK(hasHeader && written == stated);
  // Nothing but the input decides: a file that takes every byte fails no write.
  FUZZ_CHECK(toFile == DataResult::kDone || toFile == DataResult::kDamaged || toFile == DataResult::kCutShort);
  if (!hasHeader) FUZZ_CHECK(toFile != DataResult::kDone);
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
  const DataResult toMemory = DecodeStream(*Decoder, input.Handle(), kInvalidFile);
  const uint32_t inMemory = StreamBytesWritten(*Decoder);
  FUZZ_CHECK(inMemory <= capacity);
  FUZZ_CHECK(ProgressTotal == inMemory);
  FUZZ_CHECK(inMemory <= decoded.size() && std::memcmp(block.get(), decoded.data(), inMemory) == 0);
  if (toMemory == DataResult::kDone) FUZZ_CHECK(toFile == DataResult::kDone && inMemory == written);
  if (toFile == DataResult::kDone && written <= capacity) {
    FUZZ_CHECK(toMemory == DataResult::kDone && inMemory == written);
  }
  // A block that fills first stops the decode before the damage is met; else the
  // damage found is the same.
  if (toMemory != DataResult::kDone) FUZZ_CHECK(toMemory == DataResult::kNoRoom || toMemory == toFile);
  if (toMemory == DataResult::kNoRoom) FUZZ_CHECK(inMemory == capacity);

  // 3. Into the file again, aborted from the progress hook at one of its calls.
  output.Fill(nullptr, 0);
  input.Rewind();
  ResetHooks(static_cast<int64_t>((hash >> 8) % (progressCalls + 1)));
  const DataResult aborted = DecodeStream(*Decoder, input.Handle(), output.Handle());
  const uint32_t beforeAbort = StreamBytesWritten(*Decoder);
  FUZZ_CHECK(output.Size() == beforeAbort);
  FUZZ_CHECK(beforeAbort <= decoded.size() && output.Read() == decoded.substr(0, beforeAbort));
  if (AbortAtCall < static_cast<int64_t>(ProgressCalls)) {
    // An abort at the final write comes after any damage, which stays the cause.
    FUZZ_CHECK(aborted == DataResult::kAborted || (aborted == toFile && toFile != DataResult::kDone));
    FUZZ_CHECK(beforeAbort <= TotalAtAbort + kMaxMatch);
  }

  return 0;
}
