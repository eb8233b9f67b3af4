#include "stream/data_result.h"

namespace {
// In the order of the enumerators.
const char* const kTexts[] = {"done",         "damaged data",         "data cut short", "aborted",
                              "write failed", "no room for the data", "no such entry"};
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<uint32_t>(DataResult::kMissing) + 1u, "a text each");
}  // namespace

const char* DataResultText(DataResult result) { return kTexts[static_cast<uint8_t>(result)]; }
