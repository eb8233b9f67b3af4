// Entry point: decipher the configuration block, then run as setup or as uninstaller,
// decided once by the program's own path, attended or (with /S) unattended.
#include <windows.h>

#include "setup_ui/setup_shell_win32.h"
#include "setup_ui/setup_stages.h"
#include "startup/command_line.h"
#include "common/find_text.h"
#include "platform/file.h"
#include "config/program_config.h"
#include "uninstall/uninstall_shell_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  // "/S": no window, no dialog, no message box; the exit code says how it went.
  const bool unattended = WantsUnattendedRun(commandLine);

  // A block that does not decipher would leave every text of the run enciphered:
  // stop here rather than show or install garbage.
  if (!DecipherConfigBlock(ProgramConfigBlock.bytes, kConfigBlockSize) ||
      GetI32(ProgramConfigBlock.bytes + 4) != static_cast<int32_t>(kConfigRecordSize)) {
    if (unattended) return kExitIncomplete;
    MessageBoxA(nullptr, "This program's configuration is damaged.  Please get a new copy.", "Install",
                MB_OK | MB_ICONERROR);
    return 1;
  }

  char modulePath[256];
  (void)ModulePath(modulePath, sizeof modulePath);  // a path cut short is still searched as far as it goes

  // The whole path counts, folder names included: the uninstaller is the same
  // program saved under a name that contains "uninst".
  if (FindTextNoCase(modulePath, "uninst") != 0) {
    if (unattended) return RunUnattendedUninstall(instance);
    return RunUninstallShell(instance, previous, commandLine, showCommand);
  }
  if (unattended) return RunUnattendedSetup(instance);
  return RunSetupShell(instance, previous, commandLine, showCommand);
}
