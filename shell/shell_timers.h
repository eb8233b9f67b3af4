// The timers of both shells' full-desktop windows and of their dialogs.
#pragma once
#include <cstdint>

constexpr int32_t kStageTimer = 1;      // one-shot: carries the next stage
constexpr int32_t kPanelTimer = 2;      // one-shot: loads the next panel
constexpr int32_t kStageDelayMs = 50;   // from one stage to the next
constexpr int32_t kPanelDelayMs = 10;   // one panel per tick
constexpr int32_t kDialogTimer = 1;     // the progress and rollback dialogs' own timer
constexpr int32_t kDialogTimerMs = 100;
