#include "install/created_folders_win32.h"

#include <windows.h>

#include "common/install_paths.h"
#include "common/install_scope_win32.h"
#include "common/log_win32.h"
#include "install/registration.h"
#include "install/registration_win32.h"

bool EntryOfAnotherFolder(const ConfigRecord& record, const char* installDir) {
  char location[kPathSize];
  return ReadUninstallText(record, "InstallLocation", location, sizeof location) &&
         lstrcmpiA(location, installDir) != 0;
}

CreatedFolders ReadCreatedFolders(const ConfigRecord& record, const char* installDir) {
  CreatedFolders created;
  created.unrecorded = true;
  // For an installation, nothing made before includes no Startup link.
  if (installDir != nullptr) created.links = kChoiceNoStartupLink;
  char keyPath[kUninstallTextSize];
  if (!FormatUninstallKeyPath(record, keyPath, sizeof keyPath)) return created;
  // An entry of an installation in another folder says nothing about this one.
  if (installDir != nullptr && EntryOfAnotherFolder(record, installDir)) {
    created.unrecorded = false;
    return created;
  }
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(UninstallRoot(record), keyPath, 0, KEY_QUERY_VALUE | RegistryView(record), &key);
  // No entry: no earlier installation for the setup program; for the uninstaller,
  // nothing to go by.
  if (opened == ERROR_FILE_NOT_FOUND) created.unrecorded = installDir == nullptr;
  if (opened != ERROR_SUCCESS) return created;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExA(key, kCreatedFoldersValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value) {
    created = DecodeCreatedFolders(value);
  }
  RegCloseKey(key);
  return created;
}

// Out of line, as the install worker's other once-called steps: inlined, its locals
// would sit far out in that large frame, each use a longer instruction.
__attribute__((noinline)) bool WriteCreatedFolders(const ConfigRecord& record, const CreatedFolders& created) {
  char keyPath[kUninstallTextSize];
  HKEY key = OpenUninstallKey(record, false, keyPath);
  if (keyPath[0] == '\0') return false;  // the product has no key name
  const DWORD value = EncodeCreatedFolders(created);
  const bool ok = SetUninstallValue(key, keyPath, kCreatedFoldersValue, REG_DWORD, &value, sizeof value);
  RegCloseKey(key);  // a null key is refused, harmlessly
  return ok;
}
