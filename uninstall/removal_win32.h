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

// The whole removal: install folder from the module path, running product asked to
// quit, then the files, folders, links, Uninstall key and Startup link.
void RemoveInstalledProduct();
