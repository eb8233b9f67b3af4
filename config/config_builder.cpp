/*
 * Builds a configuration record in a zero-filled block on the host. Each setter writes at
 * kConfigHeaderSize plus the field's offset, and returns an empty string on success or a message
 * otherwise. Seal enciphers only a copy, so setters may still follow.
 */
#include "config/config_builder.h"

ConfigBuilder::ConfigBuilder() = default;

std::string ConfigBuilder::SetText(uint32_t offset, uint32_t width, const std::string& text) {
  if (text.find('\0') != std::string::npos) return "contains a NUL character";
  // One byte of the field is kept for the terminator, so a width of 64 takes at most 63 bytes.
  if (text.size() >= width) {
    // Limits count the UTF-8 bytes the record holds, not characters.
    return "is " + std::to_string(text.size()) + " bytes long in UTF-8; at most " + std::to_string(width - 1) +
           " bytes fit";
  }
  PutConfigText(block_.data() + kConfigHeaderSize, offset, width, text.c_str());
  return {};
}

std::string ConfigBuilder::SetFileNames(const std::vector<std::string>& names, bool paths) {
  const uint32_t offset = offsetof(ConfigRecord, FileNames);
  const uint32_t width = sizeof(ConfigRecord::FileNames);
  std::string list;
  for (const std::string& name : names) {
    if (name.empty()) return "a file name is empty";
    // NUL is refused as well, because it would split a name in the list; with paths, a backslash
    // is allowed.
    const std::string refused = paths ? std::string("/:\0", 3) : std::string("\\/:\0", 4);
    if (name.find_first_of(refused) != std::string::npos) {
      return "file name \"" + name + "\" is not a bare file name";
    }
    list += name;
    list.push_back('\0');
  }
  // The list must end inside the field so that every name keeps its terminator.
  if (list.size() > width) {
    return "the file names take " + std::to_string(list.size()) + " bytes with their terminators; at most " +
           std::to_string(width) + " fit";
  }
  uint8_t* field = block_.data() + kConfigHeaderSize + offset;
  // The zero fill wipes names from an earlier call; for example, "a" and "bc" fill five bytes,
  // "a\0bc\0", and then zeros.
  for (uint32_t i = 0; i < width; ++i) field[i] = i < list.size() ? static_cast<uint8_t>(list[i]) : 0;
  SetNumber(offsetof(ConfigRecord, FileCount), static_cast<uint32_t>(names.size()));
  return {};
}

void ConfigBuilder::SetNumber(uint32_t offset, uint32_t value) {
  PutU32(block_.data() + kConfigHeaderSize + offset, value);
}

std::array<uint8_t, kConfigBlockSize> ConfigBuilder::Seal() const {
  std::array<uint8_t, kConfigBlockSize> sealed = block_;
  // The builder's own block stays plain, so Seal can be called again after further changes.
  SealConfigBlock(sealed.data(), kConfigRecordSize);
  return sealed;
}
