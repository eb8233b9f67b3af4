#include "uninstall/removal_win32.h"

#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/product_closer_win32.h"
#include "config/program_config.h"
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

}  // namespace

void RemoveInstalledProduct(Leftovers& leftovers, PreparedCleanup& cleanup) {
  const ConfigRecord& record = ProgramConfig();
  char installDir[kPathSize];
  InstallFolderFromModule(installDir);
  CloseRunningProduct(record);

  char self[kPathSize];
  if (ModulePath(self, sizeof self) == 0) self[0] = '\0';
  char product[sizeof(ConfigRecord::ProductName)];
  const bool named = ProductNameOf(record, product);
  RemovalPlan plan;
  RemovalStep step;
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
        if (FileRemove(step.path)) {
          LogAction("Deleted %s", step.path);
        } else {
          stays(step.path);
          NoteFileStays(plan, step.position);
        }
        break;
      case kRemoveFolder:
        // Only an empty folder goes; the product's own files keep it.
        if (RemoveDirectoryA(step.path)) LogAction("Removed folder %s", step.path);
        break;
      case kPrepareCleanupScript:
        if (!PrepareCleanupScript(cleanup)) {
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
