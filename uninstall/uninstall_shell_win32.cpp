#include "uninstall/uninstall_shell_win32.h"

namespace {

const char kUninstallClass[] = "UnInstallProg";

LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int RunUninstallShell(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  if (previous == nullptr) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = UninstallWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(301));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kUninstallClass;
    RegisterClassExA(&windowClass);
  }
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND window = CreateWindowExA(0, kUninstallClass, "Uninstall", WS_POPUP | WS_VISIBLE, desktop.left, desktop.top,
                                desktop.right - desktop.left, desktop.bottom - desktop.top, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 0;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
