#include <cstring>

#include "archive/archive.h"
#include "stream/decoder.h"
#include "stream/lzma_decoder.h"

FileHandle CreateOutputFile(const char* path) { return path == nullptr ? kInvalidFile : FileCreate(path); }

void XorScramble(uint8_t* buffer, uint32_t length, uint32_t key) {
  uint8_t keyByte = static_cast<uint8_t>(key & XFER_KEY_MASK);
  for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] ^ keyByte);
}

DataResult CopyBlocks(ArchiveState& state, FileHandle source, const TransferSink& sink, int32_t& count,
                      uint32_t flags) {
  const bool toMemory = (flags & XFER_TO_MEMORY) != 0;
  int32_t remaining = count;
  count = 0;
  // Only a damaged directory asks for these; copying anyway would run until the
  // source ends, far past a memory block.
  if (remaining < 0) return DataResult::kDamaged;
  if (toMemory && (sink.block == nullptr || remaining > sink.capacity)) return DataResult::kNoRoom;

  const uint32_t key = flags & XFER_KEY_MASK;
  uint8_t* memory = sink.block;
  while (remaining != 0) {
    uint32_t block = static_cast<uint32_t>(remaining < kTransferBufferSize ? remaining : kTransferBufferSize);
    remaining -= static_cast<int32_t>(block);
    if (FileRead(source, state.transfer_buffer, block) != block) return DataResult::kCutShort;
    if (key != 0) XorScramble(state.transfer_buffer, block, key);
    uint32_t written = block;
    if (toMemory) {
      std::memcpy(memory, state.transfer_buffer, block);
      memory += block;
    } else {
      written = FileWrite(sink.file, state.transfer_buffer, block);
    }
    count += static_cast<int32_t>(written);
    if (written != block) return DataResult::kWriteFailed;
  }
  return DataResult::kDone;
}

DataResult TransferEntryData(ArchiveState& state, FileHandle source, const TransferSink& sink, int32_t& count,
                             uint32_t flags) {
  if ((flags & XFER_DECOMPRESS) == 0) return CopyBlocks(state, source, sink, count, flags);
  // The stream says how long it is; count only reports what the decoder wrote. A
  // memory sink bounds the decoder, which fails rather than write past the block.
  count = 0;
  const bool toMemory = (flags & XFER_TO_MEMORY) != 0;
  if (toMemory && (sink.block == nullptr || sink.capacity < 0)) return DataResult::kNoRoom;
  StreamState& decoder = *state.stream;
  SetStreamOutput(decoder, toMemory ? sink.block : nullptr, toMemory ? static_cast<uint32_t>(sink.capacity) : 0);
  const FileHandle output = toMemory ? kInvalidFile : sink.file;
  const DataResult result =
      (flags & XFER_LZMA) != 0 ? DecodeLzmaStream(decoder, source, output) : DecodeStream(decoder, source, output);
  const uint32_t written = StreamBytesWritten(decoder);
  count = written > INT32_MAX ? INT32_MAX : static_cast<int32_t>(written);
  return result;
}

DataResult CopyBlocks(FileHandle source, const TransferSink& sink, int32_t& count, uint32_t flags) {
  return CopyBlocks(ProcessArchiveState(), source, sink, count, flags);
}

DataResult TransferEntryData(FileHandle source, const TransferSink& sink, int32_t& count, uint32_t flags) {
  return TransferEntryData(ProcessArchiveState(), source, sink, count, flags);
}
