#include "common/install_scope_win32.h"

#include <shlobj.h>

#include <cstring>

#include "common/registry_text_win32.h"

HKEY UninstallRoot(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagPerUser) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM RegistryView(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagX64) ? KEY_WOW64_64KEY : 0;
}

bool RunningOnWow64() {
  using Query = BOOL(WINAPI*)(HANDLE, PBOOL);
  const FARPROC found = GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "IsWow64Process");
  BOOL wow64 = FALSE;
  return found != nullptr && reinterpret_cast<Query>(reinterpret_cast<void*>(found))(GetCurrentProcess(), &wow64) &&
         wow64;
}

namespace {

const char kShellLibrary[] = "\\SHELL32.DLL";
const char kUserPrograms[] = "\\Programs";

// The user's local application data folder, from shell32 in the system folder (never
// one found along the search path).
bool LocalAppDataFolder(char (&out)[MAX_PATH]) {
  char library[MAX_PATH];
  const UINT length = GetSystemDirectoryA(library, MAX_PATH);
  if (length == 0 || length + sizeof kShellLibrary > MAX_PATH) return false;
  std::memcpy(library + length, kShellLibrary, sizeof kShellLibrary);
  const HMODULE shell = LoadLibraryA(library);  // kept: the shell links use it as well
  const FARPROC found = shell != nullptr ? GetProcAddress(shell, "SHGetFolderPathA") : nullptr;
  using Query = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
  return found != nullptr &&
         reinterpret_cast<Query>(reinterpret_cast<void*>(found))(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, out) == S_OK &&
         out[0] != '\0';
}

}  // namespace

bool InstallBaseFolder(const ConfigRecord& record, char (&out)[kPathSize]) {
  if (ConfigHasFlag(record, kConfigFlagPerUser)) {
    char local[MAX_PATH];
    out[0] = '\0';
    if (!LocalAppDataFolder(local)) return false;
    const size_t length = std::strlen(local);
    if (length + sizeof kUserPrograms > kPathSize) return false;
    std::memcpy(out, local, length);
    std::memcpy(out + length, kUserPrograms, sizeof kUserPrograms);
    return true;
  }
  // Missing, not text, or too long for a path: the default folder instead.
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", out,
                        kPathSize, RegistryView(record))) {
    std::memcpy(out, kDefaultProgramFiles, sizeof kDefaultProgramFiles);
  }
  return true;
}

bool DeleteUninstallKey(const ConfigRecord& record, const char* keyPath) {
  // The key is deleted from its parent opened in the record's view: RegDeleteKeyA
  // alone would always take the redirected view.
  const char* name = std::strrchr(keyPath, '\\');
  if (name == nullptr) return false;
  char parentPath[kPathSize];
  const size_t length = static_cast<size_t>(name - keyPath);
  if (length >= sizeof parentPath) return false;
  std::memcpy(parentPath, keyPath, length);
  parentPath[length] = '\0';
  HKEY parent = nullptr;
  if (RegOpenKeyExA(UninstallRoot(record), parentPath, 0, KEY_ENUMERATE_SUB_KEYS | DELETE | RegistryView(record),
                    &parent) != ERROR_SUCCESS) {
    return false;
  }
  const bool deleted = RegDeleteKeyA(parent, name + 1) == ERROR_SUCCESS;
  RegCloseKey(parent);
  return deleted;
}
