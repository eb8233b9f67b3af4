#include "tools/quellpack/sign.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "archive/archive.h"

extern char** environ;

namespace {

struct ToolResult {
  bool started = false;
  int status = -1;     // exit status when it ended normally, else -1
  std::string output;  // stdout and stderr together
};

// Runs program with args (no shell), collecting what it prints.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
  ToolResult result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned == 0) {
    result.started = true;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) result.output.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeEnds[0]);
  return result;
}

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

  const std::string signedPath = outPath + ".signed.part";
  std::error_code ignored;
  std::filesystem::remove(signedPath, ignored);
  const ToolResult tool = RunTool("osslsigncode", {"sign", "-key", options.key, "-certs", options.cert, "-h", "sha256",
                                                   "-n", description, "-in", unsignedPath, "-out", signedPath});
  if (!tool.started) {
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
