// What an installation registers with the system, decided from the configuration
// record alone: which list positions get a Start-menu link and under which name,
// the Startup link, and the Uninstall entry's key and texts. The installation
// (install/registration_win32.h) creates these and the uninstaller
// (uninstall/removal_plan.h) removes them, both through the functions here, so the
// two always agree.
//
// Every function reads the record through its bounded accessors and refuses, rather
// than cuts, a name or path that does not fit or is not a plain name.
#pragma once
#include <cstdint>

#include "common/link_path.h"
#include "common/install_paths.h"
#include "config/config_block.h"

// A link's name format: the record's UninstallLinkFormat, or a language's own (quellpack
// keeps those below this size).
constexpr uint32_t kLinkFormatSize = 48;
static_assert(kLinkFormatSize >= sizeof(ConfigRecord::UninstallLinkFormat));
constexpr uint32_t kStartupArgsSize = sizeof(ConfigRecord::StartupArgs);
constexpr uint32_t kUninstallTextSize = 128;  // the key path and the UninstallString

// The Uninstall key of a product is "<kUninstallParentKey>\<identity>" (ProductIdentityOf).
inline constexpr char kUninstallParentKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall";

// The product's own key name within a path FormatUninstallKeyPath made.
constexpr const char* UninstallKeyName(const char* keyPath) { return keyPath + sizeof kUninstallParentKey; }

// The Uninstall entry's Publisher and URLInfoAbout come from the record's TitleText and
// SubtitleText, which the setup program shows nowhere else; a record without them
// (empty fields) gets these.
inline constexpr char kPublisherText[] = "Quellmark Digital Media";
inline constexpr char kAboutAddress[] = "https://quellsetup.invalid/";

// The link name of a program: the product itself (its help file's is kTextHelpLink).
inline constexpr char kProductLinkFormat[] = "%s";

// ProductName as a terminated text. False when the field was patched to its full
// width without a NUL: nothing is then named after it.
bool ProductNameOf(const ConfigRecord& record, char (&out)[sizeof(ConfigRecord::ProductName)]);

// The installed path of list position `position`: the install folder (or its
// "Samples" folder from position 4 on), "\" and the name. False when the list has no
// name there, the name is not a bare file name, or the path would not fit.
bool InstalledFilePath(const ConfigRecord& record, const char* installDir, uint32_t position, char* out,
                       uint32_t size);

// Whether list position `position` gets a Programs-folder link, and under which
// name format: a name ending in ".exe" at position 0 is the uninstaller
// (UninstallLinkFormat), at any other position a program ("%s"); a name ending in
// ".hlp" is the help file ("%s Help"). uninstallIcon tells the uninstaller's link,
// which shows its file's second icon. False when the position has no such link, its
// name is not a bare file name, or the format field was patched without a NUL.
bool LinkFormatAt(const ConfigRecord& record, uint32_t position, char (&format)[kLinkFormatSize],
                  bool* uninstallIcon);

// The Programs-folder link of one list position, with its target.
struct ProductLink {
  bool uninstall_icon;
  char name_format[kLinkFormatSize];  // applied to the product name
  char target[kPathSize];             // the installed file
};

// LinkFormatAt and the link's target: the file where it was installed, in "Samples"
// from position 4 on. False when there is no link or the target does not fit.
bool ProductLinkAt(const ConfigRecord& record, const char* installDir, uint32_t position, ProductLink& out);

// Whether the installation makes a Startup link: StartupArgs does not begin with "|".
bool WantsStartupLink(const ConfigRecord& record);

// The Startup link's arguments (empty = none) and its target, the program at list
// position 1. False when no Startup link is wanted or a text does not fit.
bool StartupLinkOf(const ConfigRecord& record, const char* installDir, char (&args)[kStartupArgsSize],
                   char (&target)[kPathSize]);

// "SOFTWARE\...\UnInstall\<identity>". False when the identity is empty or holds a
// backslash (which would name a different key, or the UnInstall key itself), or when
// the path would not fit into size bytes.
bool FormatUninstallKeyPath(const ConfigRecord& record, char* out, uint32_t size);

// "<installDir>\<name 0>", the uninstaller's full path. False when name 0 is not a
// bare file name or the text would not fit into size bytes.
bool FormatUninstallerPath(const ConfigRecord& record, const char* installDir, char* out, uint32_t size);

// "\"<installDir>\<name 0>\"", the command that starts the uninstaller: quoted, so that
// a folder with blanks ("C:\Users\Public\My Apps\Demo") cannot start a program named by
// its first word ("C:\Users\Public\My.exe"). False as for FormatUninstallerPath, or
// when the quoted text would not fit into size bytes.
bool FormatUninstallString(const ConfigRecord& record, const char* installDir, char* out, uint32_t size);

// The values of the Uninstall entry, in the order they are written:
//   DisplayName           ProductName
//   UninstallString       "\"<uninstaller>\"": the quoted command (FormatUninstallString)
//   Publisher             TitleText, or kPublisherText when empty
//   URLInfoAbout          SubtitleText, or kAboutAddress when empty
//   DisplayVersion        the whole version, ConfigVersion (left out when empty)
//   DisplayIcon           "<uninstaller>,1": its own second icon, the uninstall icon
//   InstallLocation       the install folder
//   EstimatedSize         number: KB the installed files take on disk, rounded up
//   NoModify, NoRepair    number 1: the entry offers only removal
//   QuietUninstallString  "\"<uninstaller>\" /S": removal without a dialog
//   Language              number: the user interface language the setup program chose
//                         its language for (LanguageChosenFor); the uninstaller chooses
//                         its language for it too, and so finds the links by their names
// The first four are what every installation has always written; the others tell
// today's systems and deployment tools the rest. The uninstaller deletes the key
// with all of them.
constexpr uint32_t kUninstallValueCount = 12;
constexpr uint32_t kQuietUninstallValue = 10;  // the indexes of QuietUninstallString
constexpr uint32_t kLanguageValue = 11;        // and of Language
constexpr uint32_t kUninstallValueSize = kPathSize + 8;  // a path, quoted, and " /S"

// Their names, and after them the one the folders record uses (install/created_folders.h):
// every value a setup program has ever written into its entry.
extern const char* const kUninstallValueNames[kUninstallValueCount + 1];

enum UninstallValueType : int { kUninstallText = 0, kUninstallNumber = 1 };

struct UninstallValue {
  const char* name;
  UninstallValueType type;
  uint32_t number;                 // kUninstallNumber
  char text[kUninstallValueSize];  // kUninstallText
};

// Value `index` (0 to kUninstallValueCount - 1) of the table above for an
// installation into installDir whose files take installedBytes. False when the value
// is left out: a text that is refused (see the Format functions) or does not fit, or
// an empty ProductVersion.
bool UninstallValueAt(const ConfigRecord& record, const char* installDir, uint64_t installedBytes, uint32_t index,
                      UninstallValue& out);

// What a file of `bytes` takes on a volume whose allocation unit is clusterBytes: whole
// clusters (clusterBytes 0, unknown, or not a power of two: the bytes themselves).
uint64_t OnDiskBytes(uint64_t bytes, uint32_t clusterBytes);

// installedBytes in KB, rounded up; 0xFFFFFFFF when that does not fit 32 bits.
uint32_t EstimatedSizeKb(uint64_t installedBytes);
