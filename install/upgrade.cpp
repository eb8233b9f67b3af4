#include "install/upgrade.h"

#include "common/text_format.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The number at p, p moved past its digits; saturates rather than wraps.
uint32_t TakeNumber(const char*& p) {
  uint32_t number = 0;
  for (; IsDigit(*p); ++p) number = number > 0x0FFFFFFFu ? 0xFFFFFFFFu : number * 10 + static_cast<uint32_t>(*p - '0');
  return number;
}

}  // namespace

int CompareVersions(const char* a, const char* b) {
  while (*a != '\0' || *b != '\0') {
    const uint32_t x = TakeNumber(a), y = TakeNumber(b);
    if (x != y) return x < y ? -1 : 1;
    // The letters after the numbers, up to the next dot: none sort first.
    for (;;) {
      const char p = *a == '.' ? '\0' : Folded(*a), q = *b == '.' ? '\0' : Folded(*b);
      if (p != q) return static_cast<unsigned char>(p) < static_cast<unsigned char>(q) ? -1 : 1;
      if (p == '\0') break;
      ++a;
      ++b;
    }
    if (*a == '.') ++a;
    if (*b == '.') ++b;
  }
  return 0;
}

InstallKind DecideInstall(bool installed, const char* installedVersion, const char* newVersion) {
  if (!installed) return kFreshInstall;
  if (installedVersion == nullptr || installedVersion[0] == '\0') return kUpgrade;
  const int order = CompareVersions(installedVersion, newVersion);
  return order < 0 ? kUpgrade : order == 0 ? kRepair : kDowngrade;
}

bool FormatKeptPath(const char* installDir, const char* folder, const char* path, char* out, uint32_t size) {
  uint32_t length = 0;
  for (; installDir[length] != '\0'; ++length) {
    if (Folded(installDir[length]) != Folded(path[length])) return false;
  }
  return length > 0 && path[length] == '\\' && path[length + 1] != '\0' &&
         FormatTextTo(out, size, "%s\\%s%s", installDir, folder, path + length);
}
