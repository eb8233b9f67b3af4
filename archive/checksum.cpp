#include "archive/checksum.h"

#include "archive/archive.h"
#include "archive/program_signature.h"

int VerifyArchiveChecksum(ArchiveState& state) {
  if (state.input_handle == kInvalidFile) return 0;
  uint8_t data[kInlineCapacity];
  int32_t length = 0;
  if (!ReadInlineEntry(state, kChecksumEntryName, data, &length)) return 1;  // an archive without one
  if (length != static_cast<int32_t>(kChecksumDataSize)) return 0;
  const uint32_t expected = GetU32(data);
  const uint32_t covered = GetU32(data + 4);

  // The covered bytes end where the directory begins: bytes cut out of the file or
  // put into it move the directory, even when the ones covered are intact.
  if (InputDirectoryStart(state) != static_cast<int64_t>(covered)) return 0;
  if (!FileSeek(state.input_handle, 0)) return 0;

  uint32_t crc = 0;
  SigningFields fields;
  for (uint32_t done = 0; done < covered;) {
    const uint32_t left = covered - done;
    const uint32_t block = left < static_cast<uint32_t>(kTransferBufferSize) ? left : kTransferBufferSize;
    if (FileRead(state.input_handle, state.transfer_buffer, block) != block) return 0;
    if (done == 0) (void)FindSigningFields(state.transfer_buffer, block, fields);  // none: nothing masked
    MaskSigningFields(fields, state.transfer_buffer, done, block);
    crc = Crc32Update(crc, state.transfer_buffer, block);
    done += block;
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
