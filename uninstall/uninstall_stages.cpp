/*
 * Decides, without window calls, what the stage timer does for a stored stage and which stage and
 * exit code follow the confirmation.
 */
#include "uninstall/uninstall_stages.h"

UninstallTimerAction ActionForUninstallStage(int32_t stage) {
  if (stage == kUninstallEnd) return kUninstallTimerDestroy;
  if (stage == kUninstallRemove || stage == kUninstallConfirm) return kUninstallTimerPost;
  return kUninstallTimerIgnore;
}

UninstallStage StageAfterConfirm(intptr_t dialogResult) {
  constexpr intptr_t kUninstallButton = 1;  // IDOK
  return dialogResult == kUninstallButton ? kUninstallRemove : kUninstallEnd;
}

int32_t ExitCodeAfterConfirm(intptr_t dialogResult) {
  // Goes through StageAfterConfirm, so only result 1 gives kExitDone.
  return StageAfterConfirm(dialogResult) == kUninstallRemove ? kExitDone : kExitCancelled;
}
