#include "shell/shell_window_win32.h"

HWND OpenShellWindow(ShellWindow& shell, HINSTANCE previous, const char* className, WNDPROC procedure, int icon,
                     HBRUSH background, const char* title, DWORD style, void* run) {
  if (previous == nullptr) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = shell.instance;
    windowClass.hIcon = LoadIconA(shell.instance, MAKEINTRESOURCEA(icon));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    // Without the class there is no window, and without the window no quit
    // message would ever end the loop.
    if (RegisterClassA(&windowClass) == 0) return nullptr;
  }
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  return CreateWindowExA(0, className, title, style, desktop.left, desktop.top, desktop.right - desktop.left,
                         desktop.bottom - desktop.top, nullptr, nullptr, shell.instance, run);
}

void RunMessageLoop() {
  MSG message;
  BOOL result;
  while ((result = GetMessageA(&message, nullptr, 0, 0)) != 0 && result != -1) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

ShellRoute RouteShellMessage(ShellWindow& shell, HWND window, UINT message, WPARAM wParam, LPARAM,
                             LRESULT& answer) {
  answer = 0;
  switch (message) {
    case WM_CREATE:
      shell.window = window;
      SetTimer(window, kPanelTimer, kPanelDelayMs, nullptr);
      return kShellCreated;
    case WM_DESTROY:
      PostQuitMessage(0);  // each program keeps its own exit code in its run
      return kShellAnswered;
    case WM_PAINT:
      PaintPanels(shell);
      return kShellAnswered;
    case WM_ERASEBKGND:
      PaintBackground(shell, reinterpret_cast<HDC>(wParam));
      answer = 1;
      return kShellAnswered;
    case WM_ACTIVATE:
      HandlePaletteMessage(shell, message, wParam);
      return kShellPassed;  // the system still moves the focus
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      HandlePaletteMessage(shell, message, wParam);
      return kShellAnswered;
    case WM_TIMER:
      if (wParam == static_cast<WPARAM>(kStageTimer)) {
        KillTimer(window, kStageTimer);
        return kShellStageDue;
      }
      if (wParam == static_cast<WPARAM>(kPanelTimer)) {
        KillTimer(window, kPanelTimer);
        if (LoadNextPanel(shell, shell.next_panel++) == 0) return kShellPanelsLoaded;
        SetTimer(window, kPanelTimer, kPanelDelayMs, nullptr);
        return kShellAnswered;
      }
      return kShellPassed;
    default:
      return kShellPassed;
  }
}

void SetShellStage(ShellWindow& shell, int stage) {
  shell.stage = stage;
  SetTimer(shell.window, kStageTimer, kStageDelayMs, nullptr);
}

void DetectPaletteMode(ShellWindow& shell) {
  HDC dc = GetDC(shell.window);
  shell.palette_mode = PaletteModeFor(GetDeviceCaps(dc, PLANES), GetDeviceCaps(dc, BITSPIXEL));
  ReleaseDC(shell.window, dc);
}

void* WindowRun(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    void* run = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(run));
    return run;
  }
  return reinterpret_cast<void*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

INT_PTR RunShellDialog(const ShellWindow& shell, int id, DLGPROC procedure, void* run) {
  // In a right-to-left language the shell window is mirrored (SetProcessDefaultLayout),
  // and so must each dialog be: an owned window does not take the process's layout, so
  // the dialog is made from a copy of its template with the mirrored style added, and
  // its controls follow it. The copy is read only while the dialog is made.
  static uint8_t dialogTemplate[1024];
  // Every id asked for is a template of the program's own resources, each far smaller
  // than the copy (tests/e2e/test_texts.py checks).
  HRSRC found = FindResourceA(shell.instance, MAKEINTRESOURCEA(id), RT_DIALOG);
  memcpy(dialogTemplate, LockResource(LoadResource(shell.instance, found)), SizeofResource(shell.instance, found));
  // DLGTEMPLATEEX's exStyle begins at byte 8; WS_EX_LAYOUTRTL is bit 6 of its third byte.
  dialogTemplate[10] |= static_cast<uint8_t>((GetWindowLongA(shell.window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) >> 16);
  return DialogBoxIndirectParamA(shell.instance, reinterpret_cast<LPCDLGTEMPLATEA>(dialogTemplate), shell.window,
                                 procedure, reinterpret_cast<LPARAM>(run));
}

void* DialogRun(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    // A mirrored dialog's texts read from right to left too: the mirrored layout alone
    // puts a sentence's full stop at its start and orders mixed runs wrongly. (The
    // licence and the folder keep their characters' order within each run.)
    const bool mirrored = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    HWND child = nullptr;
    while (mirrored && (child = FindWindowExA(dialog, child, nullptr, nullptr)) != nullptr) {
      SetWindowLongA(child, GWL_EXSTYLE, GetWindowLongA(child, GWL_EXSTYLE) | WS_EX_RTLREADING);
    }
    return reinterpret_cast<void*>(lParam);
  }
  return reinterpret_cast<void*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
