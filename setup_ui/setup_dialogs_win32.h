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

struct SetupDialogState {
  // The installation the progress dialog runs (its InstallAborted is the abort flag)
  // and the rollback undoes: set by the shell before the progress dialog opens.
  InstallJob* Job = nullptr;
  // The worker's thread and, once it ended, its result. Main thread, as its header says.
  InstallWorkerState Worker;
  // Main thread sets it on Cancel and clears it when the progress dialog opens; the
  // decoding thread reads it and clears it after asking the user.
  std::atomic<int> CancelRequest{0};
  // The progress bar of the dialog now open, null without one: set by the main
  // thread, used by the decoding thread.
  std::atomic<HWND> ProgressBar{nullptr};
  // Decoding thread only: bytes reported so far, when the progress hook last moved
  // the bar and looked at the queue (tick count), what it saw there, and the pump
  // hook's counters.
  uint32_t ProgressTotal = 0;
  uint32_t HookRefreshedAt = 0;
  int MessageWaiting = 0;
  PumpState pump;
  // Main thread only.
  int RunProduct = 0;      // the finish dialog's "Run" box, read after the message loop
  int ProgressTicks = 0;
  bool StartingWorker = false;  // the first tick is still inside StartInstallWorker
};

// The process-wide instance.
SetupDialogState& SetupDialogs();

// Dialog procedures, run with MainWindow as owner. Results: welcome 6 (go on) or 2
// (abort); progress the worker's result (1 done, 2 aborted); finish the state of
// the "Run" box; rollback 1.
INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RollbackDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// "The setup is not finished! ..." with Yes and No; true on Yes.
bool ConfirmAbort(HWND owner);

// The progress sink of an installation run by the progress dialog: the path shown in
// item 106, Cancel disabled once every file is written, and the two hooks below.
InstallProgress DialogProgress(HWND dialog);

// ProgressHook: after every block the decoder writes. Asks about a pending Cancel
// (and on Yes stops the decoder and sets the job's InstallAborted: the state's
// hook_context is the InstallJob), then moves the progress bar. Returns non-zero
// when a message waits in the calling thread's queue.
int SetupProgressHook(StreamState& state, uint32_t bytesWritten);

// PumpHook: keeps the calling thread's windows alive during long decodes.
void SetupPumpHook(StreamState& state);

// The messages that both shells' windows and dialogs pass to the palette handling.
bool IsPaletteMessage(UINT message);
