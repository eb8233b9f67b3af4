#include "install/install_worker_win32.h"

#include "common/install_paths.h"
#include "common/product_closer_win32.h"
#include "install/registration_win32.h"
#include "stream/stream_state.h"

namespace {

DWORD WINAPI WorkerThreadEntry(LPVOID parameter) {
  InstallWorkerState& worker = *static_cast<InstallWorkerState*>(parameter);
  worker.result = InstallWorker(*worker.job);
  return static_cast<DWORD>(worker.result.status);
}

// The size of the file at path, 0 when there is none.
uint64_t SizeOnDisk(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Writes list position i to path: the uninstaller (the program image and the panels
// under a fresh directory) at 0, the archive entry "File<i>" otherwise.
bool WriteListFile(ArchiveState& archive, uint32_t i, const char* path) {
  if (i == 0) return BuildUninstallerArchive(archive, path) != 0;
  char entry[kEntryNameSize];
  return FormatEntryName(i, entry, sizeof entry) && ExtractEntryToFile(archive, entry, path) != 0;
}

}  // namespace

int StartInstallWorker(InstallWorkerState& worker) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WorkerThreadEntry, &worker, CREATE_SUSPENDED, &id);
  worker.WorkerThread = thread;
  worker.WorkerResult = 1;
  if (thread != nullptr) {
    // Extraction gets the processor; the interface runs while the worker waits on
    // the disk or on its calls into the dialog.
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    ResumeThread(thread);
  } else {
    worker.result = InstallWorker(*worker.job);
    worker.WorkerResult = worker.result.status;
  }
  return 1;
}

InstallResult InstallWorker(InstallJob& job) {
  const ConfigRecord& record = *job.record;
  const InstallProgress& progress = job.progress;
  StreamState& decoder = *job.archive->stream;
  InstallResult result;

  CloseRunningProduct(record);

  decoder.ProgressHook = progress.ProgressHook;
  decoder.PumpHook = progress.PumpHook;
  decoder.hook_context = &job;
  const uint32_t count = ConfigListCount(record);
  for (uint32_t i = 0; i < count && job.InstallAborted == 0; ++i) {
    // The install folder before the first file, "Samples" before the fifth.
    char folder[kPathSize];
    if ((i == 0 || i == kSamplesPosition) && FormatInstallFolder(job.install_dir, i, folder, sizeof folder)) {
      (void)CreateDirectoryA(folder, nullptr);  // an existing folder is fine; a failure shows as missing files
    }
    // A position without a name, or whose path would not fit, is skipped, never
    // written somewhere else.
    char path[kPathSize];
    bool written = false;
    if (FormatInstallPath(record, job.install_dir, i, path, sizeof path)) {
      progress.ShowPath(progress.context, path);
      written = WriteListFile(*job.archive, i, path);
      result.InstalledBytes += SizeOnDisk(path);  // a file cut short takes room all the same
    }
    if (!written) ++result.FilesFailed;
    // Counted whatever the outcome: the rollback deletes exactly this many positions.
    ++result.FilesExtracted;
  }
  decoder.ProgressHook = nullptr;
  decoder.PumpHook = nullptr;
  decoder.hook_context = nullptr;

  if (job.InstallAborted != 0) {
    result.status = kInstallAborted;
    return result;
  }

  // Every file is written: from now on Cancel does nothing.
  job.InstallAborted = 1;
  progress.FilesWritten(progress.context);

  // The Start-menu links, the Uninstall entry and the Startup link.
  result.UninstallEntryWritten = RegisterInstallation(record, job.install_dir, result.InstalledBytes) != 0;
  result.status = kInstallDone;
  return result;
}
