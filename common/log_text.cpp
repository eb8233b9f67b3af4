#include "common/log_text.h"

#include "common/text_format.h"

namespace {

// Two digits of value (0 to 99) at out, then the separator.
char* PutTwoDigits(char* out, uint32_t value, char separator) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  out[2] = separator;
  return out + 3;
}

}  // namespace

void FormatLogTime(char (&out)[kLogTimeSize], uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                   uint32_t minute, uint32_t second) {
  char* p = PutTwoDigits(out, year / 100, '\0');
  p = PutTwoDigits(p - 1, year, '-');
  p = PutTwoDigits(p, month, '-');
  p = PutTwoDigits(p, day, ' ');
  p = PutTwoDigits(p, hour, ':');
  p = PutTwoDigits(p, minute, ':');
  p = PutTwoDigits(p, second, ' ');
  *p = '\0';
}

bool FormatLogHeader(const ConfigRecord& record, const char* installedVersion, bool removing, char* out,
                     uint32_t size) {
  char name[sizeof(ConfigRecord::ProductName)];
  char identity[kProductIdSize];
  char version[sizeof(ConfigRecord::ProductVersion)];
  // A text patched without its NUL is shown as far as it goes.
  (void)CONFIG_TEXT(record, ProductName, name);
  (void)ProductIdentityOf(record, identity);
  (void)CONFIG_TEXT(record, ProductVersion, version);
  // The uninstaller without an entry to read removes the version it was made with.
  const char* from = installedVersion[0] != '\0' ? installedVersion : removing ? version : "(none)";
  return FormatTextTo(out, size, "Product %s, identity %s, version %s -> %s, registry %s %s", name, identity,
                      from, removing ? "(removed)" : version,
                      ConfigHasFlag(record, kConfigFlagPerUser) ? "HKCU" : "HKLM",
                      ConfigHasFlag(record, kConfigFlagX64) ? "64-bit" : "32-bit");
}
