/*
 * Tests the link-path helpers. IsBareFileName judges whether a text is one plain file name.
 * FormatLinkName fills a link name from a product name and a format, or refuses it. BuildLinkPath
 * joins a shell folder, group, sub-folder and link name into a full .lnk path and records where
 * the group and sub-folder parts end. On refusal, the FormatLinkName and BuildLinkPath tests also
 * check that the output is left empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/link_path.h"

namespace {

// A port name followed by an extension, or by blanks before a dot, is still refused. With another
// character after the superscript, a non-digit in its place, or the digit 0, it is an ordinary
// name.
TEST(IsBareFileName, AcceptsPlainNamesOnly) {
  struct Case { const char* name; bool bare; } cases[] = {
      {"uninst.exe", true},
      {"Demo Paint", true},
      {"a.b.", true},
      {"\xE9t\xE9.txt", true},  // ANSI letters beyond ASCII
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {". .", false},
      {"..\\evil.exe", false},
      {"sub\\file.txt", false},
      {"sub/file.txt", false},
      {"C:evil.exe", false},
      {"x:", false},
      {"a*.exe", false},
      {"a?.exe", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"tab\there", false},
      {"COM\xC2\xB9", false},       // superscript one, two and three after COM or LPT are ports too
      {"lpt\xC2\xB2.txt", false},
      {"Com\xC2\xB3 .log", false},
      {"COM\xC2\xB9x", true},
      {"COM\xC2\xB4", true},        // an acute accent, no digit
      {"COM0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBareFileName(c.name), c.bare) << "\"" << c.name << "\"";
}

// Each case fails either on its format, on a name that is no plain file name, or on length: the
// 27-character product with " Help" makes 32 characters and is refused, while the same product
// alone fits.
TEST(FormatLinkName, AppliesTheFormatOrRefuses) {
  struct Case { const char* product; const char* format; const char* expected; } cases[] = {
      {"Demo Paint", "Uninstall %s", "Uninstall Demo Paint"},
      {"Demo Paint", "%s Help", "Demo Paint Help"},
      {"Demo Paint", "%s", "Demo Paint"},
      {"Demo Paint", "Remove it", "Remove it"},          // no "%s" at all is still one name
      {"Demo Paint", "%s %s", nullptr},                  // asks for a second product name
      {"Demo Paint", "%d", nullptr},                     // a number where a text is given
      {"Demo Paint", "..\\..\\%s", nullptr},             // would climb out of the folder
      {"Paint\\..\\..\\Startup", "%s", nullptr},         // so would a patched product name
      {"A", "", nullptr},                                // an empty name
      {"123456789012345678901234567", "%s Help", nullptr},  // 32 characters
      {"123456789012345678901234567", "%s", "123456789012345678901234567"},
  };
  for (const Case& c : cases) {
    // The buffer starts as "stale", so the empty result checked on refusal shows that
    // FormatLinkName clears it rather than leaving old text.
    char out[kRecordLinkNameLimit + 1] = "stale";
    const bool ok = FormatLinkName(c.product, c.format, out, sizeof out);
    if (c.expected != nullptr) {
      EXPECT_TRUE(ok) << c.format << " / " << c.product;
      EXPECT_STREQ(out, c.expected);
    } else {
      EXPECT_FALSE(ok) << c.format << " / " << c.product;
      EXPECT_STREQ(out, "") << "a refused name leaves nothing to act on";
    }
  }
}

// The last character that fits and the first that does not, checked through a bare "%s" so that
// only the product's length counts.
TEST(FormatLinkName, ThirtyOneCharactersFitAndThirtyTwoAreRefused) {
  char out[kRecordLinkNameLimit + 1];
  EXPECT_TRUE(FormatLinkName(std::string(31, 'n').c_str(), "%s", out, sizeof out));
  EXPECT_FALSE(FormatLinkName(std::string(32, 'n').c_str(), "%s", out, sizeof out));
}

const char kPrograms[] = "C:\\Users\\Ann\\Start Menu\\Programs";
const char kStartup[] = "C:\\Users\\Ann\\Start Menu\\Programs\\StartUp";

// Per selector, the cases check which folders are put in the path and which are reported as the
// product's own to make or remove later.
TEST(BuildLinkPath, FollowsTheFolderRule) {
  struct Case {
    const char* label;
    int selector;
    const char* folder;
    const char* group;
    const char* sub;
    const char* expected;
    const char* groupFolder;  // the path cut after the group, or "" when none is made
    const char* subFolder;
  } cases[] = {
      {"startup ignores group and sub", kStartupFolder, kStartup, "Quellmark", "Demo Paint",
       "C:\\Users\\Ann\\Start Menu\\Programs\\StartUp\\Demo Paint.lnk", "", ""},
      {"group and sub-folder", kProgramsFolder, kPrograms, "Quellmark", "Demo Paint",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Quellmark\\Demo Paint\\Demo Paint.lnk",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Quellmark",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Quellmark\\Demo Paint"},
      {"group only", kProgramsFolder, kPrograms, "Quellmark", "",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Quellmark\\Demo Paint.lnk",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Quellmark", ""},
      {"no group: the Programs folder is never the product's", kProgramsFolder, kPrograms, "", "",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Demo Paint.lnk", "", ""},
      {"sub-folder without a group", kProgramsFolder, kPrograms, "", "Demo Paint",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Demo Paint\\Demo Paint.lnk", "",
       "C:\\Users\\Ann\\Start Menu\\Programs\\Demo Paint"},
      {"a drive root as folder", kProgramsFolder, "D:\\", "Quellmark", "", "D:\\Quellmark\\Demo Paint.lnk",
       "D:\\Quellmark", ""},
  };
  for (const Case& c : cases) {
    LinkPath link;
    ASSERT_TRUE(BuildLinkPath(c.selector, c.folder, c.group, c.sub, "Demo Paint", link)) << c.label;
    EXPECT_STREQ(link.path, c.expected) << c.label;
    // Cutting the path at group_end gives the group folder. An offset of 0 gives "", which means
    // no group folder is made, as for the startup folder or an empty group.
    EXPECT_EQ(std::string(link.path, link.group_end), c.groupFolder) << c.label;
    EXPECT_EQ(std::string(link.path, link.sub_end), c.subFolder) << c.label;
  }
}

TEST(BuildLinkPath, RefusesWhatWouldLeaveTheFolderOrNotFit) {
  struct Case { const char* label; const char* folder; const char* group; const char* sub; const char* name; } cases[] = {
      {"no shell folder known", "", "Quellmark", "", "Demo Paint"},
      {"group climbing out", kPrograms, "..\\..", "", "Demo Paint"},
      {"group with a drive", kPrograms, "D:\\Quellmark", "", "Demo Paint"},
      {"sub-folder holding a separator", kPrograms, "Quellmark", "a\\b", "Demo Paint"},
      {"sub-folder climbing out", kPrograms, "Quellmark", "..", "Demo Paint"},
      {"link name climbing out", kPrograms, "Quellmark", "", "..\\Demo Paint"},
  };
  for (const Case& c : cases) {
    LinkPath link;
    // Set to a nonzero value first, so the check for 0 below shows that a refusal resets the
    // offsets.
    link.group_end = 99;
    EXPECT_FALSE(BuildLinkPath(kProgramsFolder, c.folder, c.group, c.sub, c.name, link)) << c.label;
    EXPECT_STREQ(link.path, "") << c.label;
    EXPECT_EQ(link.group_end, 0u) << c.label;
  }
}

// 259 characters fit and 260 are refused.
TEST(BuildLinkPath, TwoHundredFiftyNineCharactersFitAndTwoHundredSixtyAreRefused) {
  // "\" + name + ".lnk" = 15 characters after the folder.
  const std::string name = "Demo Paint";
  for (size_t total : {259u, 260u}) {
    // For 259: "C:\" (3) plus 241 'f' makes a 244-character folder, and with the 15 characters
    // after it the path is 259.
    const std::string folder = "C:\\" + std::string(total - 15 - 3, 'f');
    LinkPath link;
    // The startup selector keeps group and sub-folder out of the path, so the length depends on
    // the folder alone.
    const bool ok = BuildLinkPath(kStartupFolder, folder.c_str(), "", "", name.c_str(), link);
    EXPECT_EQ(ok, total == 259) << total;
    if (ok) EXPECT_EQ(std::string(link.path).size(), 259u);
  }
}

}  // namespace
