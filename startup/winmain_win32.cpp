// Entry point: decipher the configuration block, then run as setup or as uninstaller,
// decided once by what it carries and its own path, attended or (with /S) unattended.
#include <windows.h>

#include "archive/archive.h"
#include "archive/tree_table.h"
#include "common/command_line.h"
#include "common/exit_codes.h"
#include "common/install_paths.h"
#include "common/install_scope_win32.h"
#include "common/log_text.h"
#include "common/log_win32.h"
#include "common/product_closer_win32.h"
#include "common/program_texts_win32.h"
#include "common/system_path_win32.h"
#include "install/registration.h"
#include "install/registration_win32.h"
#include "config/program_config.h"
#include "platform/file.h"
#include "setup_ui/setup_shell_win32.h"
#include "startup/program_language_win32.h"
#include "uninstall/removal_win32.h"
#include "uninstall/uninstall_shell_win32.h"

namespace {

// Whether the program's own archive holds the product's first file or its list of
// files (a tree product's "TREE"): only a setup program does, never the uninstaller
// it writes.
bool CarriesProductFiles() {
  char entry[kEntryNameSize];
  const FileHandle archive = OpenInputArchive(nullptr);
  const bool carries = archive != kInvalidFile && FormatEntryName(1, entry, sizeof entry) &&
                       (FindEntry(entry, FIND_REGULAR) != nullptr || FindEntry(kTreeEntryName, FIND_REGULAR) != nullptr);
  CloseArchive(archive);  // one that did not open is left alone
  return carries;
}

// What the log says first: the product, its versions (the installed one from its
// Uninstall entry) and where the entry lives. Out of line: inlined, its buffers would
// sit far out in RunProgram's large frame, each use of that frame a longer instruction.
__attribute__((noinline)) void LogRunHeader(const ConfigRecord& record, bool removing) {
  char installed[sizeof(ConfigRecord::ProductVersion) + 24];
  installed[0] = '\0';
  // No entry, or no version in it: none installed.
  (void)ReadUninstallText(record, "DisplayVersion", installed, sizeof installed);
  char header[kLogLineSize];
  (void)FormatLogHeader(record, installed, removing, header, sizeof header);  // a cut line is still worth having
  LogAction("%s", header);
}


// The run as setup or as uninstaller, decided once by what the program carries and
// by its own path (RunsAsUninstaller). The run object is owned here for the whole
// run: the window, the dialogs, the worker and the hooks reach it only through what
// they are handed. It is static so that it starts as zeros in the program image,
// with no code to set it up.
int RunProgram(HINSTANCE instance, HINSTANCE previous, const CommandLineOptions& options) {
  // "/S": no window, no dialog, no message box; the exit code says how it went.
  const bool unattended = options.unattended;

  // A block that does not decipher would leave every text of the run enciphered:
  // stop here rather than show or install garbage.
  ProgramConfigBlock = ProgramConfigImage;
  if (!OpenConfigBlock(ProgramConfigBlock.bytes)) {
    if (!unattended) ShowSetupError(nullptr, ProgramText(kTextConfigDamaged));
    return kExitIncomplete;
  }

  ChooseProgramLanguage(*reinterpret_cast<const ConfigRecord*>(ProgramConfigBlock.bytes + kConfigHeaderSize),
                        GetUserDefaultUILanguage());

  // The record's texts are UTF-8, and the program's manifest asks for UTF-8 as its
  // ANSI code page. A system that ignores that gets the texts in its own code page,
  // or, when a name has no exact counterpart there, a plain refusal: a garbled name
  // would end up in files, links and the registry.
  if (GetACP() != CP_UTF8 &&
      !ConvertConfigTexts(*reinterpret_cast<ConfigRecord*>(ProgramConfigBlock.bytes + kConfigHeaderSize),
                          ToAnsiCodePage)) {
    if (!unattended) {
      ShowSetupError(nullptr, ProgramText(kTextCharacterSet));
    }
    return kExitIncomplete;
  }

  // A 64-bit product's files would not run here; nothing is installed or removed.
  if (ConfigHasFlag(ProgramConfig(), kConfigFlagX64) && !RunningOnWow64()) {
    if (!unattended) {
      ShowSetupError(nullptr, ProgramText(kTextNeeds64Bit));
    }
    return kExitIncomplete;
  }

  char modulePath[256];
  (void)ModulePath(modulePath, sizeof modulePath);  // a path cut short is still searched as far as it goes

  const bool removing = RunsAsUninstaller(modulePath, CarriesProductFiles());
  const ConfigRecord& record = ProgramConfig();
  LogRunHeader(record, removing);
  // One run of a product at a time, setup program or uninstaller: taken before
  // anything is written, and held until the process ends.
  if (!TakeRunLock(record)) {
    if (!unattended) {
      char product[sizeof(ConfigRecord::ProductName)];
      (void)CONFIG_TEXT(record, ProductName, product);  // shown as far as it goes
      char text[kPathSize * 2];
      (void)FormatText(text, ProgramText(kTextAlreadyRunning), product);  // a cut text is still shown
      ShowSetupError(nullptr, text);
    }
    return kExitIncomplete;
  }

  if (removing) {
    if (const int code = HandOverToKeptUninstaller(); code != kNotHandedOver) return code;
    ChooseInstalledLanguage(record);
    if (unattended) return RunUnattendedUninstall();
    static UninstallRun run;
    run.shell.instance = instance;
    return RunUninstallShell(run, previous);
  }
  static SetupRun run;
  run.shell.instance = instance;
  run.options = &options;
  if (unattended) return RunUnattendedSetup(run);
  return RunSetupShell(run, previous);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int) {
  static CommandLineOptions options;  // read once here; the setup run keeps a pointer to it
  ParseCommandLine(commandLine, options);
  // A log that cannot be opened stops nothing: the run goes on without one.
  if (options.log_path[0] != '\0' && !options.log_path_too_long) (void)OpenLog(options.log_path);
  char modulePath[256];
  (void)ModulePath(modulePath, sizeof modulePath);
  LogAction("Started: %s %s", modulePath, commandLine);
  const int exitCode = RunProgram(instance, previous, options);
  LogAction("Exit code %d (%s)", exitCode,
            exitCode == kExitDone ? "done" : exitCode == kExitCancelled ? "cancelled" : "not completed");
  CloseLog();
  return exitCode;
}
