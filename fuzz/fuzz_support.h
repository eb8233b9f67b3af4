// Helpers shared by the fuzz targets: the input as a file the core can open and read
// through its own file layer, without touching the disk, and a check that stops the
// run with a message (a finding) instead of an exception the core could not see.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file.h"

namespace fuzz {

// A finding: print what broke and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// A file in memory, reused from one input to the next: its contents are replaced by
// Fill, its handle is an ordinary file descriptor, and Path names it for the calls
// that open files by name.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
    FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  void Fill(const uint8_t* data, size_t size) {
    FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    size_t done = 0;
    while (done < size) {
      ssize_t put = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      FUZZ_CHECK(put > 0);
      done += static_cast<size_t>(put);
    }
    Rewind();
  }
  void Rewind() { FUZZ_CHECK(lseek(fd_, 0, SEEK_SET) == 0); }
  size_t Size() const { return static_cast<size_t>(lseek(fd_, 0, SEEK_END)); }
  std::string Read() const {
    std::string bytes(Size(), '\0');
    FUZZ_CHECK(pread(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return bytes;
  }
  FileHandle Handle() const { return fd_; }
  const char* Path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

// A small deterministic hash of the input, for choices a target makes besides the
// bytes themselves (a capacity, the moment of an abort), so that every input always
// runs the same way.
inline uint32_t InputHash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace fuzz
