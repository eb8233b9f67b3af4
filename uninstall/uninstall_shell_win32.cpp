#include "uninstall/uninstall_shell_win32.h"

#include "common/log_win32.h"
#include "common/product_closer_win32.h"
#include "common/program_texts_win32.h"
#include "config/program_config.h"
#include "uninstall/cleanup_script_win32.h"
#include "uninstall/removal_win32.h"
#include "uninstall/uninstall_texts.h"

namespace {

const char kUninstallClass[] = "UnInstallProg";
constexpr int kConfirmDialog = 301;
constexpr int kDoneDialog = 302;
constexpr int kIconUninstall = 301;
constexpr int kItemText = 108;
constexpr UINT kMessageRemove = WM_USER + kUninstallRemove;
constexpr UINT kMessageConfirm = WM_USER + kUninstallConfirm;

// The script could not be written when it was to start (a full disk): the
// uninstaller stays, without its entry now; the run is not complete.
int NoCleanupScript() {
  LogAction("The clean-up script could not be written: the uninstaller stays");
  return kExitIncomplete;
}

void SetItemText(HWND dialog, const char* text) { SetDlgItemTextA(dialog, kItemText, text); }

bool AskRetryOverWindow(void* run, ProgramTextId text, const char* name) {
  return AskRetryInMessageBox(static_cast<UninstallRun*>(run)->shell.window, kTextUninstallCaption, text, name);
}

// Tells the user which files stay and what to do about them.
void ShowLeftovers(HWND window, const Leftovers& leftovers) {
  char text[kIncompleteTextSize];
  (void)FormatIncompleteUninstallText(ProgramConfig(), leftovers, text, sizeof text);  // it always fits
  (void)ProgramMessageBox(window, text, kTextUninstallCaption, MB_OK | MB_ICONWARNING);
}

// The removal with the dialogs: the farewell and the clean-up script when nothing
// stays, the leftovers named and the uninstaller kept otherwise.
void RunRemovalStage(UninstallRun& run) {
  Leftovers& leftovers = run.leftovers;
  PreparedCleanup cleanup;
  // A product still running that the user leaves running: nothing is removed.
  if (!CloseRunningProduct(ProgramConfig(), AskRetryOverWindow, &run)) {
    run.exit_code = kExitCancelled;
    SetShellStage(run.shell, StageAfterRemoval());
    return;
  }
  RemoveInstalledProduct(leftovers, cleanup, AskRetryOverWindow, &run);
  run.exit_code = ExitCodeAfterRemoval(leftovers.count);
  if (leftovers.count == 0) {
    (void)RunShellDialog(run.shell, kDoneDialog, UninstallDoneDlgProc, &run);
    if (!StartCleanupScript(cleanup)) run.exit_code = NoCleanupScript();
  } else {
    ShowLeftovers(run.shell.window, leftovers);
  }
  SetShellStage(run.shell, StageAfterRemoval());
}

void RunConfirmStage(UninstallRun& run) {
  const INT_PTR answer = RunShellDialog(run.shell, kConfirmDialog, ConfirmUninstallDlgProc, &run);
  run.exit_code = ExitCodeAfterConfirm(answer);
  SetShellStage(run.shell, StageAfterConfirm(answer));
}

void OnStageTimer(UninstallRun& run) {
  switch (ActionForUninstallStage(run.shell.stage)) {
    case kUninstallTimerDestroy:
      DestroyWindow(run.shell.window);
      break;
    case kUninstallTimerPost:
      PostMessageA(run.shell.window, WM_USER + run.shell.stage, 0, 0);
      break;
    case kUninstallTimerIgnore:
      break;
  }
}

}  // namespace

INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const UninstallRun* run = static_cast<const UninstallRun*>(DialogRun(dialog, message, lParam));
  if (run == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    char text[kUninstallDialogTextSize];
    (void)FormatConfirmUninstallText(ProgramConfig(), text, sizeof text);  // a cut text is still shown
    SetItemText(dialog, text);
    static constexpr uint8_t kTexts[] = {kTextUninstallCaption, IDCANCEL, kTextCancelButton, IDOK,
                                         kTextUninstallButton, 0};
    SetDialogTexts(dialog, kTexts);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == IDOK) EndDialog(dialog, IDOK);
    else if (id == IDCANCEL || id == IDNO) EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (IsPaletteMessage(message)) HandlePaletteMessage(run->shell, message, wParam);
  return FALSE;
}

INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const UninstallRun& run = *static_cast<const UninstallRun*>(DialogRun(dialog, message, lParam));
    char text[kUninstallDialogTextSize];
    char folder[kPathSize];
    char self[kPathSize];
    if (!ProgramFolder(self, sizeof self, folder, sizeof folder)) folder[0] = '\0';
    (void)FormatUninstallDoneText(ProgramConfig(), run.leftovers.kept, folder, text, sizeof text);  // a cut text is still shown
    SetItemText(dialog, text);
    static constexpr uint8_t kTexts[] = {kTextFinishedCaption, IDOK, kTextOkButton, 0};
    SetDialogTexts(dialog, kTexts);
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
  UninstallRun* run = static_cast<UninstallRun*>(WindowRun(window, message, lParam));
  if (run == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  LRESULT answer = 0;
  switch (RouteShellMessage(run->shell, window, message, wParam, lParam, answer)) {
    case kShellCreated:
      // Unlike the setup window: no palette probe (the panels draw as on a
      // direct-colour display) and no install folder yet (the removal takes it
      // from the program's own path).
      return answer;
    case kShellPanelsLoaded:
      SetShellStage(run->shell, StageAfterPanels());
      return answer;
    case kShellStageDue:
      OnStageTimer(*run);
      return answer;
    case kShellAnswered:
      return answer;
    case kShellPassed:
      break;
  }
  if (message == kMessageConfirm) {
    RunConfirmStage(*run);
    return 0;
  }
  if (message == kMessageRemove) {
    RunRemovalStage(*run);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunUninstallShell(UninstallRun& run, HINSTANCE previous) {
  if (OpenShellWindow(run.shell, previous, kUninstallClass, UninstallWindowProc, kIconUninstall,
                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), ProgramText(kTextUninstallCaption), WS_POPUP | WS_VISIBLE,
                      &run) == nullptr) {
    return kExitIncomplete;  // nothing shown, nothing removed
  }
  RunMessageLoop();
  return run.exit_code;
}

int RunUnattendedUninstall() {
  Leftovers leftovers;
  PreparedCleanup cleanup;
  if (!CloseRunningProduct(ProgramConfig(), nullptr, nullptr)) return kExitIncomplete;  // nothing removed
  RemoveInstalledProduct(leftovers, cleanup, nullptr, nullptr);
  if (leftovers.count == 0 && !StartCleanupScript(cleanup)) return NoCleanupScript();
  return ExitCodeAfterRemoval(leftovers.count);
}
