// The program's command line. Arguments are separated by blanks and tabs outside
// double quotes; the quotes themselves are not part of an argument. Arguments the
// program does not know are ignored, as they always were.
//
//   /S          an unattended run: the setup installs without any window or dialog,
//               the uninstaller removes without asking ("/s" too; "/Silent" is no /S)
//   /LOG=PATH   a plain-text log of every action, one line each, written to PATH
//   /DOWNGRADE  the setup program may replace a newer installed version of its product
//   /D=PATH     the install folder: the last argument, everything after "/D=" up to
//               the end of the line, blanks included without quotes (quotes around
//               it are removed)
#pragma once
#include <cstdint>

constexpr uint32_t kOptionPathSize = 260;

struct CommandLineOptions {
  bool unattended = false;
  bool allow_downgrade = false;
  // Empty when not given. A value that does not fit is kept cut, with its flag set:
  // it must be refused, never used.
  char install_dir[kOptionPathSize] = {};
  bool install_dir_given = false;
  bool install_dir_too_long = false;
  char log_path[kOptionPathSize] = {};
  bool log_path_too_long = false;
};

// Reads commandLine (what follows the program's name; nullptr counts as empty) into
// options, which start out as constructed.
void ParseCommandLine(const char* commandLine, CommandLineOptions& options);
