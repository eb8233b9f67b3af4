// The exit codes of the setup program and the uninstaller, with or without /S.
#pragma once
#include <cstdint>

constexpr int32_t kExitDone = 0;        // installed, or removed
constexpr int32_t kExitCancelled = 1;   // the user cancelled; nothing is left installed
constexpr int32_t kExitIncomplete = 2;  // not completed: a damaged file, a write that failed, ...
