/*
 * Reads the system facts that the record's install flags depend on. These are whether the process
 * runs under WOW64, where the user's shell folders lie, and which base folder a default
 * installation goes below. Shell and kernel functions are looked up at run time through
 * system_library, so a system that lacks one gives false rather than failing to load. The
 * machine-wide base is read from the registry in the view RegistryView chooses for the record.
 */
#include "common/install_scope_win32.h"

#include <shlobj.h>

#include <cstring>

#include "common/registry_text_win32.h"
#include "common/system_library_win32.h"

bool RunningOnWow64() {
  using Query = BOOL(WINAPI*)(HANDLE, PBOOL);
  const FARPROC found = KernelFunction("IsWow64Process");
  BOOL wow64 = FALSE;
  const HANDLE self = reinterpret_cast<HANDLE>(-1);  // the current process's pseudo-handle
  // True only when the function exists, the call succeeds and it reports WOW64.
  return found != nullptr && reinterpret_cast<Query>(reinterpret_cast<void*>(found))(self, &wow64) && wow64;
}

namespace {

const char kUserPrograms[] = "\\Programs";

}  // namespace

bool UserShellFolder(int csidl, char (&out)[MAX_PATH]) {
  const FARPROC found = SystemFunction("SHELL32.DLL", "SHGetFolderPathA");
  using Query = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
  // Only S_OK with a non-empty path counts. S_FALSE, for a folder that does not exist, is taken as
  // failure.
  return found != nullptr &&
         reinterpret_cast<Query>(reinterpret_cast<void*>(found))(nullptr, csidl, nullptr, 0, out) == S_OK &&
         out[0] != '\0';
}

bool InUsersOwnPlaces(const char* folder) {
  char place[MAX_PATH];
  static constexpr int kPlaces[] = {CSIDL_PROFILE, CSIDL_LOCAL_APPDATA};
  for (const int csidl : kPlaces) {
    if (UserShellFolder(csidl, place) && IsWithin(folder, place)) return true;
  }
  return false;
}

bool InstallBaseFolder(const ConfigRecord& record, char (&out)[kPathSize]) {
  if (ConfigHasFlag(record, kConfigFlagPerUser)) {
    char folder[MAX_PATH];
    if (UserShellFolder(CSIDL_LOCAL_APPDATA, folder)) {
      const size_t used = std::strlen(folder);
      // A folder without room for any group folder, which would otherwise be
      // replaced by the machine's folder: none at all.
      if (used + sizeof kUserPrograms + sizeof(ConfigRecord::GroupFolder) <= kPathSize) {
        std::memcpy(folder + used, kUserPrograms, sizeof kUserPrograms);
        // Copies kPathSize bytes out of the MAX_PATH buffer, taking the NUL that the memcpy above
        // placed.
        std::memcpy(out, folder, kPathSize);
        return true;
      }
    }
    out[0] = '\0';
    return false;
  }
  // Missing, not text, or too long for a path: the default folder instead.
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", out,
                        kPathSize, RegistryView(record))) {
    std::memcpy(out, kDefaultProgramFiles, sizeof kDefaultProgramFiles);
  }
  return true;
}
