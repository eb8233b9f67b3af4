// The install worker: writes every file of the configured list into the install
// folder while the progress dialog shows. It runs on a thread of its own at the
// highest priority; the dialog polls the thread and ends with its exit code,
// 1 when every file was processed, 2 when the user aborted.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

struct InstallWorkerState {
  // The worker's thread, null when none could be created. Written by the main
  // thread before the worker runs, read by the main thread; never closed.
  HANDLE WorkerThread = nullptr;
  // 1 once the worker is started; the worker's result when it ran without a thread.
  // Main thread only.
  std::atomic<int> WorkerResult{0};
  // List positions processed (written or not), the one interrupted by an abort
  // included. Written by the worker; read by the rollback after the worker ended.
  std::atomic<int> FilesExtracted{0};
  // List positions whose file could not be written whole (or had no usable name or
  // path). Written by the worker; read after it ended, by an unattended setup, whose
  // exit code reports an installation that did not complete.
  std::atomic<int> FilesFailed{0};
  // 1 once the worker has written every value of the Uninstall entry. Written by the
  // worker, read after it ended, as FilesFailed.
  std::atomic<int> UninstallEntryWritten{0};
  // Bytes of the files written, for the Uninstall entry's EstimatedSize. Worker only.
  uint64_t InstalledBytes = 0;
};

// The process-wide instance.
InstallWorkerState& InstallWorkerStatus();

// Starts InstallWorker(dialog) on a new thread: the worker at the highest priority,
// the calling (main) thread at idle priority for the rest of the run. When no thread
// can be created, runs the worker right here and keeps its result in WorkerResult.
// Always returns 1.
int StartInstallWorker(HWND dialog);

// The worker body. dialog is the progress dialog: item 106 shows the file being
// written, item 2 (Cancel) is disabled once every file is written. Returns 1 when
// every list position was processed, 2 when the user aborted. With no dialog
// (nullptr: the unattended setup, on the main thread) nothing is shown and the
// decoder runs without hooks, so nothing can ask the user or be cancelled.
int InstallWorker(HWND dialog);

// Asks every running window of the class ProductWindowClass to quit: up to 8
// windows, each at most 4 times, 200 ms apart. Returns at once when none runs.
void CloseRunningProduct();
