// How many threads write an installation's files, decided without Windows so that the
// rule is tested on the host (install/parallel_extract_win32.h carries it out).
#pragma once
#include <cstdint>

// The most threads that write files at once; each has its own decoder, input handle and
// write buffer in static storage (install/parallel_extract_win32.cpp).
constexpr uint32_t kMaxExtractThreads = 4;

// Files handed over and not yet finished: enough for every thread to find the next file
// waiting while the dispatching thread finishes the oldest in list order.
constexpr uint32_t kExtractQueueSize = 16;

// A file whose data comes to at most this many bytes is decoded (or copied) into the
// thread's buffer and written with one call; a longer one goes to the file block by block.
constexpr uint32_t kExtractBlockSize = 65536;

// The threads that write files for a process that may run on the processors of
// processorMask (its affinity mask): one per processor, at most kMaxExtractThreads, and
// none at all with one processor (or an empty mask): the dispatching thread then writes
// every file itself, one after the other, in list order.
uint32_t ExtractThreadCount(uint64_t processorMask);
