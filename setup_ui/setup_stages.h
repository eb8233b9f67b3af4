// The setup shell's stage machine, written down as data and pure functions so that
// every transition can be walked on the host. The window carries the next stage on
// a one-shot 50 ms timer; when it fires, stage 1 destroys the window and stages 2
// to 7 post the private message WM_USER + stage, whose handler runs that stage's
// dialog and picks the next stage from the dialog's result.
#pragma once
#include <cstdint>

#include "common/exit_codes.h"
#include "install/install_job.h"
#include "shell/shell_timers.h"

enum SetupStage : int32_t {
  kStageEnd = 1,       // destroy the window: the message loop ends, the run is over
  kStageInstall = 2,   // the progress dialog runs the install worker
  kStageFinish = 3,    // the finish dialog with its "Run" box
  kStageWelcome = 4,   // open the archive, then the welcome dialog
  kStageRollback = 5,  // delete what an unfinished installation wrote
};

// Dialog results the stage machine looks at.
constexpr int32_t kWelcomeGoOn = 6;      // the welcome dialog's Finish button
constexpr int32_t kWelcomeAbort = 2;

// What the window does when the stage timer fires with `pending` stored.
enum StageTimerAction : int32_t {
  kTimerIgnore = 0,        // no such stage
  kTimerDestroyWindow = 1, // stage 1 (the archive is closed first)
  kTimerPostMessage = 2,   // post WM_USER + pending
};
StageTimerAction ActionForPendingStage(int32_t pending);

// Whether WM_USER + offset has a handler (offsets 2 to 5); 6 and 7 are posted but
// nothing answers them.
bool IsStageMessage(int32_t offset);

// The stage after the welcome stage: the end when the archive could not be opened
// or the user confirmed the abort, the installation when the dialog returned 6.
SetupStage StageAfterWelcome(bool archiveOpened, int32_t dialogResult);

// The stage after the installation: finish on exactly 1, otherwise the rollback.
SetupStage StageAfterInstall(int32_t progressResult);

// The exit code of a setup run that ended at the welcome stage (archive not opened:
// kExitIncomplete; abort confirmed or dialog failed: kExitCancelled), or after the
// progress dialog (done: kExitDone; aborted: kExitCancelled; anything else,
// a failure included: kExitIncomplete).
int32_t ExitCodeAfterWelcome(bool archiveOpened);
int32_t ExitCodeAfterInstall(int32_t progressResult);

// The finish and rollback stages both lead to the end.
constexpr SetupStage StageAfterDialog() { return kStageEnd; }

constexpr int32_t kWelcomeDialog = 101;  // 201 in palette mode (plus kPaletteMode)
constexpr int32_t kFinishDialog = 102;   // 202 in palette mode
constexpr int32_t kTallFinishDialog = 112;  // 212: for a finish text the finish dialog cannot hold
constexpr int32_t kProgressDialog = 103; // with a progress bar; also the rollback
constexpr int32_t kPlainProgressDialog = 109;  // without one
constexpr int32_t kLicenseDialog = 110;  // 210 in palette mode
constexpr int32_t kFolderDialog = 111;   // 211 in palette mode

// Whether the folder page shows: asked for, or a link whose box is on it.
bool WantsFolderPage(const ConfigRecord& record);

// The link choice (InstallJob::links) before the user changed it: the desktop link
// when it is made always or its box starts checked, the Startup link declined when
// its box starts unchecked.
uint8_t DefaultLinkChoice(const ConfigRecord& record);

// The progress dialog polls the worker on its 100 ms timer. Its first tick starts
// the worker; later ticks end the dialog once the worker has ended. A worker that
// could not get a thread runs inside the first tick, and ticks that the pump hook
// dispatches meanwhile must leave the dialog alone.
enum ProgressTickAction : int32_t {
  kTickStartWorker = 0,
  kTickKeepWaiting = 1,
  kTickEndWithExitCode = 2,   // the thread has ended: its exit code is the result
  kTickEndWithResult = 3,     // no thread: the worker ran in the first tick; its result.status is the result
};
constexpr uint32_t kStillActive = 259;  // the exit code of a thread that is still running

// ticks counts this tick; startingWorker is true while the first tick is still
// inside the start of the worker; haveExitCode is false when the system could not
// give the thread's exit code (there is no thread).
ProgressTickAction ProgressTick(int32_t ticks, bool startingWorker, bool haveExitCode, uint32_t exitCode);

// The progress bar counts in signed 32-bit steps; the record's total, and the bytes
// decoded so far, are unsigned. A total past INT32_MAX is shown in steps of two
// bytes, so the range stays positive up to the field's last value. Decoded bytes
// past the total (a damaged record) hold the bar at its end.
int32_t ProgressBarSteps(uint32_t bytes, uint32_t total);

// done + more, held at UINT32_MAX: the count of decoded bytes never wraps back.
uint32_t AddProgressBytes(uint32_t done, uint32_t more);

// The pump hook drains the thread's queue on every 128th call. In one drain it
// dispatches every message, except that it stops at the third WM_PAINT in a row
// (a window whose paint cannot finish would otherwise keep it there); when other
// messages come between paints, the very next call drains again.
struct PumpState {
  int32_t calls = 0;   // PumpCalls
  int32_t paints = 0;  // WM_PAINT seen in the current drain
};
constexpr int32_t kPumpPeriod = 128;

// Counts a call; true when this call drains the queue.
bool PumpBeginDrain(PumpState& state);

enum PumpVerdict : int32_t {
  kPumpDispatch = 0,     // translate and dispatch, then take the next message
  kPumpStop = 1,         // end the drain without dispatching this message
};
PumpVerdict PumpOnMessage(PumpState& state, bool isPaint);
