// Writing and starting the clean-up script (uninstall/cleanup_script.h). It is
// prepared during the removal, once every listed file is gone and before the
// Uninstall entry goes, so that an uninstaller that cannot delete itself is known
// while the entry that finds it is still there: its file is made (empty, held open
// so that no one else can write it), its text made ready and its process created
// suspended. The text is written only at the very end, when the script starts.
#pragma once
#include <windows.h>

#include <cstdint>

#include "uninstall/cleanup_script.h"

// The script's process, created suspended, its file, held open for writing and
// shared only for reading, its path and the text it gets; nulls when none was
// prepared. The path and the text are written before anything reads them, and are
// not cleared first (some 9 KB); the one constructor is shared by the three places
// that make one.
struct PreparedCleanup {
  __attribute__((noinline)) PreparedCleanup() {}
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  uint32_t length = 0;
  char script[kModulePathSize];
  char text[kCleanupScriptSize];
};

// This program's own path, and the folder it is in (FolderOfPath); false when either
// does not fit.
bool ProgramFolder(char* path, uint32_t pathSize, char* folder, uint32_t folderSize);

// Makes the script that deletes program (this program's own file, or where it was
// renamed to) in the temporary folder under a name of this run's
// (FormatCleanupScriptPath), created new so that no file or link already there is
// ever opened, and checked to be a plain file; makes its text ready and creates its
// process hidden and suspended, at idle priority, with the script's folder as its
// current folder. A read-only uninstaller loses that attribute, so that the script
// can delete it. False when no script can be prepared: the uninstaller then cannot
// delete itself. A file made for a script that cannot start is deleted again. The
// script removes folderLevels folders, from program's folder up, when empty.
bool PrepareCleanupScript(PreparedCleanup& cleanup, uint32_t folderLevels, const char* program);

// Calls a prepared script off: its process ends before it ever ran, and the script
// is deleted. True when one was prepared.
bool CancelCleanupScript(PreparedCleanup& cleanup);

// Lets the prepared script run: writes its text into the file held since it was
// prepared, closes it, raises this process's priority so that it ends before the
// script gets the processor, then resumes the script. Does not wait for it. True
// when it started, or when none was prepared; false when the text could not be
// written (the script is then called off and the uninstaller stays).
bool StartCleanupScript(PreparedCleanup& cleanup);
