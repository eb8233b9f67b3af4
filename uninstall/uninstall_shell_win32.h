// The uninstaller's whole run: a full-desktop window dressed with the same panels as
// the setup (shell/), a confirmation dialog, the removal, then either a farewell
// dialog and the start of the clean-up script, or a message naming the files that
// stay. Everything runs on the main thread; the stages are in
// uninstall/uninstall_stages.h.
#pragma once
#include <windows.h>

#include "shell/shell_window_win32.h"
#include "uninstall/removal_plan.h"
#include "uninstall/uninstall_stages.h"

// One uninstall run, owned by WinMain and handed to the window procedure and the
// dialogs. Set up by WinMain: shell.instance.
struct UninstallRun {
  ShellWindow shell;          // the window and its panels; shell.stage is the uninstall stage
  int exit_code = kExitDone;  // the program's exit code once the window is gone
  Leftovers leftovers;        // what the removal left: the files that stay, the user's own
};

// The whole uninstall run. Returns 0 removed, 1 cancelled at the confirmation, 2 not
// completed (files stay, or no window).
int RunUninstallShell(UninstallRun& run, HINSTANCE previous);

// The unattended removal (the /S switch): the same RemoveInstalledProduct with no
// window and no dialog, then the clean-up script, which deletes this program and its
// folder once the process has ended. Returns 0 when everything went, 2 when files
// stay (the uninstaller and its Uninstall entry stay with them).
int RunUnattendedUninstall();

// Window procedure of the class "UnInstallProg"; the window's creation parameter is
// the UninstallRun.
LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog 301: ends with 1 on "Uninstall", 2 on "Cancel", Escape or Enter. Its
// parameter is the UninstallRun.
INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog 302: ends with 2 on "OK", Escape or Enter.
INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
