// What a setup program does about a copy of its product that is installed already,
// decided from the two versions alone, and where it keeps the installed copy's files
// while it replaces them.
//
// Versions are ordered as dotted numbers, each part compared as a number, with the
// letters that follow a part's number compared after it (case ignored): 1.0 == 1.0.0,
// 1.0 < 1.0a < 1.0b, 1.0 < 1.0.1, 2.9b < 2.10. A part missing at the end counts as 0
// without letters. Letters belong to the part they follow: 1.0b (part "0b") is newer
// than 1.0.1 (part "0").
//
// The keep-aside folder: before a file of the installed copy is replaced or removed,
// it is renamed into "<install folder>\<kKeepFolder>\<its path below the install
// folder>" (the same volume, so the rename is atomic and the file is at every moment
// in exactly one of the two places). The folder is the journal of an unfinished
// installation: a run that finds it puts every file in it back first. Once the new
// version is registered the folder is renamed to kKeptDoneFolder (the commit: from then
// on nothing goes back) and deleted. quellpack refuses both names for product files.
#pragma once
#include <cstdint>

#include "config/config_block.h"

inline constexpr char kKeepFolder[] = "~setup-kept";
inline constexpr char kKeptDoneFolder[] = "~setup-kept-done";

// <0 when a is older than b, 0 when they are the same version, >0 when a is newer.
int CompareVersions(const char* a, const char* b);

enum InstallKind : uint8_t {
  kFreshInstall,  // no copy of the product is installed
  kUpgrade,       // an older version is installed
  kRepair,        // the same version is installed: every file is written again
  kDowngrade,     // a newer version is installed: refused unless allowed
};

// installedVersion: the DisplayVersion of the product's Uninstall entry; "" or null
// when there is none (no entry, or one that names no version: nothing to compare).
InstallKind DecideInstall(const char* installedVersion, const char* newVersion);

// The configuration record of the program at path (an earlier installation's
// uninstaller, which is the setup program's image with its own record), found as
// quellpack finds it: its magic at a 4-byte boundary of the file, followed by a block
// that opens (OpenConfigBlock), which is deciphered into block. False when the file has
// none.
bool ReadProgramConfig(const char* path, uint8_t (&block)[kConfigBlockSize]);

// "<installDir>\<folder>\<rest>" for path = "<installDir>\<rest>" (a path the program made
// from installDir: only its length is looked at) into out (size bytes); false when path
// is not that long, or the result does not fit.
bool FormatKeptPath(const char* installDir, const char* folder, const char* path, char* out, uint32_t size);
