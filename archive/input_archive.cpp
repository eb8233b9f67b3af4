#include <new>

#include "archive/archive.h"
#include "archive/cipher.h"

namespace {
// The process-wide state is built on first use in zero-filled storage: an object with
// non-zero initial values (the "no file" handles) would be stored whole, all 19 KB of
// it, in the setup program's file.
alignas(ArchiveState) uint8_t ProcessArchiveStorage[sizeof(ArchiveState)];
ArchiveState* ProcessArchive = nullptr;

constexpr uint32_t kModulePathSize = 256;

// Deciphers (or enciphers back) the last k records of the image as one message. Each
// directory message has a cipher state of its own, so no other user of the cipher can
// interleave with it.
void ProcessDirectoryTail(ArchiveState& state, uint32_t k, int direction) {
  CipherState cipher;
  CipherSetKey(cipher, kDirectoryKeyText);
  CipherProcess(cipher, state.input_records[kMaxDirectoryRecords - k].bytes, k * kRecordSize, direction);
}

// Reads the directory of the open input file; the record count, or -1 when the file
// holds none.
int32_t ReadDirectory(ArchiveState& state) {
  int64_t size = FileSize(state.input_handle);
  if (size < static_cast<int64_t>(kRecordSize) || size > INT64_C(0xFFFFFFFF)) return -1;
  uint32_t n = static_cast<uint32_t>(size / kRecordSize);
  if (n > kMaxDirectoryRecords) n = kMaxDirectoryRecords;
  uint8_t* tail = state.input_records[kMaxDirectoryRecords - n].bytes;
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(size) - n * kRecordSize)) return -1;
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
}  // namespace

ArchiveState& ProcessArchiveState() {
  if (ProcessArchive == nullptr) ProcessArchive = new (ProcessArchiveStorage) ArchiveState;
  return *ProcessArchive;
}

FileHandle OpenInputArchive(ArchiveState& state, const char* path) {
  if (state.input_handle != kInvalidFile) CloseArchive(state, state.input_handle);
  // A failed open leaves no entries visible: the image is overwritten by the attempt.
  state.entry_count = 0;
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

void CloseArchive(ArchiveState& state, FileHandle handle) {
  if (handle == kInvalidFile) return;
  if (handle == state.input_handle) {
    FileClose(state.input_handle);
    state.input_handle = kInvalidFile;
  } else if (handle == state.output_handle) {
    (void)CloseOutputArchive(state);  // callers learn of a failed directory write only by reopening
  }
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

int InputEntryCount(const ArchiveState& state) { return state.entry_count; }

const ArchiveEntry* InputEntryAt(const ArchiveState& state, int slot) {
  if (slot < 0 || slot >= state.entry_count) return nullptr;
  return &DirectorySlot(state.input_records, slot);
}

FileHandle OpenInputArchive(const char* path) { return OpenInputArchive(ProcessArchiveState(), path); }
void CloseArchive(FileHandle handle) { CloseArchive(ProcessArchiveState(), handle); }
const ArchiveEntry* FindEntry(const char* name, int kinds) { return FindEntry(ProcessArchiveState(), name, kinds); }
int32_t GetEntrySize(const char* name) { return GetEntrySize(ProcessArchiveState(), name); }
int InputEntryCount() { return InputEntryCount(ProcessArchiveState()); }
const ArchiveEntry* InputEntryAt(int slot) { return InputEntryAt(ProcessArchiveState(), slot); }
