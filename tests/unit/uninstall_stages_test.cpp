// The uninstaller's stage machine: what the stage timer does with each stage, and
// every transition.
#include <gtest/gtest.h>

#include "uninstall/uninstall_stages.h"

namespace {

// Only the End stage destroys the timer and only Remove and Confirm post; every other value,
// including negative and unused ones, is ignored.
TEST(UninstallStages, TimerDispatch) {
  EXPECT_EQ(ActionForUninstallStage(kUninstallEnd), kUninstallTimerDestroy);
  EXPECT_EQ(ActionForUninstallStage(kUninstallRemove), kUninstallTimerPost);
  EXPECT_EQ(ActionForUninstallStage(kUninstallConfirm), kUninstallTimerPost);
  for (int32_t stage : {0, 4, 5, -1}) EXPECT_EQ(ActionForUninstallStage(stage), kUninstallTimerIgnore) << stage;
}

// Only a dialog result of 1 leads to removal; Cancel, 0 and -1 all end the uninstaller without
// removing anything.
TEST(UninstallStages, EveryTransition) {
  struct Case { const char* label; UninstallStage got, expected; } cases[] = {
      {"panels loaded", StageAfterPanels(), kUninstallConfirm},
      {"confirmed with Uninstall (IDOK)", StageAfterConfirm(1), kUninstallRemove},
      {"Cancel (IDCANCEL)", StageAfterConfirm(2), kUninstallEnd},
      {"dialog could not be shown", StageAfterConfirm(-1), kUninstallEnd},
      {"dialog returned 0", StageAfterConfirm(0), kUninstallEnd},
      {"removed", StageAfterRemoval(), kUninstallEnd},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
}

// After removal the argument is the count of files that stay: 0 gives kExitDone, while 1 and 300
// both give kExitIncomplete.
TEST(UninstallStages, ExitCodes) {
  struct Case { const char* label; int32_t got, expected; } cases[] = {
      {"Cancel", ExitCodeAfterConfirm(2), kExitCancelled},
      {"Escape or no dialog", ExitCodeAfterConfirm(-1), kExitCancelled},
      {"Uninstall, then", ExitCodeAfterConfirm(1), kExitDone},
      {"everything removed", ExitCodeAfterRemoval(0), kExitDone},
      {"one file stays", ExitCodeAfterRemoval(1), kExitIncomplete},
      {"many stay", ExitCodeAfterRemoval(300), kExitIncomplete},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
}

}  // namespace
