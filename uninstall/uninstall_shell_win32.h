#pragma once
#include <windows.h>

// The whole uninstall run. Returns the exit value of the message loop (0).
int RunUninstallShell(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
