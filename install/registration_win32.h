// Making an installation known to the system once every file is in place: the
// Start-menu links, the product's entry under the Uninstall registry key, and the
// optional Startup link. Called by the install worker after it has disabled Cancel.
//
// Registration is all or nothing: when a link or a value cannot be written, what was
// made is taken back and the caller rolls the files back too.
#pragma once
#include <windows.h>

#include "config/config_block.h"
#include "install/registration.h"

// In this order: a Programs-folder link for every list position that has one (in
// list order; the uninstaller's with its own icon), the Uninstall entry, then the
// Startup link unless StartupArgs begins with "|" or links declines it, and the
// desktop link to the product's program (FormatRunPath) when links asks for it
// (kChoice..., install/created_folders.h). installedBytes is the size of the
// files written, for the entry's EstimatedSize. A link with no place to go (no such
// shell folder, or a name that would leave it) is not made, and is no failure.
// Returns 1 when everything else was written; 0 after the first link or value that
// could not be, with every link made and the Uninstall key removed again.
int RegisterInstallation(const ConfigRecord& record, const char* installDir, uint64_t installedBytes, uint8_t links);

// Takes an installation's registration back: the Programs-folder links of the list
// positions below linkedPositions, the Uninstall key (unless without entry), the
// Startup link when startupMade, and the desktop link when desktopMade.
void UnregisterInstallation(const ConfigRecord& record, const char* installDir, uint32_t linkedPositions,
                            bool startupMade, bool desktopMade = false, bool entry = true);

// The values of HKEY_LOCAL_MACHINE "SOFTWARE\...\UnInstall\<identity>" (HKEY_CURRENT_USER
// for a per-user installation, the 64-bit view for a 64-bit product), in the order of
// install/registration.h (UninstallValueAt): DisplayName, UninstallString, Publisher,
// URLInfoAbout, then DisplayVersion, DisplayIcon, InstallLocation, EstimatedSize,
// NoModify, NoRepair and QuietUninstallString. A value whose text is
// refused is left out. Returns 1 when every value that was not left out was written.
int WriteUninstallEntry(const ConfigRecord& record, const char* installDir, uint64_t installedBytes);

// An Uninstall entry's values as they were, kept while an upgrade rewrites them: each
// of kUninstallValueNames (install/registration.h), with its type and data (size
// kNoValue: the entry had none).
constexpr DWORD kNoValue = 0xFFFFFFFF;
struct SavedEntry {
  bool saved;
  DWORD type[kUninstallValueCount + 1];
  DWORD size[kUninstallValueCount + 1];
  BYTE data[kUninstallValueCount + 1][kUninstallValueSize];
};

// Reads the product's Uninstall entry into saved (saved.saved false: there is none).
void SaveUninstallEntry(const ConfigRecord& record, SavedEntry& saved);

// Writes the values saved back into the product's Uninstall entry (made anew).
void RestoreUninstallEntry(const ConfigRecord& record, const SavedEntry& saved);

// The product's Uninstall key (FormatUninstallKeyPath, into keyPath: empty when the
// product has no key name) in the record's root and view, opened for every access, or
// made when make and not there; null when it cannot be.
HKEY OpenUninstallKey(const ConfigRecord& record, bool make, char (&keyPath)[kUninstallTextSize]);

// Sets value name of the product's Uninstall key (opened as keyPath; null: it could not
// be), and logs whether it did.
bool SetUninstallValue(HKEY key, const char* keyPath, const char* name, DWORD type, const void* data, DWORD size);

// The text of the value name in the product's Uninstall entry (ReadRegistryText, in
// the record's root and view) into out; false when there is none that fits.
bool ReadUninstallText(const ConfigRecord& record, const char* name, char* out, uint32_t size);

// Deletes the Uninstall key keyPath (made by FormatUninstallKeyPath) in the record's
// root and view. True when it is gone, deleted now or missing already; false, with
// the system's error as the last error, when it stays (no rights, or keys that
// others put below it).
bool DeleteUninstallEntry(const ConfigRecord& record, const char* keyPath);
