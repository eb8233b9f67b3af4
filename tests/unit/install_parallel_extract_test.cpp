/*
 * Checks how ExtractThreadCount turns a processor mask into a number of extraction threads. It
 * counts the set bits, gives 0 when at most one bit is set, and never goes above
 * kMaxExtractThreads.
 */
#include <gtest/gtest.h>

#include "install/parallel_extract.h"

namespace {

TEST(ExtractThreadCount, OnePerProcessorUpToTheCapAndNoneWithOne) {
  struct Case {
    uint32_t mask;
    uint32_t threads;
    const char* label;
  } cases[] = {
      {0x0, 0, "no processor known: the dispatching thread writes every file"},
      {0x1, 0, "one processor: as without threads, in list order"},
      {0x8, 0, "one processor that is not the first"},
      {0x3, 2, "two processors"},
      {0x5, 2, "two processors apart"},
      {0x7, 3, "three"},
      {0xFF, kMaxExtractThreads, "eight: capped"},
      {0xFFFFFFFF, kMaxExtractThreads, "thirty-two: capped"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractThreadCount(c.mask), c.threads) << c.label;
}

}  // namespace
