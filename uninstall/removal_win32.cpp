#include "uninstall/removal_win32.h"

#include "common/exit_codes.h"
#include "common/folder_walk_win32.h"
#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/product_closer.h"
#include "common/product_closer_win32.h"
#include "common/system_path_win32.h"
#include "common/text_format.h"
#include "config/program_config.h"
#include "common/install_scope_win32.h"
#include "common/registry_text_win32.h"
#include "install/created_folders_win32.h"
#include "install/keep_aside_win32.h"
#include "install/registration_win32.h"
#include "install/shell_links_win32.h"
#include "install/tree_record_win32.h"
#include "install/upgrade.h"
#include "platform/file.h"
#include "uninstall/cleanup_script.h"
#include "uninstall/cleanup_script_win32.h"

namespace {

// Counts the files left in the folder at path (a kPathSize buffer, given back as it
// came) and below it, each logged, this program's own file apart. A link or junction
// is not followed: it counts as one thing of the user's, as does an entry whose path
// does not fit the buffer (counted, not logged).
uint32_t CountKeptFiles(char (&path)[kPathSize], const char* self);

uint32_t CountKeptEntry(void* self, char (&path)[kPathSize], const WIN32_FIND_DATAA& found) {
  if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
    return CountKeptFiles(path, static_cast<const char*>(self));
  }
  if (lstrcmpiA(path, static_cast<const char*>(self)) == 0) return 0;
  LogAction("Kept %s: not installed by the setup program", path);
  return 1;
}

uint32_t CountKeptFiles(char (&path)[kPathSize], const char* self) {
  return WalkFolder(path, CountKeptEntry, const_cast<char*>(self));
}

}  // namespace

void RemoveInstalledProduct(Leftovers& leftovers, PreparedCleanup& cleanup, RetryQuestion ask, void* context) {
  const ConfigRecord& record = ProgramConfig();
  // This program's own path, and its folder taken as the install folder, without a
  // trailing backslash. A module path that does not fit its buffer leaves both
  // empty, so that no file is deleted in a folder cut short.
  char self[kPathSize], installDir[kPathSize];
  if (!ProgramFolder(self, sizeof self, installDir, sizeof installDir)) self[0] = installDir[0] = '\0';
  // What an interrupted installation kept aside goes back first.
  if (installDir[0] != '\0') (void)SettleKeptFiles(installDir);
  // Read before the entry goes: only the folders the installation made are removed.
  const CreatedFolders created = ReadCreatedFolders(record, nullptr);

  char product[sizeof(ConfigRecord::ProductName)];
  // An Uninstall entry that names another folder is the entry of another copy (this
  // one was copied, or the product has moved): that copy's entry and links stay.
  const bool foreign = EntryOfAnotherFolder(record, installDir);
  const bool named = !foreign && ProductNameOf(record, product);
  RemovalPlan plan;
  plan.no_startup_link = (created.links & kChoiceNoStartupLink) != 0;
  RemovalStep step;
  // A link or junction met inside the install folder, named once among what stays.
  char namedLink[kPathSize];
  namedLink[0] = '\0';
  // What stays keeps the uninstaller, to be run again once it can go.
  auto itemStays = [&](const char* path) {
    NoteFileStays(plan, 0);
    AddLeftover(leftovers, path);
  };
  // A link or the Uninstall key that stays once the clean-up script is prepared
  // keeps the uninstaller too: the script is called off, so that the entry still
  // finds an uninstaller to run again.
  auto stays = [&](const char* what) {
    LogNotDeleted(what);
    AddLeftover(leftovers, what);
    if (CancelCleanupScript(cleanup)) itemStays(self);
  };
  // A tree product's files and folders, as its record names them, and its links.
  if (ConfigHasFlag(record, kConfigFlagTree)) {
    ArchiveState& archive = ProcessArchiveState();
    const FileHandle own = OpenInputArchive(archive, nullptr);
    const ArchiveEntry* entry = own == kInvalidFile ? nullptr : FindEntry(archive, kInstalledEntryName, FIND_REGULAR);
    void (*const told)(void*, const char*) = [](void* context, const char* path) {
      (*static_cast<decltype(itemStays)*>(context))(path);
    };
    RecordRemoval removal;
    removal.install_dir = installDir;
    removal.self = self;
    removal.Stays = told;
    removal.context = &itemStays;
    removal.ask = ask;
    removal.ask_context = context;
    // Without a record that reads whole, what it does not name cannot be told from the user's.
    // A negative place or size, which only damage gives, fails the reading.
    if (installDir[0] == '\0' || entry == nullptr ||
        !RemoveRecordedItems(own, static_cast<uint32_t>(entry->DataOffset()), static_cast<uint32_t>(entry->StoredSize()),
                             removal)) {
      LogAction("The record of what was installed is missing or damaged: %s stays", self);
      itemStays(self);
    }
    if (!AnyFileStays(plan) && !foreign) {
      (void)MakeTreeLinks(archive, record, installDir, false, told, &itemStays, created.links);
    }
    CloseArchive(archive, own);
  }
  while (NextRemovalStep(record, installDir, plan, step)) {
    switch (step.action) {
      case kDeleteFile:
        // The running uninstaller cannot delete itself: that is the script's work.
        if (lstrcmpiA(step.path, self) == 0) break;
        // Never delete through a link: the file there is someone else's. The link
        // stays, and the uninstaller with it, to be run again once it is gone.
        if (char link[kPathSize]; LinkOnTheWay(installDir, step.path, link)) {
          NoteFileStays(plan, step.position);
          if (TellLinkOnce(link, namedLink)) AddLeftover(leftovers, link);
          break;
        }
        // A file another program holds: Retry deletes it once that program let go of it.
        if (RemoveFileOrAsk(step.path, ask, context)) {
          LogAction("Deleted %s", step.path);
        } else {
          stays(step.path);
          NoteFileStays(plan, step.position);
        }
        break;
      case kRemoveFolder:
        // Only an empty folder goes; the product's own files keep it. A link in its
        // place is not the product's folder, and stays; nor does a folder that was
        // there before the installation go.
        if (!(lstrcmpiA(step.path, installDir) == 0 ? InstallFolderLevelsToRemove(created) > 0
                                                     : SamplesToRemove(created))) {
          break;
        }
        if (!IsLinkOrJunction(step.path) && RemoveDirectoryA(step.path)) LogAction("Removed folder %s", step.path);
        break;
      case kPrepareCleanupScript:
        if (!PrepareCleanupScript(cleanup, InstallFolderLevelsToRemove(created), self)) {
          LogAction("No clean-up script: %s stays", self);
          itemStays(self);
        }
        break;
      case kRemoveLink: {
        LinkPath link;
        if (named && !RemoveProductShortcut(record, product, step.link_format, step.folder, link)) stays(link.path);
        break;
      }
      case kDeleteUninstallKey: {
        if (foreign) break;
        // Without the rights, or with keys of others below it, the entry stays.
        if (DeleteUninstallEntry(record, step.path)) {
          LogAction("Deleted key %s", step.path);
        } else {
          stays(step.path);
        }
        break;
      }
    }
  }
  // The desktop link the installation made, with the entry that records it: while the
  // entry stays, so does the link, for the uninstaller run again.
  if (LinkPath link; (created.links & kChoiceDesktopLink) != 0 && named && !AnyFileStays(plan) &&
                     !RemoveProductShortcut(record, product, kProductLinkFormat, kDesktopFolder, link)) {
    stays(link.path);
  }
  // What is left in the install folder once everything the product installed is gone
  // is the user's own.
  if (leftovers.count == 0 && installDir[0] != '\0') leftovers.kept = CountKeptFiles(installDir, self);
}

int HandOverToKeptUninstaller() {
  char self[kPathSize], installDir[kPathSize], aside[kPathSize];
  if (!ProgramFolder(self, sizeof self, installDir, sizeof installDir)) return kNotHandedOver;
  // Only an uninstaller of its name that this product's setup program kept aside, a plain file.
  if (!FormatKeptPath(installDir, kKeepFolder, self, aside, sizeof aside) ||
      (GetFileAttributesA(aside) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return kNotHandedOver;  // INVALID_FILE_ATTRIBUTES has both bits
  }
  // A running program's file can be renamed: into the temporary folder, out of the
  // way of the removal, and on the same volume (a move to another fails, and this
  // program stays as it was).
  const DWORD tempLength = GetTempPathA(sizeof aside, aside);
  if (tempLength == 0 || tempLength >= sizeof aside ||
      !FormatTextTo(aside + tempLength, sizeof aside - tempLength, "~setup-%d.exe", static_cast<int>(GetCurrentProcessId())) ||
      !MoveFileExA(self, aside, 0)) {
    return kNotHandedOver;
  }
  LogAction("Moved %s to %s", self, aside);
  (void)SettleKeptFiles(installDir);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  DWORD code = kExitIncomplete;
  ReleaseRunLock();
  CloseLog();  // the old uninstaller writes on in the same log
  // The handles are left to the end of this process, which follows.
  if (CreateProcessA(self, GetCommandLineA(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    // Ended by ExitProcess or TerminateProcess, every thread ends with the process's code.
    (void)GetExitCodeThread(process.hThread, &code);
  } else if (MoveFileExA(aside, self, 0)) {
    return code;  // the old uninstaller was not put back: this one stays in its place
  }
  PreparedCleanup cleanup;
  if (PrepareCleanupScript(cleanup, 0, aside)) (void)StartCleanupScript(cleanup);
  return static_cast<int>(code);
}
