#include "install/registration_win32.h"

#include "install/registration.h"
#include "install/shell_links_win32.h"
#include "setup_ui/setup_texts.h"

int SetUninstallValue(const char* keyPath, const char* name, const char* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD size = 0;
  while (text[size] != '\0') ++size;
  const LONG status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size + 1);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 1 : 0;
}

void WriteUninstallEntry(const ConfigRecord& record, const char* installDir) {
  char keyPath[kUninstallTextSize];
  char product[sizeof(ConfigRecord::ProductName)];
  // Without a key named after the product there is nothing to write to.
  if (!FormatUninstallKeyPath(record, keyPath, sizeof keyPath) || !ProductNameOf(record, product)) return;
  (void)SetUninstallValue(keyPath, "DisplayName", product);
  char command[kUninstallTextSize];
  if (FormatUninstallString(record, installDir, command, sizeof command)) {
    (void)SetUninstallValue(keyPath, "UninstallString", command);
  }
  (void)SetUninstallValue(keyPath, "Publisher", kPublisherText);
  (void)SetUninstallValue(keyPath, "URLInfoAbout", kAboutAddress);
}

void RegisterInstallation(const ConfigRecord& record, const char* installDir) {
  char product[sizeof(ConfigRecord::ProductName)];
  const bool named = ProductNameOf(record, product);
  const uint32_t count = ConfigListCount(record);
  for (uint32_t position = 0; named && position < count; ++position) {
    ProductLink link;
    if (!ProductLinkAt(record, installDir, position, link)) continue;
    if (link.uninstall_icon) ShellLinks().UseUninstallIcon = 1;
    (void)CreateProductShortcut(link.target, product, link.name_format, nullptr, kProgramsFolder);
  }

  WriteUninstallEntry(record, installDir);

  char args[kStartupArgsSize];
  char target[kPathSize];
  if (named && StartupLinkOf(record, installDir, args, target)) {
    (void)CreateProductShortcut(target, product, kProductLinkFormat, args, kStartupFolder);
  }
}
