/*
 * Builds the text of a starting TOML manifest for a product folder and saves it. StartingManifest
 * names the product after the folder and points one tree at it. It picks an uninstaller name not
 * already used at the folder's top and adds a Start-menu link for each program found there or in
 * bin. The helpers escape TOML strings and shape names Windows accepts. CommandInit writes that
 * text and then loads it back through LoadManifest, so a written manifest that does not load is
 * reported.
 */
#include "tools/quellpack/init.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "tools/quellpack/manifest.h"
#include "tools/quellpack/windows_names.h"

namespace fs = std::filesystem;

namespace {

// Link names and the product name fit 31 bytes; the product name leaves room for
// "Uninstall " in front of it in the uninstaller's link.
constexpr size_t kProductNameBytes = 21;
// 21 plus the 10 bytes of "Uninstall " make exactly this limit.
constexpr size_t kLinkNameBytes = 31;

std::string TomlString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// text cut to at most `bytes` bytes at a character's start, without the dots and
// blanks Windows would drop from its end.
std::string CutName(std::string text, size_t bytes) {
  if (text.size() > bytes) {
    // The cut steps back over continuation bytes so that no character is split: with "é" at bytes
    // 3 and 4 of "Café", a cut at 4 moves to 3 and keeps "Caf".
    size_t length = bytes;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    text.resize(length);
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// A name Windows accepts made from a folder's or file's name: the characters it
// refuses become "-".
std::string PlainName(const std::string& name, size_t bytes) {
  std::string out;
  for (unsigned char c : name) {
    const bool refused = c < 0x20 || c == 0x7F || std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos;
    out += refused ? '-' : static_cast<char>(c);
  }
  out = CutName(out, bytes);
  // Cutting comes after the replacement; a name left empty, or one WindowsNameProblem objects to,
  // falls back to "Product".
  if (out.empty() || !WindowsNameProblem(out).empty()) out = "Product";
  return out;
}

bool IsProgram(const fs::directory_entry& entry) {
  std::string extension = entry.path().extension().string();
  // Lowercased first, so "TOOL.EXE" counts as well.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension == ".exe" && entry.is_regular_file();
}

// The programs directly in folder, sorted by name.
std::vector<std::string> ProgramsIn(const fs::path& folder) {
  std::vector<std::string> programs;
  std::error_code error;
  // Given an error code, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (IsProgram(entry)) programs.push_back(entry.path().filename().string());
  }
  // Byte order, so "Zeta.exe" comes before "alpha.exe"; the first program gets the product's name
  // as its link.
  std::sort(programs.begin(), programs.end());
  return programs;
}

bool HasNameAtTop(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    // Both sides go through WindowsNameKey, so an entry matches whenever its key equals name's
    // key.
    if (WindowsNameKey(entry.path().filename().string()) == WindowsNameKey(name)) return true;
  }
  return false;
}

}  // namespace

std::string StartingManifest(const std::string& folderText, const std::string& manifestFolder,
                              const std::string& manifestName) {
  const fs::path folder = fs::absolute(folderText).lexically_normal();
  if (!fs::is_directory(folder)) throw std::runtime_error(folderText + " is not a folder");
  std::string folderName = folder.filename().string();
  // A path ending in a separator normalises to an empty file name, so "/home/me/Tool/" takes
  // "Tool" from its parent.
  if (folderName.empty()) folderName = folder.parent_path().filename().string();
  const std::string name = PlainName(folderName, kProductNameBytes);
  std::string source = fs::absolute(folder).lexically_relative(fs::absolute(manifestFolder).lexically_normal()).generic_string();
  // lexically_relative gives an empty path when no relative one can be formed; the manifest's own
  // folder already yields ".".
  if (source.empty()) source = ".";

  std::string programFolder;
  std::vector<std::string> programs = ProgramsIn(folder);
  // bin is searched only when the top holds no program; its programs then carry "bin/" in their
  // targets.
  if (programs.empty() && fs::is_directory(folder / "bin")) {
    programFolder = "bin/";
    programs = ProgramsIn(folder / "bin");
  }
  std::string uninstaller = "uninst.exe";
  for (const char* other : {"uninstall.exe", "uninst-setup.exe"}) {
    // Each name already taken at the top moves on to the next; the last, "uninst-setup.exe", is
    // used without a check.
    if (!HasNameAtTop(folder, uninstaller)) break;
    uninstaller = other;
  }

  std::string text;
  text += "# A starting manifest for " + folderName + ", written by quellpack init. It builds as it is:\n";
  text += "#   quellpack build " + manifestName + " -o setup.exe\n";
  text += "# Every key and its limits: docs/manifest.md (installed as share/doc/quellpack/manifest.md).\n\n";
  text += "[product]\n";
  text += "name = " + TomlString(name) + "              # in every dialog, the links and the Uninstall entry\n";
  text += "version = \"1.0\"\n";
  text += "group_folder = " + TomlString(name) + "      # the install folder below Program Files, and the Start-menu group\n";
  text += "# publisher = \"Your Company\"     # shown in the system's list of installed programs\n";
  text += "# url = \"https://example.com/\"\n";
  text += "# window_class = \"\"              # your main window's class: a running copy is asked to close first\n";
  text += "# scope = \"user\"                 # install for the current user only, without administrator rights\n";
  text += "# architecture = \"x64\"           # a 64-bit product\n";
  text += "uninstaller = " + TomlString(uninstaller) + "\n\n";
  text += "# The whole folder, sub-folders included, into the install folder; the patterns leave\n";
  text += "# files out (matched against paths below the folder).\n";
  text += "[[tree]]\n";
  text += "source = " + TomlString(source) + "\n";
  text += "exclude = [\"*.pdb\", \".git\"]\n";

  std::vector<std::string> linkKeys;
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string stem = fs::path(programs[i]).stem().string();
    std::string linkName = i == 0 ? name : PlainName(stem, kLinkNameBytes);
    // A link whose name gives the same WindowsNameKey as an earlier one is skipped. The first
    // program is never skipped, so the explanatory comment always comes with the first link.
    if (std::find(linkKeys.begin(), linkKeys.end(), WindowsNameKey(linkName)) != linkKeys.end()) continue;
    linkKeys.push_back(WindowsNameKey(linkName));
    text += "\n";
    if (i == 0) {
      text += "# A Start-menu link for each program; the first is also the one the finish dialog\n";
      text += "# offers to start. args = \"...\" gives it arguments, startup = true puts it into the\n";
      text += "# Startup folder instead.\n";
    }
    text += "[[shortcut]]\n";
    text += "target = " + TomlString(programFolder + programs[i]) + "\n";
    text += "name = " + TomlString(linkName) + "\n";
  }
  return text;
}

int CommandInit(const std::string& folder, const std::string& manifestPath, bool force, bool quiet) {
  const fs::path path = fs::absolute(manifestPath);
  std::error_code error;
  // symlink_status looks at a link itself, so a link whose target is missing still counts as
  // existing.
  if (!force && fs::exists(fs::symlink_status(path, error))) {
    std::cerr << "quellpack: " << manifestPath << " exists already; give another name with -o, or --force to replace it\n";
    return 1;
  }
  std::string text;
  try {
    // The manifest's own folder is passed so that the tree's source is written relative to where
    // the file will lie.
    text = StartingManifest(folder, path.parent_path().string(), path.filename().string());
  } catch (const std::exception& e) {
    std::cerr << "quellpack: " << e.what() << "\n";
    return 1;
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // flush reports a stream that failed at opening or writing; the file closes at the brace
    // below.
    if (!out.flush()) {
      std::cerr << "quellpack: cannot write " << manifestPath << "\n";
      return 1;
    }
  }
  // Loading the written file back checks it; on failure the file stays on disk and 1 is returned.
  try {
    (void)LoadManifest(path.string());
  } catch (const std::exception& e) {
    std::cerr << "quellpack: " << manifestPath << " was written, but the product needs a change before it builds:\n"
              << e.what() << "\n";
    return 1;
  }
  if (!quiet) std::cout << manifestPath << "\n";
  return 0;
}
