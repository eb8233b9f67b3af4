#include "uninstall/removal_win32.h"

#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/product_closer.h"
#include "common/system_path_win32.h"
#include "common/text_format.h"
#include "config/program_config.h"
#include "install/created_folders_win32.h"
#include "install/registration_win32.h"
#include "install/shell_links_win32.h"
#include "platform/file.h"
#include "uninstall/cleanup_script.h"
#include "uninstall/cleanup_script_win32.h"

namespace {

// The folder of the running program, taken as the install folder, without a
// trailing backslash. A module path that does not fit its buffer leaves the install
// folder empty, so that no file is deleted in a folder cut short.
void InstallFolderFromModule(char (&installDir)[kPathSize]) {
  char modulePath[kPathSize];
  if (!ProgramFolder(modulePath, sizeof modulePath, installDir, sizeof installDir)) installDir[0] = '\0';
}

// The first folder between installDir and the file at path (installDir itself
// excluded: the uninstaller runs from it) that is a link or a junction, copied into
// link; false when there is none.
bool LinkOnTheWay(const char* installDir, const char* path, char (&link)[kPathSize]) {
  uint32_t start = 0;
  while (installDir[start] != '\0') ++start;
  if (!FormatText(link, "%s", path)) return false;
  for (uint32_t i = start + 1; link[i] != '\0'; ++i) {
    if (link[i] != '\\') continue;
    link[i] = '\0';
    if (IsLinkOrJunction(link)) return true;
    link[i] = '\\';
  }
  return false;
}

// Deletes the file; while another program holds it, ask (when there is one) may try again.
bool RemoveFileOrAsk(const char* path, RetryQuestion ask, void* context) {
  while (!FileRemove(path)) {
    const DWORD error = GetLastError();
    if (ask == nullptr || !IsHeldByAnotherProgram(error) || !ask(context, kTextFileHeld, path)) {
      SetLastError(error);  // for the leftover's log line
      return false;
    }
  }
  return true;
}

}  // namespace

void RemoveInstalledProduct(Leftovers& leftovers, PreparedCleanup& cleanup, RetryQuestion ask, void* context) {
  const ConfigRecord& record = ProgramConfig();
  char installDir[kPathSize];
  InstallFolderFromModule(installDir);
  // Read before the entry goes: only the folders the installation made are removed.
  const CreatedFolders created = ReadCreatedFolders(record, nullptr);

  char self[kPathSize];
  if (ModulePath(self, sizeof self) == 0) self[0] = '\0';
  char product[sizeof(ConfigRecord::ProductName)];
  const bool named = ProductNameOf(record, product);
  RemovalPlan plan;
  RemovalStep step;
  // A link or junction met inside the install folder, named once among what stays.
  char namedLink[kPathSize] = "";
  // A link or the Uninstall key that stays once the clean-up script is prepared
  // keeps the uninstaller too: the script is called off, so that the entry still
  // finds an uninstaller to run again.
  auto stays = [&](const char* what) {
    LogAction("Could not delete %s: error %d", what, static_cast<int32_t>(GetLastError()));
    AddLeftover(leftovers, what);
    if (CancelCleanupScript(cleanup)) {
      NoteFileStays(plan, 0);
      AddLeftover(leftovers, self);
    }
  };
  while (NextRemovalStep(record, installDir, plan, step)) {
    switch (step.action) {
      case kDeleteFile:
        // The running uninstaller cannot delete itself: that is the script's work.
        if (lstrcmpiA(step.path, self) == 0) break;
        // Never delete through a link: the file there is someone else's. The link
        // stays, and the uninstaller with it, to be run again once it is gone.
        if (char link[kPathSize]; LinkOnTheWay(installDir, step.path, link)) {
          NoteFileStays(plan, step.position);
          if (lstrcmpiA(link, namedLink) != 0) {
            LogAction("Not followed: %s is a link or a junction", link);
            AddLeftover(leftovers, link);
            (void)FormatText(namedLink, "%s", link);  // it fits: both are kPathSize
          }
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
        if (!PrepareCleanupScript(cleanup, InstallFolderLevelsToRemove(created))) {
          LogAction("No clean-up script: %s stays", self);
          NoteFileStays(plan, 0);
          AddLeftover(leftovers, self);
        }
        break;
      case kRemoveLink: {
        LinkPath link;
        if (named && !RemoveProductShortcut(record, product, step.link_format, step.folder, link)) stays(link.path);
        break;
      }
      case kDeleteUninstallKey:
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
