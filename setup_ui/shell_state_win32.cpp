#include "setup_ui/shell_state_win32.h"

namespace {
ShellState ProcessShell;
}

ShellState& Shell() { return ProcessShell; }

HWND CreateDesktopWindow(HINSTANCE instance, const char* className, const char* title, DWORD style) {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  return CreateWindowExA(0, className, title, style, desktop.left, desktop.top, desktop.right - desktop.left,
                         desktop.bottom - desktop.top, nullptr, nullptr, instance, nullptr);
}

int RunMessageLoop() {
  MSG message = {};
  BOOL result;
  while ((result = GetMessageA(&message, nullptr, 0, 0)) != 0) {
    if (result == -1) return 0;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
