#include "install/parallel_extract.h"

uint32_t ExtractThreadCount(uint32_t processorMask) {
  uint32_t processors = 0;
  for (; processorMask != 0; processorMask &= processorMask - 1) ++processors;
  if (processors < 2) return 0;
  return processors < kMaxExtractThreads ? processors : kMaxExtractThreads;
}
