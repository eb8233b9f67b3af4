// How many threads write an installation's files, decided without Windows so that the
// rule is tested on the host (install/parallel_extract_win32.h carries it out).
#pragma once
#include <cstdint>

// The most threads that write files at once; each has its own decoder and input handle
// (install/parallel_extract_win32.cpp).
constexpr uint32_t kMaxExtractThreads = 4;

// Files handed over and not yet finished: enough for every thread to find the next file
// waiting while the dispatching thread finishes the oldest in list order.
constexpr uint32_t kExtractQueueSize = 16;

// The threads that write files for a process that may run on the processors of
// processorMask (its affinity mask, 32 bits in a 32-bit program): one per processor, at most kMaxExtractThreads, and
// none at all with one processor (or an empty mask): the dispatching thread then writes
// every file itself, one after the other, in list order.
uint32_t ExtractThreadCount(uint32_t processorMask);
