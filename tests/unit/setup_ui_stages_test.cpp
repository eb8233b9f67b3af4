// The setup shell's stage machine and the small rules around it: display depth,
// the progress dialog's polling, the pump hook's drain and the product closer.
#include <gtest/gtest.h>

#include <vector>

#include "common/product_closer.h"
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
  EXPECT_EQ(StageAfterInstall(kInstallFailed), kStageRollback);
  EXPECT_EQ(StageAfterInstall(kInstallDamaged), kStageRollback);
}

TEST(ProgressPolling, ThreadedWorker) {
  EXPECT_EQ(ProgressTick(1, false, false, 0), kTickStartWorker);
  EXPECT_EQ(ProgressTick(2, false, true, kStillActive), kTickKeepWaiting);
  EXPECT_EQ(ProgressTick(9, false, true, 1), kTickEndWithExitCode);
  EXPECT_EQ(ProgressTick(9, false, true, 2), kTickEndWithExitCode);
}

TEST(ProgressPolling, InlineWorkerEndsOnlyAfterItsRun) {
  // Ticks dispatched by the pump hook while the first tick still runs the worker
  // find no thread, yet must not end the dialog.
  EXPECT_EQ(ProgressTick(2, true, false, 0), kTickKeepWaiting);
  EXPECT_EQ(ProgressTick(40, true, false, 0), kTickKeepWaiting);
  // Once the run has returned, the next tick ends the dialog with the worker's result.
  EXPECT_EQ(ProgressTick(41, false, false, 0), kTickEndWithResult);
}

// The bar's range and positions stay positive and in order up to the record's
// largest total, and a count past the total holds the bar at its end.
TEST(ProgressBar, StepsStayPositiveUpToTheLargestTotal) {
  struct Case {
    uint32_t bytes, total;
    int32_t steps;
  };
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
  EXPECT_EQ(AddProgressBytes(0xFFFFFFF0u, 0x0F), 0xFFFFFFFFu);
  EXPECT_EQ(AddProgressBytes(0xFFFFFFF0u, 0x10000), 0xFFFFFFFFu);
  EXPECT_EQ(AddProgressBytes(0x7FFFFFFF, 1), 0x80000000u);
}

TEST(PumpHook, DrainsOnEvery128thCall) {
  PumpState state;
  int drains = 0;
  for (int i = 0; i < 128 * 3; ++i) drains += PumpBeginDrain(state) ? 1 : 0;
  EXPECT_EQ(drains, 3);
}

TEST(PumpHook, StopsAtTheThirdPaintAndDrainsAgainAfterMixedMessages) {
  PumpState state;
  state.calls = 127;
  ASSERT_TRUE(PumpBeginDrain(state));
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpStop);

  // Another message after a paint: the very next call drains again, with a fresh
  // paint count.
  state = PumpState{};
  state.calls = 127;
  ASSERT_TRUE(PumpBeginDrain(state));
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, false), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpDispatch);
  EXPECT_EQ(PumpOnMessage(state, true), kPumpStop);
  EXPECT_TRUE(PumpBeginDrain(state));

  // Other messages alone change nothing.
  state = PumpState{};
  state.calls = 127;
  ASSERT_TRUE(PumpBeginDrain(state));
  EXPECT_EQ(PumpOnMessage(state, false), kPumpDispatch);
  EXPECT_FALSE(PumpBeginDrain(state));
}

int Requests(const std::vector<uintptr_t>& lookups) {
  ProductCloser closer;
  int posted = 0;
  for (uintptr_t window : lookups) {
    if (!ProductCloserNext(closer, window)) break;
    ++posted;
  }
  return posted;
}

TEST(ProductCloser, AsksAtMostFourTimesPerWindowAndEightWindows) {
  EXPECT_EQ(Requests({0}), 0);                              // not running
  EXPECT_EQ(Requests(std::vector<uintptr_t>(20, 7)), 4);    // a window that stays
  EXPECT_EQ(Requests({7, 7, 0}), 2);                        // one that goes after two requests
  std::vector<uintptr_t> many;
  for (uintptr_t w = 1; w <= 20; ++w) many.push_back(w);
  EXPECT_EQ(Requests(many), 8);                             // a new window every time
  // Repeats do not count towards the eight; a new window resets the repeats.
  EXPECT_EQ(Requests({1, 1, 1, 2, 2, 2, 2, 2}), 7);
}

}  // namespace
