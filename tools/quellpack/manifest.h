// The quellpack manifest (TOML): what a product is made of and how its setup program
// behaves. LoadManifest reads it and checks every limit the setup program depends on,
// so that no setup program is ever built from a configuration it cannot hold.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/panel_entries.h"
#include "config/config_builder.h"

// A problem in the manifest, already worded as "file:line: what is wrong".
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class CompressMode { Auto, Always, Never };

struct ManifestFile {
  std::string name;    // bare file name as installed
  std::string source;  // path of the file on this machine (resolved against the manifest's folder)
  CompressMode compress = CompressMode::Auto;
  uint8_t xorKey = 0;  // scramble a stored entry with this byte
  int line = 0;
  std::string dest;    // its folder below the install folder, "/" between names ("": the install folder)
};

// One item of a tree product: a folder, or a file and where its bytes come from.
struct ManifestTreeItem {
  std::string path;    // below the install folder, "/" between names
  std::string source;  // a file's path on this machine; empty for a folder
  bool folder = false;
  CompressMode compress = CompressMode::Auto;
  uint8_t xorKey = 0;
  int line = 0;        // the [[file]] or [[tree]] it comes from
};

// A [[shortcut]]: a link to one of the product's files, in the Start-menu group or
// (startup) in the Startup folder.
struct ManifestShortcut {
  std::string target;  // an item's path, "/" between names
  std::string name;    // the link's name, without ".lnk"
  std::string args;
  bool startup = false;
  int line = 0;
};

struct ManifestPanel {
  std::string source;
  int line = 0;
};

struct Manifest {
  std::string path;
  std::string productName, productVersion, groupFolder, subFolder, windowClass, samplesLabel;
  std::string startupArgs, uninstallLink, progressText;
  std::string publisher, url;  // the Uninstall entry's; empty: the setup program's defaults
  int samplesLabelLine = 0;
  uint32_t backColor = 0;  // COLORREF 0x00BBGGRR
  std::string uninstaller;
  bool perUser = false;  // scope = "user"
  bool x64 = false;      // architecture = "x64"
  bool lzma = false;     // compression = "lzma": compressed entries use the second method
  std::vector<ManifestFile> files;             // list positions 1, 2, ... (a classic product)
  // A tree product (any [[tree]], [[shortcut]] or a file's dest): its folders and
  // files in the order the TREE entry lists them (byte order of the path, so every
  // folder before what it holds), and its links; files above stays empty.
  bool tree = false;
  std::vector<ManifestTreeItem> items;
  std::vector<ManifestShortcut> shortcuts;
  std::string program;  // the finish dialog's program: an item's path, "/" between names; may be empty
  std::map<std::string, ManifestPanel> panels;  // entry name -> replacement BMP
  // The attended install's pages: the record's pages byte (kPageFolder, link modes),
  // and the licence shown before installing (a UTF-8 text file; empty: none).
  uint8_t pages = 0;
  std::string licenseFile;
  // The publisher's setup icon (an .ico file) and its line; empty: the built-in icon,
  // plain when a publisher is named.
  std::string icon;
  int iconLine = 0;
  ConfigBuilder config;                         // the record, filled and checked (TotalBytes not yet)
  std::vector<std::string> warnings;            // "file:line: what": builds, but likely not as meant
  // The languages carried besides the built-in English (tools/quellpack/languages.h),
  // by code in the order of BuiltInLanguages; languageFixed: the first is every user's.
  std::vector<std::string> languages;
  bool languageFixed = false;
  std::map<std::string, std::map<std::string, std::string>> texts;  // [texts.<code>]: name -> text
  bool progressTextGiven = false, uninstallLinkGiven = false;       // not left at their defaults
};

// The defaults of product.progress_text and product.uninstall_link.
inline constexpr char kDefaultProgressText[] = "Installing %s";
inline constexpr char kDefaultUninstallLink[] = "Uninstall %s";

// A format for wsprintf with exactly one "%s" and no other conversion.
bool HasExactlyOneStringSlot(const std::string& format);

// Reads and checks a manifest. Throws ManifestError.
Manifest LoadManifest(const std::string& path);

// The file-name list: the uninstaller, then the files in list order (a tree product:
// the uninstaller, then the program, if any, with "\" between its names).
std::vector<std::string> ListNames(const Manifest& manifest);

// The setup program's archive holds at most kMaxWrittenRecords records: "MAIN" (which
// also gives the uninstaller, list position 0), one "File<n>" per further list
// position, and the panels.
constexpr size_t kMaxFileCount = kMaxWrittenRecords - kPanelEntryCount;

