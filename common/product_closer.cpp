#include "common/product_closer.h"

bool ProductCloserNext(ProductCloser& closer, uintptr_t window) {
  if (window == 0 || closer.attempts >= kCloseAttempts) return false;
  if (window == closer.last_window) {
    if (++closer.repeats >= kCloseRepeats) return false;
  } else {
    closer.repeats = 0;
    closer.last_window = window;
    ++closer.attempts;
  }
  return true;
}
