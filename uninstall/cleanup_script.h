// The clean-up script: a running program cannot delete its own file, so the
// uninstaller's last act is to start a hidden batch script that deletes the
// uninstaller once its process has ended, removes the install folder (only when
// empty) and deletes itself. Its name is one no other run shares,
// "DelUS-<process id>-<attempt>.bat", and it goes into the temporary folder of the
// user who runs the uninstaller, which that user alone (and the administrators)
// may write: never into a drive's root or the current folder, where any user may
// put a file of that name first or change the script before it runs. It runs with
// its own folder as its current folder, so that nothing holds the install folder.
//
// Its text, with U the uninstaller's path, F its folder and S the script's own path,
// and one "rmdir" line for each folder the installation made, from F up (here F and
// the folder above it; none when F was there before; see install/created_folders.h):
//
//   set DelUSUnits=
//   set DelUSTens=
//   :Repeat
//   del "U"
//   if not exist "U" goto Removed
//   set DelUSUnits=%DelUSUnits%x
//   if not "%DelUSUnits%"=="xxxxxxxxxx" goto Pause
//   set DelUSUnits=
//   set DelUSTens=%DelUSTens%x
//   if "%DelUSTens%"=="xxxxxxxxxxxxxxxxxx" goto GiveUp
//   :Pause
//   ping -n 2 127.0.0.1 >nul
//   goto Repeat
//   :Removed
//   rmdir "F"
//   rmdir "F\.."
//   :GiveUp
//   set DelUSUnits=
//   set DelUSTens=
//   del "S"
//
// The uninstaller is usually gone at the second try, a second after the first.
// A file that can never be deleted (no rights, held open by another program) ends
// the retries after 180 tries, about three minutes, instead of leaving a hidden
// process spinning for ever. (A read-only uninstaller loses that attribute before
// the script starts.) The count is kept as strings of "x" because the command
// processor of the Windows 95 family has no arithmetic; the script runs there too.
// Deleting itself is the last line on every way through, so nothing is read after
// it.
//
// Every path is quoted (folders with blanks) and every "%" in a path is doubled,
// since a batch file would otherwise read "%name%" as a variable and delete a
// different file.
#pragma once
#include <cstdint>

#include "common/install_paths.h"
#include "install/created_folders.h"

// The name's attempts: a file of that name already there (left by an earlier run
// whose process id this one has now) is never opened, the next attempt is taken.
constexpr uint32_t kCleanupScriptAttempts = 16;
constexpr uint32_t kModulePathSize = 260;
constexpr uint32_t kCleanupTries = 180;  // 10 x 18, see the script
// The paths, each with every "%" doubled: the uninstaller's twice, the script's, and
// the install folder once for each folder removed, with its "\.." parts.
constexpr uint32_t kCleanupScriptSize =
    1024 + (3 + kMaxRemovedLevels) * (2 * kModulePathSize + 3 * kMaxRemovedLevels + 16);

// The script's path in `folder`, which ends in a backslash (the temporary folder as
// the system gives it): folder and "DelUS-<processId>-<attempt>.bat", both numbers
// in decimal. False (out emptied) when folder is empty, does not end in a
// backslash, or the path does not fit.
bool FormatCleanupScriptPath(const char* folder, uint32_t processId, uint32_t attempt, char* out, uint32_t size);

// Writes the script for the uninstaller at uninstallerPath, whose folder is folder,
// to be saved at scriptPath, into out (size bytes), lines ended by CR LF,
// NUL-terminated; it removes folderLevels folders from folder up
// (InstallFolderLevelsToRemove). *length receives the script's length without the
// NUL, the bytes to write to the file. False when the script does not fit or
// folderLevels is above kMaxRemovedLevels (nothing usable is then in out).
bool FormatCleanupScript(const char* uninstallerPath, const char* folder, uint32_t folderLevels,
                         const char* scriptPath, char* out, uint32_t size, uint32_t* length);
