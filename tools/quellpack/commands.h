// The quellpack commands. Each returns the process exit code: 0 success, 1 bad input
// or a damaged file (with one clear line per problem on stderr), 2 usage.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "config/config_block.h"
#include "tools/quellpack/sign.h"
#include "tools/quellpack/winget.h"

struct Output {
  bool quiet = false;         // -q: only errors
  bool terminal = false;      // stderr is a terminal: show progress
  bool json = false;          // --json: one JSON document on stdout instead of the text (docs/quellpack.md)
  bool columnHeader = false;  // stdout is a terminal: list names its columns first
};

struct BuildOptions {
  unsigned jobs = 0;  // -j: entries compressed at once; 0 = one per processor
  uint64_t sizeLimit = kArchiveSizeLimit;  // the most bytes a setup program may take (tests give less)
};

int CommandBuild(const std::string& manifest, const std::string& outPath, const std::string& stubPath,
                 const Output& output, const SigningOptions& signing = {}, const BuildOptions& options = {});
int CommandList(const std::string& file, const Output& output = {});
// Without names, a setup program is written as the setup program would install it:
// the uninstaller, the files under their own names, "Samples/" for list positions 4
// and on. Any other archive (an uninstaller, or with byEntryName) is written entry by
// entry, under the entry names. A name may be an entry name ("File2", "MAIN",
// "LOGO") or an installed file name ("readme.txt"); an entry name wins.
int CommandExtract(const std::string& file, const std::string& directory, const std::vector<std::string>& names,
                   bool byEntryName = false);
int CommandVerify(const std::string& file, const Output& output);
int CommandInfo(const std::string& file, const Output& output = {});

// The three manifest files of the Windows Package Manager for a setup program, written
// into directory (made when missing), each named on stdout. Refuses a file that is no
// setup program or whose whole-file checksum does not hold.
int CommandWinget(const std::string& setup, const WingetRequest& request, const std::string& directory,
                  const Output& output = {});

// The configuration record of a setup program that carries its product's files and an
// intact whole-file checksum; throws std::runtime_error naming what is wrong otherwise.
ConfigRecord SetupProgramRecord(const std::string& file);
