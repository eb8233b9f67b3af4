#include "tools/quellpack/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

size_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string ProgressLine(const std::string& phase, uint64_t done, uint64_t total, double seconds,
                         const std::vector<std::string>& current, size_t width) {
  std::string line = phase + "  " + Megabytes(done) + " of " + Megabytes(total) + " MB  " +
                     std::to_string(total ? done * 100 / total : 100) + "%";
  if (seconds >= 0.5) line += "  " + Megabytes(static_cast<uint64_t>(static_cast<double>(done) / seconds)) + " MB/s";
  for (size_t i = 0; i < current.size(); ++i) line += (i == 0 ? "  " : ", ") + current[i];
  if (line.size() > width) line.resize(width);
  return line;
}

ProgressDisplay::ProgressDisplay(const Output& output) : show_(output.terminal && !output.quiet) {}

void ProgressDisplay::Begin(const std::string& phase) {
  phase_ = phase;
  begin_ = last_ = std::chrono::steady_clock::now();
}

void ProgressDisplay::Show(uint64_t done, uint64_t total, const std::vector<std::string>& current, bool force) {
  if (!show_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - begin_).count();
  // The last column is left free: a terminal that wraps there would start a new line.
  const std::string line = ProgressLine(phase_, done, total, seconds, current, TerminalWidth() - 1);
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressDisplay::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}
