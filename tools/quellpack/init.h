// quellpack init: a starting manifest for a product folder, commented so that a new
// publisher sees every key worth setting, and sound as it stands: it builds.
#pragma once
#include <string>

// The manifest's text for the product in folder, to be saved as manifestName in
// manifestFolder (its paths are relative to that folder): the product named after the folder, its whole tree, a
// Start-menu link for each program at its top (or in its "bin" folder when there is
// none at the top). Throws std::runtime_error when folder is not a folder.
std::string StartingManifest(const std::string& folder, const std::string& manifestFolder,
                              const std::string& manifestName);

// Writes StartingManifest to manifestPath (never over an existing file unless force)
// and checks that it loads as a manifest. 0 when written, 1 otherwise (stderr says why).
int CommandInit(const std::string& folder, const std::string& manifestPath, bool force, bool quiet);
