/*
 * Tests the uninstaller's removal plan by driving NextRemovalStep to its end through Plan, which
 * turns each step into one text line and can report chosen files as staying. The RemovalPlan
 * passed back in on every call carries what has been removed and what stays, so each later step
 * can drop folders, links or the Uninstall key. The cases cover the demo product's order, what
 * staying keeps, the help companions, the Startup link marker, a missing install folder, hostile
 * patched names, over-long paths and the Leftovers buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "install_test_record.h"
#include "uninstall/removal_plan.h"

namespace {

using install_test::PatchNames;
using install_test::Record;

// Default install folder for Plan; every expected "file" and "folder" line of the demo product
// begins with it.
const char kInstallDir[] = "C:\\Program Files\\Quellmark";

// The whole plan as one line per step. A file whose path ends in one of `stay` cannot
// be deleted; with scriptFails the clean-up script cannot be prepared.
std::vector<std::string> Plan(const ConfigRecord& record, const char* installDir = kInstallDir,
                              const std::vector<std::string>& stay = {}, bool scriptFails = false,
                              bool startupDeclined = false) {
  std::vector<std::string> lines;
  // One plan and one step object serve the whole walk: the plan's state between calls is what lets
  // later steps depend on earlier failures.
  RemovalPlan plan;
  // Set before the first step is asked for, since the Startup link is the last step of the demo
  // plan.
  plan.no_startup_link = startupDeclined;
  RemovalStep step;
  while (NextRemovalStep(record, installDir, plan, step)) {
    switch (step.action) {
      case kDeleteFile: {
        const std::string path = step.path;
        lines.push_back("file " + path);
        for (const std::string& name : stay) {
          // Suffix match, so "\\DemoPaint.exe" matches "C:\\Program
          // Files\\Quellmark\\DemoPaint.exe"; the leading backslash keeps it from matching a
          // longer name such as "XDemoPaint.exe".
          if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
            // Noted before the next NextRemovalStep call, as the uninstaller itself would, so the
            // following folder, link and key steps see it.
            NoteFileStays(plan, step.position);
          }
        }
        break;
      }
      case kPrepareCleanupScript:
        lines.push_back("cleanup script");
        // A failed script is reported as position 0, the uninstaller, staying.
        if (scriptFails) NoteFileStays(plan, 0);
        break;
      case kRemoveFolder: lines.push_back(std::string("folder ") + step.path); break;
      case kRemoveLink:
        // Only the link's format is printed, not its formatted name, so lines stay independent of
        // the product name.
        lines.push_back(std::string(step.folder == kStartupFolder ? "startup link " : "link ") + step.link_format);
        break;
      case kDeleteUninstallKey: lines.push_back(std::string("key ") + step.path); break;
    }
    // Caps the walk at 2000 lines so a looping plan fails the comparison instead of hanging the
    // test.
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
      "cleanup script",
      "link Uninstall %s",
      "link %s",
      "link %s Help",
      "link %s",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint",
      "startup link %s",
  };
  EXPECT_EQ(Plan(Record()), expected);
}

// What stays keeps what leads to it: the uninstaller (no script), its link and the
// Uninstall key whenever anything stays, the link of a file that stays, the Startup
// link while its program (position 1) stays. Every file is still tried.
TEST(RemovalPlan, WhatStaysKeepsTheWayBackToIt) {
  // The Uninstall key line, which must be missing from every case below because something stays in
  // each.
  const std::string key = "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint";
  struct Case {
    const char* label;
    std::vector<std::string> stay;
    bool scriptFails;
    std::vector<std::string> after_folders;
  } cases[] = {
      {"the running program", {"\\DemoPaint.exe"}, false, {"link %s Help", "link %s"}},
      {"a file without a link", {"\\readme.txt"}, false,
       {"link %s", "link %s Help", "link %s", "startup link %s"}},
      {"a help index beside the help file", {"\\Guide.gid"}, false, {"link %s", "link %s", "startup link %s"}},
      {"a sample and the program", {"\\forest.bmp", "\\DemoPaint.exe"}, false, {"link %s Help", "link %s"}},
      {"no clean-up script anywhere", {}, true,
       {"cleanup script", "link %s", "link %s Help", "link %s", "startup link %s"}},
  };
  const std::vector<std::string> whole = Plan(Record());
  for (const Case& c : cases) {
    const std::vector<std::string> plan = Plan(Record(), kInstallDir, c.stay, c.scriptFails);
    // Asserted, not expected, so the begin() + 11 below never runs past the end.
    ASSERT_GT(plan.size(), 11u) << c.label;
    // The nine files and the two folders, as when everything goes.
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 11, plan.begin())) << c.label;
    // Traced for "the running program": DemoPaint.exe stays, so the script, the Uninstall link,
    // its own "link %s", the key and the Startup link drop, leaving "link %s Help" and the
    // sample's "link %s".
    const std::vector<std::string> rest(plan.begin() + 11, plan.end());
    EXPECT_EQ(rest, c.after_folders) << c.label;
    EXPECT_EQ(std::find(plan.begin(), plan.end(), key), plan.end()) << c.label;
  }
}

TEST(RemovalPlan, StayingIsNotedForEveryPositionAndNoFurther) {
  RemovalPlan plan;
  EXPECT_FALSE(AnyFileStays(plan));
  // kPlanPositions is one past the last position, so it must change nothing.
  NoteFileStays(plan, kPlanPositions);  // beyond any list: ignored
  EXPECT_FALSE(AnyFileStays(plan));
  // A fresh plan per position, so each position alone must make AnyFileStays true.
  for (uint32_t position : {0u, 31u, 32u, kPlanPositions - 1}) {
    RemovalPlan one;
    NoteFileStays(one, position);
    EXPECT_TRUE(AnyFileStays(one)) << position;
  }
}

TEST(Leftovers, AllCountedTheFirstFewKept) {
  Leftovers leftovers;
  // A path 20 bytes longer than kPathSize is kept cut to kPathSize - 1 characters.
  const std::string longest(kPathSize + 20, 'p');
  AddLeftover(leftovers, longest.c_str());
  for (int i = 1; i < 7; ++i) AddLeftover(leftovers, ("C:\\P\\file" + std::to_string(i)).c_str());
  EXPECT_EQ(leftovers.count, 7u);
  // All seven are counted, but only the long path and the first three short ones are named, each
  // followed by a newline.
  EXPECT_EQ(std::string(leftovers.named), longest.substr(0, kPathSize - 1) + "\nC:\\P\\file1\nC:\\P\\file2\nC:\\P\\file3\n");

  // Four paths of the longest kind fill the buffer to its last byte, no further.
  Leftovers full;
  for (int i = 0; i < 5; ++i) AddLeftover(full, longest.c_str());
  EXPECT_EQ(std::strlen(full.named), sizeof full.named - 1);
}

TEST(RemovalPlan, HelpCompanionsFollowEveryHelpFileWhateverItsCase) {
  const std::vector<std::string> expected = {
      "file D:\\P\\uninst.exe",       "file D:\\P\\A.HLP",  "file D:\\P\\A.gid", "file D:\\P\\A.fts",
      "file D:\\P\\b.txt",            "file D:\\P\\c.hlpx", "file D:\\P\\Samples\\d.Hlp",
      "file D:\\P\\Samples\\d.gid",   "file D:\\P\\Samples\\d.fts",
      "folder D:\\P\\Samples",        "folder D:\\P",             "cleanup script",
      "link Uninstall %s",            "link %s Help",       "link %s Help",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint",
  };
  // ".HLP" and ".Hlp" both get ".gid" and ".fts" companions, while "c.hlpx" gets none; d.Hlp at
  // position 4 lands under Samples, and the "|" arguments leave out the Startup link.
  EXPECT_EQ(Plan(Record({"uninst.exe", "A.HLP", "b.txt", "c.hlpx", "d.Hlp"}, "|"), "D:\\P"), expected);
}

TEST(RemovalPlan, StartupLinkOnlyWithoutTheBarMarker) {
  for (const char* args : {"|", "|x"}) {
    const std::vector<std::string> plan = Plan(Record(install_test::kDemoNames, args));
    // rfind with position 0 tests whether the last line starts with "key ".
    EXPECT_NE(plan.back().rfind("key ", 0), std::string::npos) << args << ": " << plan.back();
  }
  EXPECT_EQ(Plan(Record(install_test::kDemoNames, "")).back(), "startup link %s");
  // A Startup link the user declined was never made: none of the product's to remove.
  EXPECT_EQ(Plan(Record(install_test::kDemoNames, ""), kInstallDir, {}, false, true).back().rfind("key ", 0), 0u);
}

TEST(RemovalPlan, WithoutAnInstallFolderOnlyTheScriptLinksAndKeyRemain) {
  const std::vector<std::string> expected = {
      "cleanup script", "link Uninstall %s", "link %s", "link %s Help", "link %s",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint", "startup link %s"};
  // An empty install folder yields no file or folder steps at all.
  EXPECT_EQ(Plan(Record(), ""), expected);
}

TEST(RemovalPlan, PatchedNamesNeverReachOutsideTheInstallFolder) {
  // Only the uninstaller's name at first; PatchNames then overwrites the list with raw
  // NUL-separated names.
  ConfigRecord record = Record({"uninst.exe"}, "|");
  const std::string raw = install_test::Raw("uninst.exe\0..\\..\\windows\\win.ini\0C:\\boot.ini\0D:x.hlp\0..\0sub\\a.txt\0ok.hlp\0");
  // A count far beyond the list: the walk ends at the field's end.
  PatchNames(record, raw, 200);
  const std::vector<std::string> expected = {
      "file C:\\P\\uninst.exe",
      "file C:\\P\\Samples\\ok.hlp", "file C:\\P\\Samples\\ok.gid", "file C:\\P\\Samples\\ok.fts",
      "folder C:\\P\\Samples", "folder C:\\P", "cleanup script",
      "link Uninstall %s", "link %s Help",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint",
  };
  // Of the patched names only "uninst.exe" and "ok.hlp" (position 6, under Samples) are deleted;
  // the absolute, drive-relative, ".." and sub-folder names are skipped without shifting the
  // positions after them.
  EXPECT_EQ(Plan(record, "C:\\P"), expected);

  // A list without any NUL in its whole field names nothing at all.
  std::memset(record.FileNames, 'a', sizeof record.FileNames);
  record.FileCount = 3;
  const std::vector<std::string> folders = {
      "folder C:\\P\\Samples", "folder C:\\P", "cleanup script",
      "key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint"};
  // Without the uninstaller's name there is no "link Uninstall %s" line, but the folders, the
  // script and the key still come.
  EXPECT_EQ(Plan(record, "C:\\P"), folders);
}

TEST(RemovalPlan, APathTooLongIsLeftOutNotCut) {
  // The uninstaller's path is 254 characters, the sunset sample's 262.
  const std::string dir = "C:\\" + std::string(240, 'd');  // + "\uninst.exe" fits, + "\Samples\sunset.bmp" does not
  const std::vector<std::string> plan = Plan(Record(), dir.c_str());
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0], "file " + dir + "\\uninst.exe");
  for (const std::string& line : plan) EXPECT_EQ(line.find("sunset"), std::string::npos) << line;
  // Five characters of "file " plus at most kPathSize - 1 of path.
  for (const std::string& line : plan) EXPECT_LE(line.size(), 5 + kPathSize - 1) << line;
}

}  // namespace
