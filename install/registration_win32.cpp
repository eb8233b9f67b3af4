#include "install/registration_win32.h"

#include "common/install_scope_win32.h"
#include "common/log_win32.h"
#include "install/registration.h"
#include "install/shell_links_win32.h"
#include "common/install_paths.h"

namespace {

int SetValue(const ConfigRecord& record, const char* keyPath, const char* name, DWORD type, const BYTE* data,
             DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(UninstallRoot(record), keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | RegistryView(record), nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  const LONG status = RegSetValueExA(key, name, 0, type, data, size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

int SetUninstallValue(const ConfigRecord& record, const char* keyPath, const char* name, const char* text) {
  DWORD size = 0;
  while (text[size] != '\0') ++size;
  return SetValue(record, keyPath, name, REG_SZ, reinterpret_cast<const BYTE*>(text), size + 1);
}

int SetUninstallNumber(const ConfigRecord& record, const char* keyPath, const char* name, uint32_t number) {
  const DWORD value = number;
  return SetValue(record, keyPath, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

int WriteUninstallEntry(const ConfigRecord& record, const char* installDir, uint64_t installedBytes) {
  char keyPath[kUninstallTextSize];
  // Without a key named after the product there is nothing to write to.
  if (!FormatUninstallKeyPath(record, keyPath, sizeof keyPath)) return 0;
  int written = 1;
  for (uint32_t index = 0; index < kUninstallValueCount; ++index) {
    UninstallValue value;
    if (!UninstallValueAt(record, installDir, installedBytes, index, value)) continue;
    // A value that fails does not stop the next one.
    const int ok = value.type == kUninstallNumber ? SetUninstallNumber(record, keyPath, value.name, value.number)
                                                  : SetUninstallValue(record, keyPath, value.name, value.text);
    LogAction("Registry value %s of %s: %s", value.name, keyPath, ok ? "ok" : "failed");
    if (!ok) written = 0;
  }
  return written;
}

int RegisterInstallation(const ConfigRecord& record, const char* installDir, uint64_t installedBytes) {
  char product[sizeof(ConfigRecord::ProductName)];
  // Without a product name there is no link name and no Uninstall key: nothing could
  // make the installation known.
  if (!ProductNameOf(record, product)) return 0;
  // What was made so far, to take back if a later step fails.
  uint32_t linkedPositions = 0;  // the positions below this one have their links
  bool startupMade = false;
  int ok = 1;
  const uint32_t count = ConfigListCount(record);
  for (; ok && linkedPositions < count; ++linkedPositions) {
    ProductLink link;
    if (!ProductLinkAt(record, installDir, linkedPositions, link)) continue;
    if (link.uninstall_icon) ShellLinks().UseUninstallIcon = 1;
    // A link with no place to go is not made, and that is no failure.
    ok = CreateProductShortcut(record, link.target, product, link.name_format, nullptr, kProgramsFolder) != kLinkFailed;
    if (!ok) break;
  }

  if (ok) ok = WriteUninstallEntry(record, installDir, installedBytes);

  char args[kStartupArgsSize];
  char target[kPathSize];
  if (ok && StartupLinkOf(record, installDir, args, target)) {
    const int made = CreateProductShortcut(record, target, product, kProductLinkFormat, args, kStartupFolder);
    ok = made != kLinkFailed;
    startupMade = made == kLinkSaved;
  }
  if (!ok) UnregisterInstallation(record, installDir, linkedPositions, startupMade);
  return ok;
}

void UnregisterInstallation(const ConfigRecord& record, const char* installDir, uint32_t linkedPositions,
                            bool startupMade) {
  char product[sizeof(ConfigRecord::ProductName)];
  if (!ProductNameOf(record, product)) return;
  for (uint32_t position = 0; position < linkedPositions; ++position) {
    ProductLink link;
    if (!ProductLinkAt(record, installDir, position, link)) continue;
    (void)RemoveProductShortcut(record, product, link.name_format, kProgramsFolder);
  }
  char keyPath[kUninstallTextSize];
  if (FormatUninstallKeyPath(record, keyPath, sizeof keyPath)) DeleteUninstallKey(record, keyPath);
  if (startupMade) (void)RemoveProductShortcut(record, product, kProductLinkFormat, kStartupFolder);
}
