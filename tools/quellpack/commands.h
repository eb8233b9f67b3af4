// The quellpack commands. Each returns the process exit code: 0 success, 1 bad input
// or a damaged file (with one clear line per problem on stderr), 2 usage.
#pragma once
#include <string>
#include <vector>

#include "tools/quellpack/sign.h"

struct Output {
  bool quiet = false;     // -q: only errors
  bool terminal = false;  // stderr is a terminal: show progress
};

int CommandBuild(const std::string& manifest, const std::string& outPath, const std::string& stubPath,
                 const Output& output, const SigningOptions& signing = {});
int CommandList(const std::string& file);
int CommandExtract(const std::string& file, const std::string& directory, const std::vector<std::string>& names);
int CommandVerify(const std::string& file, const Output& output);
int CommandInfo(const std::string& file);
