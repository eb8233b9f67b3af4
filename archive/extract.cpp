#include <cstring>

#include "archive/archive.h"
#include "archive/tree_table.h"

namespace {
// Flags for taking a regular entry out as plain bytes.
uint32_t ExtractionFlags(const ArchiveEntry& entry) {
  return entry.Kind() != ENTRY_STORED ? XFER_DECOMPRESS : entry.XorKey();
}

// Positions the input archive at data that begins at offset. A negative offset can only
// come from a damaged directory or list; a position the file cannot take means it is
// cut short.
DataResult SeekToData(const ArchiveState& state, int32_t offset) {
  if (offset < 0) return DataResult::kDamaged;
  return FileSeek(state.input_handle, static_cast<uint32_t>(offset)) ? DataResult::kDone : DataResult::kCutShort;
}
DataResult SeekToData(const ArchiveState& state, const ArchiveEntry& entry) {
  return SeekToData(state, entry.DataOffset());
}

// Writes storedSize bytes of data at offset, through flags, into a new file at path
// (which already holds inlineLength bytes from inlineData).
DataResult ExtractDataToFile(ArchiveState& state, int32_t offset, int32_t storedSize, uint32_t flags,
                             const uint8_t* inlineData, uint32_t inlineLength, const char* path) {
  FileHandle output = CreateOutputFile(path);
  if (output == kInvalidFile) return DataResult::kWriteFailed;
  DataResult result;
  if (inlineData != nullptr) {
    result = FileWrite(output, inlineData, inlineLength) == inlineLength ? DataResult::kDone : DataResult::kWriteFailed;
  } else {
    result = SeekToData(state, offset);
    int32_t count = storedSize;
    if (result == DataResult::kDone) {
      result = TransferEntryData(state, state.input_handle, FileSink(output), count, flags);
    }
  }
  // A failed file keeps what was written: cleaning up is the caller's decision.
  FileClose(output);
  return result;
}
}  // namespace

int ReadInlineEntry(const ArchiveState& state, const char* name, uint8_t* buffer16, int32_t* length) {
  const ArchiveEntry* entry = state.input_handle == kInvalidFile ? nullptr : FindEntry(state, name, FIND_INLINE);
  uint32_t dataLength = entry == nullptr ? 0 : entry->InlineDataLength();
  if (dataLength != 0) std::memcpy(buffer16, entry->InlineData(), dataLength);
  if (length != nullptr) *length = static_cast<int32_t>(dataLength);
  return entry != nullptr ? 1 : 0;
}

DataResult ExtractEntryToFile(ArchiveState& state, const char* name, const char* path) {
  const ArchiveEntry* entry =
      state.input_handle == kInvalidFile ? nullptr : FindEntry(state, name, FIND_REGULAR | FIND_INLINE);
  if (entry == nullptr) return DataResult::kMissing;
  if (entry->IsInline()) {
    return ExtractDataToFile(state, 0, 0, 0, entry->InlineData(), entry->InlineDataLength(), path);
  }
  return ExtractDataToFile(state, entry->DataOffset(), entry->StoredSize(), ExtractionFlags(*entry), nullptr, 0,
                           path);
}

DataResult ExtractItemToFile(ArchiveState& state, const TreeItem& item, const char* path) {
  if (state.input_handle == kInvalidFile || !TreeItemHasData(item.type)) return DataResult::kMissing;
  const uint32_t flags = item.type == kTreeCompressedFile ? XFER_DECOMPRESS : item.xor_key;
  return ExtractDataToFile(state, item.data_offset, item.stored_size, flags, nullptr, 0, path);
}

DataResult ExtractEntryToMemory(ArchiveState& state, const char* name, uint8_t* block, int32_t capacity) {
  const ArchiveEntry* entry = state.input_handle == kInvalidFile ? nullptr : FindEntry(state, name, FIND_REGULAR);
  if (entry == nullptr) return DataResult::kMissing;
  if (block == nullptr || capacity < 0) return DataResult::kNoRoom;
  const DataResult sought = SeekToData(state, *entry);
  if (sought != DataResult::kDone) return sought;
  int32_t count = entry->StoredSize() < capacity ? entry->StoredSize() : capacity;
  return TransferEntryData(state, state.input_handle, MemorySink(block, capacity), count,
                           ExtractionFlags(*entry) | XFER_TO_MEMORY);
}

int ReadInlineEntry(const char* name, uint8_t* buffer16, int32_t* length) {
  return ReadInlineEntry(ProcessArchiveState(), name, buffer16, length);
}
DataResult ExtractEntryToFile(const char* name, const char* path) {
  return ExtractEntryToFile(ProcessArchiveState(), name, path);
}
DataResult ExtractEntryToMemory(const char* name, uint8_t* block, int32_t capacity) {
  return ExtractEntryToMemory(ProcessArchiveState(), name, block, capacity);
}
