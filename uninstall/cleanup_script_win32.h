// Writing and starting the clean-up script (uninstall/cleanup_script.h). It is
// prepared during the removal, once every listed file is gone and before the
// Uninstall entry goes, so that an uninstaller that cannot delete itself is known
// while the entry that finds it is still there; it is started at the very end.
#pragma once
#include <windows.h>

#include <cstdint>

#include "uninstall/cleanup_script.h"

// The script's process, created suspended, and the script's path; nulls when none
// was prepared.
struct PreparedCleanup {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  char script[kModulePathSize] = "";
};

// This program's own path, and the folder it is in (FolderOfPath); false when either
// does not fit.
bool ProgramFolder(char* path, uint32_t pathSize, char* folder, uint32_t folderSize);

// Writes "DelUS.bat" into the root of the system drive, or into the temporary folder
// when that fails, and creates its process hidden and suspended, at idle priority,
// with the script's folder as its current folder. A read-only uninstaller loses that
// attribute, so that the script can delete it. False when no script could be
// written whole and started anywhere: the uninstaller then cannot delete itself. A
// script written but not started is deleted again.
bool PrepareCleanupScript(PreparedCleanup& cleanup);

// Calls a prepared script off: its process ends before it ever ran, and the script
// is deleted. True when one was prepared.
bool CancelCleanupScript(PreparedCleanup& cleanup);

// Lets the prepared script run: this process raises its own priority so that it
// ends before the script gets the processor, then resumes the script. Does not wait
// for it. Nothing happens when none was prepared.
void StartCleanupScript(PreparedCleanup& cleanup);
