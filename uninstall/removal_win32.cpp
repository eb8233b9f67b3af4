#include "uninstall/removal_win32.h"

#include "common/log_win32.h"
#include "common/product_closer_win32.h"
#include "config/program_config.h"
#include "install/registration_win32.h"
#include "install/shell_links_win32.h"
#include "platform/file.h"
#include "setup_ui/shell_state_win32.h"
#include "uninstall/cleanup_script.h"

namespace {

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

void SetInstallFolderFromModule() {
  char* installDir = Shell().InstallDir;
  char modulePath[kPathSize];
  if (ModulePath(modulePath, sizeof modulePath) == 0 ||
      !FolderOfPath(modulePath, AnsiLeadByte, installDir, sizeof Shell().InstallDir)) {
    installDir[0] = '\0';
  }
}

bool DeleteListedFile(const char* path) {
  if (DeleteFileA(path) || Gone(GetLastError())) return true;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Gone(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 || !SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  if (DeleteFileA(path)) return true;
  (void)SetFileAttributesA(path, attributes);  // it stays as it was found
  return false;
}

void RemoveInstalledProduct(Leftovers& leftovers, PreparedCleanup& cleanup) {
  const ConfigRecord& record = ProgramConfig();
  SetInstallFolderFromModule();
  CloseRunningProduct(record);

  char self[kPathSize];
  if (ModulePath(self, sizeof self) == 0) self[0] = '\0';
  char product[sizeof(ConfigRecord::ProductName)];
  const bool named = ProductNameOf(record, product);
  RemovalPlan plan;
  RemovalStep step;
  while (NextRemovalStep(record, Shell().InstallDir, plan, step)) {
    switch (step.action) {
      case kDeleteFile:
        // The running uninstaller cannot delete itself: that is the script's work.
        if (lstrcmpiA(step.path, self) == 0) break;
        if (DeleteListedFile(step.path)) {
          LogAction("Deleted %s", step.path);
        } else {
          LogAction("Could not delete %s: error %d", step.path, static_cast<int32_t>(GetLastError()));
          NoteFileStays(plan, step.position);
          AddLeftover(leftovers, step.path);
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
      case kRemoveLink:
        if (named) (void)RemoveProductShortcut(record, product, step.link_format, step.folder);
        break;
      case kDeleteUninstallKey:
        // Without the rights the entry stays.
        LogAction("Registry key %s: %s", step.path,
                  DeleteUninstallEntry(record, step.path) ? "deleted" : "not deleted");
        break;
    }
  }
}
