#include "setup_ui/setup_shell_win32.h"

#include <commctrl.h>

#include <cstring>

#include "archive/archive.h"
#include "common/install_scope_win32.h"
#include "common/log_win32.h"
#include "common/program_texts_win32.h"
#include "common/system_path_win32.h"
#include "common/system_library_win32.h"
#include "common/text_format.h"
#include "config/program_config.h"
#include "install/created_folders_win32.h"
#include "install/keep_aside_win32.h"
#include "install/registration.h"
#include "install/registration_win32.h"
#include "install/upgrade.h"
#include "setup_ui/setup_stages.h"
#include "setup_ui/setup_texts.h"
#include "shell/panel_layout.h"

namespace {

const char kSetupClass[] = "QuellmarkSetupClass";
constexpr int kSetupIcon = 104;

// The progress bar needs the common controls. They are looked up by name, so that
// a system without them still installs, in the dialog without a bar.
bool InitCommonControlsByName() {
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  FARPROC found = SystemFunction("COMCTL32.DLL", "InitCommonControlsEx");  // never freed: the dialogs need it
  if (found == nullptr) return false;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  (void)reinterpret_cast<InitFunction>(reinterpret_cast<void*>(found))(&controls);  // done, whatever it says
  return true;
}

INT_PTR RunDialog(SetupRun& run, int id, DLGPROC procedure) { return RunShellDialog(run.shell, id, procedure, &run); }

// Runs the dialog with the progress bar, or the one without when that cannot be
// created (no progress bar class): a rollback that never ran would leave the
// files behind.
INT_PTR RunProgressDialog(SetupRun& run, bool withBar, DLGPROC procedure) {
  INT_PTR result = -1;
  if (withBar) result = RunDialog(run, kProgressDialog, procedure);
  if (result == -1) result = RunDialog(run, kPlainProgressDialog, procedure);
  return result;
}

// A download damaged in the middle still ends in a whole directory; the whole-file
// checksum tells it from an intact one. It is checked first thing, before the window
// and the panels: the damage may lie in the program image itself, in code that would
// run before the welcome stage. A file without an archive is left to the welcome
// stage, whose open fails.
void CheckOwnArchive(SetupRun& run) {
  const FileHandle archive = OpenInputArchive(nullptr);
  run.ArchiveDamaged = archive != kInvalidFile && !VerifyArchiveChecksum();
  CloseArchive(archive);
}

void CloseInstallArchive(SetupRun& run) {
  CloseArchive(run.InstallArchiveHandle);  // one that is not open is left alone
  run.InstallArchiveHandle = kInvalidFile;
}

// Opens the program's own archive for the installation into InstallArchiveHandle;
// false, with nothing left open, when it cannot be installed from.
bool OpenInstallArchive(SetupRun& run) {
  run.InstallArchiveHandle = OpenInputArchive(nullptr);
  // A configuration that names no usable install folder is damaged as well.
  if (run.InstallArchiveHandle != kInvalidFile && (run.ArchiveDamaged || run.InstallDir[0] == '\0')) {
    CloseInstallArchive(run);
  }
  return run.InstallArchiveHandle != kInvalidFile;
}

// The installation of this program's product from its own archive: the same job for
// the dialogs and the unattended run, which differ only in the progress sink.
InstallJob& PrepareInstallJob(SetupRun& run, const InstallProgress& progress) {
  InstallJob& job = run.Job;
  job.record = &ProgramConfig();
  job.install_dir = run.InstallDir;
  // A folder (of /D= or the folder page) elsewhere than the installed copy's: the product moves.
  const char* installed = run.InstalledDir;
  job.moved_from = installed[0] != '\0' && lstrcmpiA(installed, run.InstallDir) != 0 ? installed : nullptr;
  job.archive = &ProcessArchiveState();
  job.progress = progress;
  job.InstallAborted = 0;
  return job;
}

// An unattended run shows nothing, and nothing can cancel it: an empty sink.
const InstallProgress kQuietProgress = {};

// Tells the user what could not be written and why, in the system's words.
void ShowInstallFailure(HWND owner, const InstallResult& result) {
  char reason[kPathSize];
  reason[0] = '\0';
  // The system has no words of its own for this refusal.
  if (result.FailedError == kErrorLinkInInstallFolder) {
    (void)FormatText(reason, "%s", ProgramText(kTextLinkRefused));
  }
  if (reason[0] == '\0') (void)FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, result.FailedError, 0,
                       reason, sizeof reason, nullptr);  // without the system's words the path still tells
  char text[kDialogTextSize];
  (void)FormatInstallFailureText(result.FailedPath, reason, text, sizeof text);  // a cut text is still shown
  ShowSetupError(owner, text);
}

void RunWelcomeStage(SetupRun& run) {
  const bool opened = OpenInstallArchive(run);
  HWND window = run.shell.window;
  INT_PTR result = 0;
  // A refusal, shown before anything else; a cut text is still shown.
  char text[kDialogTextSize];
  text[0] = '\0';
  if (run.ChosenDirRefused) (void)FormatChosenDirRefusal(run.options->install_dir, text, sizeof text);
  else if (run.DowngradeRefused) (void)FormatDowngradeRefusal(ProgramConfig(), run.InstalledVersion, text, sizeof text);
  if (text[0] != '\0') {
    ShowSetupError(window, text);
  } else if (!opened) {
    ShowSetupError(window, ProgramText(kTextTruncated));
  } else {
    result = RunDialog(run, kWelcomeDialog + run.shell.palette_mode, WelcomeDialogProc);
    // The pages the manifest asked for, each only after the one before went on.
    if (result == kWelcomeGoOn && FindEntry(kLicenseEntryName, FIND_REGULAR) != nullptr) {
      result = RunDialog(run, kLicenseDialog + run.shell.palette_mode, PageDialogProc);
    }
    if (result == kWelcomeGoOn && WantsFolderPage(ProgramConfig())) {
      result = RunDialog(run, kFolderDialog + run.shell.palette_mode, PageDialogProc);
    }
  }
  const SetupStage next = StageAfterWelcome(opened, static_cast<int32_t>(result));
  if (next == kStageEnd) run.ExitCode = ExitCodeAfterWelcome(opened);
  SetShellStage(run.shell, next);
}

void RunInstallStage(SetupRun& run) {
  const bool withBar = InitCommonControlsByName();
  // The same sink serves the rollback: it shows the paths in whichever dialog is open.
  (void)PrepareInstallJob(run, DialogProgress(run.dialogs));
  const INT_PTR result = RunProgressDialog(run, withBar, ProgressDialogProc);
  // The dialog ends only after the worker has, so nothing reads the archive now.
  CloseInstallArchive(run);
  if (result == kInstallFailed) ShowInstallFailure(run.shell.window, run.dialogs.Worker.result);
  // Damaged data found while installing is the damaged download the start-up check
  // reports when it can: the same words.
  if (result == kInstallDamaged) ShowSetupError(run.shell.window, ProgramText(kTextTruncated));
  run.ExitCode = ExitCodeAfterInstall(static_cast<int32_t>(result));
  SetShellStage(run.shell, StageAfterInstall(static_cast<int32_t>(result)));
}

void RunFinishStage(SetupRun& run) {
  (void)RunDialog(run, kFinishDialog + run.shell.palette_mode, FinishDialogProc);  // the box travels in RunProduct
  if (run.dialogs.FinishTall) (void)RunDialog(run, kTallFinishDialog + run.shell.palette_mode, FinishDialogProc);
  SetShellStage(run.shell, StageAfterDialog());
}

void RunRollbackStage(SetupRun& run) {
  (void)RunProgressDialog(run, true, RollbackDialogProc);
  SetShellStage(run.shell, StageAfterDialog());
}

void OnStageTimer(SetupRun& run) {
  switch (ActionForPendingStage(run.shell.stage)) {
    case kTimerDestroyWindow:
      CloseInstallArchive(run);
      DestroyWindow(run.shell.window);
      break;
    case kTimerPostMessage:
      PostMessageA(run.shell.window, WM_USER + run.shell.stage, 0, 0);
      break;
    case kTimerIgnore:
      break;
  }
}

}  // namespace

bool AcceptInstallFolder(const char* folder, char (&out)[kPathSize]) {
  // The folder is checked, recorded and used as the system resolves it: the text as
  // given may name the Windows folder in a way no text comparison sees
  // ("C:\Windows.\System32"), and the system would cut it anyway ("C:\Demo.").
  char windows[kPathSize];
  const UINT length = GetWindowsDirectoryA(out, kPathSize);
  if (length == 0 || length >= kPathSize) out[0] = '\0';
  // The folder as the system names it when that can be found, else as it is given.
  if (!ResolvePathAsSystem(out, false, windows, sizeof windows)) (void)FormatText(windows, "%s", out);
  char resolved[kPathSize];
  out[0] = '\0';
  return CanResolveChosenDir(folder) && ResolvePathAsSystem(folder, true, resolved, sizeof resolved) &&
         AcceptChosenInstallDir(ProgramConfig(), resolved, windows, out, kPathSize);
}

void ResolveInstallDir(SetupRun& run) {
  const CommandLineOptions& options = *run.options;
  const ConfigRecord& record = ProgramConfig();
  run.Job.links = DefaultLinkChoice(record);
  char* installDir = run.InstallDir;
  // The installed copy, as its Uninstall entry names it: its folder and its version.
  char location[kPathSize];
  char* installed = run.InstalledDir;
  (void)ReadUninstallText(record, "DisplayVersion", run.InstalledVersion, sizeof run.InstalledVersion);
  // One that would be refused as a /D= folder is not used: the log's "Install folder" line tells.
  if (ReadUninstallText(record, "InstallLocation", location, sizeof location)) {
    (void)AcceptInstallFolder(location, run.InstalledDir);
  }
  // The boxes the user is asked start where the installed copy's choice left them.
  if (const CreatedFolders earlier = ReadCreatedFolders(record, nullptr); installed[0] != '\0' && !earlier.unrecorded) {
    const uint8_t asked = static_cast<uint8_t>((ConfigLinkMode(record, kDesktopModeShift) >= kLinkAskChecked) |
                                               (ConfigLinkMode(record, kStartupModeShift) >= kLinkAskChecked) << 1);
    run.Job.links ^= static_cast<uint8_t>((run.Job.links ^ earlier.links) & asked);
  }
  if (options.install_dir_given) {
    run.ChosenDirRefused = options.install_dir_too_long || !AcceptInstallFolder(options.install_dir, run.InstallDir);
    if (run.ChosenDirRefused) {
      LogAction("Install folder from /D=%s: refused", options.install_dir);
    } else {
      LogAction("Install folder from /D=%s: accepted as %s", options.install_dir, installDir);
    }
  } else if (installed[0] != '\0') {
    (void)FormatText(run.InstallDir, "%s", installed);  // it fits: both are kPathSize
  } else {
    char programFiles[kPathSize];
    installDir[0] = '\0';
    // Without a folder to install into (a per-user one the shell cannot name) the
    // installation stops at its start, as for a damaged configuration.
    if (InstallBaseFolder(record, programFiles)) {
      (void)CreateDirectoryA(programFiles, nullptr);  // an existing folder is fine
      // The group folder itself is made by the worker, before the first file.
      (void)FormatInstallDir(record, programFiles, installDir, kPathSize);
      if (std::strncmp(installDir, programFiles, std::strlen(programFiles)) != 0) {
        (void)CreateDirectoryA(kDefaultProgramFiles, nullptr);  // the group did not fit under the registry's folder
      }
    }
  }
  LogAction("Install folder: %s", installDir);
  // What a killed or powered-off installation kept aside goes back first.
  // (In the installed copy's folder, where an upgrade keeps them.)
  if (installed[0] != '\0') (void)SettleKeptFiles(installed);
  char version[sizeof(ConfigRecord::ProductVersion)];
  (void)CONFIG_TEXT(record, ProductVersion, version);  // a cut one compares as far as it goes
  if (DecideInstall(run.InstalledVersion, version) == kDowngrade && !options.allow_downgrade) {
    // The log's first line names both versions; its last one, the exit code.
    run.DowngradeRefused = true;
    installDir[0] = '\0';
  }
}

void RunProductIfChecked(const SetupRun& run) {
  if (run.dialogs.RunProduct == 0) return;
  char path[kPathSize];
  if (!FormatRunPath(ProgramConfig(), run.InstallDir, path, sizeof path)) return;
  // Quoted, so that a path with spaces cannot start a program named by its first
  // word ("C:\Program.exe").
  char command[kPathSize + 4];
  if (!FormatText(command, "\"%s\"", path)) return;
  (void)WinExec(command, SW_SHOW);
}

LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SetupRun* run = static_cast<SetupRun*>(WindowRun(window, message, lParam));
  if (run == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  LRESULT answer = 0;
  switch (RouteShellMessage(run->shell, window, message, wParam, lParam, answer)) {
    case kShellCreated:
      DetectPaletteMode(run->shell);
      ResolveInstallDir(*run);
      return answer;
    case kShellPanelsLoaded:
      SetShellStage(run->shell, kStageWelcome);
      return answer;
    case kShellStageDue:
      OnStageTimer(*run);
      return answer;
    case kShellAnswered:
      return answer;
    case kShellPassed:
      break;
  }
  if (message >= WM_USER && IsStageMessage(static_cast<int32_t>(message - WM_USER))) {
    switch (message - WM_USER) {
      case kStageWelcome:
        RunWelcomeStage(*run);
        break;
      case kStageInstall:
        RunInstallStage(*run);
        break;
      case kStageFinish:
        RunFinishStage(*run);
        break;
      case kStageRollback:
        RunRollbackStage(*run);
        break;
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunSetupShell(SetupRun& run, HINSTANCE previous) {
  CheckOwnArchive(run);
  // A damaged program says so before it runs any more of its own code: the damage may
  // lie in the code that would make the window and draw the panels.
  if (run.ArchiveDamaged) {
    ShowSetupError(nullptr, ProgramText(kTextTruncated));
    return kExitIncomplete;
  }
  if (OpenShellWindow(run.shell, previous, kSetupClass, SetupWindowProc, kSetupIcon,
                      CreateSolidBrush(ProgramConfig().BackColor), ProgramText(kTextInstallCaption),
                      WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, &run) == nullptr) {
    return kExitIncomplete;
  }
  RunMessageLoop();  // the stages keep the exit code
  RunProductIfChecked(run);
  return run.ExitCode;
}

int RunUnattendedSetup(SetupRun& run) {
  CheckOwnArchive(run);
  ResolveInstallDir(run);
  // Damaged or truncated, or a /D= folder that cannot be used: nothing installed, nothing shown.
  if (run.ChosenDirRefused || !OpenInstallArchive(run)) return kExitIncomplete;
  // The worker on this thread: there is no dialog to keep responsive meanwhile.
  InstallJob& job = PrepareInstallJob(run, kQuietProgress);
  const InstallResult result = InstallWorker(job);
  CloseInstallArchive(run);
  // Nothing can cancel an unattended run; an installation that failed leaves nothing.
  if (result.status != kInstallDone) RollBackInstallation(job, result);
  return ExitCodeAfterInstall(result.status);
}
