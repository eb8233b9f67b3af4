#include <gtest/gtest.h>

#include <string>

#include "install/upgrade.h"

namespace {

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
  EXPECT_EQ(DecideInstall("2.10", "2.9b"), kDowngrade);
}

TEST(KeptPath, MirrorsThePathBelowTheInstallFolder) {
  char out[64];
  ASSERT_TRUE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App\\bin\\a.dll", out, sizeof out));
  EXPECT_EQ(std::string(out), "C:\\App\\~setup-kept\\bin\\a.dll");
  EXPECT_FALSE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App", out, sizeof out));
  EXPECT_FALSE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App\\", out, sizeof out));
  EXPECT_FALSE(FormatKeptPath("C:\\App", kKeepFolder, "C:\\App\\a-very-long-name-that-does-not-fit.txt", out, 32));
}

}  // namespace
