#include "setup_ui/setup_shell_win32.h"

#include "startup/program_config.h"

namespace {

const char kSetupClass[] = "QuellmarkSetupClass";

LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int RunSetupShell(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  if (previous == nullptr) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SetupWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(104));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(ProgramConfig().BackColor);
    windowClass.lpszClassName = kSetupClass;
    RegisterClassA(&windowClass);
  }
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND window = CreateWindowExA(0, kSetupClass, "Install", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                desktop.left, desktop.top, desktop.right - desktop.left,
                                desktop.bottom - desktop.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 0;  // without a window no quit message would ever come

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
