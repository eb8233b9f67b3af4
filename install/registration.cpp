#include "install/registration.h"

#include "common/program_texts.h"
#include "common/text_format.h"
#include "common/find_text.h"
#include "install/created_folders.h"

namespace {

// Name `position` of the list, refused unless it is one plain file name: a patched
// "..\x" or "C:x" must not lead anything outside the install folder.
bool ListedName(const ConfigRecord& record, uint32_t position, char (&name)[sizeof(ConfigRecord::FileNames)]) {
  return ConfigFileName(record, position, name, sizeof name) && IsBareFileName(name);
}

}  // namespace

bool ProductNameOf(const ConfigRecord& record, char (&out)[sizeof(ConfigRecord::ProductName)]) {
  return CONFIG_TEXT(record, ProductName, out);
}

bool InstalledFilePath(const ConfigRecord& record, const char* installDir, uint32_t position, char* out,
                       uint32_t size) {
  return FormatInstallPath(record, installDir, position, out, size);  // it refuses what ListedName refuses
}

bool LinkFormatAt(const ConfigRecord& record, uint32_t position, char (&format)[kLinkFormatSize],
                  bool* uninstallIcon) {
  format[0] = '\0';
  *uninstallIcon = false;
  char name[sizeof(ConfigRecord::FileNames)];
  bool ok = false;
  if (!ListedName(record, position, name)) {
    ok = false;
  } else if (EndsWithNoCase(name, ".exe")) {
    *uninstallIcon = position == 0;
    // The uninstaller's link reads in the program's language when the language has
    // its own format for it.
    char recordFormat[sizeof(ConfigRecord::UninstallLinkFormat)];
    ok = position == 0 ? CONFIG_TEXT(record, UninstallLinkFormat, recordFormat) &&
                             CopyText(format, ManifestSentence(kTextUninstallLinkFormat, recordFormat))
                       : CopyText(format, kProductLinkFormat);
  } else if (EndsWithNoCase(name, ".hlp")) {
    ok = CopyText(format, ProgramText(kTextHelpLink));
  }
  if (!ok) {
    format[0] = '\0';
    *uninstallIcon = false;
  }
  return ok;
}

bool ProductLinkAt(const ConfigRecord& record, const char* installDir, uint32_t position, ProductLink& out) {
  out.target[0] = '\0';
  const bool ok = LinkFormatAt(record, position, out.name_format, &out.uninstall_icon) &&
                  FormatInstallPath(record, installDir, position, out.target, sizeof out.target);
  if (!ok) {
    out.name_format[0] = '\0';
    out.target[0] = '\0';
    out.uninstall_icon = false;
  }
  return ok;
}

bool WantsStartupLink(const ConfigRecord& record) { return record.StartupArgs[0] != '|'; }

bool StartupLinkOf(const ConfigRecord& record, const char* installDir, char (&args)[kStartupArgsSize],
                   char (&target)[kPathSize]) {
  const bool ok = WantsStartupLink(record) && CONFIG_TEXT(record, StartupArgs, args) &&
                  InstalledFilePath(record, installDir, 1, target, sizeof target);
  if (!ok) {
    args[0] = '\0';
    target[0] = '\0';
  }
  return ok;
}

bool FormatUninstallKeyPath(const ConfigRecord& record, char* out, uint32_t size) {
  char product[kProductIdSize];
  bool ok = ProductIdentityOf(record, product) && product[0] != '\0';
  for (const char* p = product; ok && *p != '\0'; ++p) ok = *p != '\\';
  ok = ok && FormatTextTo(out, size, "%s\\%s", kUninstallParentKey, product);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

bool FormatUninstallerPath(const ConfigRecord& record, const char* installDir, char* out, uint32_t size) {
  return FormatInstallPath(record, installDir, 0, out, size);  // the list's first file, in the install folder
}

bool FormatUninstallString(const ConfigRecord& record, const char* installDir, char* out, uint32_t size) {
  char path[kPathSize];
  const bool ok = FormatUninstallerPath(record, installDir, path, sizeof path) && FormatTextTo(out, size, "\"%s\"", path);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

uint32_t EstimatedSizeKb(uint64_t installedBytes) {
  const uint64_t kb = installedBytes / 1024 + (installedBytes % 1024 != 0 ? 1 : 0);
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}

const char* const kUninstallValueNames[kUninstallValueCount + 1] = {
    "DisplayName",     "UninstallString", "Publisher", "URLInfoAbout", "DisplayVersion",       "DisplayIcon",
    "InstallLocation", "EstimatedSize",   "NoModify",  "NoRepair",     "QuietUninstallString", "Language",
    kCreatedFoldersValue};

bool UninstallValueAt(const ConfigRecord& record, const char* installDir, uint64_t installedBytes, uint32_t index,
                      UninstallValue& out) {
  out.name = index < kUninstallValueCount ? kUninstallValueNames[index] : "";
  out.type = kUninstallText;
  out.text[0] = '\0';
  out.number = 0;
  char uninstaller[kPathSize];
  bool ok = false;
  switch (index) {
    case 0: ok = CONFIG_TEXT(record, ProductName, out.text); break;
    case 1:
      // Kept to its old width: what read the entry before may rely on it.
      ok = FormatUninstallString(record, installDir, out.text, kUninstallTextSize);
      break;
    // The publisher's own name and address, or the defaults when the record has none.
    case 2:
    case 3: {
      // The publisher's name or address: two fields of one width.
      static_assert(sizeof(ConfigRecord::TitleText) == sizeof(ConfigRecord::SubtitleText));
      const char* field = index == 2 ? record.TitleText : record.SubtitleText;
      ok = ConfigText(field, sizeof record.TitleText, out.text, sizeof out.text) &&
           (out.text[0] != '\0' || CopyText(out.text, index == 2 ? kPublisherText : kAboutAddress));
      break;
    }
    case 4: ok = ConfigVersion(record, out.text, sizeof out.text) && out.text[0] != '\0'; break;
    case 5:   // the icon: the uninstaller's first
    case 10:  // the quiet removal's command
      ok = FormatUninstallerPath(record, installDir, uninstaller, sizeof uninstaller) &&
           FormatText(out.text, index == 5 ? "%s,1" : "\"%s\" /S", uninstaller);
      break;
    case 6: ok = installDir != nullptr && installDir[0] != '\0' && CopyText(out.text, installDir); break;
    case 7:  // EstimatedSize
    case 8:  // NoModify
    case 9:  // NoRepair
    case kLanguageValue:
      out.type = kUninstallNumber;
      out.number = index == 7 ? EstimatedSizeKb(installedBytes) : index == kLanguageValue ? LanguageChosenFor() : 1;
      ok = true;
      break;
    default: ok = false; break;
  }
  if (!ok) out.text[0] = '\0';
  return ok;
}

uint64_t OnDiskBytes(uint64_t bytes, uint32_t clusterBytes) {
  // Every file system's unit is a power of two: rounded with a mask, no 64-bit division.
  if (clusterBytes == 0 || (clusterBytes & (clusterBytes - 1)) != 0) return bytes;
  return (bytes + clusterBytes - 1) & ~static_cast<uint64_t>(clusterBytes - 1);
}
