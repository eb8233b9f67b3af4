#include "install/upgrade.h"

#include "common/text_format.h"
#include "platform/byte_order.h"
#include "platform/file.h"

namespace {

// The byte at p as it compares within a part: a dot or the end as 0, a letter as its capital.
uint8_t PartByte(const char* p) {
  const char c = *p;
  return static_cast<uint8_t>(c == '.' ? 0 : c >= 'a' && c <= 'z' ? c - 32 : c);
}

}  // namespace

int CompareVersions(const char* a, const char* b) {
  while (*a != '\0' || *b != '\0') {
    // The numbers; those of ten digits or more are all alike, and larger than any other
    // (no wrap-around).
    uint32_t x = 0, y = 0;
    for (; *a >= '0' && *a <= '9'; ++a) x = x < 100000000 ? x * 10 + static_cast<uint32_t>(*a - '0') : 0xFFFFFFFFu;
    for (; *b >= '0' && *b <= '9'; ++b) y = y < 100000000 ? y * 10 + static_cast<uint32_t>(*b - '0') : 0xFFFFFFFFu;
    if (x != y) return x < y ? -1 : 1;
    // The letters after them, up to the next dot: none sort first.
    for (; PartByte(a) == PartByte(b) && PartByte(a) != 0; ++a, ++b) {
    }
    if (PartByte(a) != PartByte(b)) return PartByte(a) < PartByte(b) ? -1 : 1;
    if (*a == '.') ++a;
    if (*b == '.') ++b;
  }
  return 0;
}

InstallKind DecideInstall(const char* installedVersion, const char* newVersion) {
  if (installedVersion == nullptr || installedVersion[0] == '\0') return kFreshInstall;
  const int order = CompareVersions(installedVersion, newVersion);
  return order < 0 ? kUpgrade : order == 0 ? kRepair : kDowngrade;
}

bool FormatKeptPath(const char* installDir, const char* folder, const char* path, char* out, uint32_t size) {
  uint32_t length = 0;
  while (installDir[length] != '\0' && path[length] != '\0') ++length;
  return path[length] == '\\' && path[length + 1] != '\0' &&
         FormatTextTo(out, size, "%s\\%s%s", installDir, folder, path + length);
}

bool ReadProgramConfig(const char* path, uint8_t (&block)[kConfigBlockSize]) {
  static uint8_t chunk[4096];
  const FileHandle file = FileOpenRead(path);
  bool found = false;
  uint32_t got = 0;
  for (uint32_t at = 0; !found && FileSeek(file, at) && (got = FileRead(file, chunk, sizeof chunk)) >= 4; at += got) {
    for (uint32_t i = 0; !found && i + 4 <= got; i += 4) {
      found = GetU32(chunk + i) == kConfigMagic && FileSeek(file, at + i) &&
              FileRead(file, block, kConfigBlockSize) == kConfigBlockSize && OpenConfigBlock(block);
    }
  }
  FileClose(file);
  return found;
}
