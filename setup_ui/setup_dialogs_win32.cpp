#include "setup_ui/setup_dialogs_win32.h"

#include <commctrl.h>
#include <cstring>
#include <shlobj.h>

#include "archive/archive.h"
#include "common/install_scope_win32.h"
#include "common/product_closer_win32.h"
#include "common/program_texts_win32.h"
#include "common/system_library_win32.h"
#include "common/text_format.h"
#include "config/program_config.h"
#include "platform/byte_order.h"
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

// The extent of text in the control's font, broken into lines as a static text breaks
// them within the width box.right (DT_WORDBREAK), or on one line: box.right and
// box.bottom. Measured as the control draws it, converting from the program's code
// page (the ANSI extent calls may read the bytes in the font's).
void MeasureText(HWND control, const char* text, RECT& box, UINT lines) {
  HDC dc = GetDC(control);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
  DrawTextA(dc, text, -1, &box, DT_CALCRECT | DT_NOPREFIX | lines);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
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
  RECT text = {};
  MeasureText(box, caption, text, DT_SINGLELINE);
  // The check mark, the gap after it, and room for the focus rectangle.
  int width = text.right + GetSystemMetrics(SM_CXMENUCHECK) + 4 * GetSystemMetrics(SM_CXEDGE);
  const int most = client.right - margin.right - boxRect.left;
  if (width > most) width = most;
  if (width > boxRect.right - boxRect.left) {
    SetWindowPos(box, nullptr, 0, 0, width, boxRect.bottom - boxRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void DisableCancel(void* dialogs) {
  EnableWindow(GetDlgItem(static_cast<SetupDialogState*>(dialogs)->Dialog, kItemCancel), FALSE);
}

// Whether a page follows the welcome: its button then says Next.
bool PagesFollow() { return FindEntry(kLicenseEntryName, FIND_REGULAR) != nullptr || WantsFolderPage(ProgramConfig()); }

// The folder page's space line, or the words of a folder that cannot be used; Install
// only for a usable folder with the space it needs. accepted receives the folder as
// the system takes it (emptied when it cannot be used).
void CheckFolder(HWND dialog, char (&accepted)[kPathSize]) {
  char typed[kPathSize];
  GetDlgItemTextA(dialog, kItemFolder, typed, sizeof typed);
  bool usable = AcceptInstallFolder(typed, accepted);
  char text[kDialogTextSize];
  const char* shown = ProgramText(kTextFolderRefused);
  // A product for this user alone goes where its user writes, not to another user's or
  // the machine's folders, which the page offers only to a product for everyone.
  if (usable && ConfigHasFlag(ProgramConfig(), kConfigFlagPerUser) && !InUsersOwnPlaces(accepted)) {
    usable = false;
    shown = ProgramText(kTextFolderNotYours);
  }
  if (usable) {
    uint8_t inline16[16] = {};
    int32_t length = 0;
    (void)ReadInlineEntry(kNeededSpaceEntryName, inline16, &length);
    const int32_t neededMb = static_cast<int32_t>(GetU32(inline16) / 1024 + 1);  // never 0: rounded up
    char root[4] = {accepted[0], ':', '\\', '\0'};
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;  // none known: 0, and no Install
    (void)GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, &clusters);
    const uint64_t freeMb = static_cast<uint64_t>(freeClusters) * (sectors * bytes) >> 20;
    const int32_t shownFree = static_cast<int32_t>(freeMb > INT32_MAX ? INT32_MAX : freeMb);
    (void)FormatText(text, ProgramText(kTextFolderSpace), neededMb, shownFree);
    shown = text;
    usable = shownFree >= neededMb;
  }
  SetDlgItemTextA(dialog, kItemSpace, shown);
  EnableWindow(GetDlgItem(dialog, kItemFinish), usable);
}

// The system's folder picker over the page; the chosen folder gets the product's group
// folder, as the default folder has it.
void BrowseForFolder(HWND dialog) {
  using Browse = LPITEMIDLIST(WINAPI*)(LPBROWSEINFOA);
  using PathOf = BOOL(WINAPI*)(LPCITEMIDLIST, LPSTR);
  const auto browse = reinterpret_cast<Browse>(reinterpret_cast<void*>(SystemFunction("SHELL32.DLL", "SHBrowseForFolderA")));
  const auto pathOf = reinterpret_cast<PathOf>(reinterpret_cast<void*>(SystemFunction("SHELL32.DLL", "SHGetPathFromIDListA")));
  if (browse == nullptr || pathOf == nullptr) return;
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  // A product for this user alone: the picker shows the user's own folders only.
  using Place = HRESULT(WINAPI*)(HWND, int, LPITEMIDLIST*);
  const auto place = reinterpret_cast<Place>(reinterpret_cast<void*>(SystemFunction("SHELL32.DLL", "SHGetSpecialFolderLocation")));
  if (ConfigHasFlag(ProgramConfig(), kConfigFlagPerUser) && place != nullptr) {
    (void)place(dialog, CSIDL_PROFILE, const_cast<LPITEMIDLIST*>(&info.pidlRoot));  // none: the whole tree
  }
  info.lpszTitle = ProgramText(kTextBrowseTitle);
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  char chosen[kPathSize];
  LPITEMIDLIST list = browse(&info);  // the list's few bytes are left to the process's end
  if (list == nullptr || !pathOf(list, chosen)) return;
  char group[sizeof(ConfigRecord::GroupFolder)];
  CONFIG_TEXT(ProgramConfig(), GroupFolder, group);
  char folder[kPathSize];
  const size_t length = strlen(chosen);
  if (FormatText(folder, length > 0 && chosen[length - 1] == '\\' ? "%s%s" : "%s\\%s", chosen, group)) {
    SetDlgItemTextA(dialog, kItemFolder, folder);  // checked as it changes
  }
}

// The licence, converted from UTF-8, into its box; a licence that cannot be read
// leaves the box empty, and the page can still be cancelled.
void ShowLicense(HWND dialog) {
  const int32_t size = GetEntrySize(kLicenseEntryName);
  if (size <= 0) return;
  auto* bytes = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, static_cast<uint32_t>(size) * 3 + 2));
  if (bytes == nullptr) return;
  auto* wide = reinterpret_cast<WCHAR*>(bytes + size);
  if (ExtractEntryToMemory(kLicenseEntryName, bytes, size) == DataResult::kDone) {
    wide[MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<char*>(bytes), size, wide, size)] = 0;
    SetWindowTextW(GetDlgItem(dialog, kItemLicenseText), wide);
  }
  GlobalFree(bytes);
}

// Each dialog's caption and buttons (SetDialogTexts).
constexpr uint8_t kWelcomeTexts[] = {kTextInstallCaption, kItemFinish, kTextFinishButton, kItemWelcomeCancel,
                                     kTextCancelButton, 0};
constexpr uint8_t kProgressTexts[] = {kTextInstallingCaption, kItemCancel, kTextCancelButton, 0};
constexpr uint8_t kFinishTexts[] = {kTextFinishedCaption, kItemFinish, kTextFinishButton, 0};

// The dialogs' picture (item kItemPicture) at the screen's density: the template's
// bitmap keeps its pixels whatever the density, while the texts and the layout grow
// with it. Loaded once, enlarged by the system (96 DPI keeps every pixel as drawn,
// 192 doubles each), and shown by every dialog; without the tool's emblem when the
// manifest names a publisher.
void FitPicture(HWND dialog, const ShellWindow& shell) {
  static HANDLE fitted;
  HWND control = GetDlgItem(dialog, kItemPicture);
  if (control == nullptr) return;
  if (fitted == nullptr) {
    const int id = shell.palette_mode != 0 ? kPalettePicture
                                           : ProgramConfig().TitleText[0] != '\0' ? kPlainPicture : kPicture;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    fitted = LoadImageA(shell.instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, (kPictureWidth * dpi + 48) / 96,
                        (kPictureHeight * dpi + 48) / 96, 0);
  }
  // Without it (no memory) the template's picture stays. The control hands back the
  // template's bitmap, which is then this program's to free.
  if (fitted != nullptr) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(
        SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fitted))));
  }
}

SetupRun* RunOf(HWND dialog, UINT message, LPARAM lParam) {
  auto* run = static_cast<SetupRun*>(DialogRun(dialog, message, lParam));
  if (message == WM_INITDIALOG) FitPicture(dialog, run->shell);
  return run;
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
  return ProgramMessageBox(owner, ProgramText(kTextAbortQuestion), kTextConfirmCaption, MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SetupRun* run = RunOf(dialog, message, lParam);
  if (run == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    char text[kDialogTextSize];
    const bool pages = PagesFollow();
    // a cut text is still shown
    (void)FormatWelcomeText(ProgramConfig(), text, sizeof text, run->InstalledVersion, pages);
    SetDlgItemTextA(dialog, kItemWelcomeText, text);
    SetDialogTexts(dialog, kWelcomeTexts);
    if (pages) SetDlgItemTextA(dialog, kItemFinish, ProgramText(kTextPageNext));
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
    // A text longer than the dialog holds opens the tall one instead, before this shows.
    HWND shown = GetDlgItem(dialog, kItemWelcomeText);
    RECT box;
    GetClientRect(shown, &box);
    const LONG height = box.bottom;
    MeasureText(shown, text, box, DT_WORDBREAK | DT_EDITCONTROL);
    if (!s.FinishTall && box.bottom > height) {
      s.FinishTall = true;
      EndDialog(dialog, 0);
      return TRUE;
    }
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

INT_PTR CALLBACK PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SetupRun* run = RunOf(dialog, message, lParam);
  if (run == nullptr) return FALSE;
  const ConfigRecord& record = ProgramConfig();
  const bool folderPage = GetDlgItem(dialog, kItemFolder) != nullptr;
  if (message == WM_INITDIALOG) {
    for (int n = 0; n <= kTextBrowseTitle - kTextPageNext; ++n) {
      SetDlgItemTextA(dialog, kItemLabels + n, ProgramText(static_cast<ProgramTextId>(kTextPageNext + n)));
    }
    SetWindowTextA(dialog, ProgramText(folderPage ? kTextFolderTitle : kTextLicenseTitle));
    SetDlgItemTextA(dialog, kItemFinish,
                    ProgramText(folderPage || !WantsFolderPage(record) ? kTextPageInstall : kTextPageNext));
    if (!folderPage) {
      ShowLicense(dialog);
      // The focus on the licence, to be read from the keyboard from its start: set here,
      // the dialog would select the whole text and show its end.
      SetFocus(GetDlgItem(dialog, kItemLicenseText));
      return FALSE;
    }
    // The boxes the publisher left to the user (the desktop's, then the Startup link's);
    // the others are not shown.
    for (int i = 0; i < 2; ++i) {
      if (ConfigLinkMode(record, static_cast<uint8_t>(kDesktopModeShift + 2 * i)) < kLinkAskChecked) {
        ShowWindow(GetDlgItem(dialog, kItemDesktopBox + i), SW_HIDE);
      }
      // The desktop box shows the choice's bit, the Startup box its opposite.
      CheckDlgButton(dialog, kItemDesktopBox + i, ((run->Job.links >> i) & 1) != static_cast<uint8_t>(i));
    }
    SetDlgItemTextA(dialog, kItemFolder, run->InstallDir);  // checked as it changes
    return TRUE;
  }
  if (IsPaletteMessage(message)) {
    HandlePaletteMessage(run->shell, message, wParam);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  // The run's folder follows the box: Install is enabled only while it is usable.
  if (id == kItemFolder && HIWORD(wParam) == EN_CHANGE) CheckFolder(dialog, run->InstallDir);
  if (id == kItemBrowse) BrowseForFolder(dialog);
  if (id == kItemDesktopBox || id == kItemStartupBox) run->Job.links ^= static_cast<uint8_t>(id - kItemDesktopBox + 1);
  if (id == kItemAcceptBox) EnableWindow(GetDlgItem(dialog, kItemFinish), IsDlgButtonChecked(dialog, kItemAcceptBox));
  if (id == kItemFinish) EndDialog(dialog, kWelcomeGoOn);
  if ((id == kItemPageCancel || id == kItemCancel) && ConfirmAbort(dialog)) EndDialog(dialog, kWelcomeAbort);
  return TRUE;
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
