// The bounded formatter and the texts and paths built with it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup_ui/setup_texts.h"
#include "common/text_format.h"
#include "config/config_builder.h"

namespace {

// --- FormatBounded ------------------------------------------------------------

struct FormatCase {
  const char* label;
  const char* format;
  std::vector<FormatArg> args;
  uint32_t size;
  const char* expected;
  bool whole;
};

TEST(FormatBounded, CasesTable) {
  const FormatCase cases[] = {
      {"two texts", "%s\\%s", {"C:\\Demo", "a.exe"}, 256, "C:\\Demo\\a.exe", true},
      {"number", "File%d", {12}, 32, "File12", true},
      {"negative number", "%d|%d", {-7, 0}, 32, "-7|0", true},
      {"smallest number", "%d", {INT32_MIN}, 32, "-2147483648", true},
      {"percent sign and unknown directives", "100%% %x %", {}, 32, "100% %x %", true},
      {"exact fit", "%s", {"abc"}, 4, "abc", true},
      {"one byte short", "%s", {"abcd"}, 4, "abc", false},
      {"cut inside the literal text", "abcdef", {}, 4, "abc", false},
      {"cut inside a number", "n=%d", {123456}, 6, "n=123", false},
      {"null text is empty", "[%s]", {static_cast<const char*>(nullptr)}, 8, "[]", true},
      {"more directives than arguments", "%s and %s", {"a"}, 32, "a and ", false},
      {"number asked, text given", "x%d", {"a"}, 32, "x", false},
      {"text asked, number given", "x%s", {5}, 32, "x", false},
      {"extra arguments are ignored", "%s", {"a", "b"}, 32, "a", true},
      {"room for the terminator only", "abc", {}, 1, "", false},
  };
  for (const FormatCase& c : cases) {
    // A canary after the buffer shows any write past size.
    std::vector<char> buffer(c.size + 8, '#');
    EXPECT_EQ(FormatBounded(buffer.data(), c.size, c.format, c.args.data(), static_cast<uint32_t>(c.args.size())),
              c.whole)
        << c.label;
    EXPECT_STREQ(buffer.data(), c.expected) << c.label;
    EXPECT_EQ(std::string(buffer.data() + c.size, 8), std::string(8, '#')) << c.label;
  }
}

TEST(FormatBounded, ZeroSizeWritesNothing) {
  char buffer[2] = {'#', '#'};
  EXPECT_FALSE(FormatBounded(buffer, 0, "x", nullptr, 0));
  EXPECT_EQ(buffer[0], '#');
}

TEST(FormatText, ArraySizeComesFromTheBuffer) {
  char small[6];
  EXPECT_FALSE(FormatText(small, "%s-%d", "abc", 42));
  EXPECT_STREQ(small, "abc-4");
  char large[16];
  EXPECT_TRUE(FormatText(large, "%s-%d", "abc", 42));
  EXPECT_STREQ(large, "abc-42");
}

// --- texts from the record ------------------------------------------------------

class RecordTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    Text(CONFIG_FIELD(ProductName), "Demo Paint");
    Text(CONFIG_FIELD(ProductVersion), "2.1");
    Text(CONFIG_FIELD(ProgressFormat), "Installing %s");
    Text(CONFIG_FIELD(GroupFolder), "Quellmark");
    ASSERT_EQ(builder.SetFileNames({"uninst.exe", "DemoPaint.exe", "readme.txt", "help.hlp", "a.bmp", "b.bmp"}),
              "");
  }
  void Text(uint32_t offset, uint32_t width, const std::string& text) {
    ASSERT_EQ(builder.SetText(offset, width, text), "");
  }
  // Fills a field to its full width with no NUL, as a hand-patched file might.
  void Unterminated(uint32_t offset, uint32_t width, char fill) {
    std::memset(const_cast<uint8_t*>(builder.Record()) + offset, fill, width);
  }
  const ConfigRecord& record() const { return *reinterpret_cast<const ConfigRecord*>(builder.Record()); }

  ConfigBuilder builder;
  char out[kDialogTextSize];
};

TEST_F(RecordTexts, WelcomeText) {
  EXPECT_TRUE(FormatWelcomeText(record(), out, sizeof out));
  EXPECT_STREQ(out,
               "Welcome to the Demo Paint setup program.\n\nThis setup will install Demo Paint V2.1 on your "
               "computer.\n\nWhen you are ready to start installing the program, click Finish.");
}

TEST_F(RecordTexts, FinishTextWithAndWithoutSamples) {
  const char* common =
      "Setup is complete and Demo Paint V2.1 is now installed on your computer!\n\n"
      "Demo Paint is accessible through the Start Menu, under Quellmark.\n\n";
  EXPECT_TRUE(FormatFinishText(record(), "C:\\Program Files\\Quellmark", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(common) + "Click Finish.");

  Text(CONFIG_FIELD(SamplesLabel), "sample pictures");
  EXPECT_TRUE(FormatFinishText(record(), "C:\\Program Files\\Quellmark", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(common) +
                                  "Some sample pictures can be found in C:\\Program Files\\Quellmark\\Samples\n\n"
                                  "Click Finish.");

  // The Start-menu place is the product's own group, and its sub-folder when it has one.
  Text(CONFIG_FIELD(SamplesLabel), "");
  Text(CONFIG_FIELD(GroupFolder), "Acme Tools");
  EXPECT_TRUE(FormatFinishText(record(), "C:\\Program Files\\Acme Tools", out, sizeof out));
  EXPECT_NE(std::string(out).find("under Acme Tools.\n\n"), std::string::npos) << out;
  Text(CONFIG_FIELD(SubFolder), "Ledger");
  EXPECT_TRUE(FormatFinishText(record(), "C:\\Program Files\\Acme Tools", out, sizeof out));
  EXPECT_NE(std::string(out).find("under Acme Tools\\Ledger.\n\n"), std::string::npos) << out;
  Text(CONFIG_FIELD(GroupFolder), "Quellmark");
  Text(CONFIG_FIELD(SubFolder), "");
  Text(CONFIG_FIELD(SamplesLabel), "sample pictures");

  // A samples sentence whose folder would be cut is left out rather than shown wrong.
  const std::string deep = "C:\\" + std::string(370, 'd');
  EXPECT_TRUE(FormatFinishText(record(), deep.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(common) + "Click Finish.");
}

TEST_F(RecordTexts, CaptionsAndHostileFields) {
  EXPECT_TRUE(FormatRunCaption(record(), out, sizeof out));
  EXPECT_STREQ(out, "Run Demo Paint");
  char caption[kProgressCaptionSize];
  EXPECT_TRUE(FormatProgressCaption(record(), caption, sizeof caption));
  EXPECT_STREQ(caption, "Installing Demo Paint");

  // A progress format asking for more than the product name stops at the extra slot.
  Text(CONFIG_FIELD(ProgressFormat), "%s %s %d");
  EXPECT_FALSE(FormatProgressCaption(record(), caption, sizeof caption));
  EXPECT_STREQ(caption, "Demo Paint ");

  // Fields without their NUL are read only to their own end.
  Unterminated(CONFIG_FIELD(ProductName), 'P');
  Unterminated(CONFIG_FIELD(ProgressFormat), 'F');
  EXPECT_TRUE(FormatRunCaption(record(), out, sizeof out));
  EXPECT_EQ(std::string(out), "Run " + std::string(31, 'P'));
  EXPECT_TRUE(FormatProgressCaption(record(), caption, sizeof caption));
  EXPECT_EQ(std::string(caption), std::string(31, 'F'));
}

TEST_F(RecordTexts, InstallPathsFollowTheSamplesRule) {
  const char* dir = "C:\\Program Files\\Quellmark";
  const char* expected[] = {
      "C:\\Program Files\\Quellmark\\uninst.exe",    "C:\\Program Files\\Quellmark\\DemoPaint.exe",
      "C:\\Program Files\\Quellmark\\readme.txt",    "C:\\Program Files\\Quellmark\\help.hlp",
      "C:\\Program Files\\Quellmark\\Samples\\a.bmp", "C:\\Program Files\\Quellmark\\Samples\\b.bmp",
  };
  char path[kPathSize];
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(FormatInstallPath(record(), dir, i, path, sizeof path)) << i;
    EXPECT_STREQ(path, expected[i]);
  }
  EXPECT_EQ(ConfigListCount(record()), 6u);
  builder.SetNumber(offsetof(ConfigRecord, FileCount), 0xFFFFFFFF);
  EXPECT_EQ(ConfigListCount(record()), 256u);
  // Past the end of the list (a FileCount patched to 200) there is no name.
  EXPECT_FALSE(FormatInstallPath(record(), dir, 6, path, sizeof path));
  EXPECT_FALSE(FormatInstallPath(record(), dir, 199, path, sizeof path));
  EXPECT_STREQ(path, "");
  // Names that would lead out of the install folder.
  for (const char* name : {"..\\evil.dll", "C:evil.dll", "a/b.txt", ".."}) {
    ASSERT_EQ(builder.SetFileNames({"uninst.exe", "ok.exe"}), "");
    char* field = reinterpret_cast<char*>(const_cast<uint8_t*>(builder.Record())) + offsetof(ConfigRecord, FileNames);
    std::strcpy(field + std::strlen("uninst.exe") + 1, name);
    EXPECT_FALSE(FormatInstallPath(record(), dir, 1, path, sizeof path)) << name;
  }
  // No install folder, no paths: they would land in the root of the drive.
  EXPECT_FALSE(FormatInstallPath(record(), "", 1, path, sizeof path));
}

// A tree product's paths: names joined by single backslashes, each one Windows keeps as
// it is written; only the uninstaller is placed by its name, and the program to run is
// a path below the install folder.
TEST_F(RecordTexts, TreePathsAreNamesWindowsKeepsAsWritten) {
  const char* accepted[] = {"a", "bin\\app.exe", "share\\locale\\nb\\LC_MESSAGES\\Les meg f\xC3\xB8rst.txt",
                            "\xD0\xB4\xD0\xBE\xD0\xBA\xD0\xB8\\x.txt", ".hidden\\a b"};
  for (const char* path : accepted) EXPECT_TRUE(IsTreePath(path)) << path;
  const char* refused[] = {"", "\\a", "a\\", "a\\\\b", "a/b", "C:a", "..\\a", "a\\..", "bin.\\a", "a\\b ",
                           "con", "a\\aux.txt", "a\\b?", "a\\\x01"};
  for (const char* path : refused) EXPECT_FALSE(IsTreePath(path)) << path;
  EXPECT_FALSE(IsTreePath(std::string(kPathSize, 'n').c_str()));  // one name longer than any path

  char out[kPathSize];
  EXPECT_TRUE(FormatTreePath("C:\\Q", "bin\\app.exe", out, sizeof out));
  EXPECT_STREQ(out, "C:\\Q\\bin\\app.exe");
  EXPECT_FALSE(FormatTreePath("", "bin\\app.exe", out, sizeof out));
  EXPECT_FALSE(FormatTreePath("C:\\Q", "..\\app.exe", out, sizeof out));
  EXPECT_STREQ(out, "");
  const std::string dir = "C:\\" + std::string(kPathSize - 13, 'x');  // + "\\bin\\a.exe" is one byte too many
  EXPECT_FALSE(FormatTreePath(dir.c_str(), "bin\\a.exe", out, sizeof out));
  EXPECT_TRUE(FormatTreePath(dir.c_str(), "bin\\a.ex", out, sizeof out));

  // The builder takes bare names only: the path goes into the field by hand.
  ASSERT_EQ(builder.SetFileNames({"uninst.exe", "bin_app.exe"}), "");
  char* field = reinterpret_cast<char*>(const_cast<uint8_t*>(builder.Record())) + offsetof(ConfigRecord, FileNames);
  field[std::strlen("uninst.exe") + 4] = '\\';
  EXPECT_FALSE(FormatRunPath(record(), "C:\\Q", out, sizeof out));  // not a tree product: no such name
  builder.SetFlags(kConfigFlagTree);
  EXPECT_EQ(ConfigListCount(record()), 2u);
  EXPECT_EQ(PlacedPositions(record()), 1u);
  PlacementVerdict verdict;
  EXPECT_EQ(FirstUnplaceablePosition(record(), "C:\\Q", verdict), -1);
  EXPECT_TRUE(FormatRunPath(record(), "C:\\Q", out, sizeof out));
  EXPECT_STREQ(out, "C:\\Q\\bin\\app.exe");
  ASSERT_EQ(builder.SetFileNames({"uninst.exe"}), "");
  EXPECT_FALSE(FormatRunPath(record(), "C:\\Q", out, sizeof out));  // none offered
}

TEST_F(RecordTexts, PathsThatDoNotFitAreRefused) {
  char path[kPathSize];
  // 241 + "\DemoPaint.exe" = 255 characters, the most a path can hold; one more is refused.
  const std::string dir = "C:\\" + std::string(238, 'x');
  EXPECT_TRUE(FormatInstallPath(record(), dir.c_str(), 1, path, sizeof path));
  EXPECT_EQ(std::strlen(path), 255u);
  const std::string longer = dir + "y";
  EXPECT_FALSE(FormatInstallPath(record(), longer.c_str(), 1, path, sizeof path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(FormatInstallPath(record(), longer.c_str(), 4, path, sizeof path));

  // A file-name list patched to its full width without terminators gives no names.
  Unterminated(CONFIG_FIELD(FileNames), 'n');
  EXPECT_FALSE(FormatInstallPath(record(), "C:\\x", 0, path, sizeof path));
}

TEST_F(RecordTexts, EveryPathIsJudgedBeforeAnythingIsWritten) {
  const std::string dir = "C:\\Program Files\\Quellmark";
  PlacementVerdict verdict;
  EXPECT_EQ(FirstUnplaceablePosition(record(), dir.c_str(), verdict), -1);
  EXPECT_EQ(verdict, kPlaceable);
  // A FileCount past the list: the positions beyond it have nothing to write.
  builder.SetNumber(offsetof(ConfigRecord, FileCount), 200);
  EXPECT_EQ(PlacementOf(record(), dir.c_str(), 6), kNoSuchFile);
  EXPECT_EQ(FirstUnplaceablePosition(record(), dir.c_str(), verdict), -1);

  // "\DemoPaint.exe" and "\Samples\b.bmp" are the longest tails (14 characters): with a
  // 241-character folder they make the longest path there is, 255 characters.
  const std::string fits = "C:\\" + std::string(238, 'x');
  EXPECT_EQ(FirstUnplaceablePosition(record(), fits.c_str(), verdict), -1);
  EXPECT_EQ(FirstUnplaceablePosition(record(), (fits + "y").c_str(), verdict), 1);
  EXPECT_EQ(verdict, kPathTooLong);

  struct Case { std::vector<std::string> names; int32_t position; PlacementVerdict verdict; } cases[] = {
      {{"uninst.exe", "ok.exe", "..\\evil.dll"}, 2, kNameRefused},
      {{"uninst.exe", "CON", "ok.txt"}, 1, kNameRefused},
      {{"", "ok.exe"}, 0, kNameRefused},  // no uninstaller: nothing could remove the product
  };
  for (const Case& c : cases) {
    char* field = reinterpret_cast<char*>(const_cast<uint8_t*>(builder.Record())) + offsetof(ConfigRecord, FileNames);
    std::memset(field, 0, sizeof(ConfigRecord::FileNames));
    size_t at = 0;
    for (const std::string& name : c.names) {
      std::memcpy(field + at, name.c_str(), name.size());
      at += name.size() + 1;
    }
    builder.SetNumber(offsetof(ConfigRecord, FileCount), static_cast<uint32_t>(c.names.size()));
    EXPECT_EQ(FirstUnplaceablePosition(record(), dir.c_str(), verdict), c.position) << c.names[c.position];
    EXPECT_EQ(verdict, c.verdict) << c.names[c.position];
  }
}

TEST_F(RecordTexts, AChosenInstallFolderIsTakenWholeOrRefused) {
  struct Case { const char* path; const char* accepted; } cases[] = {
      {"C:\\Program Files\\My App", "C:\\Program Files\\My App"},
      {"d:\\Apps\\Demo\\", "d:\\Apps\\Demo"},  // trailing backslashes go
      {"E:\\Caf\xC3\xA9 Z\xC3\xBCrich", "E:\\Caf\xC3\xA9 Z\xC3\xBCrich"},
      {"C:\\Windowsless\\App", "C:\\Windowsless\\App"},  // only the Windows folder itself is out
      {"C:\\", nullptr},                 // the root of a drive
      {"C:", nullptr},
      {"Program Files\\App", nullptr},   // relative
      {"\\\\server\\share\\App", nullptr},  // not on a drive
      {"C:\\Apps\\..\\Windows", nullptr},
      {"C:\\Apps\\.\\Demo", nullptr},
      {"C:\\Apps\\CON", nullptr},
      {"C:\\Apps\\a:b", nullptr},
      {"C:\\Apps\\\\Demo", nullptr},    // an empty folder name
      {"C:\\Apps/Demo", nullptr},
      {"C:\\WINDOWS", nullptr},
      {"c:\\windows\\system32\\App", nullptr},
      // Parts the system would cut: the text would not name the folder it uses.
      {"C:\\Windows.\\System32", nullptr},
      {"C:\\Demo.", nullptr},
      {"C:\\Demo \\App", nullptr},
      {"C:\\Demo..\\App", nullptr},
      {"C:\\a\"b", nullptr},
      {"C:\\a<b", nullptr},
  };
  char out[kPathSize];
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptChosenInstallDir(record(), c.path, "C:\\Windows", out, sizeof out), c.accepted != nullptr)
        << c.path;
    EXPECT_STREQ(out, c.accepted != nullptr ? c.accepted : "") << c.path;
  }
  // A folder too deep for the longest file of the list is refused before anything is written.
  const std::string deep = "C:\\" + std::string(238, 'x');
  EXPECT_TRUE(AcceptChosenInstallDir(record(), deep.c_str(), "C:\\Windows", out, sizeof out));
  EXPECT_FALSE(AcceptChosenInstallDir(record(), (deep + "y").c_str(), "C:\\Windows", out, sizeof out));
}

TEST(ChosenInstallFolder, OnlyWhatTheSystemCanResolveWithoutGuessing) {
  struct Case { const char* path; bool resolvable; } cases[] = {
      {"C:\\Program Files\\My App", true},
      {"C:\\Windows.\\System32", true},  // resolved first, then checked
      {"c:/Apps/../Demo. ", true},
      {"C:\\a\"b", false},
      {"C:\\a<b", false}, {"C:\\a>b", false}, {"C:\\a|b", false}, {"C:\\a*", false}, {"C:\\a?", false},
      {"C:\\a\tb", false},
      {"C:\\a\x1F", false},
      {"Apps\\Demo", false},        // relative to the current folder
      {"C:Apps", false},              // relative to the drive's current folder
      {"\\\\server\\share", false},
      {"\\\\?\\C:\\Apps", false},
      {"\\Apps", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanResolveChosenDir(c.path), c.resolvable) << c.path;
}

TEST(InstallFailureText, NamesWhatAndWhy) {
  char text[kDialogTextSize];
  EXPECT_TRUE(FormatInstallFailureText("C:\\Program Files\\Demo\\big.dat", "There is not enough space on the disk.\r\n",
                                       text, sizeof text));
  EXPECT_STREQ(text,
               "Setup could not write\n\nC:\\Program Files\\Demo\\big.dat\n\nThere is not enough space on the "
               "disk.\r\n\nThe files installed so far will be removed.");
  EXPECT_TRUE(FormatInstallFailureText("", "Access denied.", text, sizeof text));
  EXPECT_NE(std::string(text).find("could not write\n\nthe Start Menu links and the Uninstall entry"),
            std::string::npos);
}

TEST_F(RecordTexts, EntryNamesAndInstallFolder) {
  char name[kEntryNameSize];
  EXPECT_TRUE(FormatEntryName(1, name, sizeof name));
  EXPECT_STREQ(name, "File1");
  EXPECT_TRUE(FormatEntryName(22, name, sizeof name));
  EXPECT_STREQ(name, "File22");

  char dir[kPathSize];
  EXPECT_TRUE(FormatInstallDir(record(), "D:\\Programs", dir, sizeof dir));
  EXPECT_STREQ(dir, "D:\\Programs\\Quellmark");
  EXPECT_TRUE(FormatInstallDir(record(), "", dir, sizeof dir));
  EXPECT_STREQ(dir, "C:\\Program Files\\Quellmark");
  // A Program Files folder too long to take the group falls back to the default.
  const std::string longBase = "C:\\" + std::string(245, 'p');
  EXPECT_TRUE(FormatInstallDir(record(), longBase.c_str(), dir, sizeof dir));
  EXPECT_STREQ(dir, "C:\\Program Files\\Quellmark");

  Text(CONFIG_FIELD(GroupFolder), "");
  EXPECT_TRUE(FormatInstallDir(record(), "D:\\Programs", dir, sizeof dir));
  EXPECT_STREQ(dir, "D:\\Programs");
}

}  // namespace
