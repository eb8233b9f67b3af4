#include "tools/quellpack/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw std::runtime_error(path + ": read error");
  return bytes;
}

void WriteWholeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  PartialOutput output(path);
  output.Write(bytes.data(), bytes.size());
  output.Commit();
}

uint64_t FileSizeOf(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw std::runtime_error(path + ": cannot read: " + error.message());
  return size;
}

void ReadFileInBlocks(const std::string& path, uint64_t expectedSize,
                      const std::function<bool(const uint8_t* data, size_t size)>& block) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
  std::vector<uint8_t> buffer(kReadBlockSize);
  uint64_t done = 0;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got == 0) break;
    done += got;
    if (done > expectedSize) break;
    if (!block(buffer.data(), got)) return;
  }
  if (std::ferror(file.get())) throw std::runtime_error(path + ": read error");
  if (done != expectedSize) {
    throw std::runtime_error(path + ": changed while quellpack read it (" + std::to_string(expectedSize) +
                             " bytes expected)");
  }
}

// --- Temporary outputs -------------------------------------------------------

namespace {

// The temporary output of the build, removed by a signal that ends quellpack. A
// handler may only make async-signal-safe calls, so the path waits as plain bytes.
char g_pending_path[4096];
std::atomic<bool> g_pending{false};

extern "C" void RemovePendingAndDie(int signal) {
  if (g_pending.load()) (void)unlink(g_pending_path);  // nothing else to do if it fails
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void WatchPending(const std::string& path) {
  if (path.size() >= sizeof g_pending_path) return;  // too long to watch: a kill may leave it
  std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
  g_pending.store(true);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemovePendingAndDie);
}

void StopWatching() { g_pending.store(false); }

}  // namespace

PartialOutput::PartialOutput(const std::string& path) : path_(path), temporary_(path + ".part") {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);  // a failure shows at fopen
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  WatchPending(temporary_);
}

PartialOutput::~PartialOutput() {
  if (file_) std::fclose(file_);
  if (!committed_) {
    std::remove(temporary_.c_str());
    StopWatching();
  }
}

void PartialOutput::Write(const uint8_t* data, size_t size) {
  if (!file_ || std::fwrite(data, 1, size, file_) != size) {
    throw std::runtime_error(path_ + ": write error: " + std::strerror(errno));
  }
}

void PartialOutput::Close() {
  if (!file_) return;
  const bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok || !closed) throw std::runtime_error(path_ + ": write error: " + std::strerror(errno));
}

void PartialOutput::Commit() {
  Close();
  std::error_code error;
  std::filesystem::rename(temporary_, path_, error);
  if (error) throw std::runtime_error(path_ + ": " + error.message());
  committed_ = true;
  StopWatching();
}

Spill::~Spill() { Clear(); }

void Spill::Write(const uint8_t* data, size_t size) {
  memory_.insert(memory_.end(), data, data + size);
  size_ += size;
  if (memory_.size() >= kSpillMemory) WriteOut();
}

void Spill::WriteOut() {
  if (fd_ < 0) {
    // Unnamed at once: a temporary that nothing can leave behind.
    std::string pattern = (folder_.empty() ? std::string(".") : folder_) + "/.quellpack-spill-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) throw std::runtime_error(folder_ + ": cannot make a temporary file: " + std::strerror(errno));
    (void)unlink(pattern.c_str());  // the open descriptor keeps the file
  }
  for (size_t done = 0; done < memory_.size();) {
    const ssize_t wrote = write(fd_, memory_.data() + done, memory_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error(folder_ + ": cannot write a temporary file: " + std::strerror(errno));
    done += static_cast<size_t>(wrote);
  }
  memory_.clear();
}

void Spill::Clear() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::vector<uint8_t>().swap(memory_);
  size_ = 0;
}

void Spill::ReadBack(const std::function<void(const uint8_t* data, size_t size)>& sink) {
  if (fd_ < 0) {
    sink(memory_.data(), memory_.size());
    return;
  }
  WriteOut();
  std::vector<uint8_t> buffer(kReadBlockSize);
  for (uint64_t done = 0; done < size_;) {
    const ssize_t got = pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(folder_ + ": cannot read back a temporary file: " + std::strerror(errno));
    sink(buffer.data(), static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
}
