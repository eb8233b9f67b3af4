// Running the install worker (install/install_job.h) on a thread of its own at the
// highest priority, while the progress dialog polls the thread and ends with its exit
// code.
#pragma once
#include <windows.h>

#include <atomic>

#include "install/install_job.h"

struct InstallWorkerState {
  InstallJob* job = nullptr;
  // The worker's thread, null when none could be created. Written by the main
  // thread before the worker runs, read by the main thread; never closed.
  HANDLE WorkerThread = nullptr;
  // 1 once the worker is started; the worker's status when it ran without a thread.
  // Main thread only.
  std::atomic<int> WorkerResult{0};
  // Written by the worker's thread; read by the main thread after the thread ended
  // (or after the inline run).
  InstallResult result;
};

// Starts InstallWorker(*worker.job) on a new thread: the worker at the highest
// priority, the calling (main) thread at idle priority for the rest of the run. When
// no thread can be created, runs the worker right here and keeps its status in
// WorkerResult. Always returns 1.
int StartInstallWorker(InstallWorkerState& worker);
