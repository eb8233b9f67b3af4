/*
 * Turns a configuration record's fixed-width text fields, flags and numbers into the text that
 * quellpack info shows. RecordText bounds each field by its width, and DescribeConfigRecord builds
 * one "Field=value" line per field in a fixed order, using the flag and version helpers.
 */
#include "tools/quellpack/config_text.h"

#include <cstdio>

std::string RecordText(const char* field, size_t width) {
  // Counts up to the first NUL or to width, whichever comes first: a width-8 field holding eight
  // letters and no NUL yields all eight.
  size_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  return std::string(field, length);
}

const char* ScopeText(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagPerUser) ? "user" : "machine";
}

const char* ArchitectureText(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagX64) ? "x64" : "x86";
}

const char* CompressionText(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagLzma) ? "lzma" : "classic";
}

std::string VersionText(const ConfigRecord& record) {
  // Sized as FooterText, because the whole version may come from that field.
  char version[sizeof record.FooterText];
  (void)ConfigVersion(record, version, sizeof version);  // a field without its NUL is shown cut at its end
  return version;
}

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  // Always eight uppercase hex digits after 0x: 255 gives "0x000000FF".
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

std::string IdentityText(const ConfigRecord& record) {
  return record.ProductId[0] != '\0' ? RECORD_TEXT(record, ProductId) : RECORD_TEXT(record, ProductName);
}

std::string DescribeConfigRecord(const ConfigRecord& r) {
  std::string names;
  // Reads at most 64 names, joins them with "|", and ends the list at the first index
  // ConfigFileName cannot give.
  for (uint32_t i = 0; i < r.FileCount && i < 64; ++i) {
    char name[sizeof r.FileNames];
    if (!ConfigFileName(r, i, name, sizeof name)) break;
    if (i) names += "|";
    names += name;
  }
  std::string out;
  auto line = [&](const char* key, const std::string& value) { out += std::string(key) + "=" + value + "\n"; };
#define TEXT_FIELD(field) line(#field, RECORD_TEXT(r, field))
  line("FileNames", names);
  TEXT_FIELD(ProductName);
  // Shows IdentityText, so an empty ProductId prints the product name here.
  line("ProductId", IdentityText(r));
  TEXT_FIELD(ProductVersion);
  TEXT_FIELD(TitleText);
  TEXT_FIELD(SubtitleText);
  TEXT_FIELD(FooterText);
  TEXT_FIELD(GroupFolder);
  TEXT_FIELD(SubFolder);
  TEXT_FIELD(ProductWindowClass);
  TEXT_FIELD(SamplesLabel);
  TEXT_FIELD(StartupArgs);
  TEXT_FIELD(UninstallLinkFormat);
  TEXT_FIELD(ProgressFormat);
#undef TEXT_FIELD
  line("FileCount", std::to_string(r.FileCount));
  line("BackColor", Hex(r.BackColor));
  line("SecondColor", Hex(r.SecondColor));
  line("TotalBytes", std::to_string(r.TotalBytes));
  line("Scope", ScopeText(r));
  line("Architecture", ArchitectureText(r));
  line("Compression", CompressionText(r));
  line("Version", VersionText(r));
  return out;
}
