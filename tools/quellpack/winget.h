// The Windows Package Manager's manifests for a built setup program: the version, the
// installer and the default-locale file of manifest schema 1.10.0, as YAML.
#pragma once
#include <string>
#include <vector>

#include "config/config_block.h"

struct WingetRequest {
  std::string id;           // the package identifier, "Publisher.Product"
  std::string url;          // where the setup program will be downloaded from
  std::string license;      // empty: a line to fill in
  std::string description;  // the short description; empty: a line to fill in
};

struct WingetManifests {
  std::string versionFile, installerFile, localeFile;  // file names: "<id>.yaml", "<id>.installer.yaml", ...
  std::string versionText, installerText, localeText;
  std::vector<std::string> toFillIn;  // keys left for the publisher: "License", "ShortDescription"
};

constexpr char kWingetLocale[] = "en-US";

// The manifests for the setup program whose record is given and whose file has the
// SHA-256 sha256 (64 hexadecimal digits). Throws std::runtime_error naming what the
// package manager would refuse: an identifier, URL or version outside its rules, a
// product name or publisher shorter than 2 characters.
WingetManifests MakeWingetManifests(const ConfigRecord& record, const std::string& sha256,
                                    const WingetRequest& request);

// What is wrong with a package identifier ("" when nothing): two to eight parts
// joined by dots, each 1 to 32 characters without blanks, control characters or
// \ / : * ? " < > |.
std::string WingetIdProblem(const std::string& id);
