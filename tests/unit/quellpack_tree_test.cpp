// Tree products in quellpack: the manifest's dest, [[tree]] and [[shortcut]] keys, the
// exclude patterns, the rules every installed path meets, and a built tree product
// read back by list, info, extract and verify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/tree_table.h"
#include "config/config_builder.h"
#include "tools/quellpack/commands.h"
#include "tests/unit/quellpack_test_support.h"
#include "tools/quellpack/manifest.h"
#include "tools/quellpack/init.h"
#include "tools/quellpack/manifest_tree.h"

namespace fs = std::filesystem;

namespace {

using Folder = quellpack_test::ScratchFolder;

// Reads the whole file in binary mode, so bytes come back exactly as stored. A file that cannot be
// opened reads as an empty string, so a missing file fails the comparison that uses it instead of
// throwing.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kProduct[] = "[product]\nname = \"Tree App\"\ngroup_folder = \"Tree Co\"\n";

// Flattens the laid-out items in manifest order, adding "/" after folders. One vector comparison
// then checks order, kind and path together: folder "bin" gives "bin/", and file "bin/app.exe"
// stays as it is.
std::vector<std::string> ItemPaths(const Manifest& m) {
  std::vector<std::string> paths;
  for (const ManifestTreeItem& item : m.items) paths.push_back(item.path + (item.folder ? "/" : ""));
  return paths;
}

// Each row gives a pattern, a path relative to the tree's source, whether that path is a folder,
// and whether ExcludeMatches must leave it out.
TEST(TreeExclude, PatternsMatchNamesAtAnyDepthOrWholePaths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool folder, excluded;
  } cases[] = {
      {"*.pdb", "app.pdb", false, true},
      {"*.pdb", "bin/x86/app.pdb", false, true},
      {"*.pdb", "bin/app.pdb.txt", false, false},
      {".git", ".git", true, true},
      {".git", "src/.git/objects/ab", false, true},  // inside an excluded folder
      {".git", "src/.github", true, false},
      {"bin/*.pdb", "bin/app.pdb", false, true},
      {"bin/*.pdb", "bin/sub/app.pdb", false, false},  // "*" stops at "/"
      {"bin/*.pdb", "lib/bin/app.pdb", false, false},  // with "/": the whole path
      {"bin/**/*.pdb", "bin/a/b/app.pdb", false, true},
      {"bin/**/*.pdb", "bin/app.pdb", false, true},  // "**/" may stand for no folder
      {"**/test", "a/b/test", true, true},
      {"/build", "build", true, true},
      {"/build", "src/build", true, false},  // a leading "/" ties it to the top
      {"docs/", "docs", true, true},
      {"docs/", "docs", false, false},  // a trailing "/" wants a folder
      {"docs/", "a/docs/index.html", false, true},
      {"?.txt", "a.txt", false, true},
      {"?.txt", "ab.txt", false, false},
      {"a?b", "a/b", false, false},
      {"*", "anything/at/all", false, true},
      {"/", "x", false, false},
  };
  for (const Case& c : cases) {
    // The message names the pattern and the path, because a failure inside the loop would not
    // otherwise show which row broke.
    EXPECT_EQ(ExcludeMatches(c.pattern, c.path, c.folder), c.excluded) << c.pattern << " on " << c.path;
  }
}

// InstalledNameProblem returns an empty string for an accepted name; otherwise it returns a
// message, and each row gives a piece of text that message must contain.
TEST(TreeNames, EveryNameAsWindowsHoldsIt) {
  struct Case {
    std::string name;
    const char* problem;  // a part of the refusal; nullptr: accepted
  } cases[] = {
      {"app.exe", nullptr},
      {"Les meg først.txt", nullptr},
      {"日本語のファイル.txt", nullptr},
      {"AB~1.TEXT", nullptr},        // the extension is too long for an alias
      {"ABCDEFGHI~1.TXT", nullptr},  // and here the base
      {"~1.txt", nullptr},
      {"a~b.txt", nullptr},
      {"CON", "device"},
      {"aux.txt", "device"},
      {"Com1.log", "device"},
      {"file.", "dot"},
      {"file ", "blank"},
      {"a:b", "holds \":\""},
      {"a*b", "holds \"*\""},
      {"a?b", "holds \"?\""},
      {"a<b>", "holds \"<\""},
      {"a|b", "holds \"|\""},
      {"a\"b", "holds \"\"\""},
      {"a\tb", "control character 0x09"},
      {"a\\b", "holds \"\\\""},
      {"..", "dot"},
      {"ABCDEF~1.TXT", "alias"},
      {"PROGRA~1", "alias"},
      {"ab~12.t", "alias"},
      {"\xff.txt", "UTF-8"},
      {"\xc3(.txt", "UTF-8"},
      {"\xed\xa0\x80.txt", "UTF-8"},  // a surrogate
      {"~setup-kept", "keeps aside"},     // the setup program's own folders
      {"~SETUP-KEPT-done", "keeps aside"},
      {"~setup-keptx.txt", "keeps aside"},
      {"~setup-kep", nullptr},
  };
  for (const Case& c : cases) {
    // Only a substring of the refusal is checked, so the wording around it may change without
    // breaking this test.
    const std::string problem = InstalledNameProblem(c.name);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      // find, not equality: the message may say more, but it must hold the row's key phrase.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

// A tree product: files placed by dest, a source folder with its patterns, empty
// folders kept, every folder before what it holds, the record's list and flag.
TEST(TreeManifest, LaysOutFilesFoldersAndTheProgram) {
  Folder dir;
  dir.Write("LICENSE.txt", "licence");
  dir.Write("app/bin/app.exe", "MZ");
  dir.Write("app/bin/app.pdb", "debug");
  dir.Write("app/bin/Qt5Core.dll", "dll");
  dir.Write("app/.git/HEAD", "ref");
  dir.Write("app/plugins/platforms/qwindows.dll", "platform");
  dir.Write("app/share/locale/de/LC_MESSAGES/app.mo", "mo");
  fs::create_directories(dir.path() / "app/cache/empty");
  fs::create_symlink(dir.path() / "LICENSE.txt", dir.path() / "app/bin/COPYING");  // a link to a file: that file
  // The [[file]] with dest lands in "licences/Tree App". The tree copies app/ to the top with
  // *.pdb and .git left out, and three shortcuts follow, two of them to the same program.
  const Manifest m = LoadManifest(dir.Write("m.toml", std::string(kProduct) + R"toml(
[[file]]
name = "LICENSE.txt"
source = "LICENSE.txt"
dest = "licences/Tree App"
compress = "never"

[[tree]]
source = "app"
exclude = ["*.pdb", ".git"]

[[shortcut]]
target = "bin/app.exe"
name = "Tree App (tray)"
startup = true

[[shortcut]]
target = "licences/Tree App/LICENSE.txt"
name = "Licence"

[[shortcut]]
target = "bin/app.exe"
name = "Tree App"
args = "--fresh"
)toml"));
  // m.tree is set because the manifest uses the tree layout: a dest, a [[tree]] and shortcuts.
  EXPECT_TRUE(m.tree);
  // The expected order is sorted by path, with each folder ahead of what it holds. The empty
  // "cache/empty/" is kept. The dest folders "licences/" and "licences/Tree App/" are created, and
  // app.pdb and everything under .git are missing.
  EXPECT_EQ(ItemPaths(m),
            (std::vector<std::string>{"bin/", "bin/COPYING", "bin/Qt5Core.dll", "bin/app.exe", "cache/", "cache/empty/",
                                      "licences/", "licences/Tree App/", "licences/Tree App/LICENSE.txt", "plugins/",
                                      "plugins/platforms/", "plugins/platforms/qwindows.dll", "share/", "share/locale/",
                                      "share/locale/de/", "share/locale/de/LC_MESSAGES/",
                                      "share/locale/de/LC_MESSAGES/app.mo"}));
  // items[1] is "bin/COPYING"; its source is the link path under app/bin, not LICENSE.txt.
  EXPECT_EQ(m.items[1].source, (dir.path() / "app/bin/COPYING").string());
  // Counting from 0, item 8 is "licences/Tree App/LICENSE.txt", so compress = "never" carries from
  // its [[file]] onto the laid-out item.
  EXPECT_EQ(m.items[8].compress, CompressMode::Never);
  // The program: the first shortcut into the Start-menu group whose target is a program.
  EXPECT_EQ(m.program, "bin/app.exe");
  // The sealed configuration block is read in place as the record the setup program uses.
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
  // Two names: the uninstaller and the one program. The second shortcut to bin/app.exe does not
  // add a third.
  EXPECT_EQ(r.FileCount, 2u);
  // The names are NUL-terminated with a final extra NUL, and the program keeps Windows separators.
  // "uninst.exe" is 10+1 bytes, "bin\app.exe" is 11+1 bytes and the closing NUL is 1, which makes
  // 24.
  EXPECT_EQ(0, std::memcmp(r.FileNames, "uninst.exe\0bin\\app.exe\0\0", 24));
  EXPECT_TRUE(ConfigHasFlag(r, kConfigFlagTree));
  // The three links take their target, name and args at their length plus one byte each, on top of
  // 3 bytes. For example, "bin/app.exe" is 11+1=12, "Tree App (tray)" is 15+1=16, and the empty
  // args take 1. The startup flag adds no byte to this count.
  EXPECT_EQ(EncodeLinks(m.shortcuts).size(), 3u + (12 + 16 + 1) + (30 + 8 + 1) + (12 + 9 + 8));
}

TEST(TreeManifest, WithoutAProgramShortcutTheListHoldsTheUninstallerAlone) {
  Folder dir;
  dir.Write("readme.txt", "r");
  const Manifest m = LoadManifest(dir.Write("m.toml", std::string(kProduct) + R"toml(
[[file]]
name = "readme.txt"
source = "readme.txt"
dest = "doc"
)toml"));
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
  // With no shortcut there is no program, so the uninstaller is the only name in the record.
  EXPECT_EQ(r.FileCount, 1u);
  EXPECT_EQ(m.program, "");
  // dest "doc" makes a folder item that comes before the file it holds.
  EXPECT_EQ(ItemPaths(m), (std::vector<std::string>{"doc/", "doc/readme.txt"}));
}

// Each refusal names the path (both paths of a pair) and the line.
TEST(TreeManifest, RefusesWhatWindowsOrTheSetupProgramCannotHold) {
  // Twenty links with long arguments: more than the setup program's block for them.
  std::string manyLinks = "[[tree]]\nsource = \"src\"\n";
  // Each shortcut carries 250 bytes of args, so twenty of them come to more than 5,000 bytes, past
  // the 4096 that the refusal names.
  for (int i = 0; i < 20; ++i) {
    manyLinks += "[[shortcut]]\ntarget = \"a.exe\"\nname = \"L" + std::to_string(i) + "\"\nargs = \"" +
                 std::string(250, 'x') + "\"\n";
  }
  struct Case {
    const char* label;
    std::map<std::string, std::string> files;  // below the manifest's folder
    std::string manifest;                      // after [product]
    std::vector<std::string> said;             // parts of the message
  } cases[] = {
      {"two spellings of one folder",
       {{"a", ""}},
       "[[file]]\nname = \"a.txt\"\nsource = \"a\"\ndest = \"Bin\"\n"
       "[[file]]\nname = \"b.txt\"\nsource = \"a\"\ndest = \"bin\"\n",
       {":8:", "folders \"Bin\" and \"bin\"", "\"Bin/a.txt\"", "\"bin/b.txt\"", "one folder"}},
      {"two spellings of one file beyond ASCII",
       {{"src/Les meg først.txt", "1"}, {"src/LES MEG FØRST.TXT", "2"}},
       "[[tree]]\nsource = \"src\"\n",
       {"\"LES MEG FØRST.TXT\" and \"Les meg først.txt\"", "one file"}},
      {"a device name in a source folder",
       {{"src/deep/aux.txt", ""}},
       "[[tree]]\nsource = \"src\"\ndest = \"x\"\n",
       {":4:", "\"x/deep/aux.txt\"", "device"}},
      {"a folder with a trailing dot", {{"src/dir./f", ""}}, "[[tree]]\nsource = \"src\"\n", {"\"dir.\"", "dot"}},
      {"an alias's shape", {{"src/ABCDEF~1.TXT", ""}}, "[[tree]]\nsource = \"src\"\n", {"ABCDEF~1.TXT", "alias"}},
      {"the uninstaller's place",
       {{"src/UNINST.EXE", ""}},
       "[[tree]]\nsource = \"src\"\n",
       {"\"UNINST.EXE\"", "uninstaller"}},
      {"a file and a folder",
       {{"src/bin/a", ""}, {"bin", ""}},
       "[[file]]\nname = \"bin\"\nsource = \"bin\"\n"
       "[[tree]]\nsource = \"src\"\n",
       {"\"bin\"", "a file", "a folder"}},
      {"a file twice",
       {{"a", ""}},
       "[[file]]\nname = \"a\"\nsource = \"a\"\ndest = \"d\"\n"
       "[[file]]\nname = \"a\"\nsource = \"a\"\ndest = \"d\"\n",
       {"\"d/a\" is given twice"}},
      {"no file at all",
       {{"src/empty/.keep", ""}},
       "[[tree]]\nsource = \"src\"\nexclude = [\".keep\"]\n",
       {"holds no file"}},
      {"startup_args beside a tree",
       {{"a", ""}},
       "[[file]]\nname = \"a\"\nsource = \"a\"\ndest = \"d\"\n",
       {"[[shortcut]] with startup = true"}},
      {"a dest that climbs",
       {{"a", ""}},
       "[[file]]\nname = \"a\"\nsource = \"a\"\ndest = \"../up\"\n",
       {":7:", "file.dest \"../up\""}},
      {"a source that is no folder", {{"a", ""}}, "[[tree]]\nsource = \"a\"\n", {"tree.source \"a\" is not a folder"}},
      {"exclude not a list",
       {{"src/a", ""}},
       "[[tree]]\nsource = \"src\"\nexclude = \"*.pdb\"\n",
       {"tree.exclude must be a list"}},
      {"an unknown key",
       {{"src/a", ""}},
       "[[tree]]\nsource = \"src\"\nrecursive = true\n",
       {"unknown key tree.recursive"}},
      {"a shortcut to nothing",
       {{"src/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"b.exe\"\nname = \"B\"\n",
       {":6:", "\"b.exe\" is not a file of the product"}},
      {"a shortcut to a folder",
       {{"src/d/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"d\"\nname = \"D\"\n",
       {"\"d\" is a folder"}},
      {"a shortcut spelt another way",
       {{"src/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"A.EXE\"\nname = \"A\"\n",
       {"\"A.EXE\" is not a file of the product"}},
      {"a link name too long",
       {{"src/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"a.exe\"\nname = \"" +
           std::string(32, 'n') + "\"\n",
       {"takes 32 bytes", "31"}},
      {"a link name with a folder",
       {{"src/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"a.exe\"\nname = \"x/y\"\n",
       {"holds \"/\""}},
      {"two links of one name",
       {{"src/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"a.exe\"\nname = \"App\"\n[[shortcut]]\ntarget = \"a.exe\"\nname = \"APP\"\n",
       {"\"App\" and \"APP\"", "Start-menu group"}},
      {"links beyond the setup program's block", {{"src/a.exe", ""}}, manyLinks, {"bytes in the setup program", "4096"}},
      {"the uninstaller's link name",
       {{"src/a.exe", ""}},
       "[[tree]]\nsource = \"src\"\n"
       "[[shortcut]]\ntarget = \"a.exe\"\nname = \"Uninstall Tree App\"\n",
       {"\"Uninstall Tree App\""}},
  };
  // Each case builds its own scratch folder, so the files of one case never reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Folder dir;
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    std::string product = kProduct;
    // The label is what picks this case, so renaming it would drop startup_args and change what is
    // being tested.
    if (std::string(c.label) == "startup_args beside a tree") product += "startup_args = \"/tray\"\n";
    const std::string path = dir.Write("m.toml", product + c.manifest);
    try {
      LoadManifest(path);
      // Reached only when LoadManifest returns, which means the manifest was accepted.
      ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
      const std::string what = e.what();
      // rfind(path, 0) == 0 means the message starts with the manifest's path.
      EXPECT_EQ(what.rfind(path, 0), 0u) << what;
      for (const std::string& part : c.said) EXPECT_NE(what.find(part), std::string::npos) << what;
    }
  }
}

TEST(TreeManifest, AFolderLinkIsRefusedAndNeverFollowed) {
  Folder dir;
  dir.Write("src/a.txt", "a");
  // src/loop points back at src; following it would walk the same folder again and again.
  fs::create_symlink(dir.path() / "src", dir.path() / "src/loop");
  const std::string path = dir.Write("m.toml", std::string(kProduct) + "[[tree]]\nsource = \"src\"\n");
  try {
    LoadManifest(path);
    ADD_FAILURE() << "accepted";
  } catch (const ManifestError& e) {
    EXPECT_NE(std::string(e.what()).find("src/loop is a link to a folder"), std::string::npos) << e.what();
  }
  // Left out by a pattern, it is never looked at.
  const Manifest m =
      LoadManifest(dir.Write("m.toml", std::string(kProduct) + "[[tree]]\nsource = \"src\"\nexclude = [\"loop\"]\n"));
  // With "loop" excluded, the load succeeds and only a.txt is laid out. This shows that a pattern
  // is applied before the link is examined.
  EXPECT_EQ(ItemPaths(m), (std::vector<std::string>{"a.txt"}));
}

// Every installed path must fit the setup program's 255 bytes below the longest
// install folder the product can get: Program Files (x86) for the machine, a long
// user name's AppData for one user.
TEST(TreeManifest, PathsFitTheLongestInstallFolderToTheByte) {
  // Runs once per scope: machine-wide first, then per user.
  for (const bool perUser : {false, true}) {
    Manifest probe;
    probe.perUser = perUser;
    probe.groupFolder = "Tree Co";
    const std::string root = LongestInstallRoot(probe);
    EXPECT_EQ(root, perUser ? "C:\\Users\\UUUUUUUUUUUUUUUUUUUU\\AppData\\Local\\Programs\\Tree Co\\"
                            : "C:\\Program Files (x86)\\Tree Co\\");
    // The machine root "C:\Program Files (x86)\Tree Co\" is 31 bytes, so the longest path allowed
    // is 255 − 31 = 224 bytes.
    const size_t longest = 255 - root.size();
    for (const size_t length : {longest, longest + 1}) {
      SCOPED_TRACE(std::to_string(length) + (perUser ? " per user" : " machine"));
      Folder dir;
      dir.Write("a", "");
      // A folder of 100 bytes, then a file name making up the rest.
      const std::string folder(100, 'd'), name = std::string(length - 101 - 4, 'n') + ".txt";
      const std::string manifest = std::string(kProduct) + (perUser ? "scope = \"user\"\n" : "") +
                                   "[[file]]\nname = \"" + name + "\"\nsource = \"a\"\ndest = \"" + folder + "\"\n";
      const std::string path = dir.Write("m.toml", manifest);
      // Exactly at the limit must load; one byte over must be refused.
      if (length == longest) {
        EXPECT_NO_THROW(LoadManifest(path));
      } else {
        try {
          LoadManifest(path);
          ADD_FAILURE() << "accepted";
        } catch (const ManifestError& e) {
          // The message gives the length the path would have, counted with the root it is checked
          // against.
          EXPECT_NE(std::string(e.what()).find("would be 256 bytes long installed below " + root), std::string::npos)
              << e.what();
        }
      }
    }
  }
}

// ---- A built tree product, read back ----------------------------------------------


int Build(const fs::path& manifest, const fs::path& out, const std::string& stub, unsigned jobs = 2) {
  // Builds with status output turned off and two jobs unless told otherwise, and returns
  // CommandBuild's status. Callers compare that status to 0.
  Output quiet;
  quiet.quiet = true;
  BuildOptions options;
  options.jobs = jobs;
  return CommandBuild(manifest.string(), out.string(), stub, quiet, {}, options);
}

// Every file and folder below root: "path" for a file, "path/" for a folder.
std::set<std::string> LayoutBelow(const fs::path& root) {
  // A set of relative paths, with folders marked by "/". Comparisons ignore the order the walk
  // finds things in, but an extra or missing entry shows.
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    found.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  return found;
}

struct Captured {
  int status;
  std::string out, err;
};
template <typename Run>
Captured Capture(Run run) {
  // Both streams are captured before run starts, so nothing the command prints reaches the test
  // log.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = run();
  // The exit status is kept together with everything written to stdout and stderr.
  Captured result{status, testing::internal::GetCapturedStdout(), ""};
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

class BuiltTree : public ::testing::Test {
 protected:
  // The files under bin are packed twice: once by the whole src tree, and once under "scrambled"
  // with xor_key 90. The empty cache folder must come through as a folder. The shortcut's target
  // is not ASCII and its args hold "|", which the info lines below must carry through.
  void SetUp() override {
    stub_ = quellpack_test::WriteStandInImage(dir_.path());
    for (const auto& [path, text] : files_) dir_.Write("src/" + path, text);
    fs::create_directories(dir_.path() / "src/cache");
    dir_.Write("m.toml", std::string(kProduct) + R"toml(
[[tree]]
source = "src"
[[tree]]
source = "src/bin"
dest = "scrambled"
xor_key = 90
[[shortcut]]
target = "bin/Ærlig app.exe"
name = "Ærlig"
args = "--a|b"
)toml");
    // If the build fails in SetUp, every test of this fixture stops there.
    ASSERT_EQ(Build(dir_.path() / "m.toml", setup(), stub_), 0);
  }

  fs::path setup() const { return dir_.path() / "setup.exe"; }
  fs::path out() const { return dir_.path() / "out"; }

  // The bytes of the built file at the TREE entry's data.
  std::pair<int32_t, int32_t> TreeRegion() const {
    // Opens the built file and looks up the TREE entry. Returns its data offset and stored size,
    // or (-1, 0) when there is no such entry.
    auto state = std::make_unique<ArchiveState>();
    OpenInputArchive(*state, setup().c_str());
    const ArchiveEntry* tree = FindEntry(*state, kTreeEntryName, FIND_REGULAR);
    const std::pair<int32_t, int32_t> region = {tree ? tree->DataOffset() : -1, tree ? tree->StoredSize() : 0};
    CloseArchive(*state, state->input_handle);
    return region;
  }
  void Patch(int64_t at, const std::string& bytes) const {
    // Opened for both reading and writing so the file is not truncated: only the given bytes
    // change, and its length stays the same.
    std::fstream file(setup(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  Folder dir_;
  std::string stub_;
  // The .exe is long and repetitive, so it is stored compressed. data.bin holds a NUL byte,
  // empty.txt is zero bytes, and two paths are not ASCII.
  const std::map<std::string, std::string> files_ = {
      {"bin/Ærlig app.exe", "MZ" + std::string(3000, 'x')},
      {"bin/data.bin", std::string("\0\1\2\3", 4)},
      {"share/locale/nb/Les meg først.txt", "les meg " + std::string(500, 'l')},
      {"share/日本語/説明.txt", "説明"},
      {"empty.txt", ""},
  };
};

TEST_F(BuiltTree, ExtractWritesTheInstalledLayout) {
  ASSERT_EQ(CommandExtract(setup().string(), out().string(), {}), 0);
  // The folders extract must create: the two from the trees and the empty cache, with every folder
  // on the way to the files.
  std::set<std::string> expected = {"bin/",          "cache/",           "scrambled/",   "share/",
                                    "share/locale/", "share/locale/nb/", "share/日本語/"};
  // Each file must come back with its bytes unchanged. Files under bin/ must also appear under
  // scrambled/ with the same bytes, so the xor_key is undone on extract.
  for (const auto& [path, text] : files_) {
    expected.insert(path);
    EXPECT_EQ(ReadText(out() / path), text) << path;
    if (path.rfind("bin/", 0) == 0) {
      expected.insert("scrambled/" + path.substr(4));
      EXPECT_EQ(ReadText(out() / "scrambled" / path.substr(4)), text) << path;
    }
  }
  // Comparing the whole layout also shows that nothing else was written.
  EXPECT_EQ(LayoutBelow(out()), expected);

  // Named by installed path, with either separator; an entry by its name.
  fs::remove_all(out());
  // A backslash path names an installed file, and "LINKS" names an entry. Only the named file's
  // parent folders are created, and LINKS is written at the top level.
  ASSERT_EQ(CommandExtract(setup().string(), out().string(), {"share\\locale\\nb\\Les meg først.txt", "LINKS"}), 0);
  EXPECT_EQ(LayoutBelow(out()), (std::set<std::string>{"LINKS", "share/", "share/locale/", "share/locale/nb/",
                                                       "share/locale/nb/Les meg først.txt"}));
  // A name that matches neither an entry nor an installed path makes extract return 1 and report
  // it.
  const Captured missing = Capture([&] { return CommandExtract(setup().string(), out().string(), {"bin/none"}); });
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no entry or installed file named bin/none"), std::string::npos) << missing.err;
}

TEST_F(BuiltTree, ListAndInfoShowFoldersFilesAndLinks) {
  const Captured list = Capture([&] { return CommandList(setup().string()); });
  ASSERT_EQ(list.status, 0) << list.err;
  // List rows are tab-separated and start after a newline; TREE and LINKS show up as stored
  // entries.
  EXPECT_NE(list.out.find("\nTREE\tstored\t"), std::string::npos);
  EXPECT_NE(list.out.find("\nLINKS\tstored\t"), std::string::npos);
  // A folder has no data, so its numbers are 0 and its last column is -1.
  EXPECT_NE(list.out.find("\ncache\tfolder\t0\t0\t0\t0\t-1\n"), std::string::npos) << list.out;
  // The third column is 0 for the plain tree and 90 for the scrambled copy on the next line,
  // matching the xor_key given for that tree.
  EXPECT_NE(list.out.find("\nbin/Ærlig app.exe\tfile-compressed\t0\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\nscrambled/data.bin\tfile-stored\t90\t"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("File1"), std::string::npos);

  const Captured info = Capture([&] { return CommandInfo(setup().string()); });
  ASSERT_EQ(info.status, 0) << info.err;
  // Folders=7 counts bin, cache, scrambled, share, share/locale, share/locale/nb and share/日本語.
  // Files=7 is the five files plus the two scrambled copies of bin. The shortcut's args "--a|b"
  // stay whole after the last "|".
  for (const char* line : {"FileNames=uninst.exe|bin\\Ærlig app.exe\n", "FileCount=2\n", "Layout=tree\n", "Folders=7\n",
                           "Files=7\n", "File=empty.txt|0|0|stored\n", "File=scrambled/data.bin|4|4|scrambled\n",
                           "Shortcut=programs|Ærlig|bin/Ærlig app.exe|--a|b\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  Output json;
  json.json = true;
  // The same information as JSON, including the program, each shortcut's fields and each file's
  // method.
  const Captured infoJson = Capture([&] { return CommandInfo(setup().string(), json); });
  ASSERT_EQ(infoJson.status, 0);
  for (const char* part :
       {"\"layout\": \"tree\"", "\"program\": \"bin/Ærlig app.exe\"", "\"share/日本語\"",
        "{\"name\": \"Ærlig\", \"target\": \"bin/Ærlig app.exe\", \"args\": \"--a|b\", \"startup\": false}",
        "{\"installed_as\": \"bin/data.bin\", \"size\": 4, \"stored_size\": 4, \"method\": \"stored\"}"}) {
    EXPECT_NE(infoJson.out.find(part), std::string::npos) << part << infoJson.out;
  }
  // In JSON output a folder appears as an object with "kind": "folder".
  const Captured listJson = Capture([&] { return CommandList(setup().string(), json); });
  EXPECT_NE(listJson.out.find("{\"path\": \"cache\", \"kind\": \"folder\""), std::string::npos) << listJson.out;
}

// The 2 GB limit counts what a tree product takes exactly: its files' data, TREE and
// LINKS, and a record for named entries alone.
TEST_F(BuiltTree, TheSizeLimitCountsTheListsAndNoRecordPerFile) {
  // A limit equal to the size of the first build must be enough to build the same manifest again.
  const uint64_t size = fs::file_size(setup());
  Output quiet;
  quiet.quiet = true;
  BuildOptions options;
  options.sizeLimit = size;
  EXPECT_EQ(
      CommandBuild((dir_.path() / "m.toml").string(), (dir_.path() / "again.exe").string(), stub_, quiet, {}, options),
      0);
  options.sizeLimit = size - 1;
  try {
    CommandBuild((dir_.path() / "m.toml").string(), (dir_.path() / "over.exe").string(), stub_, quiet, {}, options);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(size) + " bytes; its archive holds at most " +
                                         std::to_string(size - 1)),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "over.exe"));
}

// Damage in a listed file, in the list's places and in its paths: each is found, by path.
TEST_F(BuiltTree, VerifyDecodesEveryFileAndChecksEveryItem) {
  Output quiet;
  quiet.quiet = true;
  // The intact product must pass before any damage is tried.
  EXPECT_EQ(Capture([&] { return CommandVerify(setup().string(), quiet); }).status, 0);

  const auto [treeAt, treeSize] = TreeRegion();
  ASSERT_GT(treeAt, 0);
  auto state = std::make_unique<ArchiveState>();
  OpenInputArchive(*state, setup().c_str());
  // Reads the TREE items straight from the file so the test can find where each item's bytes
  // begin.
  auto reader = std::make_unique<TreeReader>();
  StartTreeReader(*reader, state->input_handle, static_cast<uint32_t>(treeAt), static_cast<uint32_t>(treeSize));
  TreeItem item{};
  std::map<std::string, TreeItem> items;
  std::map<std::string, int64_t> itemAt;  // where each item begins in the file
  int64_t at = treeAt;
  // itemAt records an item's start before the next item is read. The following start is the
  // region's end minus what the reader has not used yet: the bytes still unread plus tail − head
  // buffered.
  while (NextTreeItem(*reader, item) == TreeRead::kItem) {
    const std::string path(item.path, item.path_length);
    items[path] = item;
    itemAt[path] = at;
    at = treeAt + treeSize - (reader->unread + (reader->tail - reader->head));
  }
  CloseArchive(*state, state->input_handle);
  // TREE paths use backslashes, so items and itemAt are keyed by them.
  const TreeItem& program = items.at("bin\\Ærlig app.exe");
  // Only a compressed stream can fail to decode, so the first case damages the program's data.
  ASSERT_EQ(program.type, kTreeCompressedFile);

  // Each case writes bytes at a file offset and names the message verify must give. The third case
  // relies on offset 20 of data.bin's item landing on a letter of its name, as "dat:.bin" shows.
  struct Case {
    const char* label;
    int64_t at;
    std::string bytes;
    const char* said;
  } cases[] = {
      {"a damaged stream", program.data_offset + program.stored_size / 2, "\x55\xAA",
       "bin/Ærlig app.exe: its compressed stream"},
      {"data outside the data area", itemAt.at("empty.txt") + 2, std::string("\xFF\xFF\xFF\x7F", 4),
       "empty.txt: its data lie outside the data area"},
      {"a refused name", itemAt.at("bin\\data.bin") + 16 + 4, ":", "bin/dat:.bin: its name is not a plain file name"},
      {"a damaged list", itemAt.at("cache"), "\x42", "the TREE list is damaged after"},
  };
  // Each case restores the intact bytes before patching, so each damage is judged alone.
  const std::string intact = ReadText(setup());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(setup(), std::ios::binary) << intact;
    Patch(c.at, c.bytes);
    Output json;
    json.json = true;
    const Captured verify = Capture([&] { return CommandVerify(setup().string(), json); });
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find(c.said), std::string::npos) << verify.err;
    // The JSON report marks the file as not intact, whichever item was damaged.
    EXPECT_NE(verify.out.find("\"intact\": false"), std::string::npos);
    // The whole-file checksum sees the change too, as one more problem.
    EXPECT_NE(verify.out.find("\"checksum\": \"damaged\""), std::string::npos);
  }
}

// The uninstaller of a tree product carries INSTALLED, the record of what its
// installation made: list, info and verify read it, and check its paths as the setup
// program would, the length below the record's longest install folder included.
TEST(TreeRecord, AnUninstallersRecordIsListedAndChecked) {
  Folder dir;
  ConfigBuilder config;
  config.SetText(CONFIG_FIELD(ProductName), "Tree App");
  config.SetText(CONFIG_FIELD(GroupFolder), "Tree Co");
  config.SetFileNames({"uninst.exe"});
  config.SetFlags(kConfigFlagTree);
  // Built like WriteStandInImage, but with a record that has the tree flag and lists only the
  // uninstaller.
  std::vector<uint8_t> image(64, 0);
  image[0] = 'M';
  image[1] = 'Z';
  const auto block = config.Seal();
  image.insert(image.end(), block.begin(), block.end());
  image.resize(image.size() + 100, 0x90);

  const std::string root = "C:\\Program Files (x86)\\Tree Co\\";
  // "bin\" plus 221 bytes is 225 bytes; below the 31-byte machine root that makes 256, one byte
  // too long.
  const std::string tooLong = "bin\\" + std::string(255 - root.size() - 4 + 1, 'x');
  const std::vector<std::pair<uint8_t, std::string>> made = {
      {kTreeFolder, "bin"},
      {kTreeMadeFile, "bin\\app.exe"},
      {kTreeMadeFile, "share\\old.txt"},  // in a folder there before
      {kTreeMadeFile, tooLong}};
  std::vector<uint8_t> record;
  // The two items take turns, so each one is encoded against the item just before it, and the
  // first against nullptr: for i = 1, (i+1)%2 is 0.
  TreeItem items[2];
  for (size_t i = 0; i < made.size(); ++i) {
    TreeItem& item = items[i % 2];
    item = TreeItem{};
    item.type = made[i].first;
    item.path_length = static_cast<uint32_t>(made[i].second.size());
    std::memcpy(item.path, made[i].second.data(), made[i].second.size());
    // kTreeItemLimit is the buffer size EncodeTreeItem writes into; a length of 0 fails the test.
    uint8_t encoded[kTreeItemLimit];
    const uint32_t length = EncodeTreeItem(item, i ? &items[(i + 1) % 2] : nullptr, encoded);
    ASSERT_GT(length, 0u);
    record.insert(record.end(), encoded, encoded + length);
  }
  InstallArchiveWriter writer(image, 64);
  // The record is stored under kInstalledEntryName, where list, info and verify look for it in an
  // uninstaller.
  ASSERT_EQ(writer.AddStored(kInstalledEntryName, record), "");
  const std::string uninstaller = (dir.path() / "uninst.exe").string();
  ASSERT_EQ(writer.WriteTo(uninstaller), "");

  const Captured list = Capture([&] { return CommandList(uninstaller); });
  EXPECT_EQ(list.status, 0);
  // Files the installation made are listed as made-file rows, with the same zero columns as a
  // folder.
  EXPECT_NE(list.out.find("\nbin\tfolder\t0\t0\t0\t0\t-1\nbin/app.exe\tmade-file\t0\t0\t0\t0\t-1\n"
                          "share/old.txt\tmade-file\t"),
            std::string::npos)
      << list.out;
  const Captured info = Capture([&] { return CommandInfo(uninstaller); });
  EXPECT_EQ(info.status, 0) << info.err;
  // INSTALLED is named as the list being read. Files=3 counts every made file, the overlong one
  // included.
  EXPECT_NE(info.out.find("Layout=tree\nList=INSTALLED\nFolders=1\nFiles=3\nFile=bin/app.exe\nFile=share/old.txt\n"),
            std::string::npos)
      << info.out;
  const Captured verify = Capture([&] { return CommandVerify(uninstaller, Output{}); });
  // Only the overlong path is reported, and by its start "bin/xxx". share/old.txt is accepted even
  // though its folder "share" is not in the record.
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find(": bin/xxx"), std::string::npos) << verify.err;
  EXPECT_NE(verify.err.find("it would be 256 bytes long"), std::string::npos) << verify.err;
  EXPECT_EQ(verify.err.find("share/old.txt"), std::string::npos) << verify.err;
}

// A hand-made TREE that tries to leave the folder it is extracted into, or to take its
// bytes from the program image: only the sound item is written.
TEST(TreeRecord, ExtractWritesNothingOutsideItsFolder) {
  Folder dir;
  ConfigBuilder config;
  config.SetText(CONFIG_FIELD(GroupFolder), "Tree Co");
  config.SetFileNames({"uninst.exe"});
  config.SetFlags(kConfigFlagTree);
  std::vector<uint8_t> image(64, 0);
  image[0] = 'M';
  image[1] = 'Z';
  const auto block = config.Seal();
  image.insert(image.end(), block.begin(), block.end());
  // Every item but one points at dataAt, the first byte after the image. ok.txt reading back
  // "evil" shows that DATA's bytes start there.
  const int32_t dataAt = static_cast<int32_t>(image.size());
  const std::vector<uint8_t> data = {'e', 'v', 'i', 'l'};

  const std::vector<std::pair<uint8_t, std::string>> listed = {
      {kTreeFolder, ".."},       {kTreeStoredFile, "..\\evil1"},  {kTreeStoredFile, "C:evil2"},
      {kTreeStoredFile, "/tmp"}, {kTreeStoredFile, "from image"}, {kTreeStoredFile, "ok.txt"}};
  std::vector<uint8_t> tree;
  TreeItem items[2];
  for (size_t i = 0; i < listed.size(); ++i) {
    TreeItem& item = items[i % 2];
    item = TreeItem{};
    item.type = listed[i].first;
    item.data_offset = listed[i].second == "from image" ? 0 : dataAt;
    item.stored_size = item.extracted_size = 4;
    item.path_length = static_cast<uint32_t>(listed[i].second.size());
    std::memcpy(item.path, listed[i].second.data(), listed[i].second.size());
    uint8_t encoded[kTreeItemLimit];
    const uint32_t length = EncodeTreeItem(item, i ? &items[(i + 1) % 2] : nullptr, encoded);
    tree.insert(tree.end(), encoded, encoded + length);
  }
  InstallArchiveWriter writer(image, 64);
  ASSERT_EQ(writer.AddStored("DATA", data), "");
  ASSERT_EQ(writer.AddStored(kTreeEntryName, tree), "");
  const std::string setup = (dir.path() / "setup.exe").string();
  ASSERT_EQ(writer.WriteTo(setup), "");
  fs::create_directories(dir.path() / "deep/out");

  const Captured extract = Capture([&] { return CommandExtract(setup, (dir.path() / "deep/out").string(), {}); });
  // Status 1 reports the refused items, yet the sound item is still written.
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(LayoutBelow(dir.path() / "deep"), (std::set<std::string>{"out/", "out/ok.txt"}));
  EXPECT_EQ(ReadText(dir.path() / "deep/out/ok.txt"), "evil");
  for (const char* said : {"..: its name is not a plain file name; skipped", "../evil1: a name in its path",
                           "C:evil2: its name", "from image: its data lie outside the data area"}) {
    EXPECT_NE(extract.err.find(said), std::string::npos) << said << "\n" << extract.err;
  }
}

// A product of 20,000 small files in 1,000 folders: built the same at any -j, every
// file decoded by verify and written back exactly by extract.
TEST(TreeBuild, TwentyThousandFilesInAThousandFolders) {
  Folder dir;
  const std::string stub = quellpack_test::WriteStandInImage(dir.path());
  std::map<std::string, std::string> files;
  // Ten top folders, each with 20 files of its own (sub = −1) and 99 subfolders of 20 files each:
  // 10 × 100 × 20 = 20,000 files in 10 + 990 = 1,000 folders.
  for (int top = 0; top < 10; ++top) {
    for (int sub = -1; sub < 99; ++sub) {
      const std::string folder = "src/a" + std::to_string(top) + (sub < 0 ? "" : "/b" + std::to_string(sub));
      for (int f = 0; f < 20; ++f) {
        const std::string path = folder + "/file" + std::to_string(f) + ".txt";
        // Keyed without "src/". The content is the path plus (top·7 + (sub+1)·3 + f) mod 60 copies
        // of 'q'; for top 2, sub 4, file 5 that is 14 + 15 + 5 = 34.
        files[path.substr(4)] = path + std::string(static_cast<size_t>((top * 7 + (sub + 1) * 3 + f) % 60), 'q');
        dir.Write(path, files[path.substr(4)]);
      }
    }
  }
  ASSERT_EQ(files.size(), 20000u);
  dir.Write("m.toml", std::string(kProduct) + "[[tree]]\nsource = \"src\"\n");
  ASSERT_EQ(Build(dir.path() / "m.toml", dir.path() / "one.exe", stub, 1), 0);
  ASSERT_EQ(Build(dir.path() / "m.toml", dir.path() / "four.exe", stub, 4), 0);
  // Byte-equal outputs from 1 and 4 jobs show that the build does not depend on how work is split.
  EXPECT_TRUE(ReadText(dir.path() / "one.exe") == ReadText(dir.path() / "four.exe"));

  Output json;
  json.json = true;
  const Captured verify = Capture([&] { return CommandVerify((dir.path() / "one.exe").string(), json); });
  EXPECT_EQ(verify.status, 0) << verify.err;
  // verify's JSON counts every folder and file in TREE and reports no problem.
  EXPECT_NE(
      verify.out.find(
          "\"tree\": {\"entry\": \"TREE\", \"folders\": 1000, \"files\": 20000, \"problem\": null, \"damaged\": []}"),
      std::string::npos);
  ASSERT_EQ(CommandExtract((dir.path() / "one.exe").string(), (dir.path() / "out").string(), {}), 0);
  size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
    if (!entry.is_regular_file()) continue;
    ++found;
    const std::string path = fs::relative(entry.path(), dir.path() / "out").string();
    EXPECT_EQ(ReadText(entry.path()), files[path]) << path;
  }
  EXPECT_EQ(found, 20000u);
}

}  // namespace

// quellpack init: the manifest it writes for a product folder loads as it stands, lays
// out the whole tree and links each top-level program, whatever the folder is called.
TEST(InitManifest, WritesAManifestThatLoadsForAnyFolder) {
  struct Case {
    const char* label;
    std::string folder;                     // the product folder, below the manifest's
    std::vector<std::string> files;         // below the product folder
    std::string expectedName;               // the product's name
    std::vector<std::string> linkTargets;   // the shortcuts, in order
  } cases[] = {
      {"programs at the top", "Fjord Paint", {"fjord.exe", "tools.exe", "share/nb/Les meg først.txt", "fjord.pdb"},
       "Fjord Paint", {"fjord.exe", "tools.exe"}},
      {"programs in bin", "app", {"bin/app.exe", "bin/qt.dll", "plugins/platforms/qwindows.dll"}, "app", {"bin/app.exe"}},
      {"no program", "Docs", {"readme.txt"}, "Docs", {}},
      {"a long name with refused characters", "A very: long product name?", {"x.exe"}, "A very- long product", {"x.exe"}},
      {"an uninstaller's name taken", "Tool", {"uninst.exe", "tool.exe"}, "Tool", {"tool.exe", "uninst.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Folder dir;
    for (const std::string& file : c.files) dir.Write(c.folder + "/" + file, "data");
    const std::string manifest = (dir.path() / "quellpack.toml").string();
    ASSERT_EQ(CommandInit((dir.path() / c.folder).string(), manifest, false, true), 0);
    const Manifest m = LoadManifest(manifest);
    // The name comes from the folder. In the fourth case ":" becomes "-" and the name is cut to
    // its first 20 characters, which drops the trailing "?".
    EXPECT_EQ(m.productName, c.expectedName);
    std::vector<std::string> targets;
    for (const ManifestShortcut& link : m.shortcuts) targets.push_back(link.target);
    // The expected link targets are the programs at the top level, or in bin when there are none
    // at the top. A folder named uninst.exe's owner still gets a link to it, after tool.exe.
    EXPECT_EQ(targets, c.linkTargets);
    // The tree is all there but what the default patterns leave out.
    std::set<std::string> laidOut;
    for (const ManifestTreeItem& item : m.items) laidOut.insert(item.path);
    for (const std::string& file : c.files) {
      // Only the ".pdb" suffix stands for the default patterns here; any other file must be laid
      // out.
      const bool excluded = file.size() > 4 && file.substr(file.size() - 4) == ".pdb";
      EXPECT_EQ(laidOut.count(file), excluded ? 0u : 1u) << file;
    }
    // An existing manifest is never written over without --force.
    EXPECT_EQ(CommandInit((dir.path() / c.folder).string(), manifest, false, true), 1);
    EXPECT_EQ(CommandInit((dir.path() / c.folder).string(), manifest, true, true), 0);
  }
}
