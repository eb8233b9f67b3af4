/*
 * Tests the installer's upgrade helpers. It checks how version strings order, how the installed
 * and offered versions choose between a fresh install, upgrade, repair or downgrade, and how a
 * file's kept path mirrors its place below the install folder. It also checks that the
 * configuration block of an earlier uninstaller is found by scanning its program image for the
 * magic and then opened.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_builder.h"
#include "install/upgrade.h"
#include "platform/byte_order.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the cases hold whatever magnitude CompareVersions
// returns.
int Sign(int order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

TEST(VersionOrder, DottedNumbersThenLetters) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // of a against b
  };
  const Case cases[] = {
      {"1.0", "1.0", 0},    {"1.0", "1.0.0", 0},  {"2.9b", "2.10", -1}, {"2.10", "2.9", 1},
      {"1.0a", "1.0", 1},   {"1.0", "1.0.1", -1}, {"1.0a", "1.0b", -1}, {"1.0A", "1.0a", 0},
      {"1.0b", "1.0.1", 1},  {"10", "9", 1},       {"", "0", 0},         {"", "1", -1},
      {"1000000000", "999999999", 1}, {"1000000001", "1000000000", 0},  // ten digits or more: no wrap-around
      {"1..2", "1.0.2", 0}, {"2.1", "2.1-rc", -1},
  };
  // Each case is checked both ways: "2.9b" against "2.10" must give -1 and the reverse must give
  // 1.
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareVersions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareVersions(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(InstallDecision, FromTheTwoVersions) {
  EXPECT_EQ(DecideInstall(nullptr, "1.1"), kFreshInstall);
  EXPECT_EQ(DecideInstall("", "1.1"), kFreshInstall);  // an entry without a version: nothing to compare
  EXPECT_EQ(DecideInstall("1.0", "1.1"), kUpgrade);
  EXPECT_EQ(DecideInstall("1.1", "1.1"), kRepair);
  // The installed "2.10" is newer than the offered "2.9b", since 10 > 9 as numbers, so the
  // decision is a downgrade.
  EXPECT_EQ(DecideInstall("2.10", "2.9b"), kDowngrade);
}

TEST(KeptPath, MirrorsThePathBelowTheInstallFolder) {
  char out[64];
  ASSERT_TRUE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App\\bin\\a.dll", out, sizeof out));
  EXPECT_EQ(std::string(out), "C:\\App\\~setup-kept\\bin\\a.dll");
  // A path equal to the install folder, with or without a trailing separator, has nothing below it
  // to mirror, so formatting fails.
  EXPECT_FALSE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App", out, sizeof out));
  EXPECT_FALSE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App\\", out, sizeof out));
  EXPECT_FALSE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App\\a-very-long-name-that-does-not-fit.txt", out, 32));
}

// An earlier installation's uninstaller: the program image with its own record, whose
// magic the code holds too (as an immediate of its check), before the block itself.
TEST(EarlierConfig, FoundByItsMagicAndOpened) {
  ConfigBuilder builder;
  EXPECT_EQ(builder.SetText(CONFIG_FIELD(ProductName), "Old Paint"), "");
  EXPECT_EQ(builder.SetFileNames({"uninst.exe", "Old.exe", "gone.txt"}), "");
  const auto sealed = builder.Seal();
  const std::string path = ::testing::TempDir() + "earlier-uninst.exe";
  struct Case {
    const char* what;
    uint32_t at;  // where the block lies; 0: nowhere
    bool found;
  } cases[] = {
      {"across a read boundary", 4096 - 8, true},
      {"at a 4-byte boundary far in", 9 * 4096 + 12, true},
      {"off a 4-byte boundary", 5000 + 2, false},
      {"nowhere", 0, false},
  };
  for (const Case& c : cases) {
    // Twelve 4096-byte read blocks of filler bytes, so the block can sit anywhere in them.
    std::vector<uint8_t> image(12 * 4096, 0x90);
    // The scan must go past this stray magic rather than stop on it.
    PutU32(image.data() + 16, kConfigMagic);  // the code's constant, followed by no valid length
    if (c.at != 0) std::copy(sealed.begin(), sealed.end(), image.begin() + c.at);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    uint8_t block[kConfigBlockSize];
    // 4088 straddles the first 4096 boundary and 36876 is a multiple of 4, so both are found; 5002
    // is not a multiple of 4.
    ASSERT_EQ(ReadProgramConfig(path.c_str(), block), c.found) << c.what;
    if (!c.found) continue;
    const ConfigRecord& record = *reinterpret_cast<const ConfigRecord*>(block + kConfigHeaderSize);
    char name[512];
    // Position 2 is the third listed name, so reading it shows the whole record came through.
    EXPECT_TRUE(ConfigFileName(record, 2, name, sizeof name));
    EXPECT_EQ(std::string(name), "gone.txt") << c.what;
  }
  std::remove(path.c_str());
  uint8_t block[kConfigBlockSize];
  EXPECT_FALSE(ReadProgramConfig(path.c_str(), block));  // no such file
}

}  // namespace
