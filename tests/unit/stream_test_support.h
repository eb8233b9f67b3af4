// Helpers for the stream tests: streams in temporary files, a decoder instance of the
// tests' own, and a log of hook calls that records where the decoder stood at each.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "stream/decoder.h"
#include "stream/stream_state.h"
#include "tests/unit/data_result_print.h"

namespace stream_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Deterministic data: xorshift bytes, optionally drawn from a small alphabet so that it
// compresses like text.
inline Bytes PseudoRandom(size_t size, uint32_t seed, uint32_t alphabet = 256) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(alphabet == 256 ? x >> 24 : 'a' + (x >> 8) % alphabet);
  }
  return out;
}

// Words from a small vocabulary: compresses well, with matches of every length.
inline Bytes WordSoup(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ", "stream ", "frame ", "decoder ", "of ", "a ", "bytes ",
                                       "installer ", "window ", "\r\n", "tree ", "match "};
  Bytes out;
  uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* word = kWords[(x >> 16) % 12];
    while (*word != '\0' && out.size() < size) out.push_back(static_cast<uint8_t>(*word++));
  }
  return out;
}

// A file with the given bytes that is removed again when the object goes.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    char name[] = "/tmp/stream_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      path_ = name;
      if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) path_.clear();
      close(fd);
    }
  }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

inline Bytes ReadWholeFile(const char* path) {
  Bytes out;
  FileHandle file = FileOpenRead(path);
  if (file == kInvalidFile) return out;
  out.resize(static_cast<size_t>(FileSize(file)));
  if (!out.empty()) out.resize(FileRead(file, out.data(), static_cast<uint32_t>(out.size())));
  FileClose(file);
  return out;
}

// Where a descriptor stands: the bytes the decoder has read from its input so far.
inline uint64_t FileOffset(FileHandle file) {
  return static_cast<uint64_t>(lseek(static_cast<int>(file), 0, SEEK_CUR));
}

inline std::unique_ptr<StreamState> NewStreamState() { return std::make_unique<StreamState>(); }

}  // namespace stream_test
