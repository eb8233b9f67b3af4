#include "stream/data_result.h"

const char* DataResultText(DataResult result) {
  static const char* const kTexts[] = {"done",         "damaged data", "data cut short", "aborted",
                                       "write failed", "no room for the data", "no such entry"};
  const auto index = static_cast<uint32_t>(result);
  return index < sizeof kTexts / sizeof kTexts[0] ? kTexts[index] : "unknown result";
}
