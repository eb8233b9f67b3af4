// Reading and writing the record of the folders an installation made
// (install/created_folders.h) in the product's Uninstall entry, in the record's
// root and view.
#pragma once
#include "config/config_block.h"
#include "install/created_folders.h"

// What the product's Uninstall entry records, read before an installation writes
// anything (installDir: the folder it installs into) or an uninstaller removes
// anything (installDir null): the record when there is one; "unrecorded" for an
// entry without the value or one that cannot be read. With no entry, or an entry
// whose InstallLocation names another folder, an installation reads "nothing made"
// and an uninstaller "unrecorded". For an installation, whatever is read without a
// value of the entry's own says the Startup link was not made (MergeCreatedFolders).
CreatedFolders ReadCreatedFolders(const ConfigRecord& record, const char* installDir);

// Whether the product's Uninstall entry names another install folder than installDir:
// it is then the entry of another copy (this one was copied, or the product moved).
bool EntryOfAnotherFolder(const ConfigRecord& record, const char* installDir);

// Writes the record into the product's Uninstall entry, which must be there. False
// when it cannot be written: the uninstaller then does as without a record.
bool WriteCreatedFolders(const ConfigRecord& record, const CreatedFolders& created);
