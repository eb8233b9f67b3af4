// quellpack's commands on setup programs it built: the installed layout that extract
// writes, names in the publisher's words, stubs it refuses, and the JSON text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "config/config_builder.h"
#include "tests/unit/quellpack_test_support.h"
#include "tools/quellpack/commands.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/json_text.h"
#include "tools/quellpack/program_image.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below folder, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files.insert(fs::relative(item.path(), folder).string());
  }
  return files;
}

// The entry names of an archive, in the order of adding.
std::vector<std::string> EntryNames(const fs::path& file) {
  auto state = std::make_unique<ArchiveState>();
  std::vector<std::string> names;
  const FileHandle handle = OpenInputArchive(*state, file.c_str());
  if (handle == kInvalidFile) return names;
  for (int slot = 0; slot < InputEntryCount(*state); ++slot) {
    char name[kNameSize + 1];
    InputEntryAt(*state, slot)->CopyName(name);
    names.push_back(name);
  }
  CloseArchive(*state, handle);
  return names;
}

const std::vector<std::string> kPanels = {"BLUE",      "DEZOVUVUR", "LOGO",      "QUELLMARK",
                                          "TOPSHADOW", "ORANGE",    "BLUEWHITE", "WHITEBLUE"};

// A setup program built by quellpack from a small product with two sample files. The
// program image is a stand-in that runs nowhere: "MZ", the configuration block the
// Windows build carries, and some bytes after it. quellpack patches it and the archive
// code reads it exactly as it does the real one.
class BuiltSetup : public ::testing::Test {
 protected:
  BuiltSetup() {
    char pattern[] = "/tmp/quellpack-commands-XXXXXX";
    folder_ = mkdtemp(pattern);
    (void)quellpack_test::WriteStandInImage(folder_);

    fs::create_directories(folder_ / "product");
    for (const auto& [name, text] : sources_) std::ofstream(folder_ / "product" / name, std::ios::binary) << text;
    std::string manifest = "[product]\nname = \"Tiny\"\ngroup_folder = \"Tiny\"\n";
    for (const auto& [name, text] : sources_) {
      manifest += "[[file]]\nname = \"" + name + "\"\nsource = \"product/" + name + "\"\n";
    }
    std::ofstream(folder_ / "quellpack.toml") << manifest;
    Output quiet;
    quiet.quiet = true;
    EXPECT_EQ(CommandBuild((folder_ / "quellpack.toml").string(), setup().string(), (folder_ / "stub.exe").string(),
                           quiet),
              0);
  }
  ~BuiltSetup() override { fs::remove_all(folder_); }

  fs::path setup() const { return folder_ / "setup.exe"; }

  // Extracts into a fresh folder; returns the exit status.
  int Extract(const fs::path& file, const std::vector<std::string>& names, bool byEntryName = false) {
    fs::remove_all(out());
    return CommandExtract(file.string(), out().string(), names, byEntryName);
  }
  fs::path out() const { return folder_ / "out"; }

  fs::path folder_;
  // Positions 1 to 5, in order: 4 and 5 go into "Samples".
  const std::vector<std::pair<std::string, std::string>> sources_ = {
      {"Tiny.exe", "MZ the product's program, long enough to be compressed " + std::string(200, 'p')},
      {"readme.txt", "read me"},
      {"Tiny.hlp", "help"},
      {"one.txt", "the first sample " + std::string(100, '1')},
      {"two.txt", "second"}};
};

TEST_F(BuiltSetup, ExtractWritesWhatTheSetupProgramInstalls) {
  ASSERT_EQ(Extract(setup(), {}), 0);
  EXPECT_EQ(FilesBelow(out()), (std::set<std::string>{"uninst.exe", "Tiny.exe", "readme.txt", "Tiny.hlp",
                                                       "Samples/one.txt", "Samples/two.txt"}));
  for (size_t i = 0; i < sources_.size(); ++i) {
    const fs::path installed = out() / (i >= 3 ? "Samples" : "") / sources_[i].first;
    EXPECT_EQ(ReadText(installed), sources_[i].second) << installed;
  }
  // The uninstaller the setup program would write: the image and the panels.
  std::vector<std::string> expected = {"MAIN"};
  expected.insert(expected.end(), kPanels.begin(), kPanels.end());
  EXPECT_EQ(EntryNames(out() / "uninst.exe"), expected);

  // An uninstaller names no files of its own: it is written entry by entry.
  const fs::path uninstaller = folder_ / "uninst.exe";
  fs::copy_file(out() / "uninst.exe", uninstaller);
  ASSERT_EQ(Extract(uninstaller, {}), 0);
  EXPECT_EQ(FilesBelow(out()), std::set<std::string>(expected.begin(), expected.end()));
}

TEST_F(BuiltSetup, NamesMayBeEntryNamesOrInstalledNames) {
  struct Case {
    std::vector<std::string> names;
    std::set<std::string> written;
    int status;
  } cases[] = {
      {{"README.TXT"}, {"readme.txt"}, 0},  // Windows names ignore case
      {{"File2"}, {"File2"}, 0},
      {{"two.txt", "logo"}, {"Samples/two.txt", "logo"}, 0},
      {{"uninst.exe"}, {"uninst.exe"}, 0},
      {{"MAIN", "nothing.txt"}, {"MAIN"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(setup(), c.names), c.status) << c.names[0];
    EXPECT_EQ(FilesBelow(out()), c.written) << c.names[0];
  }
  EXPECT_EQ(ReadText(out() / "MAIN").substr(0, 2), "MZ");

  ASSERT_EQ(Extract(setup(), {}, true), 0);
  std::set<std::string> entries = {"MAIN", "File1", "File2", "File3", "File4", "File5"};
  entries.insert(kPanels.begin(), kPanels.end());
  EXPECT_EQ(FilesBelow(out()), entries);
  EXPECT_EQ(ReadText(out() / "File4"), sources_[3].second);
}

// A record patched by hand may list names that lead out of the folder: such a
// position is reported and skipped, the others are written.
TEST_F(BuiltSetup, ListedNamesThatLeaveTheFolderAreNeverWritten) {
  std::string bytes = ReadText(setup());
  const size_t at = 64;  // where the stand-in image holds its block
  ConfigRecord record;
  ConfigBlockImage block;
  std::memcpy(block.bytes, bytes.data() + at, kConfigBlockSize);
  ASSERT_EQ(DecipherConfigBlock(block.bytes, kConfigBlockSize), 1);
  std::memcpy(&record, block.bytes + kConfigHeaderSize, kConfigRecordSize);
  const char names[] = "uninst.exe\0Tiny.exe\0../escape.txt\0/tmp/x.hlp\0one.txt\0..";
  std::memset(record.FileNames, 0, sizeof record.FileNames);
  std::memcpy(record.FileNames, names, sizeof names);
  record.FileCount = 6;
  std::memcpy(block.bytes + kConfigHeaderSize, &record, kConfigRecordSize);
  SealConfigBlock(block.bytes, kConfigRecordSize);
  bytes.replace(at, kConfigBlockSize, reinterpret_cast<const char*>(block.bytes), kConfigBlockSize);
  const fs::path patched = folder_ / "patched.exe";
  std::ofstream(patched, std::ios::binary) << bytes;

  EXPECT_EQ(Extract(patched, {}), 1);
  EXPECT_EQ(FilesBelow(out()), (std::set<std::string>{"uninst.exe", "Tiny.exe", "Samples/one.txt"}));
  EXPECT_FALSE(fs::exists(folder_ / "escape.txt"));
  EXPECT_EQ(Extract(patched, {"../escape.txt"}), 1);
  EXPECT_TRUE(FilesBelow(out()).empty());
}

TEST_F(BuiltSetup, AStubThatAlreadyCarriesAnArchiveIsRefused) {
  ASSERT_EQ(Extract(setup(), {"uninst.exe"}), 0);
  Output quiet;
  quiet.quiet = true;
  for (const fs::path& stub : {setup(), out() / "uninst.exe"}) {
    const fs::path again = folder_ / "again.exe";
    try {
      CommandBuild((folder_ / "quellpack.toml").string(), again.string(), stub.string(), quiet);
      ADD_FAILURE() << stub << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("already carries an archive"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(again));
  }
}

// Without --stub the image built into quellpack is taken; a quellpack built without
// one says what to do instead.
TEST_F(BuiltSetup, WithoutStubTheBuiltInImageIsUsed) {
  Output quiet;
  quiet.quiet = true;
  const fs::path built = folder_ / "built-in.exe";
  if (!HasBuiltInProgramImage()) {
    try {
      CommandBuild((folder_ / "quellpack.toml").string(), built.string(), "", quiet);
      ADD_FAILURE() << "built without an image";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("--stub"), std::string::npos) << e.what();
    }
    return;
  }
  ASSERT_EQ(CommandBuild((folder_ / "quellpack.toml").string(), built.string(), "", quiet), 0);
  ASSERT_EQ(Extract(built, {"MAIN"}), 0);
  const std::string main = ReadText(out() / "MAIN");
  const EmbeddedFile& image = kBuiltInProgramImages[0];
  // The same image, but for the configuration block quellpack patched in, and then
  // the languages it carries.
  ASSERT_GT(main.size(), image.size);
  size_t differing = 0;
  for (size_t i = 0; i < image.size; ++i) differing += static_cast<unsigned char>(main[i]) != image.data[i];
  EXPECT_GT(differing, 0u);
  EXPECT_LE(differing, kConfigBlockSize);
}

// The pictures of an icon file, in the order its directory lists them.
std::vector<std::string> IconPictures(const std::string& ico) {
  auto word = [&](size_t at, int width) {
    uint32_t value = 0;
    for (int k = width - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(ico.at(at + k));
    return value;
  };
  std::vector<std::string> pictures;
  for (uint32_t k = 0; k < word(4, 2); ++k) {
    pictures.push_back(ico.substr(word(6 + 16 * k + 12, 4), word(6 + 16 * k + 8, 4)));
  }
  return pictures;
}

// An icon file of these pictures, each 32x32 as its header says.
std::string IconFile(const std::vector<std::string>& pictures) {
  std::string ico("\0\0\1\0", 4);
  ico += static_cast<char>(pictures.size());
  ico += '\0';
  uint32_t at = static_cast<uint32_t>(6 + 16 * pictures.size());
  for (const std::string& picture : pictures) {
    const char bits = picture.size() > 14 ? picture[14] : 0;
    ico += std::string("\x20\x20\0\0\1\0", 6) + bits + '\0';
    for (uint32_t value : {static_cast<uint32_t>(picture.size()), at}) {
      for (int k = 0; k < 4; ++k) ico += static_cast<char>(value >> (8 * k));
    }
    at += static_cast<uint32_t>(picture.size());
  }
  for (const std::string& picture : pictures) ico += picture;
  return ico;
}

// The setup icon, which the uninstaller, a copy of the image, shares: the image's own
// without a publisher, the carton without the emblem with one, and the publisher's own
// .ico when product.icon names one with the image's pictures; any other file is refused
// with the pictures it needs, and nothing is written.
TEST_F(BuiltSetup, TheSetupIconIsTheBuiltInOneThePlainOneOrThePublishers) {
  if (!HasBuiltInProgramImage()) GTEST_SKIP() << "this quellpack carries no setup program image";
  const EmbeddedFile& builtIn = kBuiltInProgramImages[0];
  const std::string image(reinterpret_cast<const char*>(builtIn.data), builtIn.size);
  const fs::path art = fs::path(QUELL_SOURCE_DIR) / "resources" / "art";
  const std::vector<std::string> builtInIcon = IconPictures(ReadText(art / "setup.ico"));
  const std::vector<std::string> plain = IconPictures(ReadText(art / "setup-plain.ico"));
  std::vector<size_t> places;
  for (const std::string& picture : builtInIcon) {
    places.push_back(image.find(picture));
    ASSERT_NE(places.back(), std::string::npos) << "the image holds resources/art/setup.ico";
  }
  ASSERT_EQ(plain.size(), builtInIcon.size());
  // The publisher's: the plain carton with other pixels (the colour indices turned).
  std::vector<std::string> theirs = plain;
  for (std::string& picture : theirs) {
    const size_t pixels = 40 + 4 * (size_t{1} << picture[14]);
    for (size_t k = pixels; k < picture.size() - 32 * 4; ++k) picture[k] = static_cast<char>(picture[k] ^ 0x11);
  }
  std::ofstream(folder_ / "theirs.ico", std::ios::binary) << IconFile(theirs);
  std::ofstream(folder_ / "only256.ico", std::ios::binary) << IconFile({theirs[1]});
  std::string png = theirs[0];
  png.replace(0, 8, "\x89PNG\r\n\x1A\n");
  std::ofstream(folder_ / "png.ico", std::ios::binary) << IconFile({png, theirs[1]});
  std::ofstream(folder_ / "text.ico", std::ios::binary) << "not an icon";

  const std::string needs = "needs 32x32 in 16 colours (744 bytes) and 32x32 in 256 colours (2216 bytes)";
  struct Case {
    std::string lines;
    const std::vector<std::string>* icon;  // the pictures the setup program shows; null: refused
    std::string refusal;
  } cases[] = {
      {"", &builtInIcon, ""},
      {"publisher = \"Cartograph Ltd\"\n", &plain, ""},
      {"icon = \"theirs.ico\"\npublisher = \"Cartograph Ltd\"\n", &theirs, ""},
      {"icon = \"theirs.ico\"\n", &theirs, ""},
      {"icon = \"only256.ico\"\n", nullptr, ":2: product.icon (" + (folder_ / "only256.ico").string() +
                                                ") holds no picture 32x32 in 16 colours (744 bytes): the setup "
                                                "program's icon " + needs},
      {"icon = \"png.ico\"\n", nullptr,
       "holds no picture 32x32 in 16 colours (744 bytes): the setup program's icon " + needs},
      {"icon = \"text.ico\"\n", nullptr, "is not an icon file (.ico): the setup program's icon " + needs},
  };
  const std::string manifest = ReadText(folder_ / "quellpack.toml");
  Output quiet;
  quiet.quiet = true;
  for (const Case& c : cases) {
    std::string text = manifest;
    text.insert(text.find('\n') + 1, c.lines);
    std::ofstream(folder_ / "icon.toml") << text;
    const fs::path built = folder_ / "icon.exe";
    fs::remove(built);
    if (c.icon == nullptr) {
      try {
        CommandBuild((folder_ / "icon.toml").string(), built.string(), "", quiet);
        ADD_FAILURE() << c.lines;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      }
      EXPECT_FALSE(fs::exists(built)) << c.lines;
      continue;
    }
    ASSERT_EQ(CommandBuild((folder_ / "icon.toml").string(), built.string(), "", quiet), 0) << c.lines;
    ASSERT_EQ(Extract(built, {"MAIN"}), 0);
    std::string main = ReadText(out() / "MAIN");
    ASSERT_GT(main.size(), image.size());
    for (size_t k = 0; k < places.size(); ++k) {
      EXPECT_TRUE(main.compare(places[k], (*c.icon)[k].size(), (*c.icon)[k]) == 0) << c.lines << " picture " << k;
      main.replace(places[k], builtInIcon[k].size(), builtInIcon[k]);
    }
    // Every other byte is the image's, but for the configuration block.
    size_t differing = 0;
    for (size_t i = 0; i < image.size(); ++i) differing += main[i] != image[i];
    EXPECT_LE(differing, kConfigBlockSize) << c.lines;
  }
}

// A --stub image cut short, anywhere: refused with its name, unchanged, when the cut
// takes any byte the icon's resources need; otherwise patched just as the whole image
// is. Never a read past its end. An image that is no program (the stand-in) holds no icon.
TEST_F(BuiltSetup, AnImageCutShortIsRefusedOrPatchedAsTheWholeOne) {
  if (!HasBuiltInProgramImage()) GTEST_SKIP() << "this quellpack carries no setup program image";
  const EmbeddedFile& builtIn = kBuiltInProgramImages[0];
  const std::string plainIco = ReadText(fs::path(QUELL_SOURCE_DIR) / "resources" / "art" / "setup-plain.ico");
  const std::vector<uint8_t> plain(plainIco.begin(), plainIco.end());
  const std::vector<uint8_t> whole(builtIn.data, builtIn.data + builtIn.size);
  std::vector<uint8_t> patched = whole;
  ASSERT_TRUE(HoldsIconGroup(patched, "stub.exe", kSetupIconGroup));
  ASSERT_EQ(ReplaceIconImages(patched, "stub.exe", kSetupIconGroup, plain), "");
  const std::string standIn = ReadText(folder_ / "stub.exe");
  EXPECT_FALSE(HoldsIconGroup(std::vector<uint8_t>(standIn.begin(), standIn.end()), "stub.exe", kSetupIconGroup));
  size_t refused = 0;
  for (size_t length = 0x40; length < whole.size(); length += 0x3FF) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    try {
      if (HoldsIconGroup(cut, "stub.exe", kSetupIconGroup)) {
        EXPECT_EQ(ReplaceIconImages(cut, "stub.exe", kSetupIconGroup, plain), "") << length;
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), patched.begin())) << length;
        continue;
      }
      ++refused;  // no program at all: the headers are cut
    } catch (const std::runtime_error& e) {
      ++refused;
      EXPECT_EQ(std::string(e.what()).rfind("stub.exe: ", 0), 0u) << e.what();
      EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin())) << length;
    }
  }
  EXPECT_GT(refused, 0u);
}

// A product of 22 stored files fills the archive's directory (31 records with "MAIN"
// and the panels), which left no record for the checksum entry: verify called a
// flipped byte in a stored file intact. Now every setup program carries the checksum
// trailer, and verify reports a change of any byte: in the image, a stored file, a
// panel, the trailer or the directory.
// The record names the product's method; an entry of the other method is reported,
// though it decodes. Made here by giving an LZMA build the program image (and with it
// the record) of the classic build of the same product.
TEST_F(BuiltSetup, VerifyReportsAnEntryOfAnotherMethodThanTheProducts) {
  // Without languages, whose stream takes the product's method, both program images
  // are the same bytes but for the record.
  std::string manifest = ReadText(folder_ / "quellpack.toml");
  manifest.insert(manifest.find('\n') + 1, "languages = []\n");
  std::ofstream(folder_ / "classic.toml") << manifest;
  manifest.insert(manifest.find('\n') + 1, "compression = \"lzma\"\n");
  std::ofstream(folder_ / "lzma.toml") << manifest;
  Output quiet;
  quiet.quiet = true;
  const fs::path classic = folder_ / "classic.exe", lzma = folder_ / "lzma.exe", mixed = folder_ / "mixed.exe";
  const std::string stub = (folder_ / "stub.exe").string();
  ASSERT_EQ(CommandBuild((folder_ / "classic.toml").string(), classic.string(), stub, quiet), 0);
  ASSERT_EQ(CommandBuild((folder_ / "lzma.toml").string(), lzma.string(), stub, quiet), 0);
  EXPECT_EQ(CommandVerify(lzma.string(), quiet), 0);

  auto state = std::make_unique<ArchiveState>();
  const FileHandle handle = OpenInputArchive(*state, classic.c_str());
  ASSERT_NE(handle, kInvalidFile);
  const size_t imageSize = static_cast<size_t>(InputEntryAt(*state, 0)->StoredSize());
  CloseArchive(*state, handle);
  std::string bytes = ReadText(lzma);
  bytes.replace(0, imageSize, ReadText(classic), 0, imageSize);
  std::ofstream(mixed, std::ios::binary) << bytes;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CommandVerify(mixed.string(), quiet), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("entry File1: compressed with the lzma method in a product of the classic method"),
            std::string::npos)
      << said;
}

TEST(VerifyFullDirectory, ReportsAChangedByteAnywhere) {
  char pattern[] = "/tmp/quellpack-verify-XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  std::vector<uint8_t> image(64, 0);
  image[0] = 'M';
  image[1] = 'Z';
  const auto block = ConfigBuilder().Seal();
  image.insert(image.end(), block.begin(), block.end());
  std::ofstream(folder / "stub.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::string manifest = "[product]\nname = \"Full\"\ngroup_folder = \"Full\"\n";
  for (int i = 1; i <= 22; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    std::ofstream(folder / name) << "file " << i << ": " << std::string(30, static_cast<char>('a' + i));
    manifest += "[[file]]\nname = \"" + name + "\"\nsource = \"" + name + "\"\ncompress = \"never\"\n";
  }
  std::ofstream(folder / "quellpack.toml") << manifest;
  Output quiet;
  quiet.quiet = true;
  const fs::path setup = folder / "setup.exe", damaged = folder / "damaged.exe";
  ASSERT_EQ(CommandBuild((folder / "quellpack.toml").string(), setup.string(), (folder / "stub.exe").string(), quiet),
            0);
  ASSERT_EQ(EntryNames(setup).size(), 31u);
  EXPECT_EQ(CommandVerify(setup.string(), quiet), 0);

  const std::string intact = ReadText(setup);
  auto verifyWithByteFlipped = [&](size_t at) {
    std::string bytes = intact;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    std::ofstream(damaged, std::ios::binary) << bytes;
    testing::internal::CaptureStderr();
    int status;
    try {
      status = CommandVerify(damaged.string(), quiet);
    } catch (const std::runtime_error& e) {
      status = 1;  // no directory found: quellpack says so and exits 1
    }
    const std::string said = testing::internal::GetCapturedStderr();
    return std::make_pair(status, said);
  };
  const auto [status, said] = verifyWithByteFlipped(image.size() + 3);  // in File1, stored
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("the whole-file checksum does not match"), std::string::npos) << said;
  // Every byte of the trailer and the directory, every 13th before them.
  const size_t trailer = intact.size() - 31 * kRecordSize - 8;
  for (size_t at = 0; at < intact.size(); at += at < trailer ? 13 : 1) {
    EXPECT_EQ(verifyWithByteFlipped(at).first, 1) << "a byte flipped at " << at << " of " << intact.size();
  }
  fs::remove_all(folder);
}

TEST(JsonString, EscapesAndKeepsToWellFormedUtf8) {
  struct Case {
    const char* label;
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "Demo Paint", "\"Demo Paint\""},
      {"quote and backslash", "C:\\Program Files\\\"x\"", "\"C:\\\\Program Files\\\\\\\"x\\\"\""},
      {"control characters", std::string("a\nb\tc\x01\x7f"), "\"a\\nb\\tc\\u0001\\u007f\""},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a byte of a code page", "caf\xE9", "\"caf\xEF\xBF\xBD\""},
      {"stray continuation", "\x80x", "\"\xEF\xBF\xBDx\""},
      {"cut short", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.label;
  EXPECT_EQ(JsonStringOrNull(false, "x"), "null");
}

}  // namespace
