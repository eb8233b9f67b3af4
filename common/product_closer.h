// What stands in the way of replacing or removing the product's files, and what the
// program does about it: a running copy of the product is asked to close as its user
// would close it, then waited for a bounded time; a window that stays, or a file
// another program holds open, is named to the user with Retry and Cancel, and ends an
// unattended run. The rules here; the window calls in common/product_closer_win32.h.
#pragma once
#include <cstdint>

#include "common/program_texts.h"
#include "config/config_block.h"

// After the close request, the windows are looked for every kCloseWaitMs, up to
// kCloseWaits times (about 5 s in all).
constexpr int32_t kCloseWaitMs = 200;
constexpr int32_t kCloseWaits = 25;

enum CloseStep : int32_t {
  kCloseDone = 0,          // no window of the product is left
  kCloseWait = 1,          // wait kCloseWaitMs and look again
  kCloseStillRunning = 2,  // waited long enough: the product is still running
};

// The step after `waits` waits, when a window of the product is (or is not) there now.
CloseStep NextCloseStep(int32_t waits, bool windowThere);

// Asks the user whether to try again with what stands in the way: `text` is
// kTextStillRunning with the product's name, or kTextFileHeld with a file's path.
// True for Retry, false for Cancel. A run without dialogs has no question (null):
// it gives up at once.
using RetryQuestion = bool (*)(void* context, ProgramTextId text, const char* name);

// Whether a write or delete failed because another program holds the file: the
// system's sharing and lock violations (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION).
constexpr bool IsHeldByAnotherProgram(uint32_t error) { return error == 32 || error == 33; }

// The name of the lock that one run of the product (setup program or uninstaller)
// holds, so that a second run of the same identity stops before it changes anything:
// "Global\Quellsetup <identity>" for a product of the whole machine (one lock for
// every session), "Local\..." for a per-user one. A backslash in the identity becomes
// "_": the system allows none after the namespace. False when the identity is empty or
// the name does not fit into size bytes.
bool FormatRunLockName(const ConfigRecord& record, char* out, uint32_t size);
