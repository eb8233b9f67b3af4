#include "install/keep_aside_win32.h"

#include <windows.h>

#include "common/folder_walk_win32.h"
#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/text_format.h"
#include "install/upgrade.h"

namespace {

uint32_t Length(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

bool WalkKept(char (&kept)[kPathSize], char (&place)[kPathSize], bool restore);

// A walk of a kept folder: the counterpart below the install folder of the folder
// walked, whether the files go back, and whether the folder had any entry.
struct KeptWalk {
  char (&place)[kPathSize];
  bool restore;
  bool seen;
};

// One entry of a kept folder, at kept; 1 when it could not be settled.
uint32_t SettleKeptEntry(void* context, char (&kept)[kPathSize], const WIN32_FIND_DATAA& found) {
  KeptWalk& walk = *static_cast<KeptWalk*>(context);
  walk.seen = true;
  char (&place)[kPathSize] = walk.place;
  const uint32_t placeLength = Length(place);
  uint32_t unsettled = 0;
  if (!FormatTextTo(place + placeLength, kPathSize - placeLength, "\\%s", found.cFileName) ||
      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    unsettled = 1;
  } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (walk.restore) (void)CreateDirectoryA(place, nullptr);  // one there already is fine
    unsettled = WalkKept(kept, place, walk.restore) ? 0 : 1;
  } else if (walk.restore ? MoveFileExA(kept, place, MOVEFILE_REPLACE_EXISTING) : DeleteFileA(kept)) {
    if (walk.restore) LogAction("Put back %s", place);
  } else {
    LogAction("Could not settle %s", kept);
    unsettled = 1;
  }
  place[placeLength] = '\0';
  return unsettled;
}

// Walks the kept folder at kept (a kPathSize buffer, handed back as it came) whose
// counterpart below the install folder is place: each file is moved back over its
// place (restore) or deleted, each folder made at its place (restore) and removed
// once empty; an empty folder is the mark of a file that was not there, which goes
// (restore). A link or junction is never the program's own, and is not followed.
bool WalkKept(char (&kept)[kPathSize], char (&place)[kPathSize], bool restore) {
  KeptWalk walk{place, restore, false};
  const uint32_t unsettled = WalkFolder(kept, SettleKeptEntry, &walk);
  // No entry at all (one that could not be visited counts as unsettled).
  if (restore && (unsettled | walk.seen) == 0 && (DeleteFileA(place) || RemoveDirectoryA(place))) {
    LogAction("Rollback: deleted %s", place);
  }
  return RemoveDirectoryA(kept) && unsettled == 0;
}

// Settles installDir's keep-aside folder named folder; true when it is gone (or was
// never there). One that is a link or junction is no folder of the program's: it stays.
bool Settle(const char* installDir, const char* folder, bool restore) {
  char kept[kPathSize], place[kPathSize];
  if (!FormatText(kept, "%s\\%s", installDir, folder) || !CopyText(place, installDir)) return false;
  const DWORD attributes = GetFileAttributesA(kept);
  return attributes == INVALID_FILE_ATTRIBUTES ||
         ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && WalkKept(kept, place, restore));
}

}  // namespace

bool KeepAside(const char* installDir, const char* path, bool mark) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES && !mark) return true;
  char kept[kPathSize];
  if (!FormatKeptPath(installDir, kKeepFolder, path, kept, sizeof kept)) return false;  // reported as a short write
  // The folders on its way, from the keep-aside folder down; those there already are fine.
  for (uint32_t i = Length(installDir) + 1; kept[i] != '\0'; ++i) {
    if (kept[i] != '\\') continue;
    kept[i] = '\0';
    (void)CreateDirectoryA(kept, nullptr);
    kept[i] = '\\';
  }
  // A folder is no file of the product's: writing a file there fails anyway.
  if (attributes == INVALID_FILE_ATTRIBUTES) return CreateDirectoryA(kept, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  // Not logged: the "Wrote" line that follows tells, and a rollback logs what it puts back.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && MoveFileExA(path, kept, 0);
}

bool SettleKeptFiles(const char* installDir) {
  return Settle(installDir, kKeptDoneFolder, false) & Settle(installDir, kKeepFolder, true);
}

// Out of line, as the install worker's other once-called steps: inlined, its locals
// would sit far out in that large frame, each use a longer instruction.
__attribute__((noinline)) void LetKeptFilesGo(const char* installDir) {
  char kept[kPathSize], done[kPathSize];
  // Once renamed, nothing is put back any more. A folder that cannot be renamed (a file
  // in it held open) is let go as it is: the new version is complete.
  const bool renamed = FormatText(kept, "%s\\%s", installDir, kKeepFolder) &&
                       FormatText(done, "%s\\%s", installDir, kKeptDoneFolder) && MoveFileExA(kept, done, 0);
  (void)Settle(installDir, renamed ? kKeptDoneFolder : kKeepFolder, false);
}
