// Removing an installed product, on the uninstaller's main thread: the steps of the
// removal plan (uninstall/removal_plan.h) carried out one after another. Every
// deletion is attempted and its result ignored; a failure shows only as something
// left behind.
#pragma once
#include <windows.h>

#include "config/config_block.h"

// Takes the folder of the running program as the install folder (Shell().InstallDir),
// without a trailing backslash. A module path that does not fit its buffer leaves
// the install folder empty, so that no file is deleted in a folder cut short.
void SetInstallFolderFromModule();

// Deletes one link made by the installation: the link file, then for the Programs
// folder the sub-folder and the group folder, each only once it is empty. The link
// is found exactly as it was made (install/shell_links_win32.h). Always returns 1.
int RemoveProductShortcut(const ConfigRecord& record, const char* productName, const char* nameFormat, int folder);

// The whole removal: install folder from the module path, running product asked to
// quit, then the files, folders, links, Uninstall key and Startup link.
void RemoveInstalledProduct();
