// The removal plan: which paths the uninstaller deletes, in which order. It is the
// installation in reverse, position by position, decided from the configuration
// record and the install folder alone; uninstall/removal_win32.cpp carries the steps
// out and tells the plan which files stay, and the plan leaves in place what still
// leads to them.
//
// The order:
//   1. files: every listed file (the install folder, "Samples" from position 4 on),
//      each ".hlp" followed by the ".gid" and ".fts" the help viewer makes beside it;
//   2. folders: "<install>\Samples", then the install folder (each goes only when
//      empty; the install folder never does yet, the uninstaller is still in it);
//   3. the clean-up script that deletes the uninstaller once it has ended, prepared
//      only when every file went: otherwise the uninstaller stays, to be run again;
//   4. links: the Programs-folder link of every position that has one, in list order;
//   5. the Uninstall registry key;
//   6. the Startup link, unless StartupArgs begins with "|" or the user declined it.
//
// A file that stays (NoteFileStays) keeps what finds it: the link of its position
// (the uninstaller's link when the uninstaller stays), the Startup link when it is
// the program at position 1, and the Uninstall key whenever anything stays, so the
// user can close what held the files and run the uninstaller again.
//
// A position whose name is missing or not a bare file name is left out of every
// phase, so a patched record can never lead a deletion outside the install folder.
// Without an install folder (empty installDir) the file and folder phases are empty;
// the script, the links and the key are still planned.
#pragma once
#include <cstdint>

#include "install/registration.h"

enum RemovalAction : int {
  kDeleteFile = 0,          // path: one file
  kRemoveFolder = 1,        // path: a folder, which goes only when it is empty
  kRemoveLink = 2,          // link_format and folder: one link (common/link_path.h)
  kDeleteUninstallKey = 3,  // path: the Uninstall key, in the record's root (machine or user) and view
  kPrepareCleanupScript = 4,  // no path: the uninstaller's own file and folder
};

struct RemovalStep {
  RemovalAction action;
  uint32_t position;                  // the list position of a file or link step
  char path[kPathSize];
  char link_format[kLinkFormatSize];  // applied to the product name
  int folder;                         // ShellFolderSelector of a link
};

// Every list position a record can name (ConfigListCount's bound).
constexpr uint32_t kPlanPositions = sizeof(ConfigRecord::FileNames) / 2;

// Where the walk through the plan stands, and which files stay. Start with a
// default-constructed one.
struct RemovalPlan {
  uint32_t phase = 0;
  uint32_t position = 0;
  uint32_t part = 0;  // within a position: the file, its ".gid", its ".fts"
  uint32_t staying[kPlanPositions / 32] = {};  // one bit per list position
  bool no_startup_link = false;  // the user declined the Startup link: there is none to remove
};

// Fills step with the next step of the plan and returns true, or returns false when
// the plan is over. record and installDir must stay the same during one walk.
bool NextRemovalStep(const ConfigRecord& record, const char* installDir, RemovalPlan& plan, RemovalStep& step);

// Tells the plan that the file of list position `position` stays: a file step of
// that position failed, or (position 0) the clean-up script could not be prepared,
// so the uninstaller stays. Later steps keep what leads to it. Positions beyond the
// plan are ignored.
void NoteFileStays(RemovalPlan& plan, uint32_t position);

// Whether any file stays: the removal is then not complete.
bool AnyFileStays(const RemovalPlan& plan);

// The files a removal leaves behind: all of them counted, the first few kept by path
// to be named to the user.
constexpr uint32_t kNamedLeftovers = 4;
struct Leftovers {
  uint32_t count = 0;
  // The user's own files found in the install folder once the product's had gone (the
  // program's own file not counted): they stay, and the last dialog says so.
  uint32_t kept = 0;
  char named[kNamedLeftovers * kPathSize + 1] = {};  // the kept paths, each ended by "\n"
};

// Counts one file that stays; its path (cut to kPathSize - 1 bytes) is kept while
// fewer than kNamedLeftovers are.
void AddLeftover(Leftovers& leftovers, const char* path);
