/*
 * Turns the configuration record into install folders and file paths, and into verdicts on whether
 * every list position can be written there. The position checks (PlacementOf,
 * FirstUnplaceablePosition) build the same paths that FormatInstallPath later writes to, so a pass
 * here means the later formatting fits. Folders chosen on the command line are checked piece by
 * piece against the same plain-name rule from link_path. Every formatter empties out on failure,
 * so a caller never sees half a path.
 */
#include "common/install_paths.h"

#include "common/find_text.h"
#include "common/link_path.h"
#include "common/text_format.h"

bool FormatInstallFolder(const char* installDir, uint32_t position, char* out, uint32_t size) {
  // An empty install folder would turn every path into one at the root of the drive.
  if (installDir == nullptr || installDir[0] == '\0') {
    if (size > 0) out[0] = '\0';
    return false;
  }
  // With installDir "C:\Program Files\Demo", position 4 gives "C:\Program Files\Demo\Samples" and
  // position 3 gives the folder itself.
  if (position >= kSamplesPosition) return FormatTextTo(out, size, "%s\\Samples", installDir);
  return FormatTextTo(out, size, "%s", installDir);
}

bool FormatInstallPath(const ConfigRecord& record, const char* installDir, uint32_t position, char* out,
                       uint32_t size) {
  // Sized like the whole name list, so any single name the list holds fits.
  char name[sizeof(ConfigRecord::FileNames)];
  char folder[kPathSize];
  // A list name must name a file inside its folder (IsBareFileName). quellpack refuses
  // other names; a hand-patched record could still carry one.
  const bool ok = ConfigFileName(record, position, name, sizeof name) && IsBareFileName(name) &&
                  FormatInstallFolder(installDir, position, folder, sizeof folder) &&
                  FormatTextTo(out, size, "%s\\%s", folder, name);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

PlacementVerdict PlacementOf(const ConfigRecord& record, const char* installDir, uint32_t position) {
  char name[sizeof(ConfigRecord::FileNames)];
  // The uninstaller must exist: the Uninstall entry and the links point to it.
  if (!ConfigFileName(record, position, name, sizeof name)) return position == 0 ? kNameRefused : kNoSuchFile;
  if (!IsBareFileName(name)) return kNameRefused;
  char path[kPathSize];
  // The name has already passed both checks, so any other failure, an empty installDir included,
  // is reported as kPathTooLong.
  return FormatInstallPath(record, installDir, position, path, sizeof path) ? kPlaceable : kPathTooLong;
}

int32_t FirstUnplaceablePosition(const ConfigRecord& record, const char* installDir, PlacementVerdict& verdict) {
  const uint32_t count = PlacedPositions(record);
  for (uint32_t position = 0; position < count; ++position) {
    verdict = PlacementOf(record, installDir, position);
    // kNoSuchFile does not stop the walk: a missing name has nothing to write, and later positions
    // are still checked.
    if (verdict == kNameRefused || verdict == kPathTooLong) return static_cast<int32_t>(position);
  }
  // Reset so that a kNoSuchFile left over from the last position never reaches the caller.
  verdict = kPlaceable;
  return -1;
}

uint32_t ConfigListCount(const ConfigRecord& record) {
  // Half the name list's size: 256 for a 512-byte list.
  constexpr uint32_t kMostNames = sizeof(ConfigRecord::FileNames) / 2;
  return record.FileCount < kMostNames ? record.FileCount : kMostNames;
}

uint32_t PlacedPositions(const ConfigRecord& record) {
  const uint32_t count = ConfigListCount(record);
  // A tree product with FileCount 5 gives 1. With FileCount 1 or 0 it gives the count itself.
  return ConfigHasFlag(record, kConfigFlagTree) && count > 1 ? 1 : count;
}

bool IsTreePath(const char* path) {
  char name[kPathSize];
  uint32_t length = 0;
  // Splits at each backslash and checks every piece on its own. "bin\tool.exe" passes, while
  // "bin\", "\bin" and "bin\\x" fail on their empty piece.
  for (const char* p = path;; ++p) {
    if (*p != '\\' && *p != '\0') {
      // A piece longer than the buffer can hold is refused, not cut.
      if (length + 1 >= sizeof name) return false;
      name[length++] = *p;
      continue;
    }
    name[length] = '\0';
    // IsBareFileName refuses an empty piece first, so name[length - 1] is only read when length is
    // at least 1.
    if (!IsBareFileName(name) || name[length - 1] == '.' || name[length - 1] == ' ') return false;
    if (*p == '\0') return true;
    length = 0;
  }
}

bool FormatTreePath(const char* installDir, const char* relative, char* out, uint32_t size) {
  const bool ok = installDir[0] != '\0' && IsTreePath(relative) && FormatTextTo(out, size, "%s\\%s", installDir, relative);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

bool FormatRunPath(const ConfigRecord& record, const char* installDir, char* out, uint32_t size) {
  char name[sizeof(ConfigRecord::FileNames)];
  // Without the tree flag, position 1 is a plain name in the install folder. With it, the second
  // name is a path relative to the install folder.
  if (!ConfigHasFlag(record, kConfigFlagTree)) return FormatInstallPath(record, installDir, 1, out, size);
  return ConfigFileName(record, 1, name, sizeof name) && FormatTreePath(installDir, name, out, size);
}

bool FormatEntryName(uint32_t position, char* out, uint32_t size) {
  // The position is passed as int32_t to match %d. Position 3 gives "File3".
  return FormatTextTo(out, size, "File%d", static_cast<int32_t>(position));
}

bool FormatInstallDir(const ConfigRecord& record, const char* programFiles, char* out, uint32_t size) {
  char group[sizeof(ConfigRecord::GroupFolder)];
  CONFIG_TEXT(record, GroupFolder, group);
  // "..\Windows" or "C:\" would put the install folder anywhere: a group that is not
  // one plain folder name gives no install folder at all.
  if (group[0] != '\0' && !IsBareFileName(group)) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  const char* base = programFiles != nullptr && programFiles[0] != '\0' ? programFiles : kDefaultProgramFiles;
  // The first attempt uses the given base and the second the default. When the base already was
  // the default, both attempts build the same text and both fail.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool ok = group[0] == '\0' ? FormatTextTo(out, size, "%s", base)
                                     : FormatTextTo(out, size, "%s\\%s", base, group);
    if (ok) return true;
    base = kDefaultProgramFiles;
  }
  if (size > 0) out[0] = '\0';
  return false;
}

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsWithin(const char* path, const char* folder) {
  uint32_t i = 0;
  for (; folder[i] != '\0'; ++i) {
    if (FoldAscii(path[i]) != FoldAscii(folder[i])) return false;
  }
  // The match must end at a folder boundary. "C:\Program Files" is not within "C:\Prog", but
  // "C:\Data" is within "C:\", since that folder ends in a backslash.
  return path[i] == '\0' || path[i] == '\\' || (i > 0 && folder[i - 1] == '\\');
}

bool CanResolveChosenDir(const char* path) {
  if (!IsDriveLetter(path[0]) || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  for (const char* p = path; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up pass, so multi-byte characters are allowed.
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?') return false;
  }
  return true;
}

bool AcceptChosenInstallDir(const ConfigRecord& record, const char* path, const char* windowsDir, char* out,
                            uint32_t size) {
  char dir[kPathSize];
  // Only "X:\" is accepted here. A "/" form as CanResolveChosenDir admits must already have been
  // resolved to backslashes.
  bool ok = IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\' && FormatTextTo(dir, sizeof dir, "%s", path);
  if (ok) {
    uint32_t length = 0;
    while (dir[length] != '\0') ++length;
    while (length > 3 && dir[length - 1] == '\\') dir[--length] = '\0';
    ok = length > 3;  // the root of a drive is no install folder
    // Every folder below the drive must be a plain name.
    for (uint32_t start = 3; ok && start < length;) {
      char folder[kPathSize];
      uint32_t end = start;
      while (end < length && dir[end] != '\\') ++end;
      for (uint32_t i = start; i < end; ++i) folder[i - start] = dir[i];
      folder[end - start] = '\0';
      ok = IsBareFileName(folder) && folder[end - start - 1] != '.' && folder[end - start - 1] != ' ';
      start = end + 1;
    }
  }
  PlacementVerdict verdict;
  // The placement check runs on the trimmed folder, the same text that is handed back in out.
  ok = ok && !(windowsDir != nullptr && windowsDir[0] != '\0' && IsWithin(dir, windowsDir)) &&
       FirstUnplaceablePosition(record, dir, verdict) < 0 && FormatTextTo(out, size, "%s", dir);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

bool RunsAsUninstaller(const char* modulePath, bool carriesProductFiles) {
  return !carriesProductFiles && FindTextNoCase(modulePath, "uninst") != 0;
}

bool FolderOfPath(const char* path, LeadBytePredicate isLeadByte, char* out, uint32_t size) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') {
      last = p;
    } else if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
      ++p;  // the second byte of the character, whatever its value
    }
  }
  uint32_t length = last != nullptr ? static_cast<uint32_t>(last - path) : 0;
  // "X:" alone would name the drive's current folder, not its root.
  if (length == 2 && path[1] == ':') length = 3;
  // length + 1 leaves room for the NUL.
  if (last == nullptr || length + 1 > size) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) out[i] = path[i];
  out[length] = '\0';
  return true;
}
