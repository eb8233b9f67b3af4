#include "archive/checksum.h"

#include "archive/archive.h"
#include "archive/program_signature.h"

namespace {

// Feeds size bytes of the input file from position `from` into crc, through the
// transfer buffer. The signing fields, which lie in the program's header, are counted
// as zeros: found in the first block read from position 0.
bool AddFileBytes(ArchiveState& state, uint32_t from, uint32_t size, SigningFields& fields, uint32_t& crc) {
  if (!FileSeek(state.input_handle, from)) return false;
  for (uint32_t done = 0; done < size;) {
    const uint32_t left = size - done;
    const uint32_t block = left < static_cast<uint32_t>(kTransferBufferSize) ? left : kTransferBufferSize;
    if (FileRead(state.input_handle, state.transfer_buffer, block) != block) return false;
    if (from + done == 0) (void)FindSigningFields(state.transfer_buffer, block, fields);  // none: nothing masked
    MaskSigningFields(fields, state.transfer_buffer, from + done, block);
    crc = Crc32Update(crc, state.transfer_buffer, block);
    done += block;
  }
  return true;
}

}  // namespace

int VerifyArchiveChecksum(ArchiveState& state) {
  if (state.input_handle == kInvalidFile) return 0;
  uint8_t data[kInlineCapacity];
  int32_t length = 0;
  const int64_t directoryStart = InputDirectoryStart(state);
  int64_t end = directoryStart;
  const bool trailer =
      state.entry_count > 0 && (DirectorySlot(state.input_records, 0).InlineLength() & kChecksumTrailerFlag) != 0;
  if (trailer) {
    end -= kChecksumTrailerSize;
    if (end < 0 || !FileSeek(state.input_handle, static_cast<uint32_t>(end)) ||
        FileRead(state.input_handle, data, kChecksumTrailerSize) != kChecksumTrailerSize) {
      return 0;
    }
    length = kChecksumTrailerSize;
  } else if (!ReadInlineEntry(state, kChecksumEntryName, data, &length)) {
    return 1;  // an archive without one
  }
  if (length != static_cast<int32_t>(kChecksumDataSize)) return 0;
  const uint32_t expected = GetU32(data);
  const uint32_t covered = GetU32(data + 4);

  // The covered bytes end where the trailer (or the directory) begins: bytes cut out
  // of the file or put into it move the directory, even when the ones covered are
  // intact.
  if (end != static_cast<int64_t>(covered)) return 0;
  uint32_t crc = 0;
  SigningFields fields;
  if (!AddFileBytes(state, 0, covered, fields, crc)) return 0;
  // The trailer's CRC goes on over the directory as stored.
  if (trailer && !AddFileBytes(state, static_cast<uint32_t>(directoryStart),
                               static_cast<uint32_t>(state.entry_count) * kRecordSize, fields, crc)) {
    return 0;
  }
  return crc == expected ? 1 : 0;
}

uint32_t ChecksumOfCoveredBytes(const uint8_t* data, uint32_t size) {
  // The fields lie in the header, so only the head needs a masked copy.
  SigningFields fields;
  (void)FindSigningFields(data, size, fields);  // none: nothing masked
  uint8_t head[kProgramHeadSize];
  const uint32_t headSize = size < kProgramHeadSize ? size : kProgramHeadSize;
  for (uint32_t i = 0; i < headSize; ++i) head[i] = data[i];
  MaskSigningFields(fields, head, 0, headSize);
  return Crc32Update(Crc32Update(0, head, headSize), data + headSize, size - headSize);
}

int VerifyArchiveChecksum() { return VerifyArchiveChecksum(ProcessArchiveState()); }
