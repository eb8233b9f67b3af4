#include "tools/quellpack/program_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "archive/archive.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/file_io.h"

bool HasBuiltInProgramImage() { return kBuiltInProgramImageCount > 0 && kBuiltInProgramImages[0].size > 0; }

ProgramImage LoadProgramImage(const std::string& stubPath) {
  ProgramImage image;
  if (stubPath.empty()) {
    if (!HasBuiltInProgramImage()) {
      throw std::runtime_error(
          "this quellpack was built without a setup program image: name one with --stub FILE (setup.exe of the "
          "Windows build), or build quellpack with scripts/build.sh, which builds the image in");
    }
    const EmbeddedFile& builtIn = kBuiltInProgramImages[0];
    image.origin = "the built-in setup program image";
    image.bytes.assign(builtIn.data, builtIn.data + builtIn.size);
    return image;
  }
  if (!std::filesystem::is_regular_file(stubPath)) throw std::runtime_error(stubPath + ": no such file");
  // Its own archive state: the process-wide one may hold an archive a caller opened.
  auto state = std::make_unique<ArchiveState>();
  const FileHandle archive = OpenInputArchive(*state, stubPath.c_str());
  if (archive != kInvalidFile) {
    CloseArchive(*state, archive);
    throw std::runtime_error(stubPath + ": already carries an archive (it is a built setup program or an "
                                        "uninstaller); --stub takes the bare program image, setup.exe of the "
                                        "Windows build, or leave --stub out to use the built-in one");
  }
  image.origin = stubPath;
  image.bytes = ReadWholeFile(stubPath);
  return image;
}

void RequestNoElevation(std::vector<uint8_t>& image, const std::string& origin) {
  static const char kElevated[] = "level=\"requireAdministrator\"";
  static const char kInvoker[] = "level=\"asInvoker\"";
  const size_t length = sizeof kElevated - 1;
  auto find = [&](std::vector<uint8_t>::iterator from) {
    return std::search(from, image.end(), kElevated, kElevated + length);
  };
  const auto at = find(image.begin());
  if (at == image.end() || find(at + 1) != image.end()) {
    throw std::runtime_error(origin + ": its application manifest does not ask for elevation in the one expected "
                                      "place, so a per-user setup program cannot be made from it");
  }
  std::memset(&*at, ' ', length);
  std::memcpy(&*at, kInvoker, sizeof kInvoker - 1);
}
