#include "install/install_worker_win32.h"

#include "archive/archive.h"
#include "install/registration_win32.h"
#include "setup_ui/product_closer.h"
#include "setup_ui/setup_dialogs_win32.h"
#include "setup_ui/setup_texts.h"
#include "setup_ui/shell_state_win32.h"
#include "startup/program_config.h"
#include "stream/decoder.h"

namespace {

InstallWorkerState ProcessWorker;

DWORD WINAPI WorkerThreadEntry(LPVOID dialog) { return static_cast<DWORD>(InstallWorker(static_cast<HWND>(dialog))); }

// The size of the file at path, 0 when there is none.
uint64_t SizeOnDisk(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

InstallWorkerState& InstallWorkerStatus() { return ProcessWorker; }

int StartInstallWorker(HWND dialog) {
  InstallWorkerState& s = ProcessWorker;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WorkerThreadEntry, dialog, CREATE_SUSPENDED, &id);
  s.WorkerThread = thread;
  s.WorkerResult = 1;
  if (thread != nullptr) {
    // Extraction gets the processor; the interface runs while the worker waits on
    // the disk or on its calls into the dialog.
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    ResumeThread(thread);
  } else {
    s.WorkerResult = InstallWorker(dialog);
  }
  return 1;
}

void CloseRunningProduct() {
  char windowClass[sizeof(ConfigRecord::ProductWindowClass)];
  CONFIG_TEXT(ProgramConfig(), ProductWindowClass, windowClass);
  if (windowClass[0] == '\0') return;  // no product window to look for
  ProductCloser closer;
  for (;;) {
    HWND window = FindWindowA(windowClass, nullptr);
    if (!ProductCloserNext(closer, reinterpret_cast<uintptr_t>(window))) return;
    PostMessageA(window, WM_QUIT, 0, 0);
    Sleep(kCloseWaitMs);
  }
}

int InstallWorker(HWND dialog) {
  const ConfigRecord& record = ProgramConfig();
  SetupDialogState& ui = SetupDialogs();
  InstallWorkerState& s = ProcessWorker;
  const char* installDir = Shell().InstallDir;

  CloseRunningProduct();

  const uint32_t count = ConfigListCount(record);
  for (uint32_t i = 0; i < count && ui.InstallAborted == 0; ++i) {
    // The install folder before the first file, "Samples" before the fifth.
    char folder[kPathSize];
    if ((i == 0 || i == kSamplesPosition) && FormatInstallFolder(installDir, i, folder, sizeof folder)) {
      (void)CreateDirectoryA(folder, nullptr);  // an existing folder is fine; a failure shows as missing files
    }
    // A position without a name, or whose path would not fit, is skipped, never
    // written somewhere else.
    char path[kPathSize];
    bool written = false;
    if (FormatInstallPath(record, installDir, i, path, sizeof path)) {
      // The hooks serve the dialog: its progress bar, its Cancel, its painting. An
      // unattended installation has none, and nothing to ask.
      if (dialog != nullptr) SetDlgItemTextA(dialog, kItemCurrentPath, path);
      ProgressHook = dialog != nullptr ? SetupProgressHook : nullptr;
      PumpHook = dialog != nullptr ? SetupPumpHook : nullptr;
      if (i == 0) {
        // The uninstaller: the program image and the panels under a fresh directory.
        written = BuildUninstallerArchive(path) != 0;
      } else {
        char entry[kEntryNameSize];
        written = FormatEntryName(i, entry, sizeof entry) && ExtractEntryToFile(entry, path) != 0;
      }
      s.InstalledBytes += SizeOnDisk(path);  // a file cut short takes room all the same
    }
    if (!written) ++s.FilesFailed;
    // Counted whatever the outcome: the rollback deletes exactly this many positions.
    ++s.FilesExtracted;
  }

  if (ui.InstallAborted != 0) return kInstallAborted;

  // Every file is written: from now on Cancel does nothing.
  ui.InstallAborted = 1;
  if (dialog != nullptr) EnableWindow(GetDlgItem(dialog, kItemCancel), FALSE);

  // The Start-menu links, the Uninstall entry and the Startup link.
  s.UninstallEntryWritten = RegisterInstallation(record, installDir, s.InstalledBytes);

  return kInstallDone;
}
