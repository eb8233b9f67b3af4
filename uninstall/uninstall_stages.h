// The uninstaller's stage machine, as data and pure functions walked by the host
// tests; uninstall_shell_win32.cpp only carries out what they decide.
//
// Stages, carried by the stage timer (50 ms after SetShellStage):
//   3  ask for confirmation (dialog 301)    -> 2 on "Uninstall", else 1 (exit code 1)
//   2  remove the product; when everything went, show dialog 302 and start the
//      clean-up script (exit code 0); when files stay, name them in a message box
//      and keep the uninstaller (exit code 2)      -> 1
//   1  destroy the window, which ends the message loop and the program
// The window starts with the panel timer, which loads one panel a 10 ms tick and
// moves to stage 3 once no panel is left.
#pragma once
#include <cstdint>

#include "common/exit_codes.h"

enum UninstallStage : int32_t {
  kUninstallEnd = 1,
  kUninstallRemove = 2,
  kUninstallConfirm = 3,
};

// What the window does when the stage timer fires with `stage` stored.
enum UninstallTimerAction : int32_t {
  kUninstallTimerIgnore = 0,   // no such stage
  kUninstallTimerDestroy = 1,  // stage 1
  kUninstallTimerPost = 2,     // post WM_USER + stage (stages 2 and 3)
};
UninstallTimerAction ActionForUninstallStage(int32_t stage);

// The confirmation dialog's result: IDOK (1) goes on to the removal; anything else
// (Cancel, Escape, a dialog that could not be shown) ends the run with nothing removed.
UninstallStage StageAfterConfirm(intptr_t dialogResult);

// Once the panel timer finds no panel left to load: the confirmation.
constexpr UninstallStage StageAfterPanels() { return kUninstallConfirm; }

// After the removal and its farewell dialog or its message, the run is over.
constexpr UninstallStage StageAfterRemoval() { return kUninstallEnd; }

// The exit code of a run that ends at the confirmation: cancelled, unless it went on.
int32_t ExitCodeAfterConfirm(intptr_t dialogResult);

// The exit code of a removal (with or without the dialogs) that left `leftovers`
// files behind: done only when nothing stays.
constexpr int32_t ExitCodeAfterRemoval(uint32_t leftovers) { return leftovers == 0 ? kExitDone : kExitIncomplete; }
