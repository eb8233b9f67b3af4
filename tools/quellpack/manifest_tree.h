// A tree product's layout: the manifest's [[file]] tables with their dest, the
// folders its [[tree]] tables name, and its [[shortcut]] tables, made into the list of
// folders and files the TREE entry holds, with every rule Windows and the setup
// program set for their paths checked per file before anything is built.
#pragma once
#include <string>
#include <vector>

#include "tools/quellpack/manifest.h"

// A [[tree]] table: a folder of this machine taken with everything below it.
struct ManifestTreeSource {
  std::string source;  // resolved against the manifest's folder
  std::string shown;   // as the manifest writes it, for messages
  std::string dest;    // below the install folder, "/" between names
  std::vector<std::string> exclude;
  CompressMode compress = CompressMode::Auto;
  uint8_t xorKey = 0;
  int line = 0;
};

// Why a dest ("" or names joined by "/") cannot name a folder below the install
// folder, or an empty text.
std::string DestProblem(const std::string& dest);

// Whether text is UTF-8 that has a UTF-16 form: no overlong forms, surrogates or code
// points past Unicode.
bool IsUtf8(const std::string& text);

// Whether a path below a [[tree]] source (relative, "/" between names) is left out by
// the pattern: "*" matches within a name, "**" across "/", "?" one character but "/".
// A pattern without "/" is matched against each name of the path, one with "/" (a
// leading one too) against the whole path; either way a matched folder takes
// everything inside it along. A pattern ending in "/" matches folders only (folder:
// the path itself is a folder).
bool ExcludeMatches(const std::string& pattern, const std::string& path, bool folder);

// Why Windows could not hold this name of an installed path as it is, or an empty
// text: the rules of WindowsNameProblem and IsBareFileName, names that are not UTF-8,
// and the shape of a short name's alias ("ABCDEF~1.TXT"), which can open another
// file's alias instead of a file of its own.
std::string InstalledNameProblem(const std::string& name);

// The longest folder the product's files can be installed below, ending in "\":
// "C:\Program Files (x86)\<group>\" for the machine; for one user,
// "C:\Users\<20 characters>\AppData\Local\Programs\<group>\".
std::string LongestInstallRoot(const Manifest& manifest);
std::string LongestInstallRoot(bool perUser, const std::string& groupFolder);

// Fills manifest.items, .program and the checked .shortcuts (given in manifest order)
// from the files and folders, walking each source folder. Throws ManifestError
// ("manifest:line: what") for the first path Windows or the setup program could not
// take, naming the path.
void LayOutTree(Manifest& manifest, const std::vector<ManifestFile>& files,
                const std::vector<ManifestTreeSource>& trees);

// The LINKS entry's bytes for the shortcuts: per link a flag byte (1: Startup), then
// the target ("\" between names), the name and the arguments, each ended by a NUL.
std::vector<uint8_t> EncodeLinks(const std::vector<ManifestShortcut>& shortcuts);

// An installed path as the setup program stores it: "/" becomes "\".
std::string StoredPath(const std::string& path);
