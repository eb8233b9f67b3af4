#include "archive/checksum.h"

#include "archive/archive.h"
#include "archive/program_signature.h"

int VerifyArchiveChecksum(ArchiveState& state) {
  if (state.input_handle == kInvalidFile) return 0;
  uint8_t data[kInlineCapacity];
  int32_t length = kChecksumTrailerSize;
  // Below 2 GB: the archive's positions are signed 32-bit numbers.
  uint32_t end = static_cast<uint32_t>(InputDirectoryStart(state));
  const bool trailer = (DirectorySlot(state.input_records, 0).InlineLength() & kChecksumTrailerFlag) != 0;
  if (trailer) {
    end -= kChecksumTrailerSize;  // a directory at the file's start leaves a position no read reaches
    if (!FileSeek(state.input_handle, end) ||
        FileRead(state.input_handle, data, kChecksumTrailerSize) != kChecksumTrailerSize) {
      return 0;
    }
  } else if (!ReadInlineEntry(state, kChecksumEntryName, data, &length)) {
    return 1;  // an archive without one
  }
  if (length != static_cast<int32_t>(kChecksumDataSize)) return 0;
  const uint32_t expected = GetU32(data);
  const uint32_t covered = GetU32(data + 4);

  // The covered bytes end where the trailer (or the directory) begins: bytes cut out
  // of the file or put into it move the directory, even when the ones covered are
  // intact.
  if (end != covered || !FileSeek(state.input_handle, 0)) return 0;
  uint32_t crc = 0;
  Crc32Tables tables;
  MakeCrc32Tables(tables);
  SigningFields fields;
  for (uint32_t done = 0; done < covered;) {
    const uint32_t left = covered - done;
    const uint32_t block = left < static_cast<uint32_t>(kTransferBufferSize) ? left : kTransferBufferSize;
    if (FileRead(state.input_handle, state.transfer_buffer, block) != block) return 0;
    if (done == 0) (void)FindSigningFields(state.transfer_buffer, block, fields);  // none: nothing masked
    MaskSigningFields(fields, state.transfer_buffer, done, block);
    crc = Crc32Fast(tables, crc, state.transfer_buffer, block);
    done += block;
  }
  // The trailer's CRC goes on over the directory's records as read, in file order:
  // deciphering is one to one, so a changed stored byte changes them.
  if (trailer) {
    // The image keeps them contiguous at its end (archive.h).
    const uint32_t count = static_cast<uint32_t>(state.entry_count);
    const uint8_t* records = reinterpret_cast<const uint8_t*>(state.input_records);
    crc = Crc32Fast(tables, crc, records + (kMaxDirectoryRecords - count) * kRecordSize, count * kRecordSize);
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
