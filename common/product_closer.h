// Asking a running copy of the product to quit before its files are replaced or
// removed: the rule that decides how often to ask, apart from the window calls.
#pragma once
#include <cstdint>

// The close-requests to a running product: at most 8 different windows in a row,
// and at most 4 requests to one window that stays.
struct ProductCloser {
  uintptr_t last_window = 0;
  int32_t repeats = 0;
  int32_t attempts = 0;
};
constexpr int32_t kCloseAttempts = 8;
constexpr int32_t kCloseRepeats = 4;
constexpr int32_t kCloseWaitMs = 200;

// Given the window found by this look-up (0 when none), returns true when a quit
// request is to be posted to it (then wait kCloseWaitMs and look again), false when
// the procedure is over.
bool ProductCloserNext(ProductCloser& closer, uintptr_t window);
