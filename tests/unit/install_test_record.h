// Configuration records for the installation and removal tests: the demo product's,
// and the same patched by hand (raw name lists, fields without their NUL).
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_block.h"
#include "config/config_builder.h"

namespace install_test {

// Demo Paint: uninstaller, program, readme, help file, then the samples.
inline const std::vector<std::string> kDemoNames = {"uninst.exe", "DemoPaint.exe", "readme.txt", "Guide.hlp",
                                                    "sunset.bmp", "forest.bmp", "tool.exe"};

inline ConfigRecord Record(const std::vector<std::string>& names = kDemoNames, const std::string& startupArgs = "/tray",
                           const std::string& subFolder = "Demo Paint") {
  ConfigBuilder builder;
  EXPECT_EQ(builder.SetFileNames(names), "");
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(ProductName), "Demo Paint"), "");
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(ProductVersion), "2.1"), "");
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(GroupFolder), "Quellmark"), "");
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(SubFolder), subFolder), "");
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(StartupArgs), startupArgs), "");
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(UninstallLinkFormat), "Uninstall %s"), "");
  ConfigRecord record;
  std::memcpy(&record, builder.Record(), sizeof record);
  return record;
}

// Replaces the name list with raw bytes (names may hold anything, even no NUL at the
// field's end), keeping FileCount unless count is given.
inline void PatchNames(ConfigRecord& record, const std::string& raw, int count = -1) {
  std::memset(record.FileNames, 0, sizeof record.FileNames);
  std::memcpy(record.FileNames, raw.data(), std::min(raw.size(), sizeof record.FileNames));
  if (count >= 0) record.FileCount = static_cast<uint32_t>(count);
}

// A literal with embedded NULs as a string of all its bytes but the final NUL.
template <size_t N>
std::string Raw(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Fills a text field to its full width, with no NUL.
template <size_t Width>
void FillField(char (&field)[Width], char c) {
  std::memset(field, c, Width);
}

}  // namespace install_test
