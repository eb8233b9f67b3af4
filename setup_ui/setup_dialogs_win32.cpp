#include "setup_ui/setup_dialogs_win32.h"

#include <commctrl.h>

#include "common/product_closer_win32.h"
#include "common/program_texts_win32.h"
#include "config/program_config.h"
#include "setup_ui/setup_shell_win32.h"
#include "setup_ui/setup_texts.h"
#include "shell/shell_window_win32.h"
#include "stream/stream_state.h"

namespace {

constexpr uint32_t kBarMoveMs = 40;  // 25 moves a second look smooth

// Asked on the worker's thread, over the progress dialog.
bool AskRetryOverProgress(void* dialogs, ProgramTextId text, const char* name) {
  return AskRetryInMessageBox(static_cast<SetupDialogState*>(dialogs)->Dialog, kTextInstallCaption, text, name);
}

void ShowPathInDialog(void* dialogs, const char* path) {
  SetDlgItemTextA(static_cast<SetupDialogState*>(dialogs)->Dialog, kItemCurrentPath, path);
}

// Widens the finish dialog's check box to the width its caption needs, within the
// dialog: a long product name would otherwise be cut ("Run Creme Ledger Pr").
void FitCheckBox(HWND dialog, HWND box, const char* caption) {
  RECT margin = {0, 0, 7, 0};  // the dialog's right margin, in dialog units
  MapDialogRect(dialog, &margin);
  RECT boxRect;
  GetWindowRect(box, &boxRect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&boxRect), 2);
  RECT client;
  GetClientRect(dialog, &client);
  HDC dc = GetDC(box);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(box, WM_GETFONT, 0, 0)));
  // Measured in UTF-16: the ANSI measuring call may read the bytes in the font's code
  // page rather than the program's.
  WCHAR wide[kPathSize];
  const int length = MultiByteToWideChar(CP_ACP, 0, caption, -1, wide, kPathSize);
  SIZE text = {};
  if (length > 1) (void)GetTextExtentPoint32W(dc, wide, length - 1, &text);  // no size: the box stays as it is
  SelectObject(dc, previous);
  ReleaseDC(box, dc);
  // The check mark, the gap after it, and room for the focus rectangle.
  int width = text.cx + GetSystemMetrics(SM_CXMENUCHECK) + 4 * GetSystemMetrics(SM_CXEDGE);
  const int most = client.right - margin.right - boxRect.left;
  if (width > most) width = most;
  if (width > boxRect.right - boxRect.left) {
    SetWindowPos(box, nullptr, 0, 0, width, boxRect.bottom - boxRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void DisableCancel(void* dialogs) {
  EnableWindow(GetDlgItem(static_cast<SetupDialogState*>(dialogs)->Dialog, kItemCancel), FALSE);
}

// Each dialog's caption and buttons (SetDialogTexts).
constexpr uint8_t kWelcomeTexts[] = {kTextInstallCaption, kItemFinish, kTextFinishButton, kItemWelcomeCancel,
                                     kTextCancelButton, 0};
constexpr uint8_t kProgressTexts[] = {kTextInstallingCaption, kItemCancel, kTextCancelButton, 0};
constexpr uint8_t kFinishTexts[] = {kTextFinishedCaption, kItemFinish, kTextFinishButton, 0};

SetupRun* RunOf(HWND dialog, UINT message, LPARAM lParam) {
  return static_cast<SetupRun*>(DialogRun(dialog, message, lParam));
}

}  // namespace

InstallProgress DialogProgress(SetupDialogState& dialogs) {
  InstallProgress progress;
  progress.context = &dialogs;
  progress.ShowPath = ShowPathInDialog;
  progress.FilesWritten = DisableCancel;
  progress.ProgressHook = SetupProgressHook;
  progress.PumpHook = SetupPumpHook;
  progress.AskRetry = AskRetryOverProgress;
  return progress;
}

bool ConfirmAbort(HWND owner) {
  return MessageBoxA(owner, ProgramText(kTextAbortQuestion), ProgramText(kTextConfirmCaption),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SetupRun* run = RunOf(dialog, message, lParam);
  if (run == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    char text[kDialogTextSize];
    (void)FormatWelcomeText(ProgramConfig(), text, sizeof text);  // a cut text is still shown
    SetDlgItemTextA(dialog, kItemWelcomeText, text);
    SetDialogTexts(dialog, kWelcomeTexts);
    return TRUE;
  }
  if (IsPaletteMessage(message)) {
    HandlePaletteMessage(run->shell, message, wParam);
    return FALSE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == kItemFinish) {
      EndDialog(dialog, kWelcomeGoOn);
    } else if (id == kItemWelcomeCancel || id == kItemCancel) {
      if (ConfirmAbort(dialog)) EndDialog(dialog, kWelcomeAbort);
    }
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SetupRun* run = RunOf(dialog, message, lParam);
  if (run == nullptr) return FALSE;
  SetupDialogState& s = run->dialogs;
  switch (message) {
    case WM_INITDIALOG: {
      const ConfigRecord& record = ProgramConfig();
      char caption[kProgressCaptionSize];
      (void)FormatProgressCaption(record, caption, sizeof caption);
      SetDlgItemTextA(dialog, kItemProgressCaption, caption);
      SetDialogTexts(dialog, kProgressTexts);
      HWND bar = GetDlgItem(dialog, kItemProgressBar);  // none in the dialog without a bar
      s.Dialog = dialog;
      s.ProgressBar = bar;
      if (bar != nullptr) SendMessageA(bar, PBM_SETRANGE32, 0, ProgressBarSteps(record.TotalBytes, record.TotalBytes));
      s.CancelRequest = 0;
      s.ProgressTicks = 0;
      SetTimer(dialog, kDialogTimer, kDialogTimerMs, nullptr);
      return TRUE;
    }
    case WM_TIMER: {
      ++s.ProgressTicks;
      HANDLE thread = s.Worker.WorkerThread;
      DWORD exitCode = 0;
      const bool haveExitCode =
          s.ProgressTicks > 1 && !s.StartingWorker && thread != nullptr && GetExitCodeThread(thread, &exitCode);
      switch (ProgressTick(s.ProgressTicks, s.StartingWorker, haveExitCode, exitCode)) {
        case kTickStartWorker:
          // The first tick comes 100 ms after opening, so the dialog shows before any
          // work starts. A worker without a thread runs right here.
          s.StartingWorker = true;
          s.Worker.job = &run->Job;
          (void)StartInstallWorker(s.Worker);  // the ticks tell a thread from none
          s.StartingWorker = false;
          break;
        case kTickEndWithExitCode:
          KillTimer(dialog, kDialogTimer);
          EndDialog(dialog, static_cast<INT_PTR>(exitCode));
          break;
        case kTickEndWithResult:
          KillTimer(dialog, kDialogTimer);
          EndDialog(dialog, s.Worker.result.status);
          break;
        case kTickKeepWaiting:
          break;
      }
      return FALSE;
    }
    case WM_COMMAND:
      // Only a request: the worker's next progress report asks the user.
      if (LOWORD(wParam) == kItemCancel && run->Job.InstallAborted == 0) s.CancelRequest = 1;
      return TRUE;
    default:
      return FALSE;
  }
}

int SetupProgressHook(StreamState& state, uint32_t bytesWritten) {
  InstallJob& job = *static_cast<InstallJob*>(state.hook_context);
  SetupDialogState& s = *static_cast<SetupDialogState*>(job.progress.context);
  HWND bar = s.ProgressBar;
  if (s.CancelRequest != 0) {
    if (ConfirmAbort(bar != nullptr ? GetParent(bar) : nullptr)) {
      AbortStream(state);
      job.InstallAborted = 1;
    }
    // A Cancel pressed while the question was shown is answered with it.
    s.CancelRequest = 0;
  }
  s.ProgressTotal = AddProgressBytes(s.ProgressTotal, bytesWritten);
  // Both the bar and the queue live with the window system, and each question to it
  // is a round trip: a synchronous repaint of the bar by the main thread, and a peek
  // that under Wine costs about as much as decoding the 10 KB block. Decoding is
  // faster than either is worth, so both are refreshed at most every kBarMoveMs, and
  // the bar always once the total is complete; in between the hook answers with the
  // queue as last seen. The decoder does not act on the answer.
  const uint32_t now = GetTickCount();
  if (s.ProgressTotal >= job.record->TotalBytes || now - s.HookRefreshedAt >= kBarMoveMs) {
    s.HookRefreshedAt = now;
    if (bar != nullptr) SendMessageA(bar, PBM_SETPOS, ProgressBarSteps(s.ProgressTotal, job.record->TotalBytes), 0);
    MSG waiting;
    s.MessageWaiting = PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
  }
  return s.MessageWaiting;
}

void SetupPumpHook(StreamState& state) {
  const InstallJob& job = *static_cast<const InstallJob*>(state.hook_context);
  SetupDialogState& s = *static_cast<SetupDialogState*>(job.progress.context);
  if (!PumpBeginDrain(s.pump)) return;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (PumpOnMessage(s.pump, message.message == WM_PAINT) == kPumpStop) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

INT_PTR CALLBACK FinishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SetupRun* run = RunOf(dialog, message, lParam);
  if (run == nullptr) return FALSE;
  SetupDialogState& s = run->dialogs;
  if (message == WM_INITDIALOG) {
    const ConfigRecord& record = ProgramConfig();
    char text[kDialogTextSize];
    (void)FormatFinishText(record, run->InstallDir, text, sizeof text);
    SetDlgItemTextA(dialog, kItemWelcomeText, text);
    SetDialogTexts(dialog, kFinishTexts);
    s.RunProduct = 1;
    char caption[kPathSize];
    (void)FormatRunCaption(record, caption, sizeof caption);
    SetDlgItemTextA(dialog, kItemRunBox, caption);
    FitCheckBox(dialog, GetDlgItem(dialog, kItemRunBox), caption);
    CheckDlgButton(dialog, kItemRunBox, BST_CHECKED);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == kItemRunBox) {
      s.RunProduct = IsDlgButtonChecked(dialog, kItemRunBox) == BST_CHECKED ? 1 : 0;
    } else if (id == kItemFinish || id == IDOK || id == kItemCancel) {
      // Esc keeps the box's choice: it closes the dialog like Finish.
      EndDialog(dialog, s.RunProduct);
    }
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK RollbackDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  SetupRun* run = RunOf(dialog, message, lParam);
  if (run == nullptr) return FALSE;
  SetupDialogState& s = run->dialogs;
  if (message == WM_INITDIALOG) {
    HWND bar = GetDlgItem(dialog, kItemProgressBar);
    s.Dialog = dialog;
    s.ProgressBar = bar;
    SetDlgItemTextA(dialog, kItemProgressCaption, ProgramText(kTextRemovingFiles));
    SetDialogTexts(dialog, kProgressTexts);
    EnableWindow(GetDlgItem(dialog, kItemCancel), FALSE);
    if (bar != nullptr) {
      SendMessageA(bar, PBM_SETRANGE32, 0, 10);
      SendMessageA(bar, PBM_SETPOS, 10, 0);
    }
    SetTimer(dialog, kDialogTimer, kDialogTimerMs, nullptr);
    return TRUE;
  }
  if (message == WM_TIMER) {
    KillTimer(dialog, kDialogTimer);
    // Exactly the list positions the worker processed, the one it was writing when
    // the abort or the failure came included; the paths show in this dialog.
    RollBackInstallation(run->Job, s.Worker.result);
    EndDialog(dialog, 1);
    return FALSE;
  }
  return FALSE;  // the user cannot close this dialog
}
