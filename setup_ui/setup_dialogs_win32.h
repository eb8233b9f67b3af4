// The four setup dialogs, the abort confirmation, and the setup's implementations
// of the stream decoder's progress and pump hooks.
//
// Threads: the dialogs run on the main thread. The hooks run on whichever thread
// runs the decoder: the install worker, or the main thread when the worker could
// not get a thread of its own. The flags below that both threads touch are atomic;
// the table says who writes what.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "install/install_worker_win32.h"
#include "setup_ui/setup_stages.h"

// Dialog item identifiers.
constexpr int kItemWelcomeText = 108;  // also the finish text
constexpr int kItemFinish = 6;
constexpr int kItemWelcomeCancel = 7;
constexpr int kItemCancel = 2;  // IDCANCEL: Esc, and the progress dialog's Cancel button
constexpr int kItemRunBox = 1001;
constexpr int kItemProgressBar = 1002;
constexpr int kItemProgressCaption = 105;
constexpr int kItemCurrentPath = 106;
// The pages: item kItemLabels + n shows text kTextPageNext + n; the boxes and edits.
constexpr int kItemLabels = 1100;
constexpr int kItemPageCancel = 1102;
constexpr int kItemAcceptBox = 1105;
constexpr int kItemBrowse = 1108;
constexpr int kItemDesktopBox = 1109;
constexpr int kItemStartupBox = 1110;
constexpr int kItemSpace = 1111;
constexpr int kItemLicenseText = 1120;
constexpr int kItemFolder = 1121;
// The picture beside the texts, and its bitmaps (resources/artwork.rc): 129 x 190
// pixels at 96 DPI.
constexpr int kItemPicture = 1003;
constexpr int kPicture = 103;
constexpr int kPalettePicture = 107;
constexpr int kPlainPicture = 113;
constexpr int kPictureWidth = 129;
constexpr int kPictureHeight = 190;

// The dialogs' side of a setup run (setup_ui/setup_shell_win32.h), and the context
// of the progress sink and the hooks (InstallProgress::context). Who touches what:
//
//   Dialog, ProgressBar     main thread writes, at WM_INITDIALOG of the progress or
//                           rollback dialog (before the worker starts); the decoding
//                           thread reads
//   CancelRequest           main thread sets on Cancel and clears when the progress
//                           dialog opens; the decoding thread reads it and clears it
//                           after asking the user
//   ProgressTotal .. pump   decoding thread only
//   Worker                  as install/install_worker_win32.h says
//   the rest                main thread only
struct SetupDialogState {
  std::atomic<HWND> Dialog{nullptr};       // the progress or rollback dialog now open
  std::atomic<HWND> ProgressBar{nullptr};  // its progress bar, null without one
  std::atomic<int> CancelRequest{0};
  // Bytes reported so far, when the progress hook last moved the bar and looked at
  // the queue (tick count), what it saw there, and the pump hook's counters.
  uint32_t ProgressTotal = 0;
  uint32_t HookRefreshedAt = 0;
  int MessageWaiting = 0;
  PumpState pump;
  // The worker's thread and, once it ended, its result.
  InstallWorkerState Worker;
  int RunProduct = 0;      // the finish dialog's "Run" box, read after the message loop
  bool FinishTall = false;  // the finish text needs the tall finish dialog
  int ProgressTicks = 0;
  bool StartingWorker = false;  // the first tick is still inside StartInstallWorker
};

// Dialog procedures, run over the shell's window with the SetupRun as parameter
// (RunShellDialog). Results: welcome 6 (go on) or 2 (abort); progress the worker's
// result (1 done, 2 aborted, 3 failed); finish the state of the "Run" box; rollback
// 1. The progress dialog starts the worker on the run's job, the rollback dialog
// undoes what the worker wrote.
INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The licence page and the folder page (kLicenseDialog, kFolderDialog): 6 (go on) or
// 2 (abort confirmed). The folder page leaves the folder it accepted in the run's
// InstallDir and the boxes' choice in its job's links.
INT_PTR CALLBACK PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RollbackDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// "The setup is not finished! ..." with Yes and No; true on Yes.
bool ConfirmAbort(HWND owner);

// The progress sink of an installation run by the progress dialog, with `dialogs`
// as its context: the path shown in item 106 of the dialog now open (the progress
// dialog, then the rollback's), Cancel disabled once every file is written, and the
// two hooks below.
InstallProgress DialogProgress(SetupDialogState& dialogs);

// ProgressHook: after every block the decoder writes. The state's hook_context is
// the InstallJob, whose progress context is the SetupDialogState. Asks about a
// pending Cancel (and on Yes stops the decoder and sets the job's InstallAborted),
// then moves the progress bar. Returns non-zero when a message waits in the calling
// thread's queue.
int SetupProgressHook(StreamState& state, uint32_t bytesWritten);

// PumpHook: keeps the calling thread's windows alive during long decodes.
void SetupPumpHook(StreamState& state);
