// Building a configuration record on the host (quellpack and tests). Each setter
// checks the limit of its field and reports a problem as text instead of cutting.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_block.h"

class ConfigBuilder {
 public:
  ConfigBuilder();

  // Writes text into a text field given by its offset and width (use CONFIG_FIELD).
  // Returns an empty string on success, else what is wrong.
  std::string SetText(uint32_t offset, uint32_t width, const std::string& text);
  // The product's version: ProductVersion holds it when it fits; a longer one goes
  // whole into FooterText (at most 63 bytes) and ProductVersion gets ShortVersion of it.
  std::string SetVersion(const std::string& version);
  // The file-name list: bare names, each ended by a NUL, within 512 bytes.
  // Also sets FileCount. paths: names may hold "\" (a tree product's program).
  std::string SetFileNames(const std::vector<std::string>& names, bool paths = false);
  void SetNumber(uint32_t offset, uint32_t value);
  // Where the image's languages begin (ConfigLanguagesPlace): place must be a multiple
  // of kLanguagesPlaceUnit below 65,536 of them.
  void SetLanguagesPlace(uint32_t place) {
    block_[kConfigHeaderSize + kLanguagesPlaceOffset] = static_cast<uint8_t>(place / kLanguagesPlaceUnit);
    block_[kConfigHeaderSize + kLanguagesPlaceOffset + 1] = static_cast<uint8_t>(place / kLanguagesPlaceUnit >> 8);
  }
  // The install flags byte (kConfigFlag...).
  void SetFlags(uint8_t flags) { block_[kConfigHeaderSize + kConfigFlagsOffset] = flags; }
  // The pages byte (kPageFolder and the two link modes).
  void SetPages(uint8_t pages) { block_[kConfigHeaderSize + kConfigPagesOffset] = pages; }

  const uint8_t* Record() const { return block_.data() + kConfigHeaderSize; }
  // The finished block: header in front, record enciphered under the default key.
  std::array<uint8_t, kConfigBlockSize> Seal() const;

 private:
  std::array<uint8_t, kConfigBlockSize> block_{};
};

// What ProductVersion shows of a longer version: its first 7 bytes, not cutting a
// UTF-8 character, without the dots, blanks, hyphens and plus signs the cut leaves at
// its end ("2024.1.3" gives "2024.1").
std::string ShortVersion(const std::string& version);

#define CONFIG_FIELD(field) offsetof(ConfigRecord, field), sizeof(ConfigRecord::field)
