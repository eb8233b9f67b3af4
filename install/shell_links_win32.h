// Shell links (".lnk" files) in the user's Start-menu Programs folder or Startup
// folder: creating them (installation) and finding them again (the uninstaller uses
// LocateProductLink to arrive at exactly the same paths).
//
// Threads: called by the install worker, or by the main thread when the worker runs
// inline (and by a thread of its own that gets COM ready meanwhile: PrepareShellLinks),
// and by the uninstaller's main thread; COM is initialised and released
// around each link, so no apartment outlives a call.
#pragma once
#include <windows.h>

#include "common/link_path.h"
#include "config/config_block.h"

// Formats the link name (nameFormat applied to productName), reads the folder from
// the Shell Folders key (HKEY_CURRENT_USER, value "Programs" or "Startup"; a
// REG_EXPAND_SZ value is expanded) and applies the link-path rule with the
// configuration's GroupFolder and SubFolder. False when the value is missing,
// unreadable or longer than 259 characters, or when the name or path is refused:
// then there is no link to make or remove.
bool LocateProductLink(const ConfigRecord& record, const char* productName, const char* nameFormat, int folder,
                       LinkPath& link, char (&linkName)[kLinkNameSize]);

// Creates one link to target in the Programs folder (below the group folder and the
// sub-folder, which are created on the way) or the Startup folder. arguments may be
// null or empty for none. The link name is also its description. With
// uninstallIcon the link takes its icon from its target at index 1 (the
// uninstaller's own icon); otherwise the target's first icon shows. Returns
// kLinkSaved, kLinkNoPlace when there is no place for it (no such shell folder, or a
// name or path LocateProductLink refuses: no link is made then, anywhere), or
// kLinkFailed when it could not be saved.
enum ShortcutResult : int { kLinkFailed = 0, kLinkSaved = 1, kLinkNoPlace = 2 };
int CreateProductShortcut(const ConfigRecord& record, const char* target, const char* productName,
                          const char* nameFormat, const char* arguments, int folder, bool uninstallIcon);

// Creates and saves one shell link through IShellLinkA and IPersistFile; an existing
// link file is replaced. arguments may be null; uninstallIcon as for
// CreateProductShortcut. Returns the HRESULT of the first failing step or of the
// save. With a null target it only makes the link object (and saves nothing).
HRESULT SaveShellLink(const char* target, const char* linkPath, const char* description, const char* arguments,
                      bool uninstallIcon);

// A thread's start that makes COM and the link object ready and saves nothing: the
// first COM call of a process that has no window yet waits for the system to set up
// the desktop and loads the shell's libraries, which later links then find done.
// The install worker starts it while the files are written, so that this wait overlaps
// the writing.
DWORD WINAPI PrepareShellLinks(LPVOID);

// What RemoveProductShortcut (and so every removal of links made through it) does
// with a link file. While an upgrade makes the new version's links, the installed
// copy's wait beside their places as "<link>~": when the new version cannot be
// registered they are put back as they were, once it is complete they go, so that
// exactly the new version's links are left. A run ended by force leaves them there;
// the next one's keeping aside puts each back first, and the uninstaller removes them
// with the links.
enum LinkHandling : uint8_t {
  kLinkDelete,      // "<link>~" is renamed over the link, which goes
  kLinkKeepAside,   // "<link>~" is renamed over the link, which is renamed to "<link>~"
  kLinkDeleteOnly,  // the link goes, and what is kept aside stays
  kLinkPutBack,     // "<link>~" is renamed over the link
  kLinkLetGo,       // "<link>~" goes
};
// kLinkDelete (the uninstaller's) but while the install worker's thread hands a link
// walk another handling, and kLinkDeleteOnly once it handled the installed copy's links.
extern LinkHandling g_link_handling;

// Deletes one link made by CreateProductShortcut (or handles it as g_link_handling
// says), found exactly as it was made (link receives its path): the link file, then
// for the Programs folder the sub-folder and the group folder, each only once it is
// empty. False only when the file to go is there and stays; one already gone, or
// with no place to be, is fine.
bool RemoveProductShortcut(const ConfigRecord& record, const char* productName, const char* nameFormat, int folder,
                           LinkPath& link);
