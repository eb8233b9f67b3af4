#include "tools/quellpack/sign.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "archive/archive.h"
#include "tools/quellpack/file_io.h"

namespace {

// The line of osslsigncode's output that says what went wrong: its own first
// message, not its closing "Failed" nor the library's error stack below it.
std::string Explanation(const std::string& output) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const bool libraryStack = line.find(":error:") != std::string::npos;
    if (!line.empty() && line != "Failed" && !libraryStack) return line;
    start = end + 1;
  }
  return "no reason given";
}

void RequireReadable(const std::string& path, const char* what) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error(path + ": cannot read the " + what + ": " + std::strerror(errno));
  std::fclose(file);
}

// The signed file must read exactly as the unsigned one did: same records, and a
// whole-file checksum that still holds.
int ReadBackEntryCount(const std::string& path) {
  if (OpenInputArchive(path.c_str()) == kInvalidFile) return -1;
  const int count = VerifyArchiveChecksum() ? InputEntryCount() : -1;
  CloseArchive(ProcessArchiveState().input_handle);
  return count;
}

}  // namespace

void SignSetupProgram(const std::string& unsignedPath, const std::string& outPath, const SigningOptions& options,
                      const std::string& description) {
  RequireReadable(options.key, "signing key");
  RequireReadable(options.cert, "certificate");
  const int entries = ReadBackEntryCount(unsignedPath);
  if (entries < 0) throw std::runtime_error(unsignedPath + ": not a setup program to sign");

  // osslsigncode writes the signed program into a folder of quellpack's own, where no
  // file or link can wait for it; Ctrl-C while it runs ends it and removes the file
  // and the folder, as every failure below does.
  std::unique_ptr<PendingFile> folderPending;
  const std::string folder = CreatePrivateFolderBeside(outPath + ".signing", folderPending);
  const std::string signedPath = folder + "/signed.exe";
  const PendingFile pending(signedPath);
  struct FolderRemover {
    const std::string& folder;
    ~FolderRemover() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);  // only quellpack's own files are in it
    }
  } remover{folder};
  std::error_code ignored;
  const HelperResult tool = RunHelperProgram("osslsigncode", {"sign", "-key", options.key, "-certs", options.cert, "-h", "sha256",
                                                   "-n", description, "-in", unsignedPath, "-out", signedPath});
  if (!tool.started) {
    std::filesystem::remove(signedPath, ignored);
    throw std::runtime_error("--sign needs osslsigncode, which was not found (Debian: apt-get install osslsigncode)");
  }
  if (tool.status != 0) {
    std::filesystem::remove(signedPath, ignored);
    throw std::runtime_error("osslsigncode could not sign " + outPath + ": " + Explanation(tool.output));
  }
  if (ReadBackEntryCount(signedPath) != entries) {
    std::filesystem::remove(signedPath, ignored);
    throw std::runtime_error(outPath + ": the signed program no longer reads as a setup program");
  }
  std::error_code error;
  std::filesystem::rename(signedPath, outPath, error);
  if (error) {
    std::filesystem::remove(signedPath, ignored);
    throw std::runtime_error(outPath + ": " + error.message());
  }
}
