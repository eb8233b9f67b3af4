// Running the install worker (install/install_job.h) on a thread of its own at the
// highest priority, while the progress dialog polls the thread and ends with its exit
// code.
#pragma once
#include <windows.h>

#include "install/install_job.h"

struct InstallWorkerState {
  InstallJob* job = nullptr;
  // The worker's thread, null when none could be created. Written by the main
  // thread before the worker runs, read by the main thread; never closed.
  HANDLE WorkerThread = nullptr;
  // The worker's outcome. With a thread: written by the worker's thread, read by the
  // main thread once the thread has ended. Without one: the main thread's own.
  InstallResult result;
};

// Starts InstallWorker(*worker.job) on a new thread: the worker at the highest
// priority, the calling (main) thread at idle priority for the rest of the run.
// Returns true when the worker runs on that thread (result is complete once the
// thread has ended, its exit code is result.status); false when no thread could be
// created and the worker ran right here (result is complete now).
bool StartInstallWorker(InstallWorkerState& worker);
