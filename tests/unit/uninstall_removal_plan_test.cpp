#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install_test_record.h"
#include "uninstall/removal_plan.h"

namespace {

using install_test::PatchNames;
using install_test::Record;

const char kInstallDir[] = "C:\\Program Files\\Quellmark";

// The whole plan as one line per step.
std::vector<std::string> Plan(const ConfigRecord& record, const char* installDir = kInstallDir) {
  std::vector<std::string> lines;
  RemovalPlan plan;
  RemovalStep step;
  while (NextRemovalStep(record, installDir, plan, step)) {
    switch (step.action) {
      case kDeleteFile: lines.push_back(std::string("file ") + step.path); break;
      case kRemoveFolder: lines.push_back(std::string("folder ") + step.path); break;
      case kRemoveLink:
        lines.push_back(std::string(step.folder == kStartupFolder ? "startup link " : "link ") + step.link_format);
        break;
      case kDeleteUninstallKey: lines.push_back(std::string("key ") + step.path); break;
    }
    if (lines.size() > 2000) break;  // a plan that never ends
  }
  return lines;
}

TEST(RemovalPlan, DemoProductInOrder) {
  const std::vector<std::string> expected = {
      "file C:\\Program Files\\Quellmark\\uninst.exe",
      "file C:\\Program Files\\Quellmark\\DemoPaint.exe",
      "file C:\\Program Files\\Quellmark\\readme.txt",
      "file C:\\Program Files\\Quellmark\\Guide.hlp",
      "file C:\\Program Files\\Quellmark\\Guide.gid",
      "file C:\\Program Files\\Quellmark\\Guide.fts",
      "file C:\\Program Files\\Quellmark\\Samples\\sunset.bmp",
      "file C:\\Program Files\\Quellmark\\Samples\\forest.bmp",
      "file C:\\Program Files\\Quellmark\\Samples\\tool.exe",
      "folder C:\\Program Files\\Quellmark\\Samples",
      "folder C:\\Program Files\\Quellmark",
      "link Uninstall %s",
      "link %s",
      "link %s Help",
      "link %s",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint",
      "startup link %s",
  };
  EXPECT_EQ(Plan(Record()), expected);
}

TEST(RemovalPlan, HelpCompanionsFollowEveryHelpFileWhateverItsCase) {
  const std::vector<std::string> expected = {
      "file D:\\P\\uninst.exe",       "file D:\\P\\A.HLP",  "file D:\\P\\A.gid", "file D:\\P\\A.fts",
      "file D:\\P\\b.txt",            "file D:\\P\\c.hlpx", "file D:\\P\\Samples\\d.Hlp",
      "file D:\\P\\Samples\\d.gid",   "file D:\\P\\Samples\\d.fts",
      "folder D:\\P\\Samples",        "folder D:\\P",
      "link Uninstall %s",            "link %s Help",       "link %s Help",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint",
  };
  EXPECT_EQ(Plan(Record({"uninst.exe", "A.HLP", "b.txt", "c.hlpx", "d.Hlp"}, "|"), "D:\\P"), expected);
}

TEST(RemovalPlan, StartupLinkOnlyWithoutTheBarMarker) {
  for (const char* args : {"|", "|x"}) {
    const std::vector<std::string> plan = Plan(Record(install_test::kDemoNames, args));
    EXPECT_NE(plan.back().rfind("key ", 0), std::string::npos) << args << ": " << plan.back();
  }
  EXPECT_EQ(Plan(Record(install_test::kDemoNames, "")).back(), "startup link %s");
}

TEST(RemovalPlan, WithoutAnInstallFolderOnlyLinksAndKeyGo) {
  const std::vector<std::string> expected = {
      "link Uninstall %s", "link %s", "link %s Help", "link %s",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint", "startup link %s"};
  EXPECT_EQ(Plan(Record(), ""), expected);
}

TEST(RemovalPlan, PatchedNamesNeverReachOutsideTheInstallFolder) {
  ConfigRecord record = Record({"uninst.exe"}, "|");
  const std::string raw = install_test::Raw("uninst.exe\0..\\..\\windows\\win.ini\0C:\\boot.ini\0D:x.hlp\0..\0sub\\a.txt\0ok.hlp\0");
  // A count far beyond the list: the walk ends at the field's end.
  PatchNames(record, raw, 200);
  const std::vector<std::string> expected = {
      "file C:\\P\\uninst.exe",
      "file C:\\P\\Samples\\ok.hlp", "file C:\\P\\Samples\\ok.gid", "file C:\\P\\Samples\\ok.fts",
      "folder C:\\P\\Samples", "folder C:\\P",
      "link Uninstall %s", "link %s Help",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint",
  };
  EXPECT_EQ(Plan(record, "C:\\P"), expected);

  // A list without any NUL in its whole field names nothing at all.
  std::memset(record.FileNames, 'a', sizeof record.FileNames);
  record.FileCount = 3;
  const std::vector<std::string> folders = {
      "folder C:\\P\\Samples", "folder C:\\P",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint"};
  EXPECT_EQ(Plan(record, "C:\\P"), folders);
}

TEST(RemovalPlan, APathTooLongIsLeftOutNotCut) {
  const std::string dir = "C:\\" + std::string(240, 'd');  // + "\uninst.exe" fits, + "\Samples\sunset.bmp" does not
  const std::vector<std::string> plan = Plan(Record(), dir.c_str());
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0], "file " + dir + "\\uninst.exe");
  for (const std::string& line : plan) EXPECT_EQ(line.find("sunset"), std::string::npos) << line;
  for (const std::string& line : plan) EXPECT_LE(line.size(), 5 + kPathSize - 1) << line;
}

}  // namespace
