#include "uninstall/cleanup_script_win32.h"

#include <windows.h>

#include "common/text_format.h"
#include "platform/file.h"
#include "uninstall/cleanup_script.h"

namespace {

constexpr uint32_t kCommandSize = 256;
static_assert(sizeof(STARTUPINFOA) == 68 && sizeof(OSVERSIONINFOA) == 148, "the structures the system expects");

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

// Writes the script file for the running program. False when the file cannot be
// made or the script cannot be written whole; a script that is not whole is
// deleted again rather than run.
bool WriteCleanupScript() {
  HANDLE file = CreateFileA(kCleanupScriptPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char modulePath[kModulePathSize];
  char folder[kModulePathSize];
  char script[kCleanupScriptSize];
  uint32_t length = 0;
  DWORD written = 0;
  const bool ok = ModulePath(modulePath, sizeof modulePath) != 0 && FolderOfPath(modulePath, AnsiLeadByte, folder, sizeof folder) &&
                  FormatCleanupScript(modulePath, folder, script, sizeof script, &length) &&
                  WriteFile(file, script, length, &written, nullptr) && written == length;
  CloseHandle(file);
  if (!ok) (void)DeleteFileA(kCleanupScriptPath);  // nothing is left to run
  return ok;
}

// The command line that runs the script: through the command processor named by
// COMSPEC on the Windows 95 family, the script itself elsewhere. (Writable: the
// system may change the command line it is given.)
void ChooseCommandLine(char (&command)[kCommandSize + 16]) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  char comspec[kCommandSize];
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    const DWORD length = GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
    if (length != 0 && length < sizeof comspec && FormatText(command, "%s /C \\delus.bat", comspec)) return;
  }
  (void)FormatText(command, "%s", kCleanupScriptPath);
}

}  // namespace

void RunCleanupScript() {
  if (!WriteCleanupScript()) return;

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  char command[kCommandSize + 16];
  ChooseCommandLine(command);

  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr,
                      "\\", &startup, &process)) {
    return;  // the script stays in the root folder; the uninstaller and its folder remain
  }
  // The script may only run once this process is out of its way: it waits at idle
  // priority while this one finishes at the top.
  SetThreadPriority(process.hThread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
}
