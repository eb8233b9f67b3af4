// Removing an installed product, on the uninstaller's main thread: the steps of the
// removal plan (uninstall/removal_plan.h) carried out one after another. A listed
// file that cannot be deleted stays, is counted among the leftovers and keeps what
// leads to it (its link, the uninstaller, the Uninstall entry); everything else is
// still removed.
#pragma once
#include <windows.h>

#include "config/config_block.h"
#include "uninstall/cleanup_script_win32.h"
#include "uninstall/removal_plan.h"

// Takes the folder of the running program as the install folder (Shell().InstallDir),
// without a trailing backslash. A module path that does not fit its buffer leaves
// the install folder empty, so that no file is deleted in a folder cut short.
void SetInstallFolderFromModule();

// Deletes one listed file. True when it is gone, deleted now or missing already. A
// read-only file loses the attribute and is deleted: it is the installation's own,
// and the user asked to remove it. One that still cannot go gets its attributes back.
bool DeleteListedFile(const char* path);

// The whole removal: install folder from the module path, running product asked to
// quit, then the files, folders, the clean-up script (only when every file went),
// links, Uninstall key and Startup link. The files that stay are added to
// leftovers; the uninstaller counts among them when no clean-up script could be
// prepared. cleanup receives the prepared script, to be started at the end.
void RemoveInstalledProduct(Leftovers& leftovers, PreparedCleanup& cleanup);
