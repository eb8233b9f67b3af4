#include <cstring>

#include "archive/archive.h"

namespace {
// Flags for taking a regular entry out as plain bytes.
uint32_t ExtractionFlags(const ArchiveEntry& entry) {
  return entry.Kind() != ENTRY_STORED ? XFER_DECOMPRESS : entry.XorKey();
}

// Positions the input archive at the entry's data. A negative offset can only come
// from a damaged directory.
bool SeekToData(const ArchiveState& state, const ArchiveEntry& entry) {
  return entry.DataOffset() >= 0 && FileSeek(state.input_handle, static_cast<uint32_t>(entry.DataOffset()));
}
}  // namespace

FileHandle CreateOutputFile(const char* path) { return path == nullptr ? kInvalidFile : FileCreate(path); }

int ReadInlineEntry(const ArchiveState& state, const char* name, uint8_t* buffer16, int32_t* length) {
  const ArchiveEntry* entry = state.input_handle == kInvalidFile ? nullptr : FindEntry(state, name, FIND_INLINE);
  uint32_t dataLength = entry == nullptr ? 0 : entry->InlineDataLength();
  if (dataLength != 0) std::memcpy(buffer16, entry->InlineData(), dataLength);
  if (length != nullptr) *length = static_cast<int32_t>(dataLength);
  return entry != nullptr ? 1 : 0;
}

int ExtractEntryToFile(ArchiveState& state, const char* name, const char* path) {
  if (state.input_handle == kInvalidFile || path == nullptr) return 0;
  const ArchiveEntry* entry = FindEntry(state, name, FIND_REGULAR | FIND_INLINE);
  if (entry == nullptr) return 0;
  FileHandle output = CreateOutputFile(path);
  if (output == kInvalidFile) return 0;

  int result = 0;
  if (entry->IsInline()) {
    const uint32_t length = entry->InlineDataLength();
    result = FileWrite(output, entry->InlineData(), length) == length ? 1 : 0;
  } else if (SeekToData(state, *entry)) {
    int32_t count = entry->StoredSize();
    result = TransferEntryData(state, state.input_handle, FileSink(output), count, ExtractionFlags(*entry));
  }
  // A failed file keeps what was written: cleaning up is the caller's decision.
  FileClose(output);
  return result;
}

int ExtractEntryToMemory(ArchiveState& state, const char* name, uint8_t* block, int32_t capacity) {
  if (state.input_handle == kInvalidFile || block == nullptr || capacity < 0) return 0;
  const ArchiveEntry* entry = FindEntry(state, name, FIND_REGULAR);
  if (entry == nullptr || !SeekToData(state, *entry)) return 0;
  int32_t count = entry->StoredSize() < capacity ? entry->StoredSize() : capacity;
  return TransferEntryData(state, state.input_handle, MemorySink(block, capacity), count,
                           ExtractionFlags(*entry) | XFER_TO_MEMORY);
}

int ReadInlineEntry(const char* name, uint8_t* buffer16, int32_t* length) {
  return ReadInlineEntry(ProcessArchiveState(), name, buffer16, length);
}
int ExtractEntryToFile(const char* name, const char* path) {
  return ExtractEntryToFile(ProcessArchiveState(), name, path);
}
int ExtractEntryToMemory(const char* name, uint8_t* block, int32_t capacity) {
  return ExtractEntryToMemory(ProcessArchiveState(), name, block, capacity);
}
