#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "install/registration.h"
#include "common/program_texts.h"
#include "install_test_record.h"

namespace {

using install_test::FillField;
using install_test::PatchNames;
using install_test::Record;

const char kInstallDir[] = "C:\\Program Files\\Quellmark";

struct Link {
  bool exists;
  std::string format;
  std::string target;
  bool uninstallIcon;
};

Link LinkAt(const ConfigRecord& record, uint32_t position, const char* installDir = kInstallDir) {
  ProductLink link;
  const bool exists = ProductLinkAt(record, installDir, position, link);
  return {exists, link.name_format, link.target, link.uninstall_icon};
}

TEST(ProductLinkAt, DemoListGetsOneLinkPerProgramAndHelpFile) {
  const ConfigRecord record = Record();
  struct Case { uint32_t position; Link expected; } cases[] = {
      {0, {true, "Uninstall %s", "C:\\Program Files\\Quellmark\\uninst.exe", true}},
      {1, {true, "%s", "C:\\Program Files\\Quellmark\\DemoPaint.exe", false}},
      {2, {false, "", "", false}},  // readme.txt
      {3, {true, "%s Help", "C:\\Program Files\\Quellmark\\Guide.hlp", false}},
      {4, {false, "", "", false}},  // sunset.bmp
      // A program among the samples points at the file where it was written.
      {6, {true, "%s", "C:\\Program Files\\Quellmark\\Samples\\tool.exe", false}},
      {7, {false, "", "", false}},  // past the list
  };
  for (const Case& c : cases) {
    const Link link = LinkAt(record, c.position);
    EXPECT_EQ(link.exists, c.expected.exists) << c.position;
    EXPECT_EQ(link.format, c.expected.format) << c.position;
    EXPECT_EQ(link.target, c.expected.target) << c.position;
    EXPECT_EQ(link.uninstallIcon, c.expected.uninstallIcon) << c.position;
  }
}

TEST(ProductLinkAt, ExtensionsCompareWithoutCaseAndHelpAtPositionZeroIsHelp) {
  const ConfigRecord record = Record({"UNINST.EXE", "Paint.Exe", "GUIDE.HLP"});
  EXPECT_EQ(LinkAt(record, 0).format, "Uninstall %s");
  EXPECT_EQ(LinkAt(record, 1).format, "%s");
  EXPECT_EQ(LinkAt(record, 2).format, "%s Help");
  EXPECT_EQ(LinkAt(Record({"uninst.hlp", "a.exe"}), 0).format, "%s Help");
  EXPECT_FALSE(LinkAt(Record({"uninst.dat", "a.exe"}), 0).exists);
}

TEST(ProductLinkAt, PatchedRecordsLinkNothingOutsideTheInstallFolder) {
  ConfigRecord record = Record();
  PatchNames(record, install_test::Raw("uninst.exe\0..\\..\\evil.exe\0C:evil.exe\0sub\\x.hlp\0"), 4);
  EXPECT_TRUE(LinkAt(record, 0).exists);
  for (uint32_t position : {1u, 2u, 3u}) EXPECT_FALSE(LinkAt(record, position).exists) << position;

  // An uninstaller link format patched to its full width, without its NUL.
  ConfigRecord unterminated = Record();
  FillField(unterminated.UninstallLinkFormat, 'U');
  EXPECT_FALSE(LinkAt(unterminated, 0).exists);
  EXPECT_TRUE(LinkAt(unterminated, 1).exists);

  // No install folder, or one too long for the target: no link.
  EXPECT_FALSE(LinkAt(Record(), 1, "").exists);
  EXPECT_FALSE(LinkAt(Record(), 1, std::string(250, 'd').c_str()).exists);
}

TEST(StartupLink, OnlyTheFirstCharacterDecides) {
  struct Case { const char* args; bool wanted; } cases[] = {
      {"|", false}, {"|/tray", false}, {"", true}, {"/tray", true}, {"x|", true}};
  for (const Case& c : cases) {
    const ConfigRecord record = Record(install_test::kDemoNames, c.args);
    EXPECT_EQ(WantsStartupLink(record), c.wanted) << c.args;
    char args[kStartupArgsSize];
    char target[kPathSize];
    EXPECT_EQ(StartupLinkOf(record, kInstallDir, args, target), c.wanted) << c.args;
    if (c.wanted) {
      EXPECT_STREQ(args, c.args);
      EXPECT_STREQ(target, "C:\\Program Files\\Quellmark\\DemoPaint.exe");
    }
  }
}

TEST(UninstallEntry, KeyPathAndUninstallString) {
  const ConfigRecord record = Record();
  char key[kUninstallTextSize];
  ASSERT_TRUE(FormatUninstallKeyPath(record, key, sizeof key));
  EXPECT_STREQ(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint");
  // The key is deleted from its parent, by the name that follows the parent's path.
  EXPECT_STREQ(kUninstallParentKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall");
  EXPECT_STREQ(UninstallKeyName(key), "Demo Paint");
  char command[kUninstallTextSize];
  ASSERT_TRUE(FormatUninstallString(record, kInstallDir, command, sizeof command));
  EXPECT_STREQ(command, "\"C:\\Program Files\\Quellmark\\uninst.exe\"");
  // Quoted also when the folder has blanks: "C:\Users\Public\My.exe" must not be what runs.
  ASSERT_TRUE(FormatUninstallString(record, "C:\\Users\\Public\\My Apps\\Demo", command, sizeof command));
  EXPECT_STREQ(command, "\"C:\\Users\\Public\\My Apps\\Demo\\uninst.exe\"");
  char path[kPathSize];
  ASSERT_TRUE(FormatUninstallerPath(record, kInstallDir, path, sizeof path));
  EXPECT_STREQ(path, "C:\\Program Files\\Quellmark\\uninst.exe");

  // 127 characters fit the UninstallString, quotes included; 128 are refused rather than cut.
  const std::string fits = "C:\\" + std::string(127 - 2 - 3 - 11, 'd');  // + "\uninst.exe"
  EXPECT_TRUE(FormatUninstallString(record, fits.c_str(), command, sizeof command));
  EXPECT_EQ(std::string(command).size(), 127u);
  EXPECT_FALSE(FormatUninstallString(record, (fits + "d").c_str(), command, sizeof command));
  EXPECT_STREQ(command, "");
}

TEST(UninstallEntry, KeyIsNamedByTheIdentityWhenTheManifestFixesOne) {
  ConfigRecord record = Record();
  std::memcpy(record.ProductId, "Quellmark.DemoPaint", 20);
  char key[kUninstallTextSize];
  ASSERT_TRUE(FormatUninstallKeyPath(record, key, sizeof key));
  EXPECT_STREQ(UninstallKeyName(key), "Quellmark.DemoPaint");
  // The longest identity fits the key path.
  FillField(record.ProductId, 'i');
  record.ProductId[sizeof record.ProductId - 1] = '\0';
  EXPECT_TRUE(FormatUninstallKeyPath(record, key, sizeof key));
  // A backslash would name another key, from the identity as from the name.
  std::memcpy(record.ProductId, "Demo\\..", 8);
  EXPECT_FALSE(FormatUninstallKeyPath(record, key, sizeof key));
}

TEST(UninstallEntry, ProductNamesThatWouldNameAnotherKeyAreRefused) {
  for (const char* name : {"", "Demo\\..", "\\"}) {
    ConfigRecord record = Record();
    std::memset(record.ProductName, 0, sizeof record.ProductName);
    std::memcpy(record.ProductName, name, strlen(name));
    char key[kUninstallTextSize] = "stale";
    EXPECT_FALSE(FormatUninstallKeyPath(record, key, sizeof key)) << name;
    EXPECT_STREQ(key, "");
  }
  ConfigRecord unterminated = Record();
  FillField(unterminated.ProductName, 'P');
  char key[kUninstallTextSize];
  EXPECT_FALSE(FormatUninstallKeyPath(unterminated, key, sizeof key));
}

// The whole entry as the installation writes it: name, then the text or the number;
// values that are left out are missing from the list.
std::vector<std::string> EntryValues(const ConfigRecord& record, const char* installDir, uint64_t bytes) {
  std::vector<std::string> values;
  for (uint32_t index = 0; index < kUninstallValueCount; ++index) {
    UninstallValue value;
    if (!UninstallValueAt(record, installDir, bytes, index, value)) continue;
    values.push_back(std::string(value.name) + "=" +
                     (value.type == kUninstallNumber ? "#" + std::to_string(value.number) : value.text));
  }
  return values;
}

TEST(UninstallEntry, EveryValueInTheOrderWritten) {
  EXPECT_EQ(EntryValues(Record(), kInstallDir, 150000),
            (std::vector<std::string>{
                "DisplayName=Demo Paint",
                "UninstallString=\"C:\\Program Files\\Quellmark\\uninst.exe\"",
                "Publisher=Quellmark Digital Media",
                "URLInfoAbout=https://quellsetup.invalid/",
                "DisplayVersion=2.1",
                "DisplayIcon=C:\\Program Files\\Quellmark\\uninst.exe,1",
                "InstallLocation=C:\\Program Files\\Quellmark",
                "EstimatedSize=#147",
                "NoModify=#1",
                "NoRepair=#1",
                "QuietUninstallString=\"C:\\Program Files\\Quellmark\\uninst.exe\" /S",
                "Language=#0",
            }));
}

// The language the setup program chose is recorded for its uninstaller: a German
// user's 0x0407, a Hebrew one's 0x040D.
TEST(UninstallEntry, LanguageIsTheUserLanguageChosenFor) {
  for (uint16_t user : {0x0407, 0x040D}) {
    SetLanguageChosenFor(user);
    EXPECT_EQ(EntryValues(Record(), kInstallDir, 0).back(), "Language=#" + std::to_string(user));
  }
  SetLanguageChosenFor(0);
}

TEST(UninstallEntry, ThePublishersOwnNameAndAddress) {
  ConfigRecord record = Record();
  std::strcpy(record.TitleText, "Crème Software GmbH");
  std::strcpy(record.SubtitleText, "https://creme.example/ledger");
  const std::vector<std::string> values = EntryValues(record, kInstallDir, 0);
  EXPECT_EQ(values[2], "Publisher=Crème Software GmbH");
  EXPECT_EQ(values[3], "URLInfoAbout=https://creme.example/ledger");
  // Filled to the field's width without a NUL: refused, not read past its end.
  FillField(record.TitleText, 'T');
  EXPECT_EQ(EntryValues(record, kInstallDir, 0)[2].rfind("URLInfoAbout=", 0), 0u);
}

// A version longer than ProductVersion's 7 bytes lies whole in FooterText: the entry
// shows it whole. A FooterText patched to its full width without a NUL is refused.
TEST(UninstallEntry, DisplayVersionIsTheWholeVersion) {
  ConfigRecord record = Record();
  std::strcpy(record.ProductVersion, "2024.1");
  std::strcpy(record.FooterText, "2024.1.3");
  EXPECT_EQ(EntryValues(record, kInstallDir, 0)[4], "DisplayVersion=2024.1.3");
  FillField(record.FooterText, '9');
  EXPECT_EQ(EntryValues(record, kInstallDir, 0)[4].rfind("DisplayIcon=", 0), 0u);
}

TEST(UninstallEntry, ValuesThatCannotBeMadeAreLeftOut) {
  // A long install folder: the UninstallString keeps its old limit of 127 characters,
  // the new values take a whole path.
  const std::string deep = "C:\\" + std::string(200, 'd');
  const std::vector<std::string> deepValues = EntryValues(Record(), deep.c_str(), 0);
  EXPECT_EQ(deepValues.size(), kUninstallValueCount - 1);
  EXPECT_EQ(deepValues[1].rfind("Publisher=", 0), 0u);
  EXPECT_EQ(deepValues[deepValues.size() - 2], "QuietUninstallString=\"" + deep + "\\uninst.exe\" /S");

  // No install folder: nothing that names a path.
  EXPECT_EQ(EntryValues(Record(), "", 0),
            (std::vector<std::string>{"DisplayName=Demo Paint", "Publisher=Quellmark Digital Media",
                                      "URLInfoAbout=https://quellsetup.invalid/", "DisplayVersion=2.1",
                                      "EstimatedSize=#0", "NoModify=#1", "NoRepair=#1", "Language=#0"}));

  // An empty version, and one patched to its full width without a NUL.
  for (char fill : {'\0', '9'}) {
    ConfigRecord record = Record();
    FillField(record.ProductVersion, fill);
    const std::vector<std::string> values = EntryValues(record, kInstallDir, 0);
    EXPECT_EQ(values.size(), kUninstallValueCount - 1) << int(fill);
    EXPECT_EQ(values[4].rfind("DisplayIcon=", 0), 0u) << int(fill);
  }
}

TEST(UninstallEntry, EstimatedSizeIsKilobytesRoundedUp) {
  struct Case { uint64_t bytes; uint32_t kb; } cases[] = {
      {0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {UINT64_C(4096) << 30, 0xFFFFFFFFu},
      {(UINT64_C(0xFFFFFFFF) << 10), 0xFFFFFFFFu}, {(UINT64_C(0xFFFFFFFE) << 10) + 1, 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(EstimatedSizeKb(c.bytes), c.kb) << c.bytes;
}

TEST(UninstallEntry, FilesTakeWholeClustersOnDisk) {
  struct Case { uint64_t bytes; uint32_t cluster; uint64_t onDisk; } cases[] = {
      {0, 4096, 0}, {1, 4096, 4096}, {4096, 4096, 4096}, {4097, 4096, 8192},
      {(UINT64_C(5) << 32) + 1, 65536, (UINT64_C(5) << 32) + 65536},  // beyond 32 bits
      {1000, 0, 1000},     // the volume did not say
      {1000, 3000, 1000},  // no unit of a real file system
  };
  for (const Case& c : cases) EXPECT_EQ(OnDiskBytes(c.bytes, c.cluster), c.onDisk) << c.bytes << " " << c.cluster;
}

}  // namespace
