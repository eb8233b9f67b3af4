/*
 * Picks the next close step from the waits so far and whether a product window remains, and builds
 * the run lock's name from the record's identity in the Global or Local namespace.
 */
#include "common/product_closer.h"

#include "common/text_format.h"

CloseStep NextCloseStep(int32_t waits, bool windowThere) {
  if (!windowThere) return kCloseDone;
  // With kCloseWaits at 25, waits 0 to 24 give kCloseWait and the 25th gives kCloseStillRunning.
  return waits < kCloseWaits ? kCloseWait : kCloseStillRunning;
}

bool FormatRunLockName(const ConfigRecord& record, char* out, uint32_t size) {
  char identity[kProductIdSize];
  (void)ProductIdentityOf(record, identity);  // a cut identity still tells the product apart
  for (char* p = identity; *p != '\0'; ++p) {
    if (*p == '\\') *p = '_';
  }
  const char* space = ConfigHasFlag(record, kConfigFlagPerUser) ? "Local" : "Global";
  return identity[0] != '\0' && FormatTextTo(out, size, "%s\\Quellsetup %s", space, identity);
}
