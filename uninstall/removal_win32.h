// Removing an installed product, on the uninstaller's main thread: the steps of the
// removal plan (uninstall/removal_plan.h) carried out one after another. A listed
// file that cannot be deleted stays, is counted among the leftovers and keeps what
// leads to it (its link, the uninstaller, the Uninstall entry); everything else is
// still removed. A link or the key that cannot be deleted stays and is counted too.
// Nothing is deleted through a link or junction inside the install folder: the
// files behind it stay, and the link is counted once. Of the folders, only those
// the installation made go (install/created_folders.h), each only when empty.
// A tree product's files and folders are those its record ("INSTALLED" in this
// program's own archive) names, its links those of its "LINKS" copy; without a
// record that reads whole, nothing of the tree goes and the uninstaller stays.
#pragma once
#include <windows.h>

#include "common/product_closer.h"
#include "config/config_block.h"
#include "uninstall/cleanup_script_win32.h"
#include "uninstall/removal_plan.h"

// The whole removal (the running product is closed before, by the caller): install
// folder from the module path, then the files, folders, the clean-up script (only when every file went),
// links, Uninstall key and Startup link. The files, links and the key that stay are
// added to leftovers; the uninstaller counts among them when no clean-up script
// could be prepared, or when a link or the key stays after it was. cleanup receives
// the prepared script, to be started at the end; none is left prepared when
// anything stays. When nothing stays, leftovers.kept counts (and the log names) the
// files still in the install folder, the user's own.
// A file another program holds is named through ask (null: none), whose Retry tries
// again; Cancel leaves it among the leftovers.
void RemoveInstalledProduct(Leftovers& leftovers, PreparedCleanup& cleanup, RetryQuestion ask, void* context);

// Started after an upgrade was cut short, this uninstaller is the new version's and
// has no record to work from, while the old version's kept aside its own: this one
// renames itself out of the way, puts the kept files back (the old uninstaller
// among them), starts the old uninstaller with the same command line and waits
// for it, and leaves a clean-up script to delete its renamed file. Returns the old
// uninstaller's exit code when it handed over (kExitIncomplete when it could not
// start it); kNotHandedOver when there is no kept uninstaller of its name (or it
// cannot rename itself): the removal goes on here.
constexpr int kNotHandedOver = -1;
int HandOverToKeptUninstaller();
