// What every stream decoder promises on arbitrary input, checked the same way for each
// method. The input is decoded three ways by one decoder instance: into a file, into a
// memory block of a capacity chosen from the input (allocated to the byte, so that a
// write past it is caught), and into the file again with an abort from the progress
// hook at a chosen call. They must agree with one another and with the promises: never
// past the block, kDone only for the whole stated length, a cause that follows from the
// input and the destination (the same damage whatever the destination, kNoRoom only for
// a block that is too small, kAborted only after an abort), progress reports that add
// up to the bytes written, and at most one symbol more after an abort.
#pragma once
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "stream/decoder.h"
#include "stream/stream_state.h"

namespace fuzz {

using StreamDecode = DataResult (*)(StreamState& state, FileHandle in, FileHandle out);

struct DecoderContract {
  StreamDecode decode;
  uint32_t longest_symbol;  // the most bytes one symbol writes
  uint32_t largest_block;   // the largest memory block tried
};

namespace detail {

struct ProgressWatch {
  StreamState* decoder = nullptr;
  uint64_t total = 0;
  uint32_t calls = 0;
  int64_t abort_at_call = -1;
  uint64_t total_at_abort = 0;

  void Reset(int64_t abortAt) {
    total = 0;
    calls = 0;
    abort_at_call = abortAt;
    total_at_abort = 0;
  }
};

inline ProgressWatch Watch;

inline int OnProgress(StreamState&, uint32_t written) {
  Watch.total += written;
  if (static_cast<int64_t>(Watch.calls++) == Watch.abort_at_call) {
    AbortStream(*Watch.decoder);
    Watch.total_at_abort = Watch.total;
  }
  return 1;
}

inline void OnPump(StreamState&) {}

}  // namespace detail

// Checks the contract on `size` bytes of input whose header states `stated` bytes
// (hasHeader false: no sound header). Returns the bytes the decode into a file wrote.
inline uint32_t CheckDecoderContract(const DecoderContract& contract, const uint8_t* data, size_t size,
                                     bool hasHeader, uint32_t stated) {
  static MemoryFile input("stream");
  static MemoryFile output("decoded");
  detail::ProgressWatch& watch = detail::Watch;
  if (watch.decoder == nullptr) {
    watch.decoder = new StreamState();
    watch.decoder->ProgressHook = detail::OnProgress;
    watch.decoder->PumpHook = detail::OnPump;
  }
  StreamState& decoder = *watch.decoder;
  input.Fill(data, size);
  const uint32_t hash = InputHash(data, size);

  // 1. Into a file.
  output.Fill(nullptr, 0);
  watch.Reset(-1);
  const DataResult toFile = contract.decode(decoder, input.Handle(), output.Handle());
  const uint32_t written = StreamBytesWritten(decoder);
  const uint32_t progressCalls = watch.calls;
  FUZZ_CHECK(output.Size() == written);
  FUZZ_CHECK(watch.total == written);
  if (toFile == DataResult::kDone) FUZZ_CHECK(hasHeader && written == stated);
  // Nothing but the input decides: a file that takes every byte fails no write.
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
  if (capacity > contract.largest_block) capacity = contract.largest_block;
  std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
  input.Rewind();
  watch.Reset(-1);
  SetStreamOutput(decoder, block.get(), capacity);
  const DataResult toMemory = contract.decode(decoder, input.Handle(), kInvalidFile);
  const uint32_t inMemory = StreamBytesWritten(decoder);
  FUZZ_CHECK(inMemory <= capacity);
  FUZZ_CHECK(watch.total == inMemory);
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
  watch.Reset(static_cast<int64_t>((hash >> 8) % (progressCalls + 1)));
  const DataResult aborted = contract.decode(decoder, input.Handle(), output.Handle());
  const uint32_t beforeAbort = StreamBytesWritten(decoder);
  FUZZ_CHECK(output.Size() == beforeAbort);
  FUZZ_CHECK(beforeAbort <= decoded.size() && output.Read() == decoded.substr(0, beforeAbort));
  if (watch.abort_at_call < static_cast<int64_t>(watch.calls)) {
    // An abort at the final write comes after any damage, which stays the cause.
    FUZZ_CHECK(aborted == DataResult::kAborted || (aborted == toFile && toFile != DataResult::kDone));
    FUZZ_CHECK(beforeAbort <= watch.total_at_abort + contract.longest_symbol);
  }
  return written;
}

}  // namespace fuzz
