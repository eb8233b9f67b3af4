// The uninstaller's whole run: a full-desktop window dressed with the same panels as
// the setup, a confirmation dialog, the removal, then either a farewell dialog and
// the start of the clean-up script, or a message naming the files that stay.
// Everything runs on the main thread; the stages are in uninstall/uninstall_stages.h.
#pragma once
#include <windows.h>

#include "uninstall/uninstall_stages.h"
struct UninstallShellState {
  int stage = 0;                // the stage timer 1 carries
  int next_panel = 0;           // the panel timer 2 loads next
  int exit_code = kExitDone;    // the program's exit code once the window is gone
};

// The process-wide instance.
UninstallShellState& UninstallShell();

// The whole uninstall run. Returns the exit value of the message loop: 0 removed,
// 1 cancelled at the confirmation, 2 not completed (files stay, or no window).
int RunUninstallShell(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The unattended removal (the /S switch): the same RemoveInstalledProduct with no
// window and no dialog, then the clean-up script, which deletes this program and its
// folder once the process has ended. Returns 0 when everything went, 2 when files
// stay (the uninstaller and its Uninstall entry stay with them).
int RunUnattendedUninstall(HINSTANCE instance);

// Window procedure of the class "UnInstallProg".
LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Stores the stage and sets timer 1 of the main window to 50 ms.
void SetUninstallStage(int stage);

// Dialog 301: ends with 1 on "Uninstall", 2 on "Cancel", Escape or Enter.
INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog 302: ends with 2 on "OK", Escape or Enter.
INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
