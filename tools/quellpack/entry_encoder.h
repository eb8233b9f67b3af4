// Encoding a build's entries, several at once: each compressed entry is read in
// blocks and encoded into a Spill (memory, then a temporary file), so that memory
// stays flat whatever the product's size. Entries are independent, so the streams
// are the same bytes whichever thread encodes which and in what order.
//
// The archive's size limit is watched as the streams grow: the build is refused as
// soon as the least the setup program can take passes it, before any output exists.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/quellpack/build_plan.h"
#include "tools/quellpack/file_io.h"

struct EncodedEntry {
  bool compressed = false;
  uint64_t storedSize = 0;        // the bytes the entry takes in the archive
  std::unique_ptr<Spill> stream;  // the stream, when compressed
};

struct EncodeOptions {
  unsigned jobs = 1;        // entries encoded at once, each on its own thread
  std::string spillFolder;  // where streams too large for memory wait
  uint64_t sizeLimit = kArchiveSizeLimit;
};

// How far the encoding is, for the progress line.
struct EncodeStatus {
  uint64_t done = 0;                 // plain bytes coded
  uint64_t total = 0;                // plain bytes to code
  std::vector<std::string> current;  // labels of the entries being encoded
};

// Encodes every Compressed and Smaller entry of the plan; Stored and Inline entries
// come back with their sizes. status, when set, is called on the calling thread
// when the work begins and every tenth of a second while it goes on. Throws the
// first problem met (a file that cannot be read or changed, the size limit), after
// every thread stopped.
std::vector<EncodedEntry> EncodeEntries(const BuildPlan& plan, const EncodeOptions& options,
                                        const std::function<void(const EncodeStatus&)>& status = {});
