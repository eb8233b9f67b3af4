// The setup shell's stage machine and the small rules around it: display depth,
// the progress dialog's polling, the pump hook's drain and the product closer.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>

#include "common/log_text.h"
#include "common/product_closer.h"
#include "config/config_builder.h"
#include "setup_ui/setup_stages.h"

namespace {

TEST(SetupStages, TimerDispatch) {
  EXPECT_EQ(ActionForPendingStage(1), kTimerDestroyWindow);
  for (int32_t stage = 2; stage <= 7; ++stage) EXPECT_EQ(ActionForPendingStage(stage), kTimerPostMessage) << stage;
  for (int32_t stage : {0, 8, -1, 100}) EXPECT_EQ(ActionForPendingStage(stage), kTimerIgnore) << stage;
  // 6 and 7 are posted, but nothing answers them.
  for (int32_t offset = 2; offset <= 5; ++offset) EXPECT_TRUE(IsStageMessage(offset)) << offset;
  for (int32_t offset : {1, 6, 7}) EXPECT_FALSE(IsStageMessage(offset)) << offset;
}

// Each row pairs a stage returned by a transition function with the one expected. An incomplete
// archive ends setup whatever the welcome result is. With a complete archive only result 6 goes on
// to the install, and 2 and -1 end setup. After the install only 1 reaches Finish, while 0, 2 and
// -1 all roll back.
TEST(SetupStages, EveryTransition) {
  struct Case { const char* label; SetupStage got, expected; } cases[] = {
      {"truncated archive", StageAfterWelcome(false, kWelcomeGoOn), kStageEnd},
      {"welcome: Finish", StageAfterWelcome(true, 6), kStageInstall},
      {"welcome: abort confirmed", StageAfterWelcome(true, 2), kStageEnd},
      {"welcome: dialog failed", StageAfterWelcome(true, -1), kStageEnd},
      {"installed", StageAfterInstall(1), kStageFinish},
      {"aborted", StageAfterInstall(2), kStageRollback},
      {"progress result 0", StageAfterInstall(0), kStageRollback},
      {"progress dialog failed", StageAfterInstall(-1), kStageRollback},
      {"finish or rollback", StageAfterDialog(), kStageEnd},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
}

// Only kInstallDone gives kExitDone. An abort gives kExitCancelled, and a write failure, damaged
// data or a failed dialog (-1) give kExitIncomplete.
TEST(SetupStages, ExitCodes) {
  struct Case { const char* label; int32_t got, expected; } cases[] = {
      {"truncated archive", ExitCodeAfterWelcome(false), kExitIncomplete},
      {"welcome: abort confirmed", ExitCodeAfterWelcome(true), kExitCancelled},
      {"installed", ExitCodeAfterInstall(kInstallDone), kExitDone},
      {"aborted during the installation", ExitCodeAfterInstall(kInstallAborted), kExitCancelled},
      {"a file could not be written", ExitCodeAfterInstall(kInstallFailed), kExitIncomplete},
      {"a file's data is damaged", ExitCodeAfterInstall(kInstallDamaged), kExitIncomplete},
      {"progress dialog failed", ExitCodeAfterInstall(-1), kExitIncomplete},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
  // Failed and damaged installs take the rollback stage just as an abort does, so partly written
  // files are removed.
  EXPECT_EQ(StageAfterInstall(kInstallFailed), kStageRollback);
  EXPECT_EQ(StageAfterInstall(kInstallDamaged), kStageRollback);
}

// The second argument marks a worker still running inside the first tick, and the third says
// whether a thread exists. The last argument is the thread's exit code: kStillActive keeps
// waiting, and any other value, here 1 or 2, ends the dialog with that code.
TEST(ProgressPolling, ThreadedWorker) {
  // The first tick with no thread yet starts the worker.
  EXPECT_EQ(ProgressTick(1, false, false, 0), kTickStartWorker);
  EXPECT_EQ(ProgressTick(2, false, true, kStillActive), kTickKeepWaiting);
  EXPECT_EQ(ProgressTick(9, false, true, 1), kTickEndWithExitCode);
  EXPECT_EQ(ProgressTick(9, false, true, 2), kTickEndWithExitCode);
}

TEST(ProgressPolling, InlineWorkerEndsOnlyAfterItsRun) {
  // Ticks dispatched by the pump hook while the first tick still runs the worker
  // find no thread, yet must not end the dialog.
  EXPECT_EQ(ProgressTick(2, true, false, 0), kTickKeepWaiting);
  // A high tick count does not end the dialog while the inline run is still in progress.
  EXPECT_EQ(ProgressTick(40, true, false, 0), kTickKeepWaiting);
  // Once the run has returned, the next tick ends the dialog with the worker's result.
  EXPECT_EQ(ProgressTick(41, false, false, 0), kTickEndWithResult);
}

// The bar's range and positions stay positive and in order up to the record's
// largest total, and a count past the total holds the bar at its end.
TEST(ProgressBar, StepsStayPositiveUpToTheLargestTotal) {
  // Each row gives the bytes done, the total, and the bar steps expected.
  struct Case {
    uint32_t bytes, total;
    int32_t steps;
  };
  // 5000 of 10000 stays 5000. Where the total passes 0x7FFFFFFF the expected steps are consistent
  // with halving, so 0x80000000 gives 0x40000000 and 0xFFFFFFFE gives 0x7FFFFFFF. A count past its
  // total is held at the total, so 20000 of 10000 gives 10000.
  const Case cases[] = {
      {0, 0, 0},
      {5000, 10000, 5000},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000u, 0x80000000u, 0x40000000},
      {0x80000000u, 0xFFFFFFFFu, 0x40000000},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFF},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFF},
      {20000, 10000, 10000},
      {0xFFFFFFFFu, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBarSteps(c.bytes, c.total), c.steps) << c.bytes << " of " << c.total;
  }
  // Adding bytes saturates instead of wrapping. 0xFFFFFFF0 + 0x0F lands exactly on the maximum,
  // and + 0x10000 would wrap without the cap.
  EXPECT_EQ(AddProgressBytes(0xFFFFFFF0u, 0x0F), 0xFFFFFFFFu);
  EXPECT_EQ(AddProgressBytes(0xFFFFFFF0u, 0x10000), 0xFFFFFFFFu);
  // Crossing 0x7FFFFFFF is an ordinary unsigned addition, not a cap.
  EXPECT_EQ(AddProgressBytes(0x7FFFFFFF, 1), 0x80000000u);
}

// A default PumpState drains once per 128 calls, so 384 calls give exactly three drains.
TEST(PumpHook, DrainsOnEvery128thCall) {
  PumpState state;
  int drains = 0;
  for (int i = 0; i < 128 * 3; ++i) drains += PumpBeginDrain(state) ? 1 : 0;
  EXPECT_EQ(drains, 3);
}

TEST(PumpHook, StopsAtTheThirdPaintAndDrainsAgainAfterMixedMessages) {
  PumpState state;
  // Presetting calls to 127 makes the next PumpBeginDrain the 128th call, so the drain starts at
  // once.
  state.calls = 127;
  ASSERT_TRUE(PumpBeginDrain(state));
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  // The third paint in a row stops the drain.
  EXPECT_EQ(PumpOnMessage(state, true), kPumpStop);

  // Another message after a paint: the very next call drains again, with a fresh
  // paint count.
  state = PumpState{};
  state.calls = 127;
  ASSERT_TRUE(PumpBeginDrain(state));
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  // The non-paint message resets the paint count, so the stop comes at the third paint after it,
  // not at the fourth paint overall.
  EXPECT_EQ(PumpOnMessage(state, false), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpStop);
  // After a drain that mixed message kinds, the next call drains without waiting for another 128
  // calls.
  EXPECT_TRUE(PumpBeginDrain(state));

  // Other messages alone change nothing.
  state = PumpState{};
  state.calls = 127;
  ASSERT_TRUE(PumpBeginDrain(state));
  EXPECT_EQ(PumpOnMessage(state, false), kPumpDispatch);
  // With no paint seen, the next call does not drain, and counting toward 128 goes on.
  EXPECT_FALSE(PumpBeginDrain(state));
}

// A window that is gone ends the close at any wait count. A window still present is waited for
// until kCloseWaits waits are spent, and then the product is reported still running.
TEST(ProductCloser, WaitsAboutFiveSecondsForTheWindowsToGo) {
  struct Case {
    int32_t waits;
    bool windowThere;
    CloseStep expected;
    const char* label;
  } cases[] = {
      {0, false, kCloseDone, "not running, or closed at once"},
      {0, true, kCloseWait, "still there at first: wait"},
      {kCloseWaits - 1, true, kCloseWait, "last wait"},
      {kCloseWaits, true, kCloseStillRunning, "waited kCloseWaits times: still running"},
      {kCloseWaits, false, kCloseDone, "gone at the very last look"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextCloseStep(c.waits, c.windowThere), c.expected) << c.label;
  // The whole waiting budget is kCloseWaits times kCloseWaitMs, which makes five seconds.
  EXPECT_EQ(kCloseWaits * kCloseWaitMs, 5000);
}

TEST(ProductCloser, OnlySharingAndLockViolationsAreFilesHeldByAnotherProgram) {
  EXPECT_TRUE(IsHeldByAnotherProgram(32));   // ERROR_SHARING_VIOLATION
  EXPECT_TRUE(IsHeldByAnotherProgram(33));   // ERROR_LOCK_VIOLATION
  EXPECT_FALSE(IsHeldByAnotherProgram(5));   // access denied: no use asking again
  EXPECT_FALSE(IsHeldByAnotherProgram(112)); // disk full
  EXPECT_FALSE(IsHeldByAnotherProgram(0));
}

// Every field is zero-padded to its width and a space follows the seconds, so month 1 and second 9
// become 01 and 09.
TEST(Log, TimeStampIsZeroPaddedLocalTime) {
  char text[kLogTimeSize];
  FormatLogTime(text, 2026, 12, 13, 12, 4, 5);
  EXPECT_STREQ(text, "2026-12-13 12:04:05 ");
  FormatLogTime(text, 2001, 1, 2, 0, 0, 9);
  EXPECT_STREQ(text, "2001-01-02 00:00:09 ");
}

// The record holds only a name and a version, so the identity falls back to the product name.
TEST(Log, HeaderNamesTheProductItsVersionsAndTheRegistry) {
  ConfigBuilder builder;
  ASSERT_EQ(builder.SetText(CONFIG_FIELD(ProductName), "Demo Paint"), "");
  ASSERT_EQ(builder.SetText(CONFIG_FIELD(ProductVersion), "1.1"), "");
  ConfigRecord record;
  // The builder's bytes are copied into a ConfigRecord so that FormatLogHeader reads the layout
  // the builder wrote.
  std::memcpy(&record, builder.Record(), sizeof record);
  char line[200];
  struct Case {
    const char* installed;
    bool removing;
    uint8_t flags;
    // When installing, an empty installed version prints (none). When removing, the record's own
    // version is the old one and (removed) the new one. kConfigFlagX64 selects 64-bit and
    // kConfigFlagPerUser selects HKCU.
    const char* expected;
  } cases[] = {
      {"", false, 0, "Product Demo Paint, identity Demo Paint, version (none) -> 1.1, registry HKLM 32-bit"},
      {"1.0", false, kConfigFlagX64, "Product Demo Paint, identity Demo Paint, version 1.0 -> 1.1, registry HKLM 64-bit"},
      {"1.0", true, kConfigFlagPerUser, "Product Demo Paint, identity Demo Paint, version 1.0 -> (removed), registry HKCU 32-bit"},
      {"", true, 0, "Product Demo Paint, identity Demo Paint, version 1.1 -> (removed), registry HKLM 32-bit"},
  };
  for (const Case& c : cases) {
    // The flags are replaced for each case, and the record is copied again because the earlier
    // copy does not follow later builder edits.
    builder.SetFlags(c.flags);
    std::memcpy(&record, builder.Record(), sizeof record);
    EXPECT_TRUE(FormatLogHeader(record, c.installed, c.removing, line, sizeof line));
    EXPECT_STREQ(line, c.expected);
  }
  // Once a ProductId is set, the identity shows it instead of the name.
  ASSERT_EQ(builder.SetText(CONFIG_FIELD(ProductId), "quellmark-demo"), "");
  std::memcpy(&record, builder.Record(), sizeof record);
  EXPECT_TRUE(FormatLogHeader(record, "", false, line, sizeof line));
  EXPECT_NE(std::string(line).find("identity quellmark-demo,"), std::string::npos) << line;
}

TEST(RunLock, NamedByTheIdentityInTheScopesNamespace) {
  ConfigBuilder builder;
  ASSERT_EQ(builder.SetText(CONFIG_FIELD(ProductName), "Demo Paint"), "");
  ConfigRecord record;
  std::memcpy(&record, builder.Record(), sizeof record);
  char name[128];
  // A machine-wide product gets the Global namespace, and a per-user one gets Local.
  ASSERT_TRUE(FormatRunLockName(record, name, sizeof name));
  EXPECT_STREQ(name, "Global\\Quellsetup Demo Paint");  // no id: the name

  ASSERT_EQ(builder.SetText(CONFIG_FIELD(ProductId), "Quellmark.Demo\\Paint"), "");
  builder.SetFlags(kConfigFlagPerUser);
  std::memcpy(&record, builder.Record(), sizeof record);
  ASSERT_TRUE(FormatRunLockName(record, name, sizeof name));
  EXPECT_STREQ(name, "Local\\Quellsetup Quellmark.Demo_Paint");  // a patched backslash never reaches the name

  // Twenty bytes cannot hold the prefix and identity, so the call fails instead of cutting the
  // name.
  EXPECT_FALSE(FormatRunLockName(record, name, 20));  // does not fit
  std::memset(&record, 0, sizeof record);
  EXPECT_FALSE(FormatRunLockName(record, name, sizeof name));  // no identity at all
}

}  // namespace

// Reserved[1] carries the page bits: kPageFolder and two link modes placed at kDesktopModeShift
// and kStartupModeShift. Any asking mode shows the folder page, while kLinkAlways alone does not.
// For the desktop, Always or AskChecked set kChoiceDesktopLink. For startup, the choice bit is
// negative, so AskUnchecked sets kChoiceNoStartupLink.
TEST(SetupStages, TheLinkModesDecideTheFolderPageAndTheFirstChoice) {
  struct Case { uint8_t pages; bool folderPage; uint8_t choice; } cases[] = {
      {0, false, 0},  // a record made before the pages: none, and no desktop link
      {kPageFolder, true, 0},
      {kLinkAlways << kDesktopModeShift, false, kChoiceDesktopLink},
      {kLinkAskChecked << kDesktopModeShift, true, kChoiceDesktopLink},
      {kLinkAskUnchecked << kDesktopModeShift, true, 0},
      {kLinkAskChecked << kStartupModeShift, true, 0},
      {kLinkAskUnchecked << kStartupModeShift, true, kChoiceNoStartupLink},
      {kPageFolder | kLinkAlways << kDesktopModeShift | kLinkAskUnchecked << kStartupModeShift, true,
       kChoiceDesktopLink | kChoiceNoStartupLink},
  };
  for (const Case& c : cases) {
    // The record is zero-initialised so that only the page byte under test can affect the result.
    ConfigRecord record{};
    record.Reserved[1] = static_cast<char>(c.pages);
    EXPECT_EQ(WantsFolderPage(record), c.folderPage) << int(c.pages);
    EXPECT_EQ(DefaultLinkChoice(record), c.choice) << int(c.pages);
  }
}
