/*
 * Opens the configuration block and reads its record without trusting its contents.
 * DecipherConfigBlock checks the header and deciphers the payload in place, and OpenConfigBlock
 * then accepts either known record length. The readers copy texts out only within each field's
 * bounds. ConvertConfigTexts rewrites the text fields and the packed name list in place through
 * the converter, skipping pure-ASCII fields.
 */
#include "config/config_block.h"

int DecipherConfigBlock(uint8_t* block, uint32_t capacity) {
  // The capacity is checked before the header is read. The length is read signed, so a negative
  // length is refused before the unsigned comparison that follows.
  if (capacity < kConfigHeaderSize || GetU32(block) != kConfigMagic) return 0;
  int32_t length = GetI32(block + 4);
  if (length <= 0 || length >= kConfigLengthLimit) return 0;
  if (static_cast<uint32_t>(length) > capacity - kConfigHeaderSize) return 0;
  CipherSetKey(nullptr);
  CipherProcess(block + kConfigHeaderSize, static_cast<uint32_t>(length), kDecipher);
  return 1;
}

bool OpenConfigBlock(uint8_t* block) {
  if (!DecipherConfigBlock(block, kConfigBlockSize)) return false;
  const int32_t length = GetI32(block + 4);
  if (length == static_cast<int32_t>(kConfigRecordSizeWithoutId)) {
    // For the shorter record this zeroes bytes 1052 to 1115, so ProductId reads as empty and
    // ProductIdentityOf falls back to ProductName.
    for (uint32_t i = kConfigHeaderSize + kConfigRecordSizeWithoutId; i < kConfigBlockSize; ++i) block[i] = 0;
    return true;
  }
  return length == static_cast<int32_t>(kConfigRecordSize);
}

bool ConfigFileName(const ConfigRecord& record, uint32_t index, char* out, uint32_t size) {
  const char* field = record.FileNames;
  const uint32_t width = sizeof(record.FileNames);
  uint32_t pos = 0;
  // Each skipped name moves pos past its NUL. For index 1 in "a\0bc\0", pos ends at 2.
  for (uint32_t skipped = 0; skipped < index; ++skipped) {
    while (pos < width && field[pos] != '\0') ++pos;
    if (pos >= width) return false;
    ++pos;  // past the NUL
  }
  if (pos >= width) return false;
  uint32_t length = 0;
  while (pos + length < width && field[pos + length] != '\0') ++length;
  // The name must end with a NUL inside the field and must not be empty, since an empty name marks
  // the list's end. It must also fit out together with its NUL.
  if (pos + length >= width || length == 0 || length >= size) return false;
  for (uint32_t i = 0; i < length; ++i) out[i] = field[pos + i];
  out[length] = '\0';
  return true;
}

bool ConfigText(const char* field, uint32_t width, char* out, uint32_t size) {
  if (size == 0) return false;
  uint32_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  // whole is false when the field holds no NUL, or when the text needs more than size - 1 bytes.
  // The copy is still made, cut to size - 1 bytes.
  bool whole = length < width && length < size;
  if (length >= size) length = size - 1;
  for (uint32_t i = 0; i < length; ++i) out[i] = field[i];
  out[length] = '\0';
  return whole;
}

bool ProductIdentityOf(const ConfigRecord& record, char (&out)[kProductIdSize]) {
  return record.ProductId[0] != '\0' ? CONFIG_TEXT(record, ProductId, out) : CONFIG_TEXT(record, ProductName, out);
}

namespace {

// Over the whole field, past its NUL too: what follows one (the name list's next
// names, or what a hand-patched record left there) is converted with the rest.
bool IsAscii(const char* text, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// One field of width bytes, converted in place through a buffer of its width.
bool ConvertField(char* field, uint32_t width, TextConverter convert) {
  if (IsAscii(field, width)) return true;
  char text[sizeof(ConfigRecord::FileNames)];
  char converted[sizeof(ConfigRecord::FileNames)];
  if (!ConfigText(field, width, text, sizeof text) || !convert(text, converted, width)) return false;
  uint32_t i = 0;
  for (; i < width && converted[i] != '\0'; ++i) field[i] = converted[i];
  // Zeroing the rest of the field leaves none of the longer original text behind the converted
  // NUL.
  for (; i < width; ++i) field[i] = '\0';
  return true;
}

}  // namespace

// The record's text fields besides the name list: offset and width of each.
constexpr uint16_t kTextFields[][2] = {
    {offsetof(ConfigRecord, ProductName), sizeof(ConfigRecord::ProductName)},
    {offsetof(ConfigRecord, ProductVersion), sizeof(ConfigRecord::ProductVersion)},
    {offsetof(ConfigRecord, TitleText), sizeof(ConfigRecord::TitleText)},
    {offsetof(ConfigRecord, SubtitleText), sizeof(ConfigRecord::SubtitleText)},
    {offsetof(ConfigRecord, FooterText), sizeof(ConfigRecord::FooterText)},
    {offsetof(ConfigRecord, GroupFolder), sizeof(ConfigRecord::GroupFolder)},
    {offsetof(ConfigRecord, SubFolder), sizeof(ConfigRecord::SubFolder)},
    {offsetof(ConfigRecord, ProductWindowClass), sizeof(ConfigRecord::ProductWindowClass)},
    {offsetof(ConfigRecord, SamplesLabel), sizeof(ConfigRecord::SamplesLabel)},
    {offsetof(ConfigRecord, StartupArgs), sizeof(ConfigRecord::StartupArgs)},
    {offsetof(ConfigRecord, UninstallLinkFormat), sizeof(ConfigRecord::UninstallLinkFormat)},
    {offsetof(ConfigRecord, ProgressFormat), sizeof(ConfigRecord::ProgressFormat)},
    {offsetof(ConfigRecord, ProductId), sizeof(ConfigRecord::ProductId)},
};

bool ConvertConfigTexts(ConfigRecord& record, TextConverter convert) {
  for (const auto& field : kTextFields) {
    if (!ConvertField(reinterpret_cast<char*>(&record) + field[0], field[1], convert)) return false;
  }
  // The name list: each name converted, the list packed again (never longer).
  char* list = record.FileNames;
  const uint32_t width = sizeof record.FileNames;
  if (IsAscii(list, width)) return true;
  char packed[sizeof record.FileNames] = {};
  uint32_t at = 0;
  for (uint32_t pos = 0; pos < width;) {
    uint32_t length = 0;
    while (pos + length < width && list[pos + length] != '\0') ++length;
    // Whatever follows the list's end is dropped, because packed starts zeroed.
    if (pos + length >= width || length == 0) break;  // the list ends here
    char name[sizeof record.FileNames];
    for (uint32_t i = 0; i < length; ++i) name[i] = list[pos + i];
    name[length] = '\0';
    // Each name converts into the space left after the names before it. at then moves past its
    // NUL, so names stay packed with one NUL each.
    if (!convert(name, packed + at, width - at)) return false;
    while (packed[at] != '\0') ++at;
    ++at;  // past the NUL
    pos += length + 1;
  }
  for (uint32_t i = 0; i < width; ++i) list[i] = packed[i];
  return true;
}
