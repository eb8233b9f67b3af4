#include "uninstall/uninstall_shell_win32.h"

#include "config/program_config.h"
#include "setup_ui/panels_win32.h"
#include "setup_ui/setup_dialogs_win32.h"
#include "setup_ui/setup_texts.h"
#include "setup_ui/shell_state_win32.h"
#include "setup_ui/shell_timers.h"
#include "uninstall/cleanup_script_win32.h"
#include "uninstall/removal_win32.h"
#include "uninstall/uninstall_texts.h"

namespace {

UninstallShellState ProcessUninstallShell;

const char kUninstallClass[] = "UnInstallProg";
constexpr int kConfirmDialog = 301;
constexpr int kDoneDialog = 302;
constexpr int kIconUninstall = 301;
constexpr int kItemText = 108;
constexpr UINT kMessageRemove = WM_USER + kUninstallRemove;
constexpr UINT kMessageConfirm = WM_USER + kUninstallConfirm;

void SetItemText(HWND dialog, bool (*format)(const ConfigRecord&, char*, uint32_t)) {
  char text[kDialogTextSize];
  (void)format(ProgramConfig(), text, sizeof text);  // a cut text is still shown
  SetDlgItemTextA(dialog, kItemText, text);
}

// Tells the user which files stay and what to do about them.
void ShowLeftovers(HWND window, const Leftovers& leftovers) {
  char text[kIncompleteTextSize];
  (void)FormatIncompleteUninstallText(ProgramConfig(), leftovers, text, sizeof text);  // it always fits
  (void)MessageBoxA(window, text, "Uninstall", MB_OK | MB_ICONWARNING);
}

// The removal with the dialogs: the farewell and the clean-up script when nothing
// stays, the leftovers named and the uninstaller kept otherwise.
void RunRemovalStage(HWND window) {
  Leftovers leftovers;
  PreparedCleanup cleanup;
  RemoveInstalledProduct(leftovers, cleanup);
  ProcessUninstallShell.exit_code = ExitCodeAfterRemoval(leftovers.count);
  if (leftovers.count == 0) {
    (void)DialogBoxParamA(Shell().instance, MAKEINTRESOURCEA(kDoneDialog), window, UninstallDoneDlgProc, 0);
    StartCleanupScript(cleanup);
  } else {
    ShowLeftovers(window, leftovers);
  }
  SetUninstallStage(StageAfterRemoval());
}

}  // namespace

UninstallShellState& UninstallShell() { return ProcessUninstallShell; }

void SetUninstallStage(int stage) {
  ProcessUninstallShell.stage = stage;
  SetTimer(Shell().MainWindow, kStageTimer, kStageDelayMs, nullptr);
}

INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetItemText(dialog, FormatConfirmUninstallText);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == IDOK) EndDialog(dialog, IDOK);
    else if (id == IDCANCEL || id == IDNO) EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (IsPaletteMessage(message)) HandlePaletteMessage(dialog, message, wParam, lParam);
  return FALSE;
}

INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetItemText(dialog, FormatUninstallDoneText);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UninstallShellState& s = ProcessUninstallShell;
  switch (message) {
    case WM_CREATE:
      // Unlike the setup window: no palette probe (the panels draw as on a
      // direct-colour display) and no install folder yet (the removal takes it
      // from the program's own path).
      Shell().MainWindow = window;
      SetTimer(window, kPanelTimer, kPanelDelayMs, nullptr);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(s.exit_code);
      return 0;
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      HandlePaletteMessage(window, message, wParam, lParam);
      break;
    case WM_PAINT:
      return PaintPanels(window) != 0 ? 1 : 0;
    case WM_ERASEBKGND:
      PaintBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_TIMER:
      if (wParam == kStageTimer) {
        KillTimer(window, kStageTimer);
        switch (ActionForUninstallStage(s.stage)) {
          case kUninstallTimerDestroy:
            DestroyWindow(Shell().MainWindow);
            break;
          case kUninstallTimerPost:
            PostMessageA(window, WM_USER + s.stage, 0, 0);
            break;
          case kUninstallTimerIgnore:
            break;
        }
      } else if (wParam == kPanelTimer) {
        KillTimer(window, kPanelTimer);
        if (LoadNextPanel(s.next_panel++) != 0) SetTimer(window, kPanelTimer, kPanelDelayMs, nullptr);
        else SetUninstallStage(StageAfterPanels());
      }
      break;
    case kMessageConfirm: {
      const INT_PTR answer = DialogBoxParamA(Shell().instance, MAKEINTRESOURCEA(kConfirmDialog), window,
                                             ConfirmUninstallDlgProc, 0);
      s.exit_code = ExitCodeAfterConfirm(answer);
      SetUninstallStage(StageAfterConfirm(answer));
      break;
    }
    case kMessageRemove:
      RunRemovalStage(window);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunUninstallShell(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  Shell().instance = instance;
  if (previous == nullptr) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = UninstallWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconUninstall));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kUninstallClass;
    RegisterClassExA(&windowClass);
  }
  if (CreateDesktopWindow(instance, kUninstallClass, "Uninstall", WS_POPUP | WS_VISIBLE) == nullptr) {
    return kExitIncomplete;  // nothing shown, nothing removed
  }
  return RunMessageLoop();
}

int RunUnattendedUninstall(HINSTANCE instance) {
  Shell().instance = instance;
  Leftovers leftovers;
  PreparedCleanup cleanup;
  RemoveInstalledProduct(leftovers, cleanup);
  StartCleanupScript(cleanup);
  return ExitCodeAfterRemoval(leftovers.count);
}
