/*
 * Pure decisions of the setup shell: which stage follows which, what the stage timer does, the
 * exit codes, the progress dialog's tick and bar arithmetic, the pump hook's drain rhythm and the
 * link defaults. None keeps state of its own; the pump functions change only the PumpState the
 * caller passes in, so each result follows from its inputs alone.
 */
#include "setup_ui/setup_stages.h"

StageTimerAction ActionForPendingStage(int32_t pending) {
  if (pending == kStageEnd) return kTimerDestroyWindow;
  // Stages 2 to 7 are posted as WM_USER + stage; of these, IsStageMessage admits only 2 to 5.
  if (pending >= 2 && pending <= 7) return kTimerPostMessage;
  return kTimerIgnore;
}

bool IsStageMessage(int32_t offset) { return offset >= kStageInstall && offset <= kStageRollback; }

SetupStage StageAfterWelcome(bool archiveOpened, int32_t dialogResult) {
  // A closed archive ends the run whatever the dialog returned; so does any result other than
  // kWelcomeGoOn, an abort and a failed dialog alike.
  if (!archiveOpened) return kStageEnd;
  return dialogResult == kWelcomeGoOn ? kStageInstall : kStageEnd;
}

SetupStage StageAfterInstall(int32_t progressResult) {
  return progressResult == kInstallDone ? kStageFinish : kStageRollback;
}

int32_t ExitCodeAfterWelcome(bool archiveOpened) { return archiveOpened ? kExitCancelled : kExitIncomplete; }

int32_t ExitCodeAfterInstall(int32_t progressResult) {
  if (progressResult == kInstallDone) return kExitDone;
  return progressResult == kInstallAborted ? kExitCancelled : kExitIncomplete;
}

ProgressTickAction ProgressTick(int32_t ticks, bool startingWorker, bool haveExitCode, uint32_t exitCode) {
  if (ticks == 1) return kTickStartWorker;
  // While the first tick is still starting the worker, ticks the pump hook dispatches must not end
  // the dialog.
  if (startingWorker) return kTickKeepWaiting;
  if (!haveExitCode) return kTickEndWithResult;
  return exitCode == kStillActive ? kTickKeepWaiting : kTickEndWithExitCode;
}

int32_t ProgressBarSteps(uint32_t bytes, uint32_t total) {
  if (bytes > total) bytes = total;
  // With a total of 3,000,000,000, 2,000,000,000 bytes give 1,000,000,000 steps, and the whole
  // total gives 1,500,000,000, still inside INT32_MAX.
  return static_cast<int32_t>(total > INT32_MAX ? bytes >> 1 : bytes);
}

// The test is written as done > UINT32_MAX - more so that it cannot wrap itself: 4,294,967,290
// plus 10 gives 4,294,967,295.
uint32_t AddProgressBytes(uint32_t done, uint32_t more) { return done > UINT32_MAX - more ? UINT32_MAX : done + more; }

bool PumpBeginDrain(PumpState& state) {
  ++state.calls;
  // Only every 128th call drains, and each drain starts with no paints counted.
  if (state.calls % kPumpPeriod != 0) return false;
  state.paints = 0;
  return true;
}

PumpVerdict PumpOnMessage(PumpState& state, bool isPaint) {
  if (isPaint) {
    // The third paint in a row ends the drain without being dispatched.
    return ++state.paints >= 3 ? kPumpStop : kPumpDispatch;
  }
  // Another message after one or more paints sets calls to 127, so the next PumpBeginDrain reaches
  // 128 and drains again instead of waiting 128 more calls.
  if (state.paints != 0) {
    state.calls = kPumpPeriod - 1;
    state.paints = 0;
  }
  return kPumpDispatch;
}

bool WantsFolderPage(const ConfigRecord& record) {
  return (ConfigPages(record) & kPageFolder) != 0 || ConfigLinkMode(record, kDesktopModeShift) >= kLinkAskChecked ||
         ConfigLinkMode(record, kStartupModeShift) >= kLinkAskChecked;
}

uint8_t DefaultLinkChoice(const ConfigRecord& record) {
  const LinkMode desktop = ConfigLinkMode(record, kDesktopModeShift);
  // Any Startup mode other than kLinkAskUnchecked leaves the decline bit clear.
  return static_cast<uint8_t>(
      (desktop == kLinkAlways || desktop == kLinkAskChecked ? kChoiceDesktopLink : 0) |
      (ConfigLinkMode(record, kStartupModeShift) == kLinkAskUnchecked ? kChoiceNoStartupLink : 0));
}
