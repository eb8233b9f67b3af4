// The removal plan: which paths the uninstaller deletes, in which order. It is the
// installation in reverse, position by position, decided from the configuration
// record and the install folder alone; uninstall/removal_win32.cpp only carries
// the steps out, one after another, ignoring their results.
//
// The order:
//   1. files: every listed file (the install folder, "Samples" from position 4 on),
//      each ".hlp" followed by the ".gid" and ".fts" the help viewer makes beside it;
//   2. folders: "<install>\Samples", then the install folder (each goes only when
//      empty; the install folder never does yet, the uninstaller is still in it);
//   3. links: the Programs-folder link of every position that has one, in list order;
//   4. the Uninstall registry key;
//   5. the Startup link, unless StartupArgs begins with "|".
//
// A position whose name is missing or not a bare file name is left out of every
// phase, so a patched record can never lead a deletion outside the install folder.
// Without an install folder (empty installDir) the file and folder phases are empty;
// the links and the key are still removed.
#pragma once
#include <cstdint>

#include "install/registration.h"

enum RemovalAction : int {
  kDeleteFile = 0,          // path: one file
  kRemoveFolder = 1,        // path: a folder, which goes only when it is empty
  kRemoveLink = 2,          // link_format and folder: one link (common/link_path.h)
  kDeleteUninstallKey = 3,  // path: the key below HKEY_LOCAL_MACHINE
};

struct RemovalStep {
  RemovalAction action;
  char path[kPathSize];
  char link_format[kLinkFormatSize];  // applied to the product name
  int folder;                         // ShellFolderSelector of a link
};

// Where the walk through the plan stands. Start with a default-constructed one.
struct RemovalPlan {
  uint32_t phase = 0;
  uint32_t position = 0;
  uint32_t part = 0;  // within a position: the file, its ".gid", its ".fts"
};

// Fills step with the next step of the plan and returns true, or returns false when
// the plan is over. record and installDir must stay the same during one walk.
bool NextRemovalStep(const ConfigRecord& record, const char* installDir, RemovalPlan& plan, RemovalStep& step);
