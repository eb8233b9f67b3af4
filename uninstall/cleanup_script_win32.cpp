#include "uninstall/cleanup_script_win32.h"

#include "common/log_win32.h"
#include "common/program_texts_win32.h"
#include "common/system_path_win32.h"
#include "common/text_format.h"
#include "platform/file.h"
#include "uninstall/cleanup_script.h"
#include "uninstall/cleanup_script_parts.h"

const char* CleanupScriptText(CleanupScriptPart part) { return ResourceText(QUELL_CLEANUP_SCRIPT_RESOURCE, part); }

namespace {

// The pseudo handles of the process and of the calling thread, as GetCurrentProcess
// and GetCurrentThread give them: fixed values.
const HANDLE kThisProcess = reinterpret_cast<HANDLE>(-1);
const HANDLE kThisThread = reinterpret_cast<HANDLE>(-2);

constexpr uint32_t kCommandSize = 256;
static_assert(sizeof(STARTUPINFOA) == 68 && sizeof(OSVERSIONINFOA) == 148, "the structures the system expects");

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

// Makes the script's text for the running program, to be saved at scriptPath.
bool FormatScriptFor(const char* scriptPath, const char* modulePath, const char* folder, uint32_t folderLevels,
                     PreparedCleanup& cleanup) {
  char module[kModulePathSize];
  char moduleFolder[kModulePathSize];
  char self[kModulePathSize];
  return ScriptPathOf(modulePath, module) && ScriptPathOf(folder, moduleFolder) && ScriptPathOf(scriptPath, self) &&
         FormatCleanupScript(module, moduleFolder, folderLevels, self, cleanup.text, sizeof cleanup.text,
                             &cleanup.length);
}

// Creates a new, empty script file in folder under a name of this run's, held open
// for writing and shared only for reading (the system reads it to start it). A
// name already taken is never opened: the next attempt is tried.
HANDLE CreateScriptFile(const char* folder, char (&scriptPath)[kModulePathSize]) {
  for (uint32_t attempt = 0; attempt < kCleanupScriptAttempts; ++attempt) {
    if (!FormatCleanupScriptPath(folder, GetCurrentProcessId(), attempt, scriptPath, sizeof scriptPath)) break;
    HANDLE file = CreateFileA(scriptPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (IsPlainFileOfItsOwn(file)) return file;
      CloseHandle(file);
      (void)DeleteFileA(scriptPath);  // made by this run; nothing is left to run
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// Calls the script off: its process ends before it ever ran, its file goes.
void Discard(PreparedCleanup& cleanup) {
  if (cleanup.process != nullptr) {
    // Still suspended, the command processor has not opened the script yet.
    TerminateProcess(cleanup.process, 1);
    CloseHandle(cleanup.thread);
    CloseHandle(cleanup.process);
  }
  if (cleanup.file != INVALID_HANDLE_VALUE) CloseHandle(cleanup.file);
  (void)DeleteFileA(cleanup.script);  // a script that never runs would never delete itself
  cleanup.process = cleanup.thread = nullptr;
  cleanup.file = INVALID_HANDLE_VALUE;
}

constexpr uint32_t kCommandLineSize = 2 * kCommandSize + 32;

// The command line that runs the script: through the command processor named by
// COMSPEC on the Windows 95 family, through the system folder's cmd.exe elsewhere.
// The script is named only as cmd.exe's argument, so that creating the process
// does not open the script, which this program still holds for writing; cmd.exe
// takes the outer quotes off and keeps the inner ones, whatever the path holds.
// False when it does not fit. (Writable: the system may change the command line.)
bool ChooseCommandLine(const char* scriptPath, char (&command)[kCommandLineSize]) {
  OSVERSIONINFOA version;  // only its size is read; the rest is filled in
  version.dwOSVersionInfoSize = sizeof version;
  char processor[kCommandSize];
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    const DWORD length = GetEnvironmentVariableA("COMSPEC", processor, sizeof processor);
    if (length != 0 && length < sizeof processor && FormatText(command, "%s /C \"%s\"", processor, scriptPath)) {
      return true;
    }
  }
  const UINT length = GetSystemDirectoryA(processor, sizeof processor);
  return length != 0 && length < sizeof processor &&
         FormatText(command, "\"%s\\cmd.exe\" /C \"\"%s\"\"", processor, scriptPath);
}

// Makes the script's file in folder, its text, and its process, suspended.
bool PrepareIn(const char* folder, const char* modulePath, const char* moduleFolder, uint32_t folderLevels,
               PreparedCleanup& cleanup) {
  cleanup.file = CreateScriptFile(folder, cleanup.script);
  if (cleanup.file == INVALID_HANDLE_VALUE) {
    cleanup.script[0] = '\0';  // it may name a file of someone else's
    return false;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  char command[kCommandLineSize];
  PROCESS_INFORMATION process;  // read only once the process is made
  if (!ChooseCommandLine(cleanup.script, command) ||
      !FormatScriptFor(cleanup.script, modulePath, moduleFolder, folderLevels, cleanup) ||
      !CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr,
                      folder, &startup, &process)) {
    Discard(cleanup);
    return false;
  }
  cleanup.process = process.hProcess;
  cleanup.thread = process.hThread;
  return true;
}

}  // namespace

bool ProgramFolder(char* path, uint32_t pathSize, char* folder, uint32_t folderSize) {
  return ModulePath(path, pathSize) != 0 && FolderOfPath(path, AnsiLeadByte, folder, folderSize);
}

bool PrepareCleanupScript(PreparedCleanup& cleanup, uint32_t folderLevels, const char* program) {
  char moduleFolder[kModulePathSize];
  if (!FolderOfPath(program, AnsiLeadByte, moduleFolder, sizeof moduleFolder)) return false;
  // The script's "del" leaves a read-only file alone; the file goes anyway, so its
  // other attributes need not be kept.
  if (!SetFileAttributesA(program, FILE_ATTRIBUTE_NORMAL)) return false;
  // The temporary folder, which ends in a backslash.
  char folder[kModulePathSize];
  const DWORD tempLength = GetTempPathA(sizeof folder, folder);
  return tempLength != 0 && tempLength < sizeof folder &&
         PrepareIn(folder, program, moduleFolder, folderLevels, cleanup);
}

bool CancelCleanupScript(PreparedCleanup& cleanup) {
  if (cleanup.process == nullptr) return false;
  Discard(cleanup);
  return true;
}

bool StartCleanupScript(PreparedCleanup& cleanup) {
  if (cleanup.process == nullptr) return true;
  DWORD written = 0;
  const bool whole = WriteFile(cleanup.file, cleanup.text, cleanup.length, &written, nullptr) &&
                     written == cleanup.length;
  if (!CloseHandle(cleanup.file) || !whole) {
    cleanup.file = INVALID_HANDLE_VALUE;
    Discard(cleanup);
    return false;
  }
  cleanup.file = INVALID_HANDLE_VALUE;
  // The script may only run once this process is out of its way: it waits at idle
  // priority while this one finishes at the top.
  SetThreadPriority(cleanup.thread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(kThisThread, THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(kThisProcess, HIGH_PRIORITY_CLASS);
  CloseHandle(cleanup.process);
  ResumeThread(cleanup.thread);
  CloseHandle(cleanup.thread);
  cleanup.process = cleanup.thread = nullptr;
  return true;
}
