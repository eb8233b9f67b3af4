#include "uninstall/removal_win32.h"

#include "common/product_closer_win32.h"
#include "config/program_config.h"
#include "install/shell_links_win32.h"
#include "platform/file.h"
#include "setup_ui/shell_state_win32.h"
#include "uninstall/cleanup_script.h"
#include "uninstall/removal_plan.h"

namespace {

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

void SetInstallFolderFromModule() {
  char* installDir = Shell().InstallDir;
  char modulePath[kPathSize];
  if (ModulePath(modulePath, sizeof modulePath) == 0 ||
      !FolderOfPath(modulePath, AnsiLeadByte, installDir, sizeof Shell().InstallDir)) {
    installDir[0] = '\0';
  }
}

void RemoveInstalledProduct() {
  const ConfigRecord& record = ProgramConfig();
  SetInstallFolderFromModule();
  CloseRunningProduct(record);

  char product[sizeof(ConfigRecord::ProductName)];
  const bool named = ProductNameOf(record, product);
  RemovalPlan plan;
  RemovalStep step;
  while (NextRemovalStep(record, Shell().InstallDir, plan, step)) {
    // Results are ignored throughout: the uninstaller itself cannot be deleted while
    // it runs (the clean-up script does that), and anything else that stays is
    // simply left behind.
    switch (step.action) {
      case kDeleteFile:
        (void)DeleteFileA(step.path);
        break;
      case kRemoveFolder:
        (void)RemoveDirectoryA(step.path);
        break;
      case kRemoveLink:
        if (named) (void)RemoveProductShortcut(record, product, step.link_format, step.folder);
        break;
      case kDeleteUninstallKey:
        (void)RegDeleteKeyA(HKEY_LOCAL_MACHINE, step.path);
        break;
    }
  }
}
