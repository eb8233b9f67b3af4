// One installation as a value: everything the install worker reads, and what it
// reports back. The setup shell builds the job (with the dialogs' progress sink, or
// the quiet one of an unattended run), the worker carries it out, and the rollback
// reads the result. The path of the bytes is this one call:
//
//   InstallWorker(job): job.archive (the open input archive, decoding with
//   job.archive->stream) -> the files of job.record's list under job.install_dir
//   -> the links and the Uninstall entry.
#pragma once
#include <atomic>
#include <cstdint>

#include "archive/archive.h"
#include "common/install_paths.h"
#include "common/product_closer.h"
#include "config/config_block.h"
#include "install/created_folders.h"
#include "stream/decoder.h"

// What the worker tells the one who watches it. Each function is called on the
// worker's thread with context (RollBackInstallation: on the thread that calls it).
// The decoder hooks are installed in the archive's decoder for the job's duration
// (hook_context = the job). Any of them may be null: a null hook is not called.
struct InstallProgress {
  void* context = nullptr;
  void (*ShowPath)(void* context, const char* path) = nullptr;  // the file about to be written
  void (*FilesWritten)(void* context) = nullptr;  // every file is in place: cancelling is over
  ProgressHookFunction ProgressHook = nullptr;
  PumpHookFunction PumpHook = nullptr;
  // The running product or a file held by another program stands in the way: Retry
  // (true) tries again, Cancel ends the installation as the user's abort. Null (an
  // unattended run): the installation fails, changing nothing for the product.
  RetryQuestion AskRetry = nullptr;
};

// FailedError when FailedPath already exists as a link or junction: the system's
// ERROR_REPARSE_POINT_ENCOUNTERED. Nothing is written through one, and nothing is
// written at all then.
constexpr uint32_t kErrorLinkInInstallFolder = 4395;

// The worker's outcome, complete once InstallWorker has returned.
struct InstallResult {
  int32_t status = 0;           // kInstallDone, kInstallAborted, kInstallFailed or kInstallDamaged
  int32_t FilesExtracted = 0;   // list positions processed, the one an abort or a failure interrupted included
  uint64_t InstalledBytes = 0;  // what the files written take on disk (whole clusters), for EstimatedSize
  CreatedFolders made;  // the folders this run made, which a rollback removes again
  // A tree product: where the uninstaller holds the record of the folders and files
  // this run made, [record_start, record_end) (0, 0: no record begun). Each item is in
  // before what it names is made, so a rollback reads there what to take back.
  int32_t record_start = 0, record_end = 0;
  // kInstallFailed: what could not be made (a file, a folder, or "" for the
  // registration) and the system's error code for why. kInstallDamaged: the file
  // whose data was damaged (the log names the cause); FailedError stays 0.
  uint32_t FailedError = 0;
  char FailedPath[kPathSize] = {};
};

struct InstallJob {
  const ConfigRecord* record = nullptr;
  uint8_t links = 0;  // the user's choice of links (kChoice..., install/created_folders.h)
  const char* install_dir = nullptr;  // no trailing backslash
  // The installed copy's folder when the product moves to install_dir (else null): the
  // copy there is removed once the new one is complete.
  const char* moved_from = nullptr;
  ArchiveState* archive = nullptr;    // the program's own archive, open for reading
  InstallProgress progress;
  // 1 once the user confirmed an abort (set by a progress hook on the decoding thread)
  // or once every file is written (set by the worker); read by the worker between
  // files and by the dialog's Cancel.
  std::atomic<int> InstallAborted{0};
  // Set by the worker: the run goes over an earlier installation (its uninstaller is
  // there), whose files are kept aside, and every path written marked, until it is complete.
  bool over = false;
};

constexpr int32_t kInstallDone = 1;      // every file written, the installation registered
constexpr int32_t kInstallAborted = 2;   // the user confirmed a Cancel
constexpr int32_t kInstallFailed = 3;    // a file, a folder, a link or a value could not be written
constexpr int32_t kInstallDamaged = 4;   // the program's own data is damaged: a broken download

// The worker body: writes every file of the list into the install folder, the
// uninstaller (list position 0) built from the archive (of a tree product: then every
// folder and file of its "TREE" list, each recorded in the uninstaller's "INSTALLED"
// entry before it is made, a folder only when it was not there), then, unless aborted,
// registers the installation (links, Uninstall entry). A running product is asked to
// quit first, and every path is checked before anything is written. Between files it
// stops when job.InstallAborted is set; once every file is written it sets
// InstallAborted itself and calls progress.FilesWritten.
// It stops at the first folder, file (a short write included), link or value that
// cannot be written, with kInstallFailed, and at the first file whose data in the
// archive is damaged, cut short or missing (IsDamagedData), with kInstallDamaged; a
// failed registration has already been taken back (install/registration_win32.h), the
// files are RollBackInstallation's.
InstallResult InstallWorker(InstallJob& job);

// Deletes what the worker wrote: of a tree product first what its record names (the
// files, then the folders once empty, deepest first), then exactly its FilesExtracted
// list positions, each shown through progress.ShowPath first, then the "Samples"
// folder and the install folder with the folders above it that the run made, each
// only if it is empty now. A file that is not there is fine.
void RollBackInstallation(const InstallJob& job, const InstallResult& result);
