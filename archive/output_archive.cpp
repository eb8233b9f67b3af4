#include <cstring>

#include "archive/archive.h"
#include "archive/cipher.h"

FileHandle CreateOutputArchive(ArchiveState& state, const char* path) {
  if (state.output_handle != kInvalidFile) (void)CloseOutputArchive(state);  // finished as it stands
  state.output_count = 0;
  state.output_position = 0;
  state.output_handle = CreateOutputFile(path);
  return state.output_handle;
}

ArchiveEntry* NextOutputSlot(ArchiveState& state) {
  if (state.output_count < 0 || state.output_count >= static_cast<int32_t>(kMaxWrittenRecords)) return nullptr;
  return &DirectorySlot(state.output_records, state.output_count);
}

void AddArchiveRecord(ArchiveState& state, const char* name, uint32_t flags, int32_t storedSize,
                      int32_t extractedSize, int32_t dataOffset, int32_t patchPosition) {
  ArchiveEntry* slot = NextOutputSlot(state);
  if (slot == nullptr) return;
  FillRegularRecord(*slot, name, (flags & XFER_COMPRESS) != 0, static_cast<uint8_t>(flags & XFER_KEY_MASK),
                    dataOffset, storedSize, extractedSize, patchPosition);
  ++state.output_count;
  DirectorySlot(state.output_records, 0).bytes[record_offset::kInlineLength] =
      static_cast<uint8_t>(state.output_count);
}

int CopyEntryRaw(ArchiveState& state, const char* name, uint32_t flags) {
  // Copies here always move the stored bytes unchanged; any other request would make
  // the record disagree with the data.
  if (flags != 0) return 0;
  if (state.input_handle == kInvalidFile || state.output_handle == kInvalidFile) return 0;
  if (NextOutputSlot(state) == nullptr) return 0;
  const ArchiveEntry* entry = FindEntry(state, name, FIND_REGULAR);
  if (entry == nullptr) return 0;
  // Positions in the archive are signed 32-bit: an entry that could not be placed
  // within them, or that a damaged record places nowhere, is not copied.
  const int32_t start = state.output_position;
  if (entry->DataOffset() < 0 || entry->StoredSize() < 0 || entry->StoredSize() > INT32_MAX - start) return 0;
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(entry->DataOffset()))) return 0;

  int32_t count = entry->StoredSize();
  int result = TransferEntryData(state, state.input_handle, FileSink(state.output_handle), count, 0);
  // Bytes of a failed copy stay in the file; the next entry's data goes after them.
  state.output_position += count;
  if (result) {
    uint32_t recordFlags = entry->XorKey() | (entry->Kind() != ENTRY_STORED ? XFER_COMPRESS : 0);
    AddArchiveRecord(state, name, recordFlags, count, entry->ExtractedSize(), start, entry->PatchPosition());
  }
  return result;
}

int CloseOutputArchive(ArchiveState& state) {
  if (state.output_handle == kInvalidFile) return 0;
  int result = 0;
  if (state.output_count > 0) {
    // The directory is enciphered in the transfer buffer, which is free between
    // copies, so the record images stay readable after closing.
    const uint32_t bytes = static_cast<uint32_t>(state.output_count) * kRecordSize;
    std::memcpy(state.transfer_buffer, state.output_records[kMaxDirectoryRecords - state.output_count].bytes, bytes);
    CipherState cipher;
    CipherSetKey(cipher, kDirectoryKeyText);
    CipherProcess(cipher, state.transfer_buffer, bytes, kEncipher);
    result = FileWrite(state.output_handle, state.transfer_buffer, bytes) == bytes ? 1 : 0;
  }
  FileClose(state.output_handle);
  state.output_handle = kInvalidFile;
  return result;
}

int BuildUninstallerArchive(ArchiveState& state, const char* path) {
  FileHandle output = CreateOutputArchive(state, path);
  if (output == kInvalidFile) return 0;
  // The program image first, at position 0, so that the new file is a runnable copy.
  int result = CopyEntryRaw(state, "MAIN", 0);
  for (const char* panel : kPanelEntryNames) result &= CopyEntryRaw(state, panel, 0);
  result &= CloseOutputArchive(state);
  return result;
}

FileHandle CreateOutputArchive(const char* path) { return CreateOutputArchive(ProcessArchiveState(), path); }
ArchiveEntry* NextOutputSlot() { return NextOutputSlot(ProcessArchiveState()); }
void AddArchiveRecord(const char* name, uint32_t flags, int32_t storedSize, int32_t extractedSize,
                      int32_t dataOffset, int32_t patchPosition) {
  AddArchiveRecord(ProcessArchiveState(), name, flags, storedSize, extractedSize, dataOffset, patchPosition);
}
int CopyEntryRaw(const char* name, uint32_t flags) { return CopyEntryRaw(ProcessArchiveState(), name, flags); }
int BuildUninstallerArchive(const char* path) { return BuildUninstallerArchive(ProcessArchiveState(), path); }
