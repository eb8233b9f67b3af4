// The setup shell: the full-desktop window, its panels, and the stages walked by
// modal dialogs (welcome, installation, finish or rollback). Main thread only.
#pragma once
#include <windows.h>

// The whole setup run: registers the window class, creates the window, runs the
// message loop until stage 1 destroys the window, then starts the installed
// product when the finish dialog's "Run" box stayed checked. Returns kExitDone when
// installed, kExitCancelled when the user cancelled (what was written is rolled back),
// kExitIncomplete when the archive could not be installed from, something could not
// be written (rolled back after the user was told), or the window could not be made.
int RunSetupShell(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The unattended setup (the /S switch): the same installation as RunSetupShell's
// (install folder, archive checks, worker, links and Uninstall entry) with no window,
// no dialog and no message box, and no product started afterwards. The worker runs on
// the calling thread. Returns kExitDone (0) when every file was written and the
// installation registered; kExitIncomplete (2) when the archive could not be
// installed from (damaged, truncated, no install folder), or a folder, file, link or
// value could not be written: then what was written is rolled back, and nothing of
// the product stays.
int RunUnattendedSetup(HINSTANCE instance);

// The window procedure of "QuellmarkSetupClass".
LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Arms timer 1 to enter `stage` 50 ms from now.
void SetStage(int stage);

// Sets PaletteMode from the display behind window.
void DetectPaletteMode(HWND window);

// Builds InstallDir: the Program Files folder from the registry (or
// "C:\Program Files"), created if missing, then GroupFolder.
void ResolveInstallDir();

// Starts the installed product (list position 1) when RunProduct is set.
void RunProductIfChecked();
