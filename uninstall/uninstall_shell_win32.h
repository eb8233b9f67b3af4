// The uninstaller's whole run: a full-desktop window dressed with the same panels as
// the setup, a confirmation dialog, the removal, a farewell dialog and the start of
// the clean-up script. Everything runs on the main thread.
//
// Stages, carried by timer 1 (50 ms after SetUninstallStage):
//   3  ask for confirmation (dialog 301)    -> 2 on "Uninstall", else 1
//   2  remove the product, show dialog 302, start the clean-up script -> 1
//   1  destroy the window, which ends the message loop and the program
// The window starts with timer 2, which loads one panel a 10 ms tick and moves to
// stage 3 after the eighth.
#pragma once
#include <windows.h>

enum UninstallStage : int {
  kUninstallEnd = 1,
  kUninstallRemove = 2,
  kUninstallConfirm = 3,
};

struct UninstallShellState {
  int stage = 0;        // the stage timer 1 carries
  int next_panel = 0;   // the panel timer 2 loads next
};

// The process-wide instance.
UninstallShellState& UninstallShell();

// The whole uninstall run. Returns the exit value of the message loop (0).
int RunUninstallShell(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The unattended removal (the /S switch): the same RemoveInstalledProduct with no
// window and no dialog, then the clean-up script, which deletes this program and its
// folder once the process has ended. Returns 0.
int RunUnattendedUninstall(HINSTANCE instance);

// Window procedure of the class "UnInstallProg".
LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Stores the stage and sets timer 1 of the main window to 50 ms.
void SetUninstallStage(int stage);

// Dialog 301: ends with 1 on "Uninstall", 2 on "Cancel", Escape or Enter.
INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog 302: ends with 2 on "OK", Escape or Enter.
INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
