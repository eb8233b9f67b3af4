// Helpers shared by the archive tests: a scratch directory, files as byte vectors, and
// directory records assembled by hand, byte by byte, so that the reader is checked
// against fixtures that owe nothing to the writers under test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/cipher.h"
#include "stream/stream_state.h"
#include "tests/unit/data_result_print.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quell-archive-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Bytes whose values depend on position and seed, so that misplaced blocks show.
inline Bytes Pattern(size_t size, uint32_t seed = 1) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

// Text-like bytes: words from a small vocabulary, which compress well.
inline Bytes Words(size_t size, uint32_t seed = 1) {
  static const char* const kWords[] = {"setup ", "archive ", "entry ", "panel ", "the ", "\r\n"};
  Bytes out;
  uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    for (const char* w = kWords[(x >> 16) % 6]; *w != '\0' && out.size() < size; ++w) {
      out.push_back(static_cast<uint8_t>(*w));
    }
  }
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline void PutLittle32(Bytes& record, size_t at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A regular record laid out by hand: the 16-byte name (not cut: a longer name spills
// into data_offset, as a damaged record could), the four integers, 40 and "EULG".
inline Bytes Record(const std::string& name, uint8_t kind, uint8_t key, int32_t offset, int32_t stored,
                    int32_t extracted, int32_t patch = -1) {
  Bytes r(40, 0);
  r[1] = kind;
  r[2] = key;
  PutLittle32(r, 19, offset);
  PutLittle32(r, 23, stored);
  PutLittle32(r, 27, extracted);
  PutLittle32(r, 31, patch);
  r[35] = 40;
  r[36] = 'E', r[37] = 'U', r[38] = 'L', r[39] = 'G';
  for (size_t i = 0; i < name.size() && i < 16; ++i) r[3 + i] = static_cast<uint8_t>(name[i]);
  return r;
}

// An inline record: length byte as given, data from byte 23.
inline Bytes InlineRecord(const std::string& name, uint8_t lengthByte, const Bytes& data) {
  Bytes r(40, 0);
  r[0] = lengthByte;
  r[1] = 0xFF;
  for (size_t i = 0; i < name.size() && i < 16; ++i) r[3 + i] = static_cast<uint8_t>(name[i]);
  for (size_t i = 0; i < data.size() && i < 17; ++i) r[23 + i] = data[i];
  return r;
}

// The enciphered directory of records given in the order of adding; the first one
// gets countByte (the number of records unless told otherwise) in byte 0.
inline Bytes Directory(std::vector<Bytes> records, int countByte = -1) {
  records.front()[0] = static_cast<uint8_t>(countByte < 0 ? records.size() : countByte);
  Bytes out;
  for (auto r = records.rbegin(); r != records.rend(); ++r) out.insert(out.end(), r->begin(), r->end());
  CipherState cipher;
  CipherSetKey(cipher, "KELP");
  CipherProcess(cipher, out.data(), static_cast<uint32_t>(out.size()), kEncipher);
  return out;
}

inline std::string NameOf(const ArchiveEntry& entry) {
  char name[17];
  entry.CopyName(name);
  return name;
}

// A fresh archive state per test, with both archives closed again at the end.
class ArchiveTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseArchive(state, state.output_handle);
    CloseArchive(state, state.input_handle);
  }
  bool Open(const std::string& path) { return OpenInputArchive(state, path.c_str()) != kInvalidFile; }

  TempDir dir;
  std::unique_ptr<StreamState> decoder = std::make_unique<StreamState>();
  std::unique_ptr<ArchiveState> owned = [this] {
    auto own = std::make_unique<ArchiveState>();
    own->stream = decoder.get();  // nothing shared with the process-wide decoder
    return own;
  }();
  ArchiveState& state = *owned;
};

}  // namespace archive_test
