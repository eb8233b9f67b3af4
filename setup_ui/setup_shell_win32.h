// The setup shell: the full-desktop window, its panels, and the stages walked by
// modal dialogs (welcome, installation, finish or rollback). Main thread only.
#pragma once
#include <windows.h>

// The whole setup run: registers the window class, creates the window, runs the
// message loop until stage 1 destroys the window, then starts the installed
// product when the finish dialog's "Run" box stayed checked. Returns the exit value
// of the message loop (0), or 1 when the window could not be made.
int RunSetupShell(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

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
