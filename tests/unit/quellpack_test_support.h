// What quellpack's tests share: a scratch folder that goes with the test, and a
// stand-in program image that quellpack patches and reads as it does the real one.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_builder.h"

namespace quellpack_test {

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/quellpack-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // A file below the folder, with the folders on its way.
  std::string Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// "stub.exe" in folder: "MZ", the configuration block the Windows build carries and
// some bytes after it. It runs nowhere; its path is returned.
inline std::string WriteStandInImage(const std::filesystem::path& folder) {
  std::vector<uint8_t> image(64, 0);
  image[0] = 'M';
  image[1] = 'Z';
  const auto block = ConfigBuilder().Seal();
  image.insert(image.end(), block.begin(), block.end());
  image.resize(image.size() + 300, 0x90);
  std::ofstream(folder / "stub.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return (folder / "stub.exe").string();
}

}  // namespace quellpack_test
