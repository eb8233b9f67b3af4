// The unattended switch on the command line: "/S" as a whole argument, nothing else.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/command_line.h"

namespace {

// The switch is matched without regard to case and only as a whole argument, separated by blanks
// or tabs, or quoted on its own. A quoted argument holding "/S" among other text, an unclosed
// quote, or longer switches such as "/SILENT" or "/S2" do not count.
TEST(CommandLine, UnattendedOnlyWithSlashSAsAWholeArgument) {
  struct Case {
    const char* line;
    bool unattended;
  } cases[] = {
      {"/S", true},
      {"/s", true},
      {"  /S  ", true},
      {"\t/S\t", true},
      {"/x /S", true},
      {"C:\\setup.log /S --other", true},
      {"\"/S\"", true},
      {"\"C:\\My Files\\a b\" /S", true},
      {"", false},
      {"   ", false},
      {"/", false},
      {"S", false},
      {"-S", false},
      {"/SILENT", false},
      {"/S2", false},
      {"x/S", false},
      {"/Sx /sy", false},
      {"\"a /S b\"", false},
      {"\"unclosed /S", false},
      {"/q", false},
  };
  for (const Case& c : cases) {
    // A fresh options object per case, so no flag from an earlier line carries over.
    CommandLineOptions options;
    ParseCommandLine(c.line, options);
    EXPECT_EQ(options.unattended, c.unattended) << '[' << c.line << ']';
  }
  CommandLineOptions none;
  // A null line is accepted and leaves the switch off.
  ParseCommandLine(nullptr, none);
  EXPECT_FALSE(none.unattended);
}

// /DOWNGRADE is matched whole and without case. Once /D= appears, the rest of the line is the
// folder, so a /DOWNGRADE after it is not seen.
TEST(CommandLine, DowngradeOnlyWithTheWholeSwitch) {
  const std::pair<const char*, bool> cases[] = {
      {"/DOWNGRADE", true},   {"/S /downgrade", true}, {"\"/DownGrade\" /S", true}, {"/DOWNGRADE2", false},
      {"/DOWN", false},       {"x/DOWNGRADE", false},  {"/D=C:\\a /DOWNGRADE", false},  // /D= takes the rest
  };
  for (const auto& [line, allowed] : cases) {
    CommandLineOptions options;
    ParseCommandLine(line, options);
    EXPECT_EQ(options.allow_downgrade, allowed) << '[' << line << ']';
  }
}

}  // namespace

namespace {

TEST(CommandLine, InstallFolderAndLog) {
  struct Case {
    const char* line;
    bool unattended;
    // nullptr means the folder must be reported as not given, while "" (as for "/D=") means given
    // but empty.
    const char* installDir;  // nullptr: not given
    // Compared with STREQ, so "" means no log path was set.
    const char* log;
  } cases[] = {
      {"/S /D=C:\\Program Files\\My App", true, "C:\\Program Files\\My App", ""},
      {"/D=C:\\My App  ", false, "C:\\My App", ""},             // trailing blanks are no part of it
      {"/S /D=\"C:\\Quoted Folder\"", true, "C:\\Quoted Folder", ""},
      {"\"/D=C:\\Whole Quoted\"", false, "C:\\Whole Quoted", ""},
      {"/d=D:\\x /S", false, "D:\\x /S", ""},                   // the rest of the line: /S is part of it
      {"/LOG=C:\\setup.log /S", true, nullptr, "C:\\setup.log"},
      {"\"/LOG=C:\\my logs\\a.log\" /S", true, nullptr, "C:\\my logs\\a.log"},
      {"/log=\"C:\\my logs\\b.log\"", false, nullptr, "C:\\my logs\\b.log"},
      {"/S /LOG=C:\\l.txt /D=E:\\Apps\\Demo", true, "E:\\Apps\\Demo", "C:\\l.txt"},
      {"/D=", false, "", ""},
      // A quote inside the folder stays, for the folder check to refuse.
      {"/S /D=C:\\a\"b", true, "C:\\a\"b", ""},
      {"/D=\"C:\\a\"b\"", false, "C:\\a\"b", ""},
      {"x/D=C:\\not", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    CommandLineOptions options;
    ParseCommandLine(c.line, options);
    EXPECT_EQ(options.unattended, c.unattended) << c.line;
    // install_dir_given is true exactly when the case names a folder, the empty one included.
    EXPECT_EQ(options.install_dir_given, c.installDir != nullptr) << c.line;
    if (c.installDir != nullptr) EXPECT_STREQ(options.install_dir, c.installDir) << c.line;
    EXPECT_FALSE(options.install_dir_too_long) << c.line;
    EXPECT_STREQ(options.log_path, c.log) << c.line;
  }
  // A folder of 303 characters must still count as given while install_dir_too_long is set.
  const std::string tooLong = "/D=C:\\" + std::string(300, 'x');
  CommandLineOptions options;
  ParseCommandLine(tooLong.c_str(), options);
  EXPECT_TRUE(options.install_dir_given);
  EXPECT_TRUE(options.install_dir_too_long);
}

}  // namespace
