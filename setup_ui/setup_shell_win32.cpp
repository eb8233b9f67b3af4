#include "setup_ui/setup_shell_win32.h"

#include <commctrl.h>

#include <cstring>

#include "archive/archive.h"
#include "common/log_win32.h"
#include "common/program_texts.h"
#include "common/install_scope_win32.h"
#include "common/system_library_win32.h"
#include "common/text_format.h"
#include "config/program_config.h"
#include "install/install_job.h"
#include "setup_ui/panels_win32.h"
#include "setup_ui/setup_dialogs_win32.h"
#include "setup_ui/setup_stages.h"
#include "setup_ui/setup_texts.h"
#include "setup_ui/shell_state_win32.h"

namespace {

const char kSetupClass[] = "QuellmarkSetupClass";

// The setup shell's own state; MainWindow, PaletteMode and InstallDir live in
// ShellState, shared with the uninstaller.
struct SetupShellState {
  int PendingStage = 0;  // carried by timer 1
  int PanelIndex = 0;    // the next panel for timer 2
  FileHandle InstallArchiveHandle = kInvalidFile;  // open from the welcome stage to the end of installing
  bool ArchiveDamaged = false;  // the whole-file checksum failed (CheckOwnArchive)
  InstallJob Job;               // the installation, attended or not
  bool ChosenDirRefused = false;  // /D= named a folder that cannot be installed to
  int ExitCode = kExitDone;     // what the run ends with; kept by the stage that decides it
};

SetupShellState ProcessSetupShell;

// The progress bar needs the common controls. They are looked up by name, so that
// a system without them still installs, in the dialog without a bar.
bool InitCommonControlsByName() {
  HMODULE library = LoadSystemLibrary("COMCTL32.DLL");  // never freed: the dialogs need it
  if (library == nullptr) return false;
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  FARPROC found = GetProcAddress(library, "InitCommonControlsEx");
  if (found == nullptr) return false;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  (void)reinterpret_cast<InitFunction>(reinterpret_cast<void*>(found))(&controls);  // done, whatever it says
  return true;
}

INT_PTR RunDialog(int id, DLGPROC procedure) {
  return DialogBoxParamA(Shell().instance, MAKEINTRESOURCEA(id), Shell().MainWindow, procedure, 0);
}

// Runs the dialog with the progress bar, or the one without when that cannot be
// created (no progress bar class): a rollback that never ran would leave the
// files behind.
INT_PTR RunProgressDialog(bool withBar, DLGPROC procedure) {
  INT_PTR result = -1;
  if (withBar) result = RunDialog(kProgressDialog, procedure);
  if (result == -1) result = RunDialog(kPlainProgressDialog, procedure);
  return result;
}

// A download damaged in the middle still ends in a whole directory; the whole-file
// checksum tells it from an intact one. It is checked first thing, before the window
// and the panels: the damage may lie in the program image itself, in code that would
// run before the welcome stage. A file without an archive is left to the welcome
// stage, whose open fails.
void CheckOwnArchive() {
  SetupShellState& s = ProcessSetupShell;
  const FileHandle archive = OpenInputArchive(nullptr);
  s.ArchiveDamaged = archive != kInvalidFile && !VerifyArchiveChecksum();
  CloseArchive(archive);
}

// Opens the program's own archive for the installation into InstallArchiveHandle;
// false, with nothing left open, when it cannot be installed from.
bool OpenInstallArchive() {
  SetupShellState& s = ProcessSetupShell;
  s.InstallArchiveHandle = OpenInputArchive(nullptr);
  // A configuration that names no usable install folder is damaged as well.
  if (s.InstallArchiveHandle != kInvalidFile && (s.ArchiveDamaged || Shell().InstallDir[0] == '\0')) {
    CloseArchive(s.InstallArchiveHandle);
    s.InstallArchiveHandle = kInvalidFile;
  }
  return s.InstallArchiveHandle != kInvalidFile;
}

void IgnorePath(void*, const char*) {}
void IgnoreFilesWritten(void*) {}

// The installation of this program's product from its own archive: the same job for
// the dialogs and the unattended run, which differ only in the progress sink.
InstallJob& PrepareInstallJob(const InstallProgress& progress) {
  InstallJob& job = ProcessSetupShell.Job;
  job.record = &ProgramConfig();
  job.install_dir = Shell().InstallDir;
  job.archive = &ProcessArchiveState();
  job.progress = progress;
  job.InstallAborted = 0;
  return job;
}

// An unattended run shows nothing, and nothing can cancel it: no hooks.
InstallProgress QuietProgress() {
  InstallProgress progress;
  progress.ShowPath = IgnorePath;
  progress.FilesWritten = IgnoreFilesWritten;
  return progress;
}

// Tells the user what could not be written and why, in the system's words.
void ShowInstallFailure(HWND owner, const InstallResult& result) {
  char reason[kPathSize] = "";
  (void)FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, result.FailedError, 0,
                       reason, sizeof reason, nullptr);  // without the system's words the path still tells
  char text[kDialogTextSize];
  (void)FormatInstallFailureText(result.FailedPath, reason, text, sizeof text);  // a cut text is still shown
  MessageBoxA(owner, text, "Install", MB_OK | MB_ICONERROR);
}

void RunWelcomeStage() {
  const bool opened = OpenInstallArchive();
  INT_PTR result = 0;
  if (ProcessSetupShell.ChosenDirRefused) {
    char text[kDialogTextSize];
    (void)FormatChosenDirRefusal(Shell().options->install_dir, text, sizeof text);  // a cut text is still shown
    MessageBoxA(Shell().MainWindow, text, "Install", MB_OK | MB_ICONERROR);
  } else if (!opened) {
    MessageBoxA(Shell().MainWindow, ProgramText(kTextTruncated), "Install", MB_OK | MB_ICONERROR);
  } else {
    result = RunDialog(kWelcomeDialog + Shell().PaletteMode, WelcomeDialogProc);
  }
  const SetupStage next = StageAfterWelcome(opened, static_cast<int32_t>(result));
  if (next == kStageEnd) ProcessSetupShell.ExitCode = ExitCodeAfterWelcome(opened);
  SetStage(next);
}

void RunInstallStage() {
  SetupShellState& s = ProcessSetupShell;
  const bool withBar = InitCommonControlsByName();
  // The progress dialog fills in its own sink when it starts the worker.
  SetupDialogs().Job = &PrepareInstallJob(InstallProgress{});
  const INT_PTR result = RunProgressDialog(withBar, ProgressDialogProc);
  // The dialog ends only after the worker has, so nothing reads the archive now.
  CloseArchive(s.InstallArchiveHandle);
  s.InstallArchiveHandle = kInvalidFile;
  if (result == kInstallFailed) ShowInstallFailure(Shell().MainWindow, SetupDialogs().Worker.result);
  // Damaged data found while installing is the damaged download the start-up check
  // reports when it can: the same words.
  if (result == kInstallDamaged) {
    MessageBoxA(Shell().MainWindow, ProgramText(kTextTruncated), "Install", MB_OK | MB_ICONERROR);
  }
  s.ExitCode = ExitCodeAfterInstall(static_cast<int32_t>(result));
  SetStage(StageAfterInstall(static_cast<int32_t>(result)));
}

void RunFinishStage() {
  (void)RunDialog(kFinishDialog + Shell().PaletteMode, FinishDialogProc);  // the box travels in RunProduct
  SetStage(StageAfterDialog());
}

void RunRollbackStage() {
  (void)RunProgressDialog(true, RollbackDialogProc);
  SetStage(StageAfterDialog());
}

void OnStageTimer() {
  SetupShellState& s = ProcessSetupShell;
  switch (ActionForPendingStage(s.PendingStage)) {
    case kTimerDestroyWindow:
      if (s.InstallArchiveHandle != kInvalidFile) {
        CloseArchive(s.InstallArchiveHandle);
        s.InstallArchiveHandle = kInvalidFile;
      }
      DestroyWindow(Shell().MainWindow);
      break;
    case kTimerPostMessage:
      PostMessageA(Shell().MainWindow, WM_USER + s.PendingStage, 0, 0);
      break;
    case kTimerIgnore:
      break;
  }
}

void OnPanelTimer() {
  SetupShellState& s = ProcessSetupShell;
  const int index = s.PanelIndex++;
  // A damaged file shows no panels: the welcome stage comes at once, with the message.
  if (!s.ArchiveDamaged && LoadNextPanel(index)) {
    SetTimer(Shell().MainWindow, kPanelTimer, kPanelDelayMs, nullptr);
  } else {
    SetStage(kStageWelcome);
  }
}

}  // namespace

void SetStage(int stage) {
  ProcessSetupShell.PendingStage = stage;
  SetTimer(Shell().MainWindow, kStageTimer, kStageDelayMs, nullptr);
}

void DetectPaletteMode(HWND window) {
  HDC dc = GetDC(window);
  Shell().PaletteMode = PaletteModeFor(GetDeviceCaps(dc, PLANES), GetDeviceCaps(dc, BITSPIXEL));
  ReleaseDC(window, dc);
}

void ResolveInstallDir() {
  const CommandLineOptions* options = Shell().options;
  if (options != nullptr && options->install_dir_given) {
    char windows[kPathSize];
    const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) windows[0] = '\0';
    ProcessSetupShell.ChosenDirRefused =
        options->install_dir_too_long ||
        !AcceptChosenInstallDir(ProgramConfig(), options->install_dir, windows, Shell().InstallDir, kPathSize);
    LogAction("Install folder from /D=%s: %s", options->install_dir,
              ProcessSetupShell.ChosenDirRefused ? "refused" : "accepted");
    return;
  }
  char programFiles[kPathSize];
  char* installDir = Shell().InstallDir;
  installDir[0] = '\0';
  // Without a folder to install into (a per-user one the shell cannot name) the
  // installation stops at its start, as for a damaged configuration.
  if (InstallBaseFolder(ProgramConfig(), programFiles)) {
    (void)CreateDirectoryA(programFiles, nullptr);  // an existing folder is fine
    // The group folder itself is made by the worker, before the first file.
    (void)FormatInstallDir(ProgramConfig(), programFiles, installDir, kPathSize);
    if (std::strncmp(installDir, programFiles, std::strlen(programFiles)) != 0) {
      (void)CreateDirectoryA(kDefaultProgramFiles, nullptr);  // the group did not fit under the registry's folder
    }
  }
  LogAction("Install folder: %s", installDir);
}

void RunProductIfChecked() {
  if (SetupDialogs().RunProduct == 0) return;
  char path[kPathSize];
  if (!FormatInstallPath(ProgramConfig(), Shell().InstallDir, 1, path, sizeof path)) return;
  // Quoted, so that a path with spaces cannot start a program named by its first
  // word ("C:\Program.exe").
  char command[kPathSize + 4];
  if (!FormatText(command, "\"%s\"", path)) return;
  (void)WinExec(command, SW_SHOW);
}

LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Shell().MainWindow = window;
      DetectPaletteMode(window);
      ResolveInstallDir();
      SetTimer(window, kPanelTimer, kPanelDelayMs, nullptr);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
      HandlePaletteMessage(window, message, wParam, lParam);
      break;
    case WM_PAINT:
      PaintPanels(window);
      return 0;
    case WM_ERASEBKGND:
      PaintBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      HandlePaletteMessage(window, message, wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == static_cast<WPARAM>(kStageTimer)) {
        KillTimer(window, kStageTimer);
        OnStageTimer();
        return 0;
      }
      if (wParam == static_cast<WPARAM>(kPanelTimer)) {
        KillTimer(window, kPanelTimer);
        OnPanelTimer();
        return 0;
      }
      break;
    default:
      if (message >= WM_USER && IsStageMessage(static_cast<int32_t>(message - WM_USER))) {
        switch (message - WM_USER) {
          case kStageWelcome:
            RunWelcomeStage();
            break;
          case kStageInstall:
            RunInstallStage();
            break;
          case kStageFinish:
            RunFinishStage();
            break;
          case kStageRollback:
            RunRollbackStage();
            break;
        }
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunSetupShell(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  Shell().instance = instance;
  CheckOwnArchive();
  if (previous == nullptr) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SetupWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(104));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(ProgramConfig().BackColor);
    windowClass.lpszClassName = kSetupClass;
    // Without the class there is no window, and without the window no quit
    // message would ever end the loop.
    if (RegisterClassA(&windowClass) == 0) return kExitIncomplete;
  }
  if (CreateDesktopWindow(instance, kSetupClass, "Install", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) ==
      nullptr) {
    return kExitIncomplete;
  }
  (void)RunMessageLoop();  // the stages keep the exit code
  RunProductIfChecked();
  return ProcessSetupShell.ExitCode;
}

int RunUnattendedSetup(HINSTANCE instance) {
  SetupShellState& s = ProcessSetupShell;
  Shell().instance = instance;
  CheckOwnArchive();
  ResolveInstallDir();
  // Damaged or truncated, or a /D= folder that cannot be used: nothing installed, nothing shown.
  if (s.ChosenDirRefused || !OpenInstallArchive()) return kExitIncomplete;
  // The worker on this thread: there is no dialog to keep responsive meanwhile.
  InstallJob& job = PrepareInstallJob(QuietProgress());
  const InstallResult result = InstallWorker(job);
  CloseArchive(s.InstallArchiveHandle);
  s.InstallArchiveHandle = kInvalidFile;
  // Nothing can cancel an unattended run; an installation that failed leaves nothing.
  if (result.status != kInstallDone) RollBackInstallation(job, result);
  return ExitCodeAfterInstall(result.status);
}
