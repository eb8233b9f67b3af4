// The setup shell: the full-desktop window with its panels (shell/), and the stages
// walked by modal dialogs (welcome, installation, finish or rollback). Main thread
// only, apart from what the worker and the hooks touch (setup_ui/setup_dialogs_win32.h).
#pragma once
#include <windows.h>

#include "common/command_line.h"
#include "common/install_paths.h"
#include "install/install_job.h"
#include "platform/file.h"
#include "setup_ui/setup_dialogs_win32.h"
#include "shell/shell_window_win32.h"

// One setup run, owned by WinMain for the whole run and handed to the stages, the
// window procedure, the dialogs and (through the install job) the hooks. Set up by
// WinMain: shell.instance and options; everything else starts as zeros.
struct SetupRun {
  ShellWindow shell;                            // the window, its panels and palette mode, the stage timer
  const CommandLineOptions* options = nullptr;  // the program's command line
  char InstallDir[kPathSize] = {};              // the install folder, no trailing backslash
  bool ArchiveDamaged = false;                  // the whole-file checksum failed (CheckOwnArchive)
  bool ChosenDirRefused = false;                // /D= named a folder that cannot be installed to
  // The installed copy of the product (its Uninstall entry): its version ("" when it
  // names none or there is none), and its folder ("" when none can be installed to):
  // the product moves from there when InstallDir is another.
  char InstalledVersion[16] = {};
  char InstalledDir[kPathSize] = {};
  bool DowngradeRefused = false;                // the installed version is newer, and /DOWNGRADE not given
  // The archive, open from the welcome stage to the end of installing. Zero until
  // the welcome stage first sets it (like every member, so that the run starts as
  // zeros); CloseArchive leaves alone any handle that is not the archive's own.
  FileHandle InstallArchiveHandle = 0;
  InstallJob Job;                               // the installation, attended or not
  SetupDialogState dialogs;                     // the dialogs', the worker's and the hooks' state
  int ExitCode = kExitDone;                     // what the run ends with; kept by the stage that decides it
};

// The whole setup run: registers the window class, creates the window, runs the
// message loop until stage 1 destroys the window, then starts the installed
// product when the finish dialog's "Run" box stayed checked. Returns kExitDone when
// installed, kExitCancelled when the user cancelled (what was written is rolled back),
// kExitIncomplete when the archive could not be installed from, something could not
// be written (rolled back after the user was told), or the window could not be made.
int RunSetupShell(SetupRun& run, HINSTANCE previous);

// The unattended setup (the /S switch): the same installation as RunSetupShell's
// (install folder, archive checks, worker, links and Uninstall entry) with no window,
// no dialog and no message box, and no product started afterwards. The worker runs on
// the calling thread. Returns kExitDone (0) when every file was written and the
// installation registered; kExitIncomplete (2) when the archive could not be
// installed from (damaged, truncated, no install folder), or a folder, file, link or
// value could not be written: then what was written is rolled back, and nothing of
// the product stays.
int RunUnattendedSetup(SetupRun& run);

// The window procedure of "QuellmarkSetupClass"; the window's creation parameter is
// the SetupRun.
LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Builds run.InstallDir: the folder /D= names when it is accepted (else
// ChosenDirRefused), or the installed copy's folder (InstalledDir), or the Program
// Files folder from the registry (or "C:\Program Files"), created if missing, then
// GroupFolder; the folder page may change it after. Puts right first what an interrupted
// installation left kept aside there, and refuses a downgrade (InstallDir then empty).
void ResolveInstallDir(SetupRun& run);

// The install-folder rule of /D= and of the folder page: folder resolved as the
// system takes it, then AcceptChosenInstallDir (outside the Windows folder). False
// (out emptied) when it cannot be used.
bool AcceptInstallFolder(const char* folder, char (&out)[kPathSize]);

// Starts the installed product (list position 1, FormatRunPath) when the finish dialog's "Run"
// box stayed checked.
void RunProductIfChecked(const SetupRun& run);
