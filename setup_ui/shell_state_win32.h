// State shared by the setup shell, the uninstall shell, the panels, the dialogs and
// the install worker. Everything here is written on the main thread before the
// install worker starts (creating the thread orders those writes before the
// worker's reads), and only read afterwards.
#pragma once
#include <windows.h>

#include "common/command_line.h"
#include "common/install_paths.h"

struct ShellState {
  HINSTANCE instance = nullptr;  // icons and dialog templates come from here
  HWND MainWindow = nullptr;     // the full-desktop window of either shell
  int PaletteMode = 0;           // 100 on displays of 8 or fewer bits per pixel (setup only)
  char InstallDir[kPathSize] = {};  // the install folder, no trailing backslash
  const CommandLineOptions* options = nullptr;  // the program's command line, read once at start
};

// The process-wide instance.
ShellState& Shell();

// A visible popup window of a registered class over the whole desktop, as both
// shells show one; nullptr when it cannot be created.
HWND CreateDesktopWindow(HINSTANCE instance, const char* className, const char* title, DWORD style);

// The main thread's only message loop: runs until the quit message and returns its
// exit value (0 when GetMessage fails, which also ends the loop).
int RunMessageLoop();
