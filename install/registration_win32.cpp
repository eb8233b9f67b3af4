#include "install/registration_win32.h"

#include "common/install_scope_win32.h"
#include "common/log_win32.h"
#include "common/registry_text_win32.h"
#include "install/registration.h"
#include "install/created_folders.h"
#include "install/shell_links_win32.h"
#include "common/install_paths.h"

HKEY OpenUninstallKey(const ConfigRecord& record, bool make, char (&keyPath)[kUninstallTextSize]) {
  HKEY key = nullptr;
  if (!FormatUninstallKeyPath(record, keyPath, sizeof keyPath)) return nullptr;
  const REGSAM access = KEY_ALL_ACCESS | RegistryView(record);
  const LONG status = make ? RegCreateKeyExA(UninstallRoot(record), keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                             nullptr, &key, nullptr)
                           : RegOpenKeyExA(UninstallRoot(record), keyPath, 0, access, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

bool ReadUninstallText(const ConfigRecord& record, const char* name, char* out, uint32_t size) {
  char keyPath[kUninstallTextSize];
  return FormatUninstallKeyPath(record, keyPath, sizeof keyPath) &&
         ReadRegistryText(UninstallRoot(record), keyPath, name, out, size, RegistryView(record));
}

bool DeleteUninstallEntry(const ConfigRecord& record, const char* keyPath) {
  // Deleted from its parent opened in the record's view: RegDeleteKeyA alone would
  // always take the redirected view.
  // A key that is not there is as good as deleted.
  HKEY parent = nullptr;
  LONG status = RegOpenKeyExA(UninstallRoot(record), kUninstallParentKey, 0,
                              KEY_ENUMERATE_SUB_KEYS | DELETE | RegistryView(record), &parent);
  if (status == ERROR_SUCCESS) {
    status = RegDeleteKeyA(parent, UninstallKeyName(keyPath));
    RegCloseKey(parent);
  }
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool SetUninstallValue(HKEY key, const char* keyPath, const char* name, DWORD type, const void* data, DWORD size) {
  const bool ok =
      key != nullptr && RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  LogAction("Registry value %s of %s: %s", name, keyPath, ok ? "ok" : "failed");
  return ok;
}

int WriteUninstallEntry(const ConfigRecord& record, const char* installDir, uint64_t installedBytes) {
  char keyPath[kUninstallTextSize];
  // A key that cannot be made fails every value, each logged.
  HKEY key = OpenUninstallKey(record, true, keyPath);
  // Without a key named after the product there is nothing to write to.
  if (keyPath[0] == '\0') return 0;
  int written = 1;
  for (uint32_t index = 0; index < kUninstallValueCount; ++index) {
    UninstallValue value;
    if (!UninstallValueAt(record, installDir, installedBytes, index, value)) continue;
    // A value that fails does not stop the next one.
    DWORD size = sizeof value.number;
    const BYTE* data = reinterpret_cast<const BYTE*>(&value.number);
    if (value.type == kUninstallText) {
      size = 0;
      while (value.text[size] != '\0') ++size;
      ++size;  // with its NUL
      data = reinterpret_cast<const BYTE*>(value.text);
    }
    if (!SetUninstallValue(key, keyPath, value.name, value.type == kUninstallText ? REG_SZ : REG_DWORD, data, size)) {
      written = 0;
    }
  }
  RegCloseKey(key);  // a null key is refused, harmlessly
  return written;
}

int RegisterInstallation(const ConfigRecord& record, const char* installDir, uint64_t installedBytes, uint8_t links) {
  char product[sizeof(ConfigRecord::ProductName)];
  // Without a product name there is no link name and no Uninstall key: nothing could
  // make the installation known.
  if (!ProductNameOf(record, product)) return 0;
  // What was made so far, to take back if a later step fails.
  uint32_t linkedPositions = 0;  // the positions below this one have their links
  bool startupMade = false;
  int ok = 1;
  const uint32_t count = PlacedPositions(record);
  for (; ok && linkedPositions < count; ++linkedPositions) {
    ProductLink link;
    if (!ProductLinkAt(record, installDir, linkedPositions, link)) continue;
    // A link with no place to go is not made, and that is no failure.
    ok = CreateProductShortcut(record, link.target, product, link.name_format, nullptr, kProgramsFolder,
                               link.uninstall_icon) != kLinkFailed;
    if (!ok) break;
  }

  if (ok) ok = WriteUninstallEntry(record, installDir, installedBytes);

  char args[kStartupArgsSize];
  char target[kPathSize];
  if (ok && (links & kChoiceNoStartupLink) == 0 && StartupLinkOf(record, installDir, args, target)) {
    const int made = CreateProductShortcut(record, target, product, kProductLinkFormat, args, kStartupFolder, false);
    ok = made != kLinkFailed;
    startupMade = made == kLinkSaved;
  }
  if (ok && (links & kChoiceDesktopLink) != 0 && FormatRunPath(record, installDir, target, sizeof target)) {
    ok = CreateProductShortcut(record, target, product, kProductLinkFormat, nullptr, kDesktopFolder, false) !=
         kLinkFailed;
  }
  if (!ok) UnregisterInstallation(record, installDir, linkedPositions, startupMade);
  return ok;
}

void UnregisterInstallation(const ConfigRecord& record, const char* installDir, uint32_t linkedPositions,
                            bool startupMade, bool desktopMade, bool entry) {
  char product[sizeof(ConfigRecord::ProductName)];
  if (!ProductNameOf(record, product)) return;
  LinkPath removed;
  for (uint32_t position = 0; position < linkedPositions; ++position) {
    ProductLink link;
    if (!ProductLinkAt(record, installDir, position, link)) continue;
    (void)RemoveProductShortcut(record, product, link.name_format, kProgramsFolder, removed);
  }
  char keyPath[kUninstallTextSize];
  if (entry && FormatUninstallKeyPath(record, keyPath, sizeof keyPath)) DeleteUninstallEntry(record, keyPath);
  if (startupMade) (void)RemoveProductShortcut(record, product, kProductLinkFormat, kStartupFolder, removed);
  if (desktopMade) (void)RemoveProductShortcut(record, product, kProductLinkFormat, kDesktopFolder, removed);
}

void SaveUninstallEntry(const ConfigRecord& record, SavedEntry& saved) {
  char keyPath[kUninstallTextSize];
  HKEY key = OpenUninstallKey(record, false, keyPath);
  saved.saved = key != nullptr;
  for (uint32_t i = 0; saved.saved && i <= kUninstallValueCount; ++i) {
    saved.size[i] = sizeof saved.data[i];
    if (RegQueryValueExA(key, kUninstallValueNames[i], nullptr, &saved.type[i], saved.data[i], &saved.size[i]) !=
        ERROR_SUCCESS) {
      saved.size[i] = kNoValue;
    }
  }
  RegCloseKey(key);  // a null key is refused, harmlessly
}

void RestoreUninstallEntry(const ConfigRecord& record, const SavedEntry& saved) {
  char keyPath[kUninstallTextSize];
  HKEY key = saved.saved ? OpenUninstallKey(record, true, keyPath) : nullptr;
  if (key == nullptr) return;
  for (uint32_t i = 0; i <= kUninstallValueCount; ++i) {
    if (saved.size[i] != kNoValue) (void)RegSetValueExA(key, kUninstallValueNames[i], 0, saved.type[i], saved.data[i], saved.size[i]);
  }
  RegCloseKey(key);
  LogAction("Entry restored");
}
