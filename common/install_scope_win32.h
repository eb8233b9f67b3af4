// What the install flags of the record mean on this system: which registry root and
// view the Uninstall entry lives in, where the default install folder's base lies,
// and whether a 64-bit product can run here at all. The installation, its rollback
// and the uninstaller all ask here (the key itself through install/registration_win32.h),
// so they always work on the same key.
#pragma once
#include <windows.h>

#include "common/install_paths.h"
#include "config/config_block.h"

// HKEY_CURRENT_USER for a per-user installation, otherwise HKEY_LOCAL_MACHINE.
inline HKEY UninstallRoot(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagPerUser) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// KEY_WOW64_64KEY for a 64-bit product (the native registry of 64-bit Windows, which
// a 32-bit program otherwise sees redirected), otherwise 0.
inline REGSAM RegistryView(const ConfigRecord& record) {
  return ConfigHasFlag(record, kConfigFlagX64) ? KEY_WOW64_64KEY : 0;
}

// Whether this 32-bit program runs on 64-bit Windows. IsWow64Process is looked up by
// name: systems before it are all 32-bit.
bool RunningOnWow64();

// The folder the default install folder goes into: the user's local application data
// folder's "Programs" for a per-user installation (asked of the shell; false when it
// cannot say, or the folder leaves no room for a group folder: there is then no
// default folder, never a machine-wide one), otherwise the system's Program Files
// folder as the record's view sees it, or kDefaultProgramFiles when the registry
// names none.
bool InstallBaseFolder(const ConfigRecord& record, char (&out)[kPathSize]);

// The user's own shell folder `csidl` (CSIDL_PROFILE, CSIDL_LOCAL_APPDATA); false when
// the shell cannot name it.
bool UserShellFolder(int csidl, char (&out)[MAX_PATH]);

// Whether folder lies within the places a per-user product belongs: the user's
// profile or local application data folder (which may lie elsewhere).
bool InUsersOwnPlaces(const char* folder);
