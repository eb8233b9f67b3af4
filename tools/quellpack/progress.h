// The one line quellpack build keeps up to date on a terminal while it works: what
// it does, bytes done of the total, the rate, and the entries at hand. Nothing is
// shown with -q or when standard error is not a terminal (a pipe, a log file).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/quellpack/commands.h"

// The line, at most width characters: "compressing  12.5 of 40.0 MB  31%  9.8 MB/s
// headers.tar, library.dll". The rate is left out in the first half second, when it
// means little.
std::string ProgressLine(const std::string& phase, uint64_t done, uint64_t total, double seconds,
                         const std::vector<std::string>& current, size_t width);

class ProgressDisplay {
 public:
  explicit ProgressDisplay(const Output& output);
  ~ProgressDisplay() { Clear(); }

  // Starts a phase: its rate is measured from now.
  void Begin(const std::string& phase);
  // Redraws the line, at most ten times a second unless forced.
  void Show(uint64_t done, uint64_t total, const std::vector<std::string>& current, bool force = false);
  // Removes the line.
  void Clear();

 private:
  bool show_;
  bool shown_ = false;
  std::string phase_;
  std::chrono::steady_clock::time_point begin_, last_;
};
