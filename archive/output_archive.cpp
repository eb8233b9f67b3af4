#include <cstring>

#include "archive/archive.h"
#include "archive/cipher.h"
#include "archive/program_signature.h"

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

namespace {

// The image of a signed setup program names its certificate table in its header, and
// the copy carries no such table (its bytes are not what was signed). A header that
// names a table past the file's end makes the systems that hash programs for their
// policies refuse the file, so the copy's entry is cleared. Unsigned images are copied
// exactly as stored. 0 only when the copy could not be changed.
int ClearCopiedCertificateEntry(ArchiveState& state, int32_t copyStart) {
  const ArchiveEntry* main = FindEntry(state, "MAIN", FIND_REGULAR);
  if (main == nullptr || main->Kind() != ENTRY_STORED || main->XorKey() != 0) return 1;  // runs in no case
  if (main->DataOffset() < 0 || main->StoredSize() < 0) return 1;                        // was never copied
  const uint32_t length = main->StoredSize() < static_cast<int32_t>(kProgramHeadSize)
                              ? static_cast<uint32_t>(main->StoredSize())
                              : kProgramHeadSize;
  SigningFields fields;
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(main->DataOffset())) ||
      FileRead(state.input_handle, state.transfer_buffer, length) != length ||
      !FindSigningFields(state.transfer_buffer, length, fields)) {
    return 1;  // not a program header: nothing names a table
  }
  static const uint8_t kNoTable[8] = {};
  const uint8_t* entry = state.transfer_buffer + fields.certificate_entry_at;
  bool named = false;
  for (uint32_t i = 0; i < sizeof kNoTable; ++i) named = named || entry[i] != 0;
  if (!named) return 1;
  const uint32_t at = static_cast<uint32_t>(copyStart) + fields.certificate_entry_at;
  const int written = FileSeek(state.output_handle, at) && FileWrite(state.output_handle, kNoTable, sizeof kNoTable) ==
                                                              sizeof kNoTable;
  // The next entry's data goes where the copy ended, whatever happened here.
  const int back = FileSeek(state.output_handle, static_cast<uint32_t>(state.output_position));
  return written && back ? 1 : 0;
}

}  // namespace

int BuildUninstallerArchive(ArchiveState& state, const char* path) {
  FileHandle output = CreateOutputArchive(state, path);
  if (output == kInvalidFile) return 0;
  // The program image first, at position 0, so that the new file is a runnable copy.
  const int32_t mainStart = state.output_position;
  int result = CopyEntryRaw(state, "MAIN", 0);
  if (result) result = ClearCopiedCertificateEntry(state, mainStart);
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
