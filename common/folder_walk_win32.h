// Walking the entries of a folder on disk: the one loop behind settling the keep-aside
// folders and counting what the uninstaller leaves in the install folder.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/install_paths.h"

// What to do with one entry: path names it, found is what the search told of it (its
// name and attributes). Returns a count that the walk adds up.
using FolderVisit = uint32_t (*)(void* context, char (&path)[kPathSize], const WIN32_FIND_DATAA& found);

// Visits every entry of the folder at path (a kPathSize buffer, handed back as it
// came) but "." and "..", in the order the system lists them, and returns the sum of
// the visits' counts; an entry whose path does not fit the buffer is not visited and
// counts 1.
uint32_t WalkFolder(char (&path)[kPathSize], FolderVisit visit, void* context);
