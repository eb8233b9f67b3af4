#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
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

constexpr char kScriptPath[] = "C:\\DelUS.bat";

std::string Script(const char* path, const char* folder, const char* scriptPath = kScriptPath, uint32_t levels = 1) {
  char out[kCleanupScriptSize];
  uint32_t length = 12345;
  EXPECT_TRUE(FormatCleanupScript(path, folder, levels, scriptPath, out, sizeof out, &length));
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
      "del \"C:\\DelUS.bat\"",
  };
  EXPECT_EQ(Lines(text), expected);
}

// --- the script as the command processor runs it -----------------------------------

// What a run of the script did: every command with an effect, as it was executed
// (after the expansion of %-references), and whether the run came to the end of the
// text.
struct ScriptRun {
  std::vector<std::string> effects;
  int tries = 0;   // deletions of the uninstaller
  int pauses = 0;  // one-second pings
  bool ended = false;
};

// Expands %name% (empty when undefined) and %% as a batch file's lines are expanded
// before they are read.
std::string Expand(const std::string& line, const std::map<std::string, std::string>& env) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      out += line[i];
    } else if (i + 1 < line.size() && line[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      const size_t close = line.find('%', i + 1);
      if (close == std::string::npos) continue;  // a lone % is dropped
      const auto value = env.find(line.substr(i + 1, close - i - 1));
      if (value != env.end()) out += value->second;
      i = close;
    }
  }
  return out;
}

// Runs the script line by line over a drive holding the uninstaller and the script (at
// scriptPath); the uninstaller at
// `uninstaller` resists the first `resisting` deletions (its process is still ending),
// or every one when resisting is negative. Only the commands the script is meant to
// use are understood; any other line fails the test.
ScriptRun RunScript(const std::string& text, const std::string& uninstaller, int resisting,
                    std::map<std::string, std::string> env, const std::string& scriptPath = kScriptPath) {
  const std::vector<std::string> lines = Lines(text);
  std::map<std::string, size_t> labels;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == ':') labels[lines[i].substr(1)] = i;
  }
  std::set<std::string> files = {uninstaller, scriptPath};
  static const std::regex set("set (\\w+)=(.*)"), del("del \"([^\"]*)\""), rmdir("rmdir \"([^\"]*)\""),
      ifExist("if (not )?exist \"([^\"]*)\" goto (\\w+)"), ifEqual("if (not )?\"([^\"]*)\"==\"([^\"]*)\" goto (\\w+)"),
      jump("goto (\\w+)"), pause("ping -n 2 127\\.0\\.0\\.1 >nul");
  ScriptRun run;
  for (size_t at = 0, steps = 0; at < lines.size(); ++steps) {
    if (steps > 100000) {
      ADD_FAILURE() << "the script never ends";
      return run;
    }
    if (files.count(scriptPath) == 0) {
      ADD_FAILURE() << "line " << at + 1 << " is read after the script has deleted itself";
      return run;
    }
    const std::string line = Expand(lines[at++], env);
    std::smatch m;
    if (line.empty() || line[0] == ':') continue;
    if (std::regex_match(line, m, set)) {
      if (m[2].length() == 0) env.erase(m[1]);
      else env[m[1]] = m[2];
    } else if (std::regex_match(line, m, del)) {
      run.effects.push_back(line);
      if (m[1] == uninstaller && ++run.tries <= resisting) continue;
      if (m[1] == uninstaller && resisting < 0) continue;
      files.erase(m[1]);
    } else if (std::regex_match(line, m, rmdir)) {
      run.effects.push_back(line);
    } else if (std::regex_match(line, m, pause)) {
      run.effects.push_back(line);
      ++run.pauses;
    } else if (std::regex_match(line, m, ifExist) || std::regex_match(line, m, ifEqual)) {
      const bool negated = m[1].matched;
      const bool holds = m.size() == 4 ? files.count(m[2]) != 0 : m[2] == m[3];
      if (holds != negated) at = labels.at(m[m.size() - 1]);
    } else if (std::regex_match(line, m, jump)) {
      at = labels.at(m[1]);
    } else {
      ADD_FAILURE() << "a line the script has no business with: " << line;
      return run;
    }
  }
  run.ended = true;
  return run;
}

constexpr char kUninstaller[] = "C:\\Program Files\\Quell mark\\uninst.exe";
constexpr char kFolder[] = "C:\\Program Files\\Quell mark";

TEST(CleanupScript, RetriesUntilTheUninstallerIsGoneThenRemovesItsFolderAndItself) {
  // Leftover counters in the environment must not shorten the count.
  const std::map<std::string, std::string> env = {{"DelUSUnits", "xxxxxxxxx"}, {"DelUSTens", "x"}};
  const std::string text = Script(kUninstaller, kFolder);
  const std::string deleteUninstaller = std::string("del \"") + kUninstaller + "\"";
  // Deletions the uninstaller resists; both counters roll over at 10 and 180.
  for (int resisting : {0, 1, 9, 10, 11, 99, 178, 179}) {
    SCOPED_TRACE(resisting);
    const ScriptRun run = RunScript(text, kUninstaller, resisting, env);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.tries, resisting + 1);
    EXPECT_EQ(run.pauses, resisting);  // a second between two tries
    ASSERT_GE(run.effects.size(), 3u);
    EXPECT_EQ(run.effects[run.effects.size() - 3], deleteUninstaller);
    EXPECT_EQ(run.effects[run.effects.size() - 2], std::string("rmdir \"") + kFolder + "\"");
    EXPECT_EQ(run.effects.back(), "del \"C:\\DelUS.bat\"");
  }
}

TEST(CleanupScript, GivesUpOnAnUndeletableUninstallerAndStillDeletesItself) {
  const ScriptRun run = RunScript(Script(kUninstaller, kFolder), kUninstaller, -1, {});
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(static_cast<uint32_t>(run.tries), kCleanupTries);
  EXPECT_EQ(run.tries, 180);  // about three minutes, a second apart
  EXPECT_EQ(run.pauses, run.tries - 1);
  // Its folder is left alone: it still holds the uninstaller.
  for (const std::string& effect : run.effects) EXPECT_EQ(effect.rfind("rmdir", 0), std::string::npos) << effect;
  EXPECT_EQ(run.effects.back(), "del \"C:\\DelUS.bat\"");
}

TEST(CleanupScript, PercentSignsReachTheCommandsAsTheyAreInThePath) {
  // %windir% is set, as on every Windows: undoubled, the script would name another file.
  const std::string folder = "C:\\100%\\%windir%";
  const std::string path = folder + "\\uninst.exe";
  const std::string script = "C:\\Users\\%windir%\\Temp\\DelUS.bat";
  const ScriptRun run = RunScript(Script(path.c_str(), folder.c_str(), script.c_str()), path, 1,
                                  {{"windir", "C:\\WINDOWS"}}, script);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.tries, 2);
  EXPECT_EQ(run.effects, (std::vector<std::string>{"del \"" + path + "\"", "ping -n 2 127.0.0.1 >nul",
                                                   "del \"" + path + "\"", "rmdir \"" + folder + "\"",
                                                   "del \"" + script + "\""}));
}

TEST(CleanupScript, RemovesOnlyTheFoldersTheInstallationMadeFromTheInstallFolderUp) {
  const std::string rmdirFolder = std::string("rmdir \"") + kFolder;
  struct Case { uint32_t levels; std::vector<std::string> removed; } cases[] = {
      {0, {}},  // the install folder was there before: it stays
      {1, {rmdirFolder + "\""}},
      {3, {rmdirFolder + "\"", rmdirFolder + "\\..\"", rmdirFolder + "\\..\\..\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const ScriptRun run = RunScript(Script(kUninstaller, kFolder, kScriptPath, c.levels), kUninstaller, 0, {});
    EXPECT_TRUE(run.ended);
    std::vector<std::string> removed;
    for (const std::string& effect : run.effects) {
      if (effect.rfind("rmdir", 0) == 0) removed.push_back(effect);
    }
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(run.effects.back(), "del \"C:\\DelUS.bat\"");
  }
}

TEST(CreatedFolders, RecordReadsBackAndAnInstallationOverAnotherKeepsWhatEitherMade) {
  struct Case { CreatedFolders created; uint32_t value; } cases[] = {
      {{false, 0, false}, 0x000}, {{false, 1, true}, 0x101}, {{false, 3, false}, 0x003}, {{false, 255, true}, 0x1FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCreatedFolders(c.created), c.value);
    const CreatedFolders back = DecodeCreatedFolders(c.value);
    EXPECT_FALSE(back.unrecorded);
    EXPECT_EQ(back.levels, c.created.levels);
    EXPECT_EQ(back.samples, c.created.samples);
  }
  EXPECT_EQ(EncodeCreatedFolders({false, 300, false}), 0xFFu);   // more levels than the record holds
  EXPECT_EQ(DecodeCreatedFolders(0xFFFFFE02).levels, 2u);       // unknown bits ignored
  EXPECT_FALSE(DecodeCreatedFolders(0xFFFFFE02).samples);

  const CreatedFolders merged = MergeCreatedFolders({false, 2, false}, {false, 0, true});
  EXPECT_FALSE(merged.unrecorded);
  EXPECT_EQ(merged.levels, 2u);
  EXPECT_TRUE(merged.samples);
  EXPECT_TRUE(MergeCreatedFolders({true, 0, false}, {false, 1, true}).unrecorded);  // no record stays no record

  // The choice of links rides along: the new run's (the earlier run's links it did not
  // make again are gone by then).
  for (uint8_t links = 0; links < 4; ++links) {
    EXPECT_EQ(DecodeCreatedFolders(EncodeCreatedFolders({false, 1, true, links})).links, links);
  }
  EXPECT_EQ(EncodeCreatedFolders({false, 1, false, kChoiceDesktopLink | kChoiceNoStartupLink}), 0x601u);
  EXPECT_EQ(MergeCreatedFolders({false, 1, false, kChoiceDesktopLink}, {false, 1, false, 0}).links, 0);
  EXPECT_EQ(MergeCreatedFolders({false, 1, false, kChoiceNoStartupLink}, {false, 1, false, kChoiceDesktopLink}).links,
            kChoiceDesktopLink);
}

TEST(CreatedFolders, WithoutARecordTheUninstallerRemovesWhatItAlwaysDid) {
  const CreatedFolders none{true, 0, false};
  EXPECT_EQ(InstallFolderLevelsToRemove(none), 1u);
  EXPECT_TRUE(SamplesToRemove(none));
  EXPECT_EQ(InstallFolderLevelsToRemove({false, 0, false}), 0u);
  EXPECT_FALSE(SamplesToRemove({false, 0, false}));
  EXPECT_EQ(InstallFolderLevelsToRemove({false, 3, true}), 3u);
  EXPECT_TRUE(SamplesToRemove({false, 3, true}));
  EXPECT_EQ(InstallFolderLevelsToRemove({false, 200, false}), kMaxRemovedLevels);
}

TEST(CleanupScript, PercentSignsInPathsAreDoubled) {
  const std::vector<std::string> lines = Lines(Script("C:\\100%\\%windir%\\uninst.exe", "C:\\100%\\%windir%",
                                                      "C:\\Users\\%me%\\Temp\\DelUS.bat"));
  EXPECT_EQ(lines[3], "del \"C:\\100%%\\%%windir%%\\uninst.exe\"");
  EXPECT_EQ(lines[14], "rmdir \"C:\\100%%\\%%windir%%\"");
  EXPECT_EQ(lines[18], "del \"C:\\Users\\%%me%%\\Temp\\DelUS.bat\"");
}

TEST(CleanupScript, TakesANameOfItsRunInTheFolderGivenNeverElsewhere) {
  struct PathCase { const char* folder; uint32_t process; uint32_t attempt; bool ok; const char* script; } paths[] = {
      {"C:\\Users\\Jo Doe\\AppData\\Local\\Temp\\", 1234, 0, true,
       "C:\\Users\\Jo Doe\\AppData\\Local\\Temp\\DelUS-1234-0.bat"},
      {"C:\\Windows\\Temp\\", 0xFFFFFFFC, 15, true, "C:\\Windows\\Temp\\DelUS-2147483644-15.bat"},  // never a sign
      {"C:\\Temp", 8, 0, false, ""},  // a folder the system gives always ends in a backslash
      {"", 8, 0, false, ""},            // never the current folder
  };
  for (const PathCase& c : paths) {
    char script[kModulePathSize] = "stale";
    EXPECT_EQ(FormatCleanupScriptPath(c.folder, c.process, c.attempt, script, sizeof script), c.ok) << c.folder;
    EXPECT_STREQ(script, c.script) << c.folder;
  }
  // Two runs, or two attempts of one run, never share a name.
  char first[kModulePathSize], second[kModulePathSize], third[kModulePathSize];
  ASSERT_TRUE(FormatCleanupScriptPath("C:\\T\\", 12, 0, first, sizeof first));
  ASSERT_TRUE(FormatCleanupScriptPath("C:\\T\\", 120, 0, second, sizeof second));
  ASSERT_TRUE(FormatCleanupScriptPath("C:\\T\\", 12, 1, third, sizeof third));
  EXPECT_STRNE(first, second);
  EXPECT_STRNE(first, third);

  // "DelUS-4-0.bat" and the NUL: 14 bytes.
  const std::string longest(kModulePathSize - 14, 'f');
  char script[kModulePathSize];
  EXPECT_FALSE(FormatCleanupScriptPath((longest + "\\").c_str(), 4, 0, script, sizeof script));
  EXPECT_TRUE(FormatCleanupScriptPath((longest.substr(1) + "\\").c_str(), 4, 0, script, sizeof script));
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
  EXPECT_TRUE(FormatCleanupScript(percent.c_str(), percent.c_str(), 1, percent.c_str(), out, sizeof out, &length));
  // And every folder the script may remove, each named from the install folder up.
  EXPECT_TRUE(FormatCleanupScript(percent.c_str(), percent.c_str(), kMaxRemovedLevels, percent.c_str(), out,
                                  sizeof out, &length));
  EXPECT_FALSE(FormatCleanupScript(path.c_str(), folder.c_str(), kMaxRemovedLevels + 1, "C:\\DelUS.bat", out,
                                   sizeof out, &length));

  char small[64] = "stale";
  length = 99;
  EXPECT_FALSE(FormatCleanupScript(path.c_str(), folder.c_str(), 1, "C:\\DelUS.bat", small, sizeof small, &length));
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
  ASSERT_TRUE(FormatUninstallDoneText(record, 0, "C:\\Demo", text, sizeof text));
  EXPECT_STREQ(text,
               "The uninstall program has successfully removed the Demo Paint 2.1 software from your computer.\n\n"
               "If you would like to use this software again, you will need to run the setup program and "
               "re-install it.\n\nPress the OK button.");
  // The user's own files that stay: one sentence, with the count and the folder.
  ASSERT_TRUE(FormatUninstallDoneText(record, 1, "C:\\Program Files\\Demo", text, sizeof text));
  EXPECT_NE(std::string(text).find("re-install it.\n\n1 file of your own was kept in C:\\Program Files\\Demo.\n\n"
                                   "Press the OK button."),
            std::string::npos)
      << text;
  ASSERT_TRUE(FormatUninstallDoneText(record, 3, "C:\\Demo", text, sizeof text));
  EXPECT_NE(std::string(text).find("\n\n3 files of your own were kept in C:\\Demo.\n\nPress"), std::string::npos) << text;

  // Name and version patched to their full widths stay within their fields.
  ConfigRecord patched = record;
  install_test::FillField(patched.ProductName, 'P');
  install_test::FillField(patched.ProductVersion, 'V');
  ASSERT_TRUE(FormatUninstallDoneText(patched, 0, "", text, sizeof text));
  EXPECT_NE(std::string(text).find(std::string(31, 'P') + " " + std::string(7, 'V') + " software"),
            std::string::npos);
}

std::string IncompleteText(const std::vector<std::string>& paths, uint32_t size = kIncompleteTextSize) {
  Leftovers leftovers;
  for (const std::string& path : paths) AddLeftover(leftovers, path.c_str());
  std::vector<char> out(size, 'x');
  EXPECT_TRUE(FormatIncompleteUninstallText(install_test::Record(), leftovers, out.data(), size));
  return std::string(out.data());
}

TEST(UninstallTexts, FilesThatStayAreNamedWithWhatToDo) {
  const std::string head = "Demo Paint 2.1 was not removed completely. These files are still there:\n\n";
  const std::string tail = "\nClose the program that uses them, then run the uninstall program again.";
  EXPECT_EQ(IncompleteText({"C:\\Program Files\\Quellmark\\DemoPaint.exe"}),
            head + "C:\\Program Files\\Quellmark\\DemoPaint.exe\n" + tail);

  // Many: the first few by name, the rest counted.
  std::vector<std::string> six;
  for (int i = 1; i <= 6; ++i) six.push_back("C:\\P\\f" + std::to_string(i) + ".txt");
  EXPECT_EQ(IncompleteText(six), head + "C:\\P\\f1.txt\nC:\\P\\f2.txt\nC:\\P\\f3.txt\nC:\\P\\f4.txt\nand 2 more\n" + tail);

  // The longest paths: all four named, whole, in the buffer made for them.
  const std::vector<std::string> longest(5, "C:\\" + std::string(kPathSize - 4, 'p'));
  std::string named;
  for (int i = 0; i < 4; ++i) named += longest[0] + "\n";
  EXPECT_EQ(IncompleteText(longest), head + named + "and 1 more\n" + tail);
}

TEST(UninstallTexts, ABufferTooSmallIsCutWithinItsBounds) {
  Leftovers leftovers;
  AddLeftover(leftovers, "C:\\P\\a.txt");
  char out[200];
  std::memset(out, 'x', sizeof out);
  EXPECT_FALSE(FormatIncompleteUninstallText(install_test::Record(), leftovers, out, 150));
  EXPECT_LT(std::strlen(out), 150u);
  EXPECT_EQ(out[199], 'x');
}

}  // namespace
