#include "uninstall/cleanup_script_win32.h"

#include "common/text_format.h"
#include "platform/file.h"
#include "uninstall/cleanup_script.h"

namespace {

constexpr uint32_t kCommandSize = 256;
static_assert(sizeof(STARTUPINFOA) == 68 && sizeof(OSVERSIONINFOA) == 148, "the structures the system expects");

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

// The command interpreter reads a batch file in the system's OEM code page, whatever
// the program's own (with UTF-8 as the program's code page, its OEM one is UTF-8 too,
// so the system's is asked for): a path goes into the script as the OEM text of its
// name, or of its short (8.3) name where the OEM code page lacks one of its characters.
// False when neither can be had.
bool ScriptPathOf(const char* path, char (&out)[kModulePathSize]) {
  WCHAR wide[kModulePathSize];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kModulePathSize) == 0) return false;
  DWORD oem = CP_OEMCP;
  (void)GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&oem), sizeof oem / sizeof(WCHAR));  // none: the program's
  for (int attempt = 0; attempt < 2; ++attempt) {
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(oem, WC_NO_BEST_FIT_CHARS, wide, -1, out, sizeof out, nullptr, &lossy) != 0 &&
        !lossy) {
      return true;
    }
    WCHAR shortName[kModulePathSize];
    const DWORD length = GetShortPathNameW(wide, shortName, kModulePathSize);
    if (length == 0 || length >= kModulePathSize) return false;
    for (DWORD i = 0; i <= length; ++i) wide[i] = shortName[i];
  }
  return false;
}

// Writes the script for the running program to scriptPath. False when the file
// cannot be made or the script cannot be written whole; a script that is not whole
// is deleted again rather than run.
bool WriteCleanupScript(const char* scriptPath, const char* modulePath, const char* folder) {
  HANDLE file = CreateFileA(scriptPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char script[kCleanupScriptSize];
  char module[kModulePathSize];
  char moduleFolder[kModulePathSize];
  char self[kModulePathSize];
  uint32_t length = 0;
  DWORD written = 0;
  const bool ok = ScriptPathOf(modulePath, module) && ScriptPathOf(folder, moduleFolder) &&
                  ScriptPathOf(scriptPath, self) &&
                  FormatCleanupScript(module, moduleFolder, self, script, sizeof script, &length) &&
                  WriteFile(file, script, length, &written, nullptr) && written == length;
  CloseHandle(file);
  if (!ok) (void)DeleteFileA(scriptPath);  // nothing is left to run
  return ok;
}

// The command line that runs the script: through the command processor named by
// COMSPEC on the Windows 95 family, the script itself elsewhere. (Writable: the
// system may change the command line it is given.)
void ChooseCommandLine(const char* scriptPath, char (&command)[2 * kCommandSize + 16]) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  char comspec[kCommandSize];
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    const DWORD length = GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
    if (length != 0 && length < sizeof comspec && FormatText(command, "%s /C \"%s\"", comspec, scriptPath)) return;
  }
  (void)FormatText(command, "\"%s\"", scriptPath);
}

// Writes the script into folder and creates its process there, suspended.
bool PrepareIn(const char* folder, const char* modulePath, const char* moduleFolder, PreparedCleanup& cleanup) {
  char scriptPath[kModulePathSize];
  if (!FormatCleanupScriptPath(folder, scriptPath, sizeof scriptPath) ||
      !WriteCleanupScript(scriptPath, modulePath, moduleFolder)) {
    return false;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  char command[2 * kCommandSize + 16];
  ChooseCommandLine(scriptPath, command);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr,
                      folder, &startup, &process)) {
    (void)DeleteFileA(scriptPath);  // a script that never runs would never delete itself
    return false;
  }
  cleanup.process = process.hProcess;
  cleanup.thread = process.hThread;
  (void)FormatText(cleanup.script, "%s", scriptPath);  // it fits: both are kModulePathSize
  return true;
}

}  // namespace

bool ProgramFolder(char* path, uint32_t pathSize, char* folder, uint32_t folderSize) {
  return ModulePath(path, pathSize) != 0 && FolderOfPath(path, AnsiLeadByte, folder, folderSize);
}

bool PrepareCleanupScript(PreparedCleanup& cleanup) {
  char modulePath[kModulePathSize];
  char moduleFolder[kModulePathSize];
  if (!ProgramFolder(modulePath, sizeof modulePath, moduleFolder, sizeof moduleFolder)) return false;
  // The script's "del" leaves a read-only file alone; the file goes anyway, so its
  // other attributes need not be kept.
  if (!SetFileAttributesA(modulePath, FILE_ATTRIBUTE_NORMAL)) return false;

  // The system drive's root, then the temporary folder; both end in a backslash.
  char system[kModulePathSize];
  char folder[kModulePathSize];
  const UINT systemLength = GetSystemDirectoryA(system, sizeof system);
  if (systemLength != 0 && systemLength < sizeof system && DriveRootOf(system, folder, sizeof folder) &&
      PrepareIn(folder, modulePath, moduleFolder, cleanup)) {
    return true;
  }
  const DWORD tempLength = GetTempPathA(sizeof folder, folder);
  return tempLength != 0 && tempLength < sizeof folder && PrepareIn(folder, modulePath, moduleFolder, cleanup);
}

bool CancelCleanupScript(PreparedCleanup& cleanup) {
  if (cleanup.process == nullptr) return false;
  // Still suspended, the command processor has not opened the script yet.
  TerminateProcess(cleanup.process, 1);
  CloseHandle(cleanup.thread);
  CloseHandle(cleanup.process);
  (void)DeleteFileA(cleanup.script);
  cleanup.process = cleanup.thread = nullptr;
  return true;
}

void StartCleanupScript(PreparedCleanup& cleanup) {
  if (cleanup.process == nullptr) return;
  // The script may only run once this process is out of its way: it waits at idle
  // priority while this one finishes at the top.
  SetThreadPriority(cleanup.thread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(cleanup.process);
  ResumeThread(cleanup.thread);
  CloseHandle(cleanup.thread);
  cleanup.process = cleanup.thread = nullptr;
}
