// SHA-256 (FIPS 180-4), for the installer hash that package managers check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest as 64 upper-case hexadecimal digits. Ends the hash: call once.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};

// The SHA-256 of a whole file, as FinishHex gives it. Throws std::runtime_error when
// the file cannot be read.
std::string FileSha256(const std::string& path);
