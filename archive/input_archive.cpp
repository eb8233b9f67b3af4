#include "archive/archive.h"
#include "archive/cipher.h"
#include "archive/program_signature.h"

namespace {
constexpr uint32_t kModulePathSize = 256;

// Deciphers (or enciphers back) the last k records of the image as one message. Each
// directory message has a cipher state of its own, so no other user of the cipher can
// interleave with it.
void ProcessDirectoryTail(ArchiveState& state, uint32_t k, int direction) {
  CipherState cipher;
  CipherSetKey(cipher, kDirectoryKeyText);
  CipherProcess(cipher, state.input_records[kMaxDirectoryRecords - k].bytes, k * kRecordSize, direction);
}

// Looks for a directory whose last record ends at file position `end`: the record
// count, or -1 when none ends there.
int32_t ReadDirectoryEndingAt(ArchiveState& state, uint32_t end) {
  uint32_t n = end / kRecordSize;
  if (n > kMaxDirectoryRecords) n = kMaxDirectoryRecords;
  if (n == 0) return -1;
  uint8_t* tail = state.input_records[kMaxDirectoryRecords - n].bytes;
  if (!FileSeek(state.input_handle, end - n * kRecordSize)) return -1;
  if (FileRead(state.input_handle, tail, n * kRecordSize) != n * kRecordSize) return -1;

  const ArchiveEntry& last = DirectorySlot(state.input_records, 0);
  for (uint32_t k = 1; k <= n; ++k) {
    ProcessDirectoryTail(state, k, kDecipher);
    if (last.Magic() == kDirectoryMagic) {
      uint32_t count = last.InlineLength() & kReadCountMask;
      // Slots beyond the k deciphered ones are not part of this directory.
      if (count <= k) return static_cast<int32_t>(count);
    }
    ProcessDirectoryTail(state, k, kEncipher);  // a wrong guess: put the bytes back
  }
  return -1;
}

// Where a signed program's certificate table begins, when it ends the file; 0 for
// every other file. The header is read into the transfer buffer, which is free while
// an archive opens.
uint32_t CertificateTableStart(ArchiveState& state, int64_t size) {
  const uint32_t length =
      size < static_cast<int64_t>(kProgramHeadSize) ? static_cast<uint32_t>(size) : kProgramHeadSize;
  if (!FileSeek(state.input_handle, 0) || FileRead(state.input_handle, state.transfer_buffer, length) != length) {
    return 0;
  }
  const ProgramSignature signature = ProgramSignatureOf(state.transfer_buffer, length, size);
  return signature.kind == kSignedFile ? signature.table_start : 0;
}

// Reads the directory of the open input file; the record count, or -1 when the file
// holds none. Sets directory_end on success.
int32_t ReadDirectory(ArchiveState& state) {
  int64_t size = FileSize(state.input_handle);
  if (size < static_cast<int64_t>(kRecordSize) || size > INT64_C(0xFFFFFFFF)) return -1;
  const uint32_t tableStart = CertificateTableStart(state, size);
  if (tableStart == 0) {
    const int32_t count = ReadDirectoryEndingAt(state, static_cast<uint32_t>(size));
    if (count >= 0) state.directory_end = static_cast<uint32_t>(size);
    return count;
  }
  // Signed: the directory ends where the zero bytes that align the table begin. How
  // many there are (0 to 7) is written nowhere, so every end within the run of zero
  // bytes before the table is tried, nearest the table first.
  uint8_t before[kCertificateAlignment] = {};
  const uint32_t span = tableStart < kCertificateAlignment ? tableStart : kCertificateAlignment;
  if (!FileSeek(state.input_handle, tableStart - span) || FileRead(state.input_handle, before, span) != span) return -1;
  for (uint32_t padding = 0; padding < span; ++padding) {
    if (padding > 0 && before[span - padding] != 0) break;
    const int32_t count = ReadDirectoryEndingAt(state, tableStart - padding);
    if (count >= 0) {
      state.directory_end = tableStart - padding;
      return count;
    }
  }
  return -1;
}
}  // namespace

FileHandle OpenInputArchive(ArchiveState& state, const char* path) {
  CloseInputArchive(state);
  // A failed open leaves no entries visible: the image is overwritten by the attempt.
  state.entry_count = 0;
  state.directory_end = 0;
  char ownPath[kModulePathSize];
  if (path == nullptr) {
    if (ModulePath(ownPath, kModulePathSize) == 0) return kInvalidFile;
    path = ownPath;
  }
  state.input_handle = FileOpenRead(path);
  if (state.input_handle == kInvalidFile) return kInvalidFile;
  int32_t count = ReadDirectory(state);
  if (count < 0) {
    FileClose(state.input_handle);
    state.input_handle = kInvalidFile;
  } else {
    state.entry_count = count;
  }
  return state.input_handle;
}

void CloseInputArchive(ArchiveState& state) {
  FileClose(state.input_handle);  // the invalid handle is ignored
  state.input_handle = kInvalidFile;
}

const ArchiveEntry* FindEntry(const ArchiveState& state, const char* name, int kinds) {
  for (int32_t slot = 0; slot < state.entry_count; ++slot) {
    const ArchiveEntry& entry = DirectorySlot(state.input_records, slot);
    if (!EntryNameMatches(entry, name)) continue;
    // The first record of a name decides, even when a later one would fit the kinds.
    if (entry.IsInline()) return (kinds & FIND_INLINE) != 0 ? &entry : nullptr;
    return (kinds & FIND_REGULAR) != 0 ? &entry : nullptr;
  }
  return nullptr;
}

int32_t GetEntrySize(const ArchiveState& state, const char* name) {
  const ArchiveEntry* entry = FindEntry(state, name, FIND_REGULAR);
  if (entry == nullptr || entry->ExtractedSize() < 0) return -1;
  return entry->ExtractedSize();
}

int64_t InputDirectoryStart(const ArchiveState& state) {
  return static_cast<int64_t>(state.directory_end) - static_cast<int64_t>(state.entry_count) * kRecordSize;
}

int InputEntryCount(const ArchiveState& state) { return state.entry_count; }

const ArchiveEntry* InputEntryAt(const ArchiveState& state, int slot) {
  if (slot < 0 || slot >= state.entry_count) return nullptr;
  return &DirectorySlot(state.input_records, slot);
}

FileHandle OpenInputArchive(const char* path) { return OpenInputArchive(ProcessArchiveState(), path); }
const ArchiveEntry* FindEntry(const char* name, int kinds) { return FindEntry(ProcessArchiveState(), name, kinds); }
int32_t GetEntrySize(const char* name) { return GetEntrySize(ProcessArchiveState(), name); }
int InputEntryCount() { return InputEntryCount(ProcessArchiveState()); }
const ArchiveEntry* InputEntryAt(int slot) { return InputEntryAt(ProcessArchiveState(), slot); }
