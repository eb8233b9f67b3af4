/*
 * Gathers the items of a tree product and checks them before the setup program is built.
 * LayOutTree feeds each [[file]] and then the contents of each [[tree]] folder into a Layout. The
 * Layout's map is keyed by the path spelt with "\" between names; it orders the items and catches
 * a path given twice, or one used as both a file and a folder. CheckPaths then tests every name
 * and length against Windows and the setup program's limits. CheckShortcuts tests the links and
 * may pick the finish dialog's program, after which the items are moved into Manifest::items.
 * Every problem ends in a ManifestError thrown through Fail, so the first one found stops the
 * load.
 */
#include "tools/quellpack/manifest_tree.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "archive/tree_table.h"
#include "common/install_paths.h"
#include "common/link_path.h"
#include "install/registration.h"
#include "tools/quellpack/windows_names.h"

namespace fs = std::filesystem;

namespace {

// Builds "path:line: what". With a line of 0 or less the line part is left out, giving "path:
// what", which is how LayOutTree's no-file message comes out.
[[noreturn]] void Fail(const Manifest& m, int line, const std::string& what) {
  throw ManifestError(m.path + ":" + (line > 0 ? std::to_string(line) + ":" : "") + " " + what);
}

// Matches a "/"-separated relative path against an exclude pattern, byte for byte and
// case-sensitively. "?" is any one byte but "/", "*" is any run inside one name, and "**" is any
// run across names. Each possible split is tried by recursion, and true comes back as soon as one
// way of matching works.
bool Glob(const char* p, const char* s) {
  for (;;) {
    if (*p == '\0') return *s == '\0';
    if (p[0] == '*' && p[1] == '*') {
      const char* rest = p + 2;
      if (*rest == '/' && Glob(rest + 1, s)) return true;  // "**/" also stands for no folder at all
      // Lets "**" take 0, 1, 2, ... bytes of s, slashes included, trying the rest of the pattern
      // after each: "**.log" against "a/b.log" succeeds once t reaches ".log".
      for (const char* t = s;; ++t) {
        if (Glob(rest, t)) return true;
        if (*t == '\0') return false;
      }
    }
    if (*p == '*') {
      // A single "*" tries the same but gives up after trying at a "/", so it never spans folders:
      // "*.log" matches "b.log" but not "a/b.log".
      for (const char* t = s;; ++t) {
        if (Glob(p + 1, t)) return true;
        if (*t == '\0' || *t == '/') return false;
      }
    }
    // A literal byte must equal s's byte, and "?" must meet a byte other than "/"; neither can
    // match past the end of s.
    if (*s == '\0' || (*p == '?' ? *s == '/' : *p != *s)) return false;
    ++p;
    ++s;
  }
}

// "PROGRA~1", "ABCDEF~1.TXT", "AB~12": what Windows gives as a long name's 8.3 alias.
bool HasShortAliasShape(const std::string& name) {
  // Trace of "ABCDEF~1.TXT": the last dot is at 8, so the base is "ABCDEF~1" (8 bytes) and the
  // extension 3 bytes; the last "~" is at 6 and is followed only by the digit "1", so the result
  // is true. "README.TXT" fails for want of a "~".
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  const size_t tilde = base.rfind('~');
  // A base over 8 bytes or an extension over 3 cannot be an 8.3 name, and a "~" that is first or
  // last in the base leaves no "~digits" tail.
  if (base.size() > 8 || extension > 3 || tilde == std::string::npos || tilde == 0 || tilde + 1 == base.size()) {
    return false;
  }
  return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, base.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

// Compares the last suffix.size() bytes, each folded by tolower as an unsigned char, so "Tool.EXE"
// ends with ".exe".
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The form in which Windows compares a whole path: each name's WindowsNameKey.
std::string PathKey(const std::string& path) {
  // Keys each "/"-separated name with WindowsNameKey and joins the keys with "\", so two paths
  // whose names key alike, name by name, get one key.
  std::string key;
  for (size_t begin = 0;;) {
    const size_t end = path.find('/', begin);
    key += WindowsNameKey(path.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return key;
    key += '\\';
    begin = end + 1;
  }
}

// The items being gathered, by their stored path: a map's order is the byte order
// the TREE entry lists them in, every folder before what it holds.
class Layout {
 public:
  explicit Layout(const Manifest& m) : m_(m) {}

  // Records path and every folder above it as folders. The empty path is the install folder itself
  // and is never stored; forPath is kept only for messages.
  void AddFolder(const std::string& path, int line, const std::string& forPath) {
    if (path.empty()) return;
    const size_t slash = path.rfind('/');
    // Recurses on the parent first, so "a/b/c" adds "a", then "a/b", then "a/b/c". A clash is
    // therefore reported at the highest name that is already a file.
    AddFolder(slash == std::string::npos ? std::string() : path.substr(0, slash), line, forPath);
    auto [at, added] = items_.try_emplace(StoredPath(path));
    if (!added) {
      if (!at->second.folder) {
        Fail(m_, line,
             "\"" + path + "\" is a file (line " + std::to_string(at->second.line) + ") and a folder (for \"" +
                 forPath + "\")");
      }
      // An existing folder is left as it was, keeping the line and the firstInside_ entry of the
      // path that made it first.
      return;
    }
    at->second.path = path;
    at->second.folder = true;
    at->second.line = line;
    // Keyed by the "/" spelling, which is how AddFile and CheckPaths look it up.
    firstInside_[path] = forPath;
  }

  void AddFile(ManifestTreeItem item) {
    const size_t slash = item.path.rfind('/');
    AddFolder(slash == std::string::npos ? std::string() : item.path.substr(0, slash), item.line, item.path);
    // The key is only the "\" spelling, so "A.txt" and "a.txt" both get in here; CheckPaths
    // catches such pairs through PathKey.
    auto [at, added] = items_.try_emplace(StoredPath(item.path), item);
    if (added) return;
    // An existing key is either a folder made for some other path or a second file, and either way
    // the load stops.
    if (at->second.folder) {
      Fail(m_, item.line,
           "\"" + item.path + "\" is a file and a folder (for \"" + firstInside_[item.path] + "\", line " +
               std::to_string(at->second.line) + ")");
    }
    Fail(m_, item.line,
         "\"" + item.path + "\" is given twice: from " + at->second.source + " (line " +
             std::to_string(at->second.line) + ") and from " + item.source);
  }

  // Everything below tree.source, but what its patterns exclude.
  void Walk(const ManifestTreeSource& tree) {
    // Fails before anything is added if source is not a folder. Otherwise it adds dest and its
    // parents, then reads depth-first with a stack of paths relative to source, where "" is source
    // itself.
    std::error_code error;
    if (!fs::is_directory(tree.source, error))
      Fail(m_, tree.line, "tree.source \"" + tree.shown + "\" is not a folder");
    AddFolder(tree.dest, tree.line, tree.dest);
    std::vector<std::string> pending = {""};  // folders below the source still to read
    while (!pending.empty()) {
      const std::string relative = pending.back();
      pending.pop_back();
      const fs::path folder = relative.empty() ? fs::path(tree.source) : fs::path(tree.source) / relative;
      std::vector<fs::directory_entry> entries;
      // The whole folder is read before any entry is handled. A read error ends the loop and fails
      // the load instead of leaving the folder half read.
      for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
      }
      if (error) Fail(m_, tree.line, "cannot read the folder " + folder.string() + ": " + error.message());
      for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string below = Join(relative, name);
        const std::string shown = Join(tree.shown, below);
        const fs::file_status own = entry.symlink_status(error);
        const fs::file_status target = entry.status(error);
        // status follows links, so a link to a folder counts as a folder here and a link to a file
        // counts as a regular file.
        const bool folder = fs::is_directory(target);
        // Exclusion is tested on the path relative to source before anything else. An excluded
        // entry is skipped even when it is a linked folder or something unreadable, and an
        // excluded folder is never read.
        if (std::any_of(tree.exclude.begin(), tree.exclude.end(),
                        [&](const std::string& pattern) { return ExcludeMatches(pattern, below, folder); })) {
          continue;
        }
        if (fs::is_symlink(own) && folder) {
          Fail(m_, tree.line,
               shown +
                   " is a link to a folder; quellpack takes no linked folders (a link can "
                   "lead back up and loop): name that folder in a [[tree]] of its own");
        }
        if (folder) {
          AddFolder(Join(tree.dest, below), tree.line, Join(tree.dest, below));
          // The folder's own item is added now, so an empty folder still becomes an item; its
          // contents wait on the stack.
          pending.push_back(below);
        } else if (fs::is_regular_file(target)) {
          ManifestTreeItem item;
          item.path = Join(tree.dest, below);
          item.source = entry.path().string();
          // Every file found takes the tree's compress and xorKey, and the tree's line for
          // messages.
          item.compress = tree.compress;
          item.xorKey = tree.xorKey;
          item.line = tree.line;
          AddFile(std::move(item));
        } else {
          Fail(m_, tree.line,
               shown + (fs::is_symlink(own) ? " is a link to nothing that can be read"
                                            : " is neither a file nor a folder"));
        }
      }
    }
  }

  // Mutable: LayOutTree moves the items out of this map once checking is done.
  std::map<std::string, ManifestTreeItem>& items() { return items_; }
  // Uses operator[], so a folder that AddFolder never made yields an empty string and gains an
  // empty entry.
  const std::string& FirstInside(const std::string& folder) { return firstInside_[folder]; }

 private:
  const Manifest& m_;
  std::map<std::string, ManifestTreeItem> items_;
  std::map<std::string, std::string> firstInside_;  // folder -> the path that made it, for messages
};

// Every name of every path as Windows will hold it, every path within the setup
// program's length with the longest install folder, and no two paths Windows takes
// for one.
void CheckPaths(const Manifest& m, Layout& layout) {
  // Lengths are checked against the root LongestInstallRoot gives for this scope and group folder.
  const std::string root = LongestInstallRoot(m);
  const std::string uninstallerKey = WindowsNameKey(m.uninstaller);
  std::map<std::string, const ManifestTreeItem*> byKey;
  // Visits items in the map's byte order, so in a clash the item met first is the one earlier in
  // that order.
  for (const auto& [stored, item] : layout.items()) {
    const std::string what = item.folder ? "folder" : "file";
    const size_t slash = item.path.rfind('/');
    const std::string name = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
    const std::string problem = InstalledNameProblem(name);
    if (!problem.empty()) Fail(m, item.line, what + " \"" + item.path + "\": the name \"" + name + "\" " + problem);
    // stored counts the bytes of the "\" spelling; for example, "bin\a.exe" is 9.
    if (stored.size() > kTreePathLimit) {
      Fail(m, item.line,
           what + " \"" + item.path + "\" takes " + std::to_string(stored.size()) +
               " bytes; an installed path holds at most " + std::to_string(kTreePathLimit));
    }
    // The "- 1" leaves room for the terminating NUL in a buffer of kPathSize.
    if (root.size() + stored.size() > kPathSize - 1) {
      Fail(m, item.line,
           what + " \"" + item.path + "\" would be " + std::to_string(root.size() + stored.size()) +
               " bytes long installed below " + root + "; the setup program's paths hold at most " +
               std::to_string(kPathSize - 1));
    }
    const std::string key = PathKey(item.path);
    // Only a top-level item can land on the uninstaller, which sits directly in the install
    // folder.
    if (slash == std::string::npos && key == uninstallerKey) {
      Fail(m, item.line,
           what + " \"" + item.path + "\" stands where the uninstaller \"" + m.uninstaller +
               "\" goes in the install folder");
    }
    // A second item with the same PathKey means two spellings that Windows would open as one path.
    const auto [at, added] = byKey.emplace(key, &item);
    if (!added) {
      const ManifestTreeItem& other = *at->second;
      std::string both = "\"" + other.path + "\" and \"" + item.path + "\"";
      if (item.folder && other.folder) {
        both = "folders " + both + " (for \"" + layout.FirstInside(other.path) + "\" and \"" +
               layout.FirstInside(item.path) + "\")";
      }
      Fail(m, item.line,
           both + " name one " + (item.folder ? "folder" : "file") +
               " on Windows, which ignores case and trailing dots and blanks");
    }
  }
}

// Checks each [[shortcut]] against the laid-out items and the setup program's link limits, and may
// set m.program. It needs the Layout's map, so it runs before the items are moved out.
void CheckShortcuts(Manifest& m, Layout& layout) {
  constexpr size_t kLongestLinkName = kRecordLinkNameLimit;
  // Holds the uninstall link's name as formatted from uninstallLink and productName, in room for
  // the longest link name plus its NUL.
  char uninstallLink[kRecordLinkNameLimit + 1] = "";
  (void)FormatLinkName(m.productName.c_str(), m.uninstallLink.c_str(), uninstallLink, sizeof uninstallLink);
  // Seeds the taken names with the uninstall link under "P", the Start-menu group, so no
  // Start-menu shortcut may share its name.
  std::map<std::string, std::string> names = {{"P" + WindowsNameKey(uninstallLink), uninstallLink}};
  for (const ManifestShortcut& link : m.shortcuts) {
    const auto item = layout.items().find(StoredPath(link.target));
    // A lookup by StoredPath alone would also accept a target spelt with "\". Comparing the item's
    // own path requires the "/" spelling the product uses.
    if (item == layout.items().end() || item->second.path != link.target) {
      Fail(m, link.line,
           "shortcut.target \"" + link.target +
               "\" is not a file of the product (an installed path, "
               "\"/\" between folders, spelt as the product spells it)");
    }
    if (item->second.folder) Fail(m, link.line, "shortcut.target \"" + link.target + "\" is a folder, not a file");
    const std::string problem = WindowsNameProblem(link.name);
    if (!problem.empty()) Fail(m, link.line, "shortcut.name \"" + link.name + "\" " + problem);
    if (link.name.empty() || link.name.find('\0') != std::string::npos || !IsBareFileName(link.name.c_str())) {
      Fail(m, link.line,
           "shortcut.name \"" + link.name +
               "\" must be a plain file name: no \\ / : * ? \" < > | or "
               "control characters");
    }
    if (link.name.size() > kLongestLinkName) {
      Fail(m, link.line,
           "shortcut.name \"" + link.name + "\" takes " + std::to_string(link.name.size()) +
               " bytes; a link's name holds at most " + std::to_string(kLongestLinkName));
    }
    if (link.args.find('\0') != std::string::npos || link.args.size() > kPathSize - 1) {
      Fail(m, link.line, "shortcut.args must be at most " + std::to_string(kPathSize - 1) + " bytes, without NUL");
    }
    // The "S" or "P" prefix keeps the Startup folder's names apart from the Start-menu group's, so
    // the same name may appear once in each.
    const auto [at, added] = names.emplace((link.startup ? "S" : "P") + WindowsNameKey(link.name), link.name);
    if (!added) {
      Fail(m, link.line,
           "shortcut names \"" + at->second + "\" and \"" + link.name + "\" name one link in the " +
               (link.startup ? "Startup folder" : "Start-menu group"));
    }
    // With no program given, the first Start-menu shortcut to a file ending in ".exe" (in any
    // case) becomes the finish dialog's program; startup links are passed over.
    if (m.program.empty() && !link.startup && EndsWithNoCase(link.target, ".exe")) m.program = link.target;
  }
  // The setup program reads LINKS in one block of kLinksLimit bytes.
  const size_t linksBytes = EncodeLinks(m.shortcuts).size();
  // No shortcuts encode to 0 bytes, so this is reached only with at least one shortcut; the last
  // shortcut's line is the one named.
  if (linksBytes > kLinksLimit) {
    Fail(m, m.shortcuts.back().line,
         "the shortcuts take " + std::to_string(linksBytes) + " bytes in the setup program, which holds at most " +
             std::to_string(kLinksLimit) + ": fewer links, or shorter targets, names and arguments");
  }
}

}  // namespace

// Accepts only UTF-8 that has a UTF-16 form. Lead bytes C0, C1 and F5 to FF are refused at once,
// so two-byte overlong forms never get through.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    // Returns 0 past the end, which fails the continuation test, so a sequence cut short by the
    // end of text is rejected.
    const auto byte = [&](size_t at) { return at < text.size() ? static_cast<uint8_t>(text[at]) : 0; };
    const uint8_t lead = byte(i);
    const size_t length = lead < 0x80                    ? 1
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0) return false;
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
    // example, C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode have no UTF-16 form.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

// Turns "bin/tools/a.exe" into "bin\tools\a.exe", the form used as the Layout key and in LINKS.
std::string StoredPath(const std::string& path) {
  std::string stored = path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

// Returns an empty string for a usable dest. "" (the install folder) passes; "a//b", "a/" and "/a"
// fail for their empty name, as do "." and ".." anywhere.
std::string DestProblem(const std::string& dest) {
  if (dest.empty()) return {};
  for (size_t begin = 0;;) {
    const size_t end = dest.find('/', begin);
    const std::string name = dest.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (name.empty() || name == "." || name == "..") {
      return "must be folder names joined by \"/\" (no empty names, \".\" or \"..\")";
    }
    if (end == std::string::npos) return {};
    begin = end + 1;
  }
}

// Applies one exclude pattern to a path relative to the tree's source. A trailing "/" limits it to
// folders. A pattern containing "/" (or with a leading "/", which is dropped) matches whole
// relative paths, while one without a "/" matches single names. A pattern left empty after
// trimming never matches.
bool ExcludeMatches(const std::string& pattern, const std::string& path, bool folder) {
  std::string glob = pattern;
  const bool foldersOnly = !glob.empty() && glob.back() == '/';
  if (foldersOnly) glob.pop_back();
  // A leading "/" ties the pattern to the source folder's top, as one with "/" is.
  const bool anchored = !glob.empty() && glob.front() == '/';
  if (anchored) glob.erase(0, 1);
  if (glob.empty()) return false;
  const bool wholePath = anchored || glob.find('/') != std::string::npos;
  // The folders above the path first, then the path itself.
  for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
    const bool last = end == std::string::npos;
    const std::string prefix = last ? path : path.substr(0, end);
    // Every prefix but the last is a folder, so only the last can be passed over by a folders-only
    // pattern.
    if (!foldersOnly || !last || folder) {
      const size_t slash = prefix.rfind('/');
      // An anchored "/docs" is tried against "a" and then against "a/docs", so it excludes only a
      // top-level docs.
      const std::string subject = wholePath || slash == std::string::npos ? prefix : prefix.substr(slash + 1);
      if (Glob(glob.c_str(), subject.c_str())) return true;
    }
    if (last) return false;
  }
}

// Returns an empty string when name may be installed. Otherwise it returns the first problem
// found, checking in this order: encoding, WindowsNameProblem, characters, alias shape,
// SetupOwnNameProblem.
std::string InstalledNameProblem(const std::string& name) {
  if (!IsUtf8(name)) return "is not UTF-8, so Windows cannot name a file so";
  const std::string problem = WindowsNameProblem(name);
  if (!problem.empty()) return problem;
  if (name.find('\0') != std::string::npos || !IsBareFileName(name.c_str())) {
    return "is not a plain file name: no \\ / : * ? \" < > |, control characters, or only dots";
  }
  if (HasShortAliasShape(name)) {
    return "has the shape of a short name's alias (8.3 with \"~\" and digits), which can open another file";
  }
  return SetupOwnNameProblem(name);
}

std::string LongestInstallRoot(const Manifest& manifest) {
  return LongestInstallRoot(manifest.perUser, manifest.groupFolder);
}

// For example, a per-user product with groupFolder "Tools" gives "C:\Users\" plus 20 "U" plus
// "\AppData\Local\Programs\Tools\", 59 bytes in all. The root always ends in "\" so a stored path
// appends directly.
std::string LongestInstallRoot(bool perUser, const std::string& groupFolder) {
  std::string root =
      perUser ? "C:\\Users\\" + std::string(20, 'U') + "\\AppData\\Local\\Programs" : std::string(kLongestProgramFiles);
  if (!groupFolder.empty()) root += "\\" + groupFolder;
  return root + "\\";
}

// Files are added before any tree is walked, so when a tree file clashes with a [[file]], the
// tree's file is the one reported as given twice.
void LayOutTree(Manifest& m, const std::vector<ManifestFile>& files, const std::vector<ManifestTreeSource>& trees) {
  Layout layout(m);
  for (const ManifestFile& file : files) {
    ManifestTreeItem item;
    item.path = Join(file.dest, file.name);
    item.source = file.source;
    item.compress = file.compress;
    item.xorKey = file.xorKey;
    item.line = file.line;
    layout.AddFile(std::move(item));
  }
  for (const ManifestTreeSource& tree : trees) layout.Walk(tree);
  CheckPaths(m, layout);
  CheckShortcuts(m, layout);
  // The map's order becomes m.items' order: the byte order of the stored paths.
  m.items.clear();
  m.items.reserve(layout.items().size());
  for (auto& [stored, item] : layout.items()) m.items.push_back(std::move(item));
  // Folders alone do not make a product. Passing a line of 0 gives a message with no line part.
  if (std::none_of(m.items.begin(), m.items.end(), [](const ManifestTreeItem& item) { return !item.folder; })) {
    Fail(m, 0, "the product holds no file: its [[file]] and [[tree]] tables give none");
  }
}

// Per link: a byte of 1 for Startup or 0 for the Start-menu group, then the "\" target, the name
// and the args, each followed by NUL. For example, target "bin/a.exe", name "A" and no args take 1
// + 10 + 2 + 1 = 14 bytes.
std::vector<uint8_t> EncodeLinks(const std::vector<ManifestShortcut>& shortcuts) {
  std::vector<uint8_t> bytes;
  for (const ManifestShortcut& link : shortcuts) {
    bytes.push_back(link.startup ? 1 : 0);
    for (const std::string& text : {StoredPath(link.target), link.name, link.args}) {
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.push_back(0);
    }
  }
  return bytes;
}
