// Asking a running copy of the product to close before its files are replaced or
// removed (the rules are in common/product_closer.h).
#pragma once
#include <windows.h>

#include "common/product_closer.h"

// Sends WM_CLOSE to every top-level window of the class ProductWindowClass (the
// message a user's click on the close box sends, so the product may ask its user to
// save), then waits up to about 5 s for them to go. While one stays, ask is asked
// (with the product's name): Retry closes and waits again. Returns true when no window
// of the product is left (at once when the record names no class); false when one
// stays and ask is null or answered Cancel. Nothing else is changed.
bool CloseRunningProduct(const ConfigRecord& record, RetryQuestion ask, void* context);

// The question of a run with dialogs: the text with the name, Retry and Cancel, in a
// message box with the caption text, owned by owner (may be null). True for Retry.
bool AskRetryInMessageBox(HWND owner, ProgramTextId caption, ProgramTextId text, const char* name);

// Takes the lock of this run of the product (FormatRunLockName) for the rest of the
// process: the system lets it go when the process ends, and no program this one starts
// inherits it. The lock is never waited for. False when another run holds it (or it
// cannot be had at all): then nothing may be changed.
bool TakeRunLock(const ConfigRecord& record);

// Lets the lock taken go, for a run this one hands over to.
void ReleaseRunLock();
