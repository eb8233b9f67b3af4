// One record of an archive directory: 40 bytes, integers little-endian. The setup
// program, its uninstaller and quellpack all read and write records through this
// header, field by field, never by copying a struct over the bytes.
//
//   offset width field
//    0      1    inline_length  slot 0: record count (bits 0-4) and flags; inline entry: data bytes (0..16); else 0
//    1      1    kind           0 stored, 0xFF inline, 2 compressed with the second method
//                                (stream/lzma_decoder.h), anything else compressed (written as 1)
//    2      1    xor_key        stored entries: every data byte was XORed with it (0 = plain)
//    3     16    name           zero-filled; a 16-character name has no terminator
//   19      4    data_offset    absolute file position of the first data byte
//   23      4    stored_size    bytes the entry occupies (a compressed entry: its stream)
//   27      4    extracted_size bytes once extracted
//   31      4    patch_position where the configuration block lies in the entry, or -1
//   35      1    record_length  40
//   36      4    magic          kDirectoryMagic ("EULG")
//
// An inline entry keeps its data in the record itself from byte 23 on, over the size,
// patch, length and magic fields. Only the directory's slot 0 must carry the magic and
// the count, so slot 0 is always a regular entry.
#pragma once
#include <cstdint>

#include "platform/byte_order.h"

constexpr uint8_t ENTRY_STORED = 0, ENTRY_COMPRESSED = 1, ENTRY_LZMA = 2, ENTRY_INLINE = 0xFF;

constexpr uint32_t kRecordSize = 40;
constexpr uint32_t kNameSize = 16;
constexpr uint32_t kInlineCapacity = 16;
constexpr uint32_t kDirectoryMagic = 0x474C5545;
constexpr uint32_t kMaxDirectoryRecords = 32;  // what a reader looks at from the file's end
// Readers keep five bits of the count, so a writer stops at 31 records: every archive
// written here then reads back whole.
constexpr uint32_t kMaxWrittenRecords = 31;
constexpr uint8_t kReadCountMask = 0x1F;
// The bits of slot 0's count byte above the count are flags. Bit 7: the checksum
// trailer lies in the 8 bytes just before the directory (archive/checksum.h). Bits 5
// and 6 are written 0.
constexpr uint8_t kChecksumTrailerFlag = 0x80;

namespace record_offset {
constexpr uint32_t kInlineLength = 0, kKind = 1, kXorKey = 2, kName = 3, kDataOffset = 19,
                   kStoredSize = 23, kExtractedSize = 27, kPatchPosition = 31, kRecordLength = 35,
                   kMagic = 36, kInlineData = 23;
}
static_assert(record_offset::kName + kNameSize == record_offset::kDataOffset);
static_assert(record_offset::kInlineData + kInlineCapacity <= kRecordSize);
static_assert(record_offset::kMagic + 4 == kRecordSize);

struct ArchiveEntry {
  uint8_t bytes[kRecordSize];

  constexpr uint8_t InlineLength() const { return bytes[record_offset::kInlineLength]; }
  constexpr uint8_t Kind() const { return bytes[record_offset::kKind]; }
  constexpr bool IsInline() const { return Kind() == ENTRY_INLINE; }
  constexpr bool IsCompressed() const { return Kind() != ENTRY_STORED && Kind() != ENTRY_INLINE; }
  constexpr uint8_t XorKey() const { return bytes[record_offset::kXorKey]; }
  // The name field; NameLength() bytes of it are the name (at most 16, no terminator
  // guaranteed). CopyName gives it as a NUL-terminated string.
  const char* NameField() const {
    return reinterpret_cast<const char*>(bytes + record_offset::kName);
  }
  constexpr uint32_t NameLength() const {
    uint32_t length = 0;
    while (length < kNameSize && bytes[record_offset::kName + length] != 0) ++length;
    return length;
  }
  constexpr void CopyName(char (&out)[kNameSize + 1]) const {
    uint32_t length = NameLength();
    for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<char>(bytes[record_offset::kName + i]);
    out[length] = '\0';
  }
  constexpr int32_t DataOffset() const { return GetI32(bytes + record_offset::kDataOffset); }
  constexpr int32_t StoredSize() const { return GetI32(bytes + record_offset::kStoredSize); }
  constexpr int32_t ExtractedSize() const { return GetI32(bytes + record_offset::kExtractedSize); }
  constexpr int32_t PatchPosition() const { return GetI32(bytes + record_offset::kPatchPosition); }
  constexpr uint8_t RecordLength() const { return bytes[record_offset::kRecordLength]; }
  constexpr uint32_t Magic() const { return GetU32(bytes + record_offset::kMagic); }
  // An inline entry's data: InlineDataLength() bytes from InlineData(). A length byte
  // above 16 or with its top bit set counts as no data.
  constexpr const uint8_t* InlineData() const { return bytes + record_offset::kInlineData; }
  constexpr uint32_t InlineDataLength() const {
    int8_t length = static_cast<int8_t>(InlineLength());
    return length < 0 || length > static_cast<int8_t>(kInlineCapacity) ? 0 : static_cast<uint32_t>(length);
  }
};
static_assert(sizeof(ArchiveEntry) == kRecordSize);

// Does the record carry this name? ASCII letters compare without regard to case, and
// the comparison never reads past the 16-byte field: a 16-character name matches
// exactly those 16 characters.
constexpr bool EntryNameMatches(const ArchiveEntry& entry, const char* name) {
  if (name == nullptr) return false;
  auto fold = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; };
  for (uint32_t i = 0; i < kNameSize; ++i) {
    uint8_t wanted = static_cast<uint8_t>(name[i]);
    if (fold(wanted) != fold(entry.bytes[record_offset::kName + i])) return false;
    if (wanted == 0) return true;
  }
  return name[kNameSize] == '\0';
}

// Fills a regular record as every writer here writes one: the kind as given, the
// name cut at 16 bytes, a patch position kept only when it lies inside the extracted
// data and is not 0 (0 and anything out of range become -1), length and magic set.
// Byte 0 is left 0; the writer puts the count into slot 0 after every addition.
constexpr void FillRegularRecord(ArchiveEntry& entry, const char* name, uint8_t kind, uint8_t xorKey,
                                 int32_t dataOffset, int32_t storedSize, int32_t extractedSize,
                                 int32_t patchPosition) {
  for (uint8_t& b : entry.bytes) b = 0;
  entry.bytes[record_offset::kKind] = kind;
  entry.bytes[record_offset::kXorKey] = xorKey;
  for (uint32_t i = 0; i < kNameSize && name != nullptr && name[i] != '\0'; ++i) {
    entry.bytes[record_offset::kName + i] = static_cast<uint8_t>(name[i]);
  }
  if (patchPosition == 0 || patchPosition >= extractedSize) patchPosition = -1;
  PutU32(entry.bytes + record_offset::kDataOffset, static_cast<uint32_t>(dataOffset));
  PutU32(entry.bytes + record_offset::kStoredSize, static_cast<uint32_t>(storedSize));
  PutU32(entry.bytes + record_offset::kExtractedSize, static_cast<uint32_t>(extractedSize));
  PutU32(entry.bytes + record_offset::kPatchPosition, static_cast<uint32_t>(patchPosition));
  entry.bytes[record_offset::kRecordLength] = static_cast<uint8_t>(kRecordSize);
  PutU32(entry.bytes + record_offset::kMagic, kDirectoryMagic);
}
