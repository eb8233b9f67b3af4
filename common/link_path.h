// Where a product's shortcut lies: the link-path rule shared by the installation,
// which creates the links, and the uninstaller, which must arrive at exactly the
// same paths to delete them. No Windows calls here: the shell folder itself is
// looked up by install/shell_links_win32.h and handed in as text.
//
// Every piece that comes from the configuration record (the product name, the name
// formats, the group and sub-folder names, the file names) may have been patched by
// hand, so each is checked to be one plain name: a link or file can then never land
// outside its folder, and a removal can never reach a folder it did not make.
#pragma once
#include <cstdint>

// Which shell folder a link goes into.
enum ShellFolderSelector : int {
  kProgramsFolder = 0,  // the Start-menu Programs folder, below GroupFolder [\SubFolder]
  kStartupFolder = 1,   // the user's Startup folder, directly
  kDesktopFolder = 2,   // the user's desktop, directly
};

// The Shell Folders value that names each folder (value names compare without case).
const char* ShellFolderValueName(int selector);

// A formatted link name: the record's names make at most kRecordLinkNameLimit bytes
// (quellpack checks), a language's own link format up to kLinkNameSize - 1, as UTF-8
// takes up to three bytes a character.
constexpr uint32_t kRecordLinkNameLimit = 31;
constexpr uint32_t kLinkNameSize = 96;
constexpr uint32_t kLinkPathLimit = 260;     // the saved path, as wide characters with NUL
constexpr uint32_t kLinkPathSize = 384;      // the buffer the path is built in
constexpr uint32_t kShellFolderSize = 260;   // a Shell Folders value as read

// True when name is one plain file or folder name: not empty, no folder separator
// ("\" or "/"), no drive colon, none of the characters Windows refuses in names
// ( * ? " < > | and control characters), and not made only of dots and blanks
// (".", ".." and the like, which Windows reads as this or the parent folder), and no
// device name (NamesDevice), which Windows opens as the device whatever the folder.
bool IsBareFileName(const char* name);

// True when Windows takes name (UTF-8) for a device in any folder: CON, PRN, AUX, NUL,
// COM1..9, LPT1..9, COM and LPT followed by a superscript 1, 2 or 3, CONIN$, CONOUT$,
// in any case, also with an extension and blanks before it ("COM1.txt", "nul .log").
bool NamesDevice(const char* name);

// The link name: format applied to productName, e.g. "Uninstall %s" -> "Uninstall
// Demo Paint". False (out emptied) when it would not fit into size bytes, when the
// format asks for anything but at most one text, or when the result is not a bare
// file name: such a link is refused, never cut.
bool FormatLinkName(const char* productName, const char* format, char* out, uint32_t size);

// A link path and the places where the folders created on the way end.
struct LinkPath {
  char path[kLinkPathSize];
  uint32_t group_end;  // length of the group folder's path, 0 when no group folder
  uint32_t sub_end;    // length of the sub-folder's path, 0 when there is none
};

// The link-path rule:
//   Startup:  folder "\" linkName ".lnk"
//   Programs: folder ["\" group] ["\" sub] "\" linkName ".lnk"
// An empty group or sub-folder adds no level (and no doubled backslash), so the
// Programs folder itself is never taken for a folder of the product's to make or
// remove. A trailing backslash of the shell folder (a drive root) is not doubled.
//
// False (out.path emptied, both ends 0) when the shell folder is empty, when group or
// sub is not a bare name, or when the path would hold more than kLinkPathLimit - 1
// characters.
bool BuildLinkPath(int selector, const char* shellFolder, const char* group, const char* sub,
                   const char* linkName, LinkPath& out);
