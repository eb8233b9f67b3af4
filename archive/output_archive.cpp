#include <cstring>

#include "archive/archive.h"
#include "archive/cipher.h"
#include "archive/program_signature.h"
#include "archive/tree_table.h"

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
  const uint8_t kind = (flags & XFER_COMPRESS) == 0 ? ENTRY_STORED : (flags & XFER_LZMA) != 0 ? ENTRY_LZMA : ENTRY_COMPRESSED;
  FillRegularRecord(*slot, name, kind, static_cast<uint8_t>(flags & XFER_KEY_MASK),
                    dataOffset, storedSize, extractedSize, patchPosition);
  ++state.output_count;
  DirectorySlot(state.output_records, 0).bytes[record_offset::kInlineLength] =
      static_cast<uint8_t>(state.output_count);
}

DataResult CopyEntryRaw(ArchiveState& state, const char* name, uint32_t flags) {
  // Copies here always move the stored bytes unchanged; any other request would make
  // the record disagree with the data.
  if (flags != 0) return DataResult::kMissing;
  if (state.input_handle == kInvalidFile || state.output_handle == kInvalidFile) return DataResult::kMissing;
  if (NextOutputSlot(state) == nullptr) return DataResult::kNoRoom;
  const ArchiveEntry* entry = FindEntry(state, name, FIND_REGULAR);
  if (entry == nullptr) return DataResult::kMissing;
  // Positions in the archive are signed 32-bit: an entry that could not be placed
  // within them, or that a damaged record places nowhere, is not copied.
  const int32_t start = state.output_position;
  if (entry->DataOffset() < 0 || entry->StoredSize() < 0) return DataResult::kDamaged;
  if (entry->StoredSize() > INT32_MAX - start) return DataResult::kNoRoom;
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(entry->DataOffset()))) return DataResult::kCutShort;

  int32_t count = entry->StoredSize();
  const DataResult result = TransferEntryData(state, state.input_handle, FileSink(state.output_handle), count, 0);
  // Bytes of a failed copy stay in the file; the next entry's data goes after them.
  state.output_position += count;
  if (result == DataResult::kDone) {
    uint32_t recordFlags = entry->XorKey() | (entry->Kind() != ENTRY_STORED ? XFER_COMPRESS : 0) |
                           (entry->Kind() == ENTRY_LZMA ? XFER_LZMA : 0);
    AddArchiveRecord(state, name, recordFlags, count, entry->ExtractedSize(), start, entry->PatchPosition());
  }
  return result;
}

DataResult CloseOutputArchive(ArchiveState& state) {
  if (state.output_handle == kInvalidFile) return DataResult::kMissing;
  DataResult result = DataResult::kMissing;
  if (state.output_count > 0) {
    // The directory is enciphered in the transfer buffer, which is free between
    // copies, so the record images stay readable after closing.
    const uint32_t bytes = static_cast<uint32_t>(state.output_count) * kRecordSize;
    std::memcpy(state.transfer_buffer, state.output_records[kMaxDirectoryRecords - state.output_count].bytes, bytes);
    CipherState cipher;
    CipherSetKey(cipher, kDirectoryKeyText);
    CipherProcess(cipher, state.transfer_buffer, bytes, kEncipher);
    result = FileWrite(state.output_handle, state.transfer_buffer, bytes) == bytes ? DataResult::kDone
                                                                                  : DataResult::kWriteFailed;
  }
  FileClose(state.output_handle);
  state.output_handle = kInvalidFile;
  return result;
}

namespace {

// The image of a signed setup program names its certificate table in its header, and
// the copy carries no such table (its bytes are not what was signed). A header that
// names a table past the file's end makes the systems that hash programs for their
// policies refuse the file, so the copy's entry is cleared. Unsigned images are copied
// exactly as stored. kWriteFailed only when the copy could not be changed.
DataResult ClearCopiedCertificateEntry(ArchiveState& state, int32_t copyStart) {
  const ArchiveEntry* main = FindEntry(state, "MAIN", FIND_REGULAR);
  // An image that runs in no case, or that was never copied, has nothing to clear.
  if (main == nullptr || main->Kind() != ENTRY_STORED || main->XorKey() != 0) return DataResult::kDone;
  if (main->DataOffset() < 0 || main->StoredSize() < 0) return DataResult::kDone;
  const uint32_t length = main->StoredSize() < static_cast<int32_t>(kProgramHeadSize)
                              ? static_cast<uint32_t>(main->StoredSize())
                              : kProgramHeadSize;
  SigningFields fields;
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(main->DataOffset())) ||
      FileRead(state.input_handle, state.transfer_buffer, length) != length ||
      !FindSigningFields(state.transfer_buffer, length, fields)) {
    return DataResult::kDone;  // not a program header: nothing names a table
  }
  static const uint8_t kNoTable[8] = {};
  const uint8_t* entry = state.transfer_buffer + fields.certificate_entry_at;
  bool named = false;
  for (uint32_t i = 0; i < sizeof kNoTable; ++i) named = named || entry[i] != 0;
  if (!named) return DataResult::kDone;
  const uint32_t at = static_cast<uint32_t>(copyStart) + fields.certificate_entry_at;
  const int written = FileSeek(state.output_handle, at) && FileWrite(state.output_handle, kNoTable, sizeof kNoTable) ==
                                                              sizeof kNoTable;
  // The next entry's data goes where the copy ended, whatever happened here.
  const int back = FileSeek(state.output_handle, static_cast<uint32_t>(state.output_position));
  return written && back ? DataResult::kDone : DataResult::kWriteFailed;
}

// The first failure is the one to report: those after it may only follow from it.
void KeepFirstFailure(DataResult& result, DataResult next) {
  if (result == DataResult::kDone) result = next;
}

}  // namespace

DataResult OpenUninstallerArchive(ArchiveState& state, const char* path, bool tree) {
  FileHandle output = CreateOutputArchive(state, path);
  if (output == kInvalidFile) return DataResult::kWriteFailed;
  // The program image first, at position 0, so that the new file is a runnable copy.
  const int32_t mainStart = state.output_position;
  DataResult result = CopyEntryRaw(state, "MAIN", 0);
  if (result == DataResult::kDone) result = ClearCopiedCertificateEntry(state, mainStart);
  for (const char* panel : kPanelEntryNames) KeepFirstFailure(result, CopyEntryRaw(state, panel, 0));
  // A tree product without shortcuts has no "LINKS": nothing to copy is no failure.
  if (tree && FindEntry(state, kLinksEntryName, FIND_REGULAR) != nullptr) {
    KeepFirstFailure(result, CopyEntryRaw(state, kLinksEntryName, 0));
  }
  return result;
}

DataResult BuildUninstallerArchive(ArchiveState& state, const char* path) {
  DataResult result = OpenUninstallerArchive(state, path, false);
  KeepFirstFailure(result, CloseOutputArchive(state));  // none open: kMissing, after the failure
  return result;
}

DataResult AppendOutputData(ArchiveState& state, const void* data, uint32_t count) {
  if (state.output_handle == kInvalidFile || FileWrite(state.output_handle, data, count) != count) {
    return DataResult::kWriteFailed;
  }
  state.output_position += static_cast<int32_t>(count);
  return DataResult::kDone;
}

void CloseArchive(ArchiveState& state, FileHandle handle) {
  if (handle == kInvalidFile) return;
  if (handle == state.input_handle) {
    CloseInputArchive(state);
  } else if (handle == state.output_handle) {
    (void)CloseOutputArchive(state);  // callers learn of a failed directory write only by reopening
  }
}

FileHandle CreateOutputArchive(const char* path) { return CreateOutputArchive(ProcessArchiveState(), path); }
ArchiveEntry* NextOutputSlot() { return NextOutputSlot(ProcessArchiveState()); }
void AddArchiveRecord(const char* name, uint32_t flags, int32_t storedSize, int32_t extractedSize,
                      int32_t dataOffset, int32_t patchPosition) {
  AddArchiveRecord(ProcessArchiveState(), name, flags, storedSize, extractedSize, dataOffset, patchPosition);
}
DataResult CopyEntryRaw(const char* name, uint32_t flags) { return CopyEntryRaw(ProcessArchiveState(), name, flags); }
DataResult BuildUninstallerArchive(const char* path) { return BuildUninstallerArchive(ProcessArchiveState(), path); }
void CloseArchive(FileHandle handle) { CloseArchive(ProcessArchiveState(), handle); }
