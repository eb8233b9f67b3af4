// Inputs made to break the program, each found by fuzzing or named as a threat: a
// configuration block patched past quellpack's checks, panels and manifests that
// quellpack and the setup program judged differently, and a panel too small to tile.
// Each case states the input and the one sound outcome.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap_test_support.h"
#include "common/link_path.h"
#include "install/registration.h"
#include "platform/byte_order.h"
#include "shell/panel_dib.h"
#include "shell/panel_layout.h"
#include "setup_ui/setup_texts.h"
#include "tools/quellpack/bitmap_check.h"
#include "tools/quellpack/manifest.h"
#include "uninstall/removal_plan.h"

namespace {

constexpr char kInstallDir[] = "C:\\Program Files\\Quellmark";

// A record written byte by byte, as a hand patch would leave it.
struct PatchedRecord {
  ConfigRecord record{};
  PatchedRecord(const std::string& names, uint32_t fileCount) {
    std::memcpy(record.FileNames, names.data(), std::min(names.size(), sizeof record.FileNames));
    std::strcpy(record.ProductName, "Demo Paint");
    std::strcpy(record.GroupFolder, "Quellmark");
    std::strcpy(record.UninstallLinkFormat, "Uninstall %s");
    std::strcpy(record.StartupArgs, "|");
    record.FileCount = fileCount;
  }
};

std::string List(std::initializer_list<const char*> names) {
  std::string list;
  for (const char* name : names) list += std::string(name) + '\0';
  return list;
}

TEST(PatchedConfiguration, NamesThatLeaveTheFolderOrOpenADeviceAreSkipped) {
  const std::vector<const char*> refused = {
      "..\\evil.exe", "..",   ". .",      "C:\\evil.exe", "D:evil.exe", "sub/evil.exe", "\\\\server\\share\\x",
      "CON",          "aux",  "nul.txt",  "NUL .log",     "COM1",       "lpt9.dat",     "CONOUT$",
      "a*b",          "a|b",  "a\x01",
  };
  const std::vector<const char*> kept = {"uninst.exe", "console.txt", "COM10", "LPT0", "com1x.txt", "...a", "nul_"};
  for (const char* name : refused) {
    PatchedRecord patched(List({"uninst.exe", name}), 2);
    char path[kPathSize];
    EXPECT_FALSE(FormatInstallPath(patched.record, kInstallDir, 1, path, sizeof path)) << name;
    EXPECT_STREQ(path, "") << name;
  }
  for (const char* name : kept) {
    PatchedRecord patched(List({"uninst.exe", name}), 2);
    char path[kPathSize];
    EXPECT_TRUE(FormatInstallPath(patched.record, kInstallDir, 1, path, sizeof path)) << name;
    EXPECT_EQ(std::string(path), std::string(kInstallDir) + "\\" + name);
  }
}

TEST(PatchedConfiguration, AGroupFolderThatIsNoPlainNameGivesNoInstallFolder) {
  for (const char* group : {"..", "..\\..\\Windows", "C:", "C:\\", "a\\b", "a/b", ". . .", "CON", "com3.dir"}) {
    PatchedRecord patched(List({"uninst.exe"}), 1);
    std::strcpy(patched.record.GroupFolder, group);
    char folder[kPathSize] = "x";
    EXPECT_FALSE(FormatInstallDir(patched.record, "C:\\Program Files", folder, sizeof folder)) << group;
    EXPECT_STREQ(folder, "") << group;
    char path[kPathSize];
    EXPECT_FALSE(FormatInstallPath(patched.record, folder, 0, path, sizeof path)) << group;
  }
  // A group of the field's full width without its NUL is cut, and still one name.
  PatchedRecord patched(List({"uninst.exe"}), 1);
  std::memset(patched.record.GroupFolder, 'g', sizeof patched.record.GroupFolder);
  char folder[kPathSize];
  ASSERT_TRUE(FormatInstallDir(patched.record, "C:\\Program Files", folder, sizeof folder));
  EXPECT_EQ(std::string(folder), "C:\\Program Files\\" + std::string(63, 'g'));
}

// The removal an uninstaller would carry out for a record patched every way at once:
// a count far past the list, names that climb out, a drive, a device; and a record
// whose list has no NUL at all.
TEST(PatchedConfiguration, TheRemovalStaysInTheInstallFolder) {
  struct Case {
    const char* label;
    std::string names;
    std::vector<std::string> files;  // the kDeleteFile steps expected, in order
  } cases[] = {
      {"hostile names, FileCount 200",
       List({"uninst.exe", "..\\..\\evil.exe", "C:\\boot.ini", "D:x", "COM1", "ok.txt", ".."}),
       {"\\uninst.exe", "\\Samples\\ok.txt"}},
      {"no NUL in 512 bytes", std::string(600, 'a'), {}},
  };
  for (const Case& c : cases) {
    PatchedRecord patched(c.names, 200);
    std::vector<std::string> files;
    RemovalPlan plan;
    RemovalStep step;
    int steps = 0;
    while (NextRemovalStep(patched.record, kInstallDir, plan, step)) {
      ASSERT_LT(++steps, 1000) << c.label;
      if (step.action == kDeleteFile) {
        const std::string path = step.path;
        ASSERT_EQ(path.rfind(kInstallDir, 0), 0u) << c.label << ": " << path;
        files.push_back(path.substr(std::strlen(kInstallDir)));
      } else if (step.action == kRemoveFolder) {
        const std::string folder = step.path;
        EXPECT_TRUE(folder == kInstallDir || folder == std::string(kInstallDir) + "\\Samples") << folder;
      }
    }
    EXPECT_EQ(files, c.files) << c.label;
  }
}

TEST(PatchedConfiguration, LinkNamesThatAreDevicesAreRefused) {
  char name[kLinkNameSize];
  for (const char* product : {"CON", "nul", "Com1", "LPT2 "}) {
    EXPECT_FALSE(FormatLinkName(product, "%s", name, sizeof name)) << product;
  }
  EXPECT_TRUE(FormatLinkName("CON", "%s Help", name, sizeof name));
}

// --- panels ---------------------------------------------------------------------------

// A 2 x 2 picture with a full 256-entry colour table, whatever the header claims.
std::vector<uint8_t> Bitmap8(uint32_t colourField, uint16_t bitCount = 8) {
  return bitmap_test::MakeBitmap(
      {.width = 2, .height = 2, .bit_count = bitCount, .clr_used = colourField, .table_entries = 256});
}

TEST(PanelChecks, QuellpackNeverAcceptsWhatTheLoaderRefuses) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bitmap;
    bool usable;
  } cases[] = {
      {"256 colours", Bitmap8(256), true},
      // The loader reads all 32 bits of the colour-used field; quellpack once read 16.
      {"colour field 0x10000", Bitmap8(0x10000), false},
      {"colour field 0x10100", Bitmap8(0x10100), false},
      // A depth of 32 or more once shifted past the width of an int in quellpack.
      {"40 bits per pixel", Bitmap8(0, 40), false},
  };
  for (Case& c : cases) {
    std::vector<uint8_t> copy = c.bitmap;
    PanelDib dib;
    EXPECT_EQ(ValidatePanelDib(copy.data(), static_cast<uint32_t>(copy.size()), &dib), c.usable) << c.label;
    EXPECT_EQ(CheckPanelBitmap(c.bitmap).empty(), c.usable) << c.label;
  }
}

TEST(PanelTiling, ATinyPanelStopsAtTheMostCopies) {
  TileWalk walk = StartTiles(3840 - 256, 2160 - 189, 1, 1, kTileArea);
  int32_t x, y, copies = 0;
  while (NextTile(walk, &x, &y)) ++copies;
  EXPECT_EQ(copies, kMostTiles);
}

// --- quellpack's manifest -------------------------------------------------------------

class ManifestNames : public ::testing::Test {
 protected:
  ManifestNames() {
    char pattern[] = "/tmp/quell-hostile-XXXXXX";
    folder_ = mkdtemp(pattern);
    std::ofstream(folder_ / "app.exe") << "MZ";
  }
  ~ManifestNames() override { std::filesystem::remove_all(folder_); }

  // The error LoadManifest gives, or "" when it accepts.
  std::string Load(const std::string& product, const std::string& link, const std::string& file,
                   const std::string& source = "app.exe") {
    std::ofstream(folder_ / "m.toml") << "[product]\nname = \"" << product << "\"\nuninstall_link = \"" << link
                                      << "\"\n[[file]]\nname = \"" << file << "\"\nsource = \"" << source << "\"\n";
    try {
      (void)LoadManifest((folder_ / "m.toml").string());
      return "";
    } catch (const ManifestError& e) {
      return e.what();
    }
  }

  std::filesystem::path folder_;
};

// Each of these built a setup program that silently made no link or skipped a file.
TEST_F(ManifestNames, RefusesWhatTheSetupProgramWouldSkip) {
  EXPECT_EQ(Load("Demo Paint", "Uninstall %s", "app.exe"), "");
  EXPECT_NE(Load("Demo /aint", "Uninstall %s", "app.exe").find("product.name"), std::string::npos);
  EXPECT_NE(Load("NUL", "Uninstall %s", "app.exe").find("product.name"), std::string::npos);
  EXPECT_NE(Load("Demo", "%s: remove", "app.exe").find("link name"), std::string::npos);
  EXPECT_NE(Load("Demo", "Uninstall %s", "com2.exe").find("is a device name"), std::string::npos);
  EXPECT_NE(Load("Demo", "Uninstall %s", ". .").find("ends with a dot"), std::string::npos);
}

// A source name longer than the system takes made the file check throw a
// filesystem_error: quellpack's message then had no line, and LoadManifest broke its
// promise of throwing ManifestError only.
TEST_F(ManifestNames, ASourceTheSystemCannotLookAtIsUnreadable) {
  for (const std::string& source : {std::string(5000, 'a'), std::string(300, 'b') + "/" + std::string(300, 'c')}) {
    const std::string error = Load("Demo", "Uninstall %s", "app.exe", source);
    EXPECT_NE(error.find("m.toml:6: source"), std::string::npos) << error.substr(0, 80);
    EXPECT_NE(error.find("is not a readable file"), std::string::npos);
  }
}

}  // namespace
