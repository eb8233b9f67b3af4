#pragma once
#include <windows.h>

// The whole setup run: the full-desktop window, its stages and dialogs. Returns the
// exit value of the message loop (0).
int RunSetupShell(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
