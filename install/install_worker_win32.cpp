#include "install/install_worker_win32.h"

#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/product_closer_win32.h"
#include "common/system_path_win32.h"
#include "common/text_format.h"
#include "install/created_folders_win32.h"
#include "install/keep_aside_win32.h"
#include "install/parallel_extract_win32.h"
#include "install/registration.h"
#include "install/registration_win32.h"
#include "install/shell_links_win32.h"
#include "common/link_path.h"
#include "install/tree_record_win32.h"
#include "install/upgrade.h"
#include "stream/stream_state.h"

namespace {

// The calling thread's pseudo handle, as GetCurrentThread gives it: a fixed value.
const HANDLE kThisThread = reinterpret_cast<HANDLE>(-2);

DWORD WINAPI WorkerThreadEntry(LPVOID parameter) {
  InstallWorkerState& worker = *static_cast<InstallWorkerState*>(parameter);
  worker.result = InstallWorker(*worker.job);
  return static_cast<DWORD>(worker.result.status);
}

// The size of a file this program wrote at path (below 2 GB, as the program's own
// file is), 0 when there is none.
uint32_t SizeOnDisk(const char* path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return found.nFileSizeLow;
}

bool IsTree(const ConfigRecord& record) { return ConfigHasFlag(record, kConfigFlagTree); }

// Writes list position i to path: the uninstaller (the program image and the panels
// under a fresh directory; a tree product's left open for its record) at 0, the
// archive entry "File<i>" otherwise.
DataResult WriteListFile(ArchiveState& archive, const ConfigRecord& record, uint32_t i, const char* path) {
  if (i == 0) return IsTree(record) ? OpenUninstallerArchive(archive, path, true) : BuildUninstallerArchive(archive, path);
  char entry[kEntryNameSize];
  if (!FormatEntryName(i, entry, sizeof entry)) return DataResult::kMissing;  // no such entry can exist
  return ExtractEntryToFile(archive, entry, path);
}

// The volume's allocation unit, which every file takes whole; 0 when the system cannot say.
// Out of line: its four answers otherwise take far places in the install worker's frame.
__attribute__((noinline)) uint32_t ClusterBytes(const char* installDir) {
  const char root[4] = {installDir[0], ':', '\\', '\0'};
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  return GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, &clusters) ? sectors * bytes : 0;
}

// A file another program holds open (the last error says so): with the dialogs the
// user may close that program and try again (true), or cancel the installation. A
// RetryQuestion whose context is the job.
bool RetryHeldFile(void* context, ProgramTextId, const char* path) {
  InstallJob& job = *static_cast<InstallJob*>(context);
  const InstallProgress& progress = job.progress;
  if (job.InstallAborted != 0 || !IsHeldByAnotherProgram(GetLastError()) || progress.AskRetry == nullptr) return false;
  if (progress.AskRetry(progress.context, kTextFileHeld, path)) return true;
  job.InstallAborted = 1;  // Cancel: as the progress dialog's
  return false;
}

InstallResult& Failed(InstallResult& result, const char* path, DWORD error);

// Failed with the last error.
void Failed(InstallResult& result, const char* path) { Failed(result, path, GetLastError()); }

// Does to path what act does (true when done), asking Retry while another program
// holds it. False when it is not done: result filled, unless the user cancelled.
bool DoOrAsk(InstallJob& job, InstallResult& result, const char* path, bool (*act)(const InstallJob&, const char*)) {
  DWORD error;
  do {
    if (act(job, path)) return true;
    error = GetLastError();
  } while (RetryHeldFile(&job, kTextFileHeld, path));
  if (job.InstallAborted == 0) Failed(result, path, error);
  return false;
}

// Keeps whatever file is at path (the installed copy's, or any other) aside before this
// run writes over it (none there: nothing to do); a rollback puts it back. False when it
// stays: result filled, unless the user cancelled.
bool KeepAsideOrAsk(InstallJob& job, InstallResult& result, const char* path) {
  return DoOrAsk(job, result, path,
                 [](const InstallJob& job, const char* path) { return KeepAside(job.install_dir, path, job.over); });
}

bool IsFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes sure folder exists as a folder, with the folders above it (an install folder
// chosen with /D= may lie below folders that do not exist yet); an existing one is
// fine, a file of that name is not. *made counts the folders it made (they form one
// chain ending at folder), for the uninstaller to remove those and no others. Out of
// line: its buffer and answers stay out of the install worker's frame.
__attribute__((noinline)) bool MakeFolder(const char* folder, uint32_t* made) {
  *made = 0;
  // Each folder on the way from the first below the drive's root ("X:\a"), the folder
  // itself last; one another program made meanwhile is as good as made here.
  char path[kPathSize];
  if (!CopyText(path, folder)) return false;
  for (uint32_t i = 3;; ++i) {
    const char at = path[i];
    if (at != '\\' && at != '\0') continue;
    path[i] = '\0';
    // One there already makes the call fail, and is fine.
    if (CreateDirectoryA(path, nullptr)) {
      ++*made;
      LogAction("Folder created: %s", path);
    } else if (const DWORD error = GetLastError(); !IsFolder(path)) {
      SetLastError(error);
      return false;
    }
    if (at == '\0') return true;
    path[i] = '\\';
  }
}

InstallResult& Failed(InstallResult& result, const char* path, DWORD error) {
  result.status = kInstallFailed;
  (void)CopyText(result.FailedPath, path);  // only shown: a cut path still says which
  // A failure the system gave no reason for is a write that came out short.
  result.FailedError = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
  LogAction("Could not make %s: error %d", path[0] != '\0' ? path : "the links and the Uninstall entry",
            static_cast<int32_t>(result.FailedError));
  return result;
}

// The file's data in the program's own archive is damaged: nothing the user's machine
// did wrong, and nothing the system has an error code for.
void Damaged(InstallResult& result, const char* path, DataResult cause) {
  result.status = kInstallDamaged;
  (void)CopyText(result.FailedPath, path);  // only logged: a cut path still says which
  LogAction("Could not make %s: %s in the setup program (a damaged download)", path, DataResultText(cause));
}

void ShowPath(const InstallProgress& progress, const char* path) {
  if (progress.ShowPath != nullptr) progress.ShowPath(progress.context, path);
}

// What finishing a written file needs, on the dispatching thread.
struct WriteRun {
  InstallJob* job;
  InstallResult* result;
  uint32_t cluster;
};

// Writes a file on the dispatching thread, as without other threads.
DataResult MakeFile(void* context, const ExtractTask& task) {
  const InstallJob& job = *static_cast<WriteRun*>(context)->job;
  return task.listed_size ? ExtractTaskHere(*job.archive, task)
                          : WriteListFile(*job.archive, *job.record, task.position, task.path);
}

// A file in list order, written here first when the task says so: a held file asks
// Retry (and is written again here), the log says what was written, a failure stops
// the installation (false), unless an abort stopped it.
bool FinishFile(void* context, ExtractTask& task) {
  WriteRun& run = *static_cast<WriteRun*>(context);
  InstallJob& job = *run.job;
  InstallResult& result = *run.result;
  DataResult outcome = task.outcome;
  SetLastError(task.error);  // the writing thread's, for RetryHeldFile
  for (bool first = task.here; first || (outcome != DataResult::kDone && RetryHeldFile(&job, kTextFileHeld, task.path));
       first = false) {
    SetLastError(ERROR_SUCCESS);
    outcome = MakeFile(context, task);
  }
  const DWORD error = GetLastError();  // the last write's: a RetryHeldFile that gives up leaves it
  const bool written = outcome == DataResult::kDone;
  // A classic file cut short takes room all the same; a tree item's size is its list's
  // (counted only where every file is written).
  const uint32_t size = task.listed_size ? static_cast<uint32_t>(task.extracted_size) : SizeOnDisk(task.path);
  result.InstalledBytes += OnDiskBytes(size, run.cluster);
  // A failure is logged by Failed, with its reason.
  if (written) LogAction("Wrote %s (%d bytes)", task.path, static_cast<int32_t>(size));
  // A file stopped by a confirmed Cancel is the abort's, not a failure.
  if (written || job.InstallAborted != 0) return true;
  if (IsDamagedData(outcome)) Damaged(result, task.path, outcome);
  else Failed(result, task.path, error);
  return false;
}

// List position `position` of a classic list, for the extraction: an entry with its
// data in the archive goes to whichever thread is free; the uninstaller, an entry
// whose data lives in its record, and one that is not there are written by the
// dispatching thread (MakeFile). task's path is already there. Out of line (see
// MakeFolder).
__attribute__((noinline)) void DescribeListFile(const ArchiveState& archive, uint32_t position, ExtractTask& task) {
  char name[kEntryNameSize];
  const ArchiveEntry* entry =
      position != 0 && FormatEntryName(position, name, sizeof name) ? FindEntry(archive, name, FIND_REGULAR) : nullptr;
  task.here = entry == nullptr;
  if (entry != nullptr) {
    task.data_offset = entry->DataOffset();
    task.stored_size = entry->StoredSize();
    task.flags = ExtractionFlags(*entry);
    task.extracted_size = entry->ExtractedSize();
  }
  task.listed_size = false;
  task.position = position;
}

// A file of a tree product's list, for the extraction: task's path is already there.
// Out of line (see MakeFolder).
__attribute__((noinline)) void DescribeTreeFile(const TreeItem& item, ExtractTask& task) {
  task.data_offset = item.data_offset;
  task.stored_size = item.stored_size;
  task.flags = TreeItemFlags(item);
  task.extracted_size = item.extracted_size;
  task.listed_size = true;
  task.here = false;
}

// The first of the install folder, its "Samples" folder and the list's files that
// already exists as a link or junction, into out; false when there is none. Nothing
// is written through one: it may lead anywhere (the user's pictures, the system
// folder), and the uninstaller would later delete there.
bool FindLinkInInstallFolder(const InstallJob& job, char (&out)[kPathSize]) {
  const uint32_t count = PlacedPositions(*job.record);
  for (uint32_t i = 0; i < count; ++i) {
    if ((i == 0 || i == kSamplesPosition) && FormatInstallFolder(job.install_dir, i, out, kPathSize) &&
        IsLinkOrJunction(out)) {
      return true;
    }
    if (FormatInstallPath(*job.record, job.install_dir, i, out, kPathSize) && IsLinkOrJunction(out)) return true;
  }
  return false;
}

// The checks made before anything is written; false (result filled) when a list
// position cannot be written at all.
bool CheckPaths(const InstallJob& job, InstallResult& result) {
  char link[kPathSize];
  if (FindLinkInInstallFolder(job, link)) {
    LogAction("%s is a link or junction: nothing is written through it", link);
    Failed(result, link, kErrorLinkInInstallFolder);
    return false;
  }
  PlacementVerdict verdict;
  const int32_t position = FirstUnplaceablePosition(*job.record, job.install_dir, verdict);
  if (position < 0) return true;
  char name[sizeof(ConfigRecord::FileNames)];
  name[0] = '\0';
  (void)ConfigFileName(*job.record, static_cast<uint32_t>(position), name, sizeof name);
  char shown[kPathSize];
  (void)FormatText(shown, "%s\\%s", job.install_dir, name);
  Failed(result, shown, verdict == kPathTooLong ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
  return false;
}


// A tree product's "TREE" list, walked twice. First (install false) the checks before
// anything is written: every path one the program can make below the install folder,
// none of them (when the install folder is there already) a link or junction, and
// "LINKS" whole; a list that cannot be read or names what no setup program writes is
// damaged data. Then (install true, the uninstaller open as the output archive with
// its record begun at record_start, at path uninstaller) the folders made and the files
// written (through extract, and finished by FinishFile in list order, perhaps after
// this returns), each recorded before it is made; a folder that is there already is neither
// made nor recorded, unless the run goes over an earlier installation (over): its
// folders are then the product's, and recorded again, so that the uninstaller that
// replaces the earlier one removes them too. The walk stops between files when the
// installation is aborted, and at the first failure (result filled): false.
bool WalkTree(InstallJob& job, InstallResult& result, bool install, const char* uninstaller, bool over,
              ParallelExtract* extract) {
  ArchiveState& archive = *job.archive;
  const ArchiveEntry* entry = FindEntry(archive, kTreeEntryName, FIND_REGULAR);
  const bool there = IsFolder(job.install_dir);
  TreeReader reader;
  TreeItem item;
  item.path_length = 0;  // no path before the first item's
  TreeItem recorded;  // the item recorded last, which the next one's path follows
  const TreeItem* previous = nullptr;
  ExtractTask task;  // the next file, its path made in place
  char (&path)[kPathSize] = task.path;
  // A negative place or size, which only damage gives, fails the reading.
  bool whole = entry != nullptr && entry->Kind() == ENTRY_STORED && entry->XorKey() == 0 && ForEachTreeLink(archive, [](void*, const TreeLink& link) {
                 return IsTreePath(link.target) && IsBareFileName(link.name);
               }, nullptr);
  if (whole) {
    StartTreeReader(reader, archive.input_handle, static_cast<uint32_t>(entry->DataOffset()),
                    static_cast<uint32_t>(entry->StoredSize()));
  }
  // A file that failed has its failure in result (FinishFile): the walk stops there too.
  while (whole && job.InstallAborted == 0 && result.status == 0) {
    const TreeRead read = NextTreeItem(reader, item);
    if (read == TreeRead::kEnd) return true;
    whole = read == TreeRead::kItem && item.type != kTreeMadeFile && IsTreePath(item.path);
    if (!whole) break;
    if (!SystemTreePath(job.install_dir, item.path, path)) {
      Failed(result, item.path, ERROR_FILENAME_EXCED_RANGE);  // only shown: the path below the folder says which
      return false;
    }
    const bool folder = item.type == kTreeFolder;
    if (!install) {
      if (there && IsLinkOrJunction(path)) {
        LogAction("%s is a link or junction: nothing is written through it", path);
        Failed(result, path, kErrorLinkInInstallFolder);
        return false;
      }
      continue;
    }
    const bool found = folder && IsFolder(path);  // there before: not this run's to remove
    if (found && !over) continue;
    if (!folder && !KeepAsideOrAsk(job, result, path)) return false;
    uint8_t encoded[kTreeItemLimit];
    const uint8_t type = item.type;
    item.type = folder ? kTreeFolder : kTreeMadeFile;
    const uint32_t length = EncodeTreeItem(item, previous, encoded);
    recorded = item;
    previous = &recorded;
    item.type = type;
    SetLastError(ERROR_SUCCESS);
    if (AppendOutputData(archive, encoded, length) != DataResult::kDone) {
      Failed(result, uninstaller);
      return false;
    }
    result.record_end = archive.output_position;
    if (!folder) {
      DescribeTreeFile(item, task);
      ExtractFile(*extract, task);  // finished by FinishFile, in list order
      continue;
    }
    if (found) continue;
    const auto makeFolder = [](const InstallJob&, const char* folder) { return CreateDirectoryA(folder, nullptr) != 0; };
    if (!DoOrAsk(job, result, path, makeFolder)) return false;
    LogAction("Folder created: %s", path);
  }
  if (!whole) Damaged(result, kTreeEntryName, DataResult::kDamaged);
  return whole;
}

// The installed copy's own record, from its uninstaller at path: what it installed,
// and which links. Null when that has none that reads, or one of another product:
// nothing of its list is then known to be the product's.
const ConfigRecord* ReadInstalledRecord(const ConfigRecord& record, const char* path) {
  static uint8_t block[kConfigBlockSize];
  const ConfigRecord& installed = *reinterpret_cast<const ConfigRecord*>(block + kConfigHeaderSize);
  char ours[kProductIdSize], theirs[kProductIdSize];
  return ReadProgramConfig(path, block) && ProductIdentityOf(record, ours) && ProductIdentityOf(installed, theirs) &&
                 lstrcmpiA(ours, theirs) == 0
             ? &installed
             : nullptr;
}

// The installed copy an installation replaces: its record (null: nothing is known,
// nothing is touched), its install folder, the link choice it recorded and its
// uninstaller (whose "LINKS" are a tree product's).
struct InstalledCopy {
  const ConfigRecord* record;
  const char* folder;
  uint8_t links;
  char program[kPathSize];
};

// Handles (shell_links_win32.h) every link the installed copy made.
void HandleOldLinks(const InstalledCopy& copy, LinkHandling handling) {
  if (copy.record == nullptr) return;
  const ConfigRecord& old = *copy.record;
  g_link_handling = handling;
  char args[kStartupArgsSize], target[kPathSize];
  UnregisterInstallation(old, copy.folder, PlacedPositions(old),
                         (copy.links & kChoiceNoStartupLink) == 0 && StartupLinkOf(old, copy.folder, args, target),
                         (copy.links & kChoiceDesktopLink) != 0, false);
  if (IsTree(old)) {
    ArchiveState& earlier = SpareArchiveState();  // the program's own is in use
    const FileHandle file = OpenInputArchive(earlier, copy.program);
    if (file != kInvalidFile) (void)MakeTreeLinks(earlier, old, copy.folder, false, nullptr, nullptr, copy.links);
    CloseArchive(earlier, file);
  }
  // From here on a link of the new version's that goes leaves what waits aside alone.
  g_link_handling = kLinkDeleteOnly;
}

// The product moved to another folder: once the copy there is complete, the one in
// job.moved_from goes, as its own record (old) names it: a tree product's files and
// folders that its record of what was installed names, the files of its list (the
// uninstaller's among them), then its folders once empty. A copy whose record cannot be
// read stays whole: nothing there is known to be the product's.
void RemoveMovedCopy(const InstallJob& job, const ConfigRecord* old) {
  const char* folder = job.moved_from;
  char path[kPathSize];
  if (old == nullptr || !InstalledFilePath(*old, folder, 0, path, sizeof path)) return;
  if (IsTree(*old)) {
    RecordRemoval removal;
    removal.install_dir = folder;
    removal.self = path;
    (void)RemoveItemsRecordedIn(path, removal);  // without a record only the uninstaller goes
  }
  // A name its list has no right to (damaged, or not a bare file name) names nothing.
  for (uint32_t i = PlacedPositions(*old); i-- > 0;) {
    if (InstalledFilePath(*old, folder, i, path, sizeof path) && DeleteFileA(path)) LogAction("Deleted %s", path);
  }
  if (FormatInstallFolder(folder, kSamplesPosition, path, sizeof path)) (void)RemoveDirectoryA(path);
  if (RemoveDirectoryA(folder)) LogAction("Removed folder %s", folder);
}

}  // namespace

bool StartInstallWorker(InstallWorkerState& worker) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WorkerThreadEntry, &worker, CREATE_SUSPENDED, &id);
  worker.WorkerThread = thread;
  if (thread == nullptr) {
    worker.result = InstallWorker(*worker.job);
    return false;
  }
  // Extraction gets the processor; the interface runs while the worker waits on
  // the disk or on its calls into the dialog.
  SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  SetThreadPriority(kThisThread, THREAD_PRIORITY_IDLE);
  ResumeThread(thread);
  return true;
}

InstallResult InstallWorker(InstallJob& job) {
  const ConfigRecord& record = *job.record;
  const InstallProgress& progress = job.progress;
  ArchiveState& archive = *job.archive;
  StreamState& decoder = *archive.stream;
  const bool tree = IsTree(record);
  InstallResult result;

  // Checked before the running product is closed: a refused installation changes nothing.
  if (!CheckPaths(job, result) || (tree && !WalkTree(job, result, false, nullptr, false, nullptr))) return result;
  if (!CloseRunningProduct(record, progress.AskRetry, progress.context)) {
    // Nothing is written: the dialogs' Cancel is the user's, an unattended run gives up.
    result.status = progress.AskRetry != nullptr ? kInstallAborted : kInstallFailed;
    return result;
  }
  const uint32_t cluster = ClusterBytes(job.install_dir);
  // What an earlier installation of the product made, read before its entry is rewritten.
  const CreatedFolders earlier = ReadCreatedFolders(record, job.install_dir);
  // The installed copy: here, or in the folder the product moves from.
  InstalledCopy installed;
  const char* oldFolder = installed.folder = job.moved_from != nullptr ? job.moved_from : job.install_dir;
  installed.links = job.moved_from != nullptr ? ReadCreatedFolders(record, oldFolder).links : earlier.links;

  decoder.ProgressHook = progress.ProgressHook;
  decoder.PumpHook = progress.PumpHook;
  decoder.hook_context = &job;
  const uint32_t count = PlacedPositions(record);
  ExtractTask task;  // the next file, its path made in place
  char (&path)[kPathSize] = task.path;
  // An uninstaller already there: this run goes over an earlier installation.
  const bool over = job.over = FormatInstallPath(record, job.install_dir, 0, path, sizeof path) &&
                               GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  // Its uninstaller, where it is once the files are written (a copy here keeps it aside).
  char (&oldProgram)[kPathSize] = installed.program;
  const ConfigRecord* old =
      FormatInstallPath(record, oldFolder, 0, oldProgram, sizeof oldProgram) ? ReadInstalledRecord(record, oldProgram) : nullptr;
  char keptProgram[kPathSize];
  const bool keptThere = FormatKeptPath(job.install_dir, kKeepFolder, path, keptProgram, sizeof keptProgram);
  if (job.moved_from == nullptr && !(keptThere && CopyText(oldProgram, keptProgram))) old = nullptr;
  installed.record = old;
  // Of a tree product, every file the earlier installation's record names goes aside
  // before anything is written: what the new version no longer has then goes with the
  // rest once it is complete, and comes back with the rest when it is not.
  if (tree && over) {
    RecordRemoval keep;
    keep.install_dir = job.install_dir;
    keep.keep_files_aside = true;
    keep.ask = RetryHeldFile;
    keep.ask_context = &job;
    keep.Stays = [](void* context, const char* stays) {
      InstallResult& failed = *static_cast<InstallResult*>(context);
      if (failed.status == 0) Failed(failed, stays);
    };
    keep.context = &result;
    (void)RemoveItemsRecordedIn(path, keep);  // a record that does not read keeps nothing aside: the files are written over
  } else if (over && old != nullptr) {
    // A classic product's: the files of the list its uninstaller's own record names.
    char file[kPathSize];
    for (uint32_t i = PlacedPositions(*old); i-- > 1 && result.status == 0 && job.InstallAborted == 0;) {
      if (InstalledFilePath(*old, job.install_dir, i, file, sizeof file)) (void)KeepAsideOrAsk(job, result, file);
    }
  }
  WriteRun run = {&job, &result, cluster};
  ParallelExtract extract = {};
  // The links' set-up meanwhile, on a thread of its own; done before the first link.
  const HANDLE prepare = CreateThread(nullptr, 0, PrepareShellLinks, nullptr, 0, nullptr);
  StartExtracting(extract, job, &run, FinishFile);
  for (uint32_t i = 0; i < count && job.InstallAborted == 0 && result.status == 0; ++i) {
    // The install folder before the first file, "Samples" before the fifth.
    char folder[kPathSize];
    if ((i == 0 || i == kSamplesPosition) && FormatInstallFolder(job.install_dir, i, folder, sizeof folder)) {
      uint32_t made = 0;
      const bool there = MakeFolder(folder, &made);
      if (i == 0) result.made.levels = made;
      else if (made != 0) result.made.samples = true;
      if (!there) {
        Failed(result, folder);
        break;
      }
    }
    if (PlacementOf(record, job.install_dir, i) != kPlaceable ||
        !FormatInstallPath(record, job.install_dir, i, path, sizeof path)) {
      continue;  // the list has ended (the checks above refused every other case)
    }
    if (!KeepAsideOrAsk(job, result, path)) break;
    // Counted whatever the outcome: the rollback deletes exactly this many positions.
    ++result.FilesExtracted;
    DescribeListFile(archive, i, task);
    ExtractFile(extract, task);  // finished by FinishFile, in list order
    // The uninstaller is written and finished right away.
    if (tree && i == 0 && result.status == 0) result.record_start = result.record_end = archive.output_position;
  }
  // A tree product's files; then every file handed over is finished (a failure is in
  // result); then a tree product's record is closed into the uninstaller, whatever the
  // outcome: a rollback reads it there.
  if (tree && result.record_start != 0 && result.status == 0) (void)WalkTree(job, result, true, path, over, &extract);
  EndExtracting(extract);
  (void)WaitForSingleObject(prepare, INFINITE);  // none made: nothing to wait for
  CloseHandle(prepare);
  if (tree && result.record_start != 0) {
    const int32_t length = result.record_end - result.record_start;
    AddArchiveRecord(archive, kInstalledEntryName, 0, length, length, result.record_start, 0);
    SetLastError(ERROR_SUCCESS);
    if (CloseOutputArchive(archive) != DataResult::kDone && result.status == 0) Failed(result, path);
  }
  (void)CloseOutputArchive(archive);  // one left open by a failed uninstaller; none: nothing
  decoder.ProgressHook = nullptr;
  decoder.PumpHook = nullptr;
  decoder.hook_context = nullptr;

  // A confirmed Cancel is the user's, also when it left a file that could not be kept aside.
  if (job.InstallAborted != 0) {
    LogAction("Cancelled by the user");
    result.status = kInstallAborted;
    return result;
  }
  if (result.status == kInstallFailed || result.status == kInstallDamaged) return result;

  // Every file is written: from now on Cancel does nothing.
  job.InstallAborted = 1;
  if (progress.FilesWritten != nullptr) progress.FilesWritten(progress.context);

  // The Start-menu links, the Uninstall entry and the Startup link, all or nothing; the
  // installed copy's entry as it was comes back when they cannot be made.
  static SavedEntry saved;
  SaveUninstallEntry(record, saved);
  // The installed copy's links wait aside meanwhile.
  HandleOldLinks(installed, kLinkKeepAside);
  SetLastError(ERROR_SUCCESS);
  bool registered = RegisterInstallation(record, job.install_dir, result.InstalledBytes, job.links);
  // A tree product's own links, all or nothing with the rest.
  if (registered && tree && !MakeTreeLinks(archive, record, job.install_dir, true, nullptr, nullptr, job.links)) {
    const DWORD error = GetLastError();
    (void)MakeTreeLinks(archive, record, job.install_dir, false, nullptr, nullptr, job.links);
    UnregisterInstallation(record, job.install_dir, count, false, (job.links & kChoiceDesktopLink) != 0);
    SetLastError(error);
    registered = false;
  }
  if (!registered) {
    Failed(result, "");
    RestoreUninstallEntry(record, saved);
    HandleOldLinks(installed, kLinkPutBack);
    return result;
  }
  // Without it the uninstaller removes the folders as without a record: no failure.
  result.made.links = job.links;
  const CreatedFolders created = MergeCreatedFolders(earlier, result.made);
  if (!created.unrecorded) (void)WriteCreatedFolders(record, created);
  // The earlier tree installation's folders the new version left empty go, then
  // everything kept aside; the new version is the installed one from here on.
  if (tree && over && keptThere) {
    RecordRemoval folders;
    folders.install_dir = job.install_dir;
    folders.folders_only = true;
    (void)RemoveItemsRecordedIn(keptProgram, folders);  // one that stays is empty, and harms nothing
  }
  // The installed copy's links the new version did not make again go with the rest.
  HandleOldLinks(installed, kLinkLetGo);
  LetKeptFilesGo(job.install_dir);
  if (job.moved_from != nullptr) RemoveMovedCopy(job, old);
  result.status = kInstallDone;
  return result;
}

void RollBackInstallation(const InstallJob& job, const InstallResult& result) {
  const char* installDir = job.install_dir;
  char uninstaller[kPathSize];
  if (result.record_end > result.record_start && FormatInstallPath(*job.record, installDir, 0, uninstaller, kPathSize)) {
    const FileHandle file = FileOpenRead(uninstaller);
    RecordRemoval removal;
    removal.install_dir = installDir;
    removal.rollback = true;
    removal.ShowPath = job.progress.ShowPath;
    removal.show_context = job.progress.context;
    // A record that cannot be read leaves what it names: nothing else is known to be this run's.
    (void)RemoveRecordedItems(file, static_cast<uint32_t>(result.record_start),
                              static_cast<uint32_t>(result.record_end - result.record_start), removal);
    FileClose(file);
  }
  for (int32_t i = 0; i < result.FilesExtracted; ++i) {
    char path[kPathSize];
    if (!FormatInstallPath(*job.record, installDir, static_cast<uint32_t>(i), path, sizeof path)) continue;
    ShowPath(job.progress, path);
    // A file that is not there is fine.
    if (DeleteFileA(path)) LogAction("Rollback: deleted %s", path);
  }
  // The installed copy's files, back where they were.
  (void)SettleKeptFiles(installDir);
  // Only the folders this run made go, each only if it is empty now, and never a link
  // or junction (one that stopped the installation stays as it was).
  char samples[kPathSize];
  if (result.made.samples && FormatInstallFolder(installDir, kSamplesPosition, samples, sizeof samples) &&
      !IsLinkOrJunction(samples) && RemoveDirectoryA(samples)) {
    LogAction("Rollback: removed folder %s", samples);
  }
  char folder[kPathSize];
  if (!CopyText(folder, installDir)) return;
  for (uint32_t level = 0; level < result.made.levels; ++level) {
    if (IsLinkOrJunction(folder) || !RemoveDirectoryA(folder)) break;  // not empty: nor is any folder above it
    LogAction("Rollback: removed folder %s", folder);
    if (!FolderOfPath(folder, AnsiLeadByte, folder, sizeof folder)) break;
  }
}
