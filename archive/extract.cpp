#include <cstring>

#include "archive/archive.h"
#include "archive/tree_table.h"

uint32_t ExtractionFlags(const ArchiveEntry& entry) {
  if (entry.Kind() == ENTRY_LZMA) return XFER_DECOMPRESS | XFER_LZMA;
  return entry.Kind() != ENTRY_STORED ? XFER_DECOMPRESS : entry.XorKey();
}

uint32_t TreeItemFlags(const TreeItem& item) {
  if (item.type == kTreeStoredFile) return item.xor_key;
  return item.type == kTreeLzmaFile ? XFER_DECOMPRESS | XFER_LZMA : XFER_DECOMPRESS;
}

namespace {
// Positions the input archive at the entry's data. A negative offset can only come
// from a damaged directory; a position the file cannot take means it is cut short.
DataResult SeekToData(const ArchiveState& state, const ArchiveEntry& entry) {
  if (entry.DataOffset() < 0) return DataResult::kDamaged;
  return FileSeek(state.input_handle, static_cast<uint32_t>(entry.DataOffset())) ? DataResult::kDone
                                                                                  : DataResult::kCutShort;
}
}  // namespace

int ReadInlineEntry(const ArchiveState& state, const char* name, uint8_t* buffer16, int32_t* length) {
  const ArchiveEntry* entry = state.input_handle == kInvalidFile ? nullptr : FindEntry(state, name, FIND_INLINE);
  uint32_t dataLength = entry == nullptr ? 0 : entry->InlineDataLength();
  if (dataLength != 0) std::memcpy(buffer16, entry->InlineData(), dataLength);
  if (length != nullptr) *length = static_cast<int32_t>(dataLength);
  return entry != nullptr ? 1 : 0;
}

namespace {
// One file's data, stored bytes at offset of the input archive moved by flags, into a
// new file at path (inline: the record's own bytes instead). *count gets the bytes
// written. A failed file keeps what was written: cleaning up is the caller's decision.
DataResult ExtractToFile(ArchiveState& state, const ArchiveEntry* inline_entry, int32_t offset, int32_t& count,
                         uint32_t flags, const char* path) {
  FileHandle output = CreateOutputFile(path);
  if (output == kInvalidFile) return DataResult::kWriteFailed;
  DataResult result;
  if (inline_entry != nullptr) {
    const uint32_t length = inline_entry->InlineDataLength();
    result = FileWrite(output, inline_entry->InlineData(), length) == length ? DataResult::kDone
                                                                             : DataResult::kWriteFailed;
  } else if (offset < 0) {
    result = DataResult::kDamaged;
  } else {
    result = FileSeek(state.input_handle, static_cast<uint32_t>(offset)) ? DataResult::kDone : DataResult::kCutShort;
    if (result == DataResult::kDone) result = TransferEntryData(state, state.input_handle, FileSink(output), count, flags);
  }
  FileClose(output);
  return result;
}
}  // namespace

DataResult ExtractEntryToFile(ArchiveState& state, const char* name, const char* path) {
  const ArchiveEntry* entry =
      state.input_handle == kInvalidFile ? nullptr : FindEntry(state, name, FIND_REGULAR | FIND_INLINE);
  if (entry == nullptr) return DataResult::kMissing;
  int32_t count = entry->StoredSize();
  return ExtractToFile(state, entry->IsInline() ? entry : nullptr, entry->DataOffset(), count,
                       ExtractionFlags(*entry), path);
}

DataResult ExtractDataToFile(ArchiveState& state, int32_t offset, int32_t& count, uint32_t flags, const char* path) {
  return ExtractToFile(state, nullptr, offset, count, flags, path);
}

DataResult ExtractItemToFile(ArchiveState& state, const TreeItem& item, const char* path) {
  if (state.input_handle == kInvalidFile || !TreeItemHasData(item.type)) return DataResult::kMissing;
  int32_t count = item.stored_size;
  const DataResult result = ExtractToFile(state, nullptr, item.data_offset, count,
                                          TreeItemFlags(item), path);
  // The list gives each file's size: data that decodes to another is not the file.
  return result == DataResult::kDone && count != item.extracted_size ? DataResult::kDamaged : result;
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
