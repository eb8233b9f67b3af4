#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstall/cleanup_script.h"
#include "uninstall/uninstall_texts.h"
#include "install_test_record.h"

namespace {

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

TEST(FolderOfPath, CutsAtTheLastBackslashCharacter) {
  struct Case { const char* path; LeadBytePredicate lead; const char* folder; } cases[] = {
      {"C:\\Program Files\\Quellmark\\uninst.exe", nullptr, "C:\\Program Files\\Quellmark"},
      {"C:\\uninst.exe", nullptr, "C:\\"},
      {"\\\\server\\share\\uninst.exe", nullptr, "\\\\server\\share"},
      // 0x95 0x5C is one character whose second byte is a backslash.
      {"C:\\Tools\\\x95\x5Cuninst.exe", ShiftJisLeadByte, "C:\\Tools"},
      {"C:\\\x95\x5C\\uninst.exe", ShiftJisLeadByte, "C:\\\x95\x5C"},
      // Read byte by byte, the same path is cut inside the character.
      {"C:\\Tools\\\x95\x5Cuninst.exe", nullptr, "C:\\Tools\\\x95"},
      // A lead byte at the very end does not swallow the terminator.
      {"C:\\a\\\x95", ShiftJisLeadByte, "C:\\a"},
  };
  for (const Case& c : cases) {
    char folder[kModulePathSize] = "stale";
    EXPECT_TRUE(FolderOfPath(c.path, c.lead, folder, sizeof folder)) << c.path;
    EXPECT_STREQ(folder, c.folder) << c.path;
  }
}

TEST(FolderOfPath, RefusesWithoutABackslashOrRoom) {
  char folder[8] = "stale";
  EXPECT_FALSE(FolderOfPath("uninst.exe", nullptr, folder, sizeof folder));
  EXPECT_STREQ(folder, "");
  EXPECT_TRUE(FolderOfPath("C:\\abcd\\u.exe", nullptr, folder, sizeof folder));  // 7 characters fit
  EXPECT_FALSE(FolderOfPath("C:\\abcde\\u.exe", nullptr, folder, sizeof folder));
  EXPECT_STREQ(folder, "");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line is ended by CR LF too";
  return lines;
}

std::string Script(const char* path, const char* folder) {
  char out[kCleanupScriptSize];
  uint32_t length = 12345;
  EXPECT_TRUE(FormatCleanupScript(path, folder, out, sizeof out, &length));
  EXPECT_EQ(length, strlen(out));
  return std::string(out, length);
}

TEST(CleanupScript, DeletesTheUninstallerThenItsFolderThenItself) {
  const std::string text = Script("C:\\Program Files\\Quell mark\\uninst.exe", "C:\\Program Files\\Quell mark");
  EXPECT_EQ(text.find('\0'), std::string::npos);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    if (text[i] == '\r') EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
  }
  const std::vector<std::string> expected = {
      "set DelUSUnits=",
      "set DelUSTens=",
      ":Repeat",
      "del \"C:\\Program Files\\Quell mark\\uninst.exe\"",
      "if not exist \"C:\\Program Files\\Quell mark\\uninst.exe\" goto Removed",
      "set DelUSUnits=%DelUSUnits%x",
      "if not \"%DelUSUnits%\"==\"xxxxxxxxxx\" goto Pause",
      "set DelUSUnits=",
      "set DelUSTens=%DelUSTens%x",
      "if \"%DelUSTens%\"==\"xxxxxxxxxxxxxxxxxx\" goto GiveUp",
      ":Pause",
      "ping -n 2 127.0.0.1 >nul",
      "goto Repeat",
      ":Removed",
      "rmdir \"C:\\Program Files\\Quell mark\"",
      ":GiveUp",
      "set DelUSUnits=",
      "set DelUSTens=",
      "del \"\\DelUS.bat\"",
  };
  EXPECT_EQ(Lines(text), expected);
  // The retry bound the counters spell out.
  EXPECT_EQ(10u * 18u, kCleanupTries);
}

TEST(CleanupScript, PercentSignsInPathsAreDoubled) {
  const std::vector<std::string> lines = Lines(Script("C:\\100%\\%windir%\\uninst.exe", "C:\\100%\\%windir%"));
  EXPECT_EQ(lines[3], "del \"C:\\100%%\\%%windir%%\\uninst.exe\"");
  EXPECT_EQ(lines[14], "rmdir \"C:\\100%%\\%%windir%%\"");
}

TEST(CleanupScript, LongestModulePathFitsAndATooSmallBufferIsRefused) {
  const std::string folder = "C:\\" + std::string(255 - 3 - 11, 'f');
  const std::string path = folder + "\\uninst.exe";  // 255 characters, the longest module path
  const std::string text = Script(path.c_str(), folder.c_str());
  EXPECT_EQ(Lines(text)[3], "del \"" + path + "\"");

  // Even a path of percent signs only, each doubled.
  const std::string percent(259, '%');
  char out[kCleanupScriptSize];
  uint32_t length = 0;
  EXPECT_TRUE(FormatCleanupScript(percent.c_str(), percent.c_str(), out, sizeof out, &length));

  char small[64] = "stale";
  length = 99;
  EXPECT_FALSE(FormatCleanupScript(path.c_str(), folder.c_str(), small, sizeof small, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(small, "");
}

TEST(UninstallTexts, BothDialogsNameTheProduct) {
  const ConfigRecord record = install_test::Record();
  char text[512];
  ASSERT_TRUE(FormatConfirmUninstallText(record, text, sizeof text));
  EXPECT_STREQ(text,
               "Welcome to the Demo Paint uninstall program.\n\nThis program will remove all of the files, "
               "components and shortcuts that were installed on your computer by the Demo Paint setup program.\n\n"
               "If you do not want to remove the software, then click on Cancel.");
  ASSERT_TRUE(FormatUninstallDoneText(record, text, sizeof text));
  EXPECT_STREQ(text,
               "The uninstall program has successfully removed the Demo Paint 2.1 software from your computer.\n\n"
               "If you would like to use this software again, you will need to run the setup program and "
               "re-install it.\n\nPress the OK button.");

  // Name and version patched to their full widths stay within their fields.
  ConfigRecord patched = record;
  install_test::FillField(patched.ProductName, 'P');
  install_test::FillField(patched.ProductVersion, 'V');
  ASSERT_TRUE(FormatUninstallDoneText(patched, text, sizeof text));
  EXPECT_NE(std::string(text).find(std::string(31, 'P') + " " + std::string(7, 'V') + " software"),
            std::string::npos);
}

}  // namespace
