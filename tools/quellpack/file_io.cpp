#include "tools/quellpack/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

extern char** environ;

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

// What the handler of a signal that ends quellpack cleans up: the helper program
// that runs (at most one at a time) and the pending files. A handler may only make
// async-signal-safe calls, so the paths wait as plain bytes in fixed slots, each
// published by its flag once written.
struct PendingSlot {
  std::atomic<bool> taken{false};  // owned by a PendingFile
  std::atomic<bool> ready{false};  // path holds the file to remove
  bool folder = false;             // an empty folder, removed after the files
  char path[4096];
};
PendingSlot g_pending[4];
std::atomic<pid_t> g_helper{0};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void CleanUpAndDie(int signal) {
  const pid_t helper = g_helper.load();
  if (helper > 0) {
    (void)kill(helper, SIGKILL);  // it may have ended already: then there is nothing to stop
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (PendingSlot& slot : g_pending) {
    if (slot.ready.load() && !slot.folder) (void)unlink(slot.path);  // nothing else to do if it fails
  }
  for (PendingSlot& slot : g_pending) {
    if (slot.ready.load() && slot.folder) (void)rmdir(slot.path);  // empty now, as its files went first
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Once per process; a signal the user chose to ignore (nohup) stays ignored.
void InstallCleanUp() {
  static const bool installed = [] {
    for (int signal : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = CleanUpAndDie;
      sigemptyset(&action.sa_mask);
      (void)sigaction(signal, &action, nullptr);  // unwatched then: a signal may leave the file
    }
    return true;
  }();
  (void)installed;
}

// Holds the ending signals back while in scope, so that the handler never sees a
// helper started but not yet recorded, or ended and not yet forgotten.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace

PendingFile::PendingFile(const std::string& path, bool folder) {
  InstallCleanUp();
  if (path.size() >= sizeof g_pending[0].path) return;
  for (int i = 0; i < static_cast<int>(std::size(g_pending)); ++i) {
    bool free = false;
    if (!g_pending[i].taken.compare_exchange_strong(free, true)) continue;
    std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
    g_pending[i].folder = folder;
    g_pending[i].ready.store(true);
    slot_ = i;
    return;
  }
}

PendingFile::~PendingFile() {
  if (slot_ < 0) return;
  g_pending[slot_].ready.store(false);
  g_pending[slot_].taken.store(false);
}

HelperResult RunHelperProgram(const std::string& program, const std::vector<std::string>& args) {
  InstallCleanUp();
  HelperResult result;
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
  int spawned;
  {
    EndingSignalsHeld held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &held.previous());  // the helper gets the signals as we had them
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) g_helper.store(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned == 0) {
    result.started = true;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) result.output.append(buffer, static_cast<size_t>(got));
    }
    // Waited for without reaping: its process id cannot be taken by another before
    // the handler forgets it.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
      EndingSignalsHeld held;
      g_helper.store(0);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeEnds[0]);
  return result;
}

namespace {

// A name for a temporary file beside base that nothing else uses: base, "-" and six
// random letters or digits.
std::string UniqueName(const std::string& base) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::random_device source;
  std::string name = base + "-";
  for (int i = 0; i < 6; ++i) name += kLetters[source() % (sizeof kLetters - 1)];
  return name;
}

// Tries names beside base until one is new, and gives it to the file through make,
// which returns false with errno EEXIST when the name is taken. The name is watched
// (PendingFile) from the moment the file has it, with the ending signals held so that
// none falls between the two. Throws when make fails otherwise.
std::string NameNewFile(const std::string& base, std::unique_ptr<PendingFile>& pending,
                        const std::function<bool(const std::string& name)>& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UniqueName(base);
    EndingSignalsHeld held;
    if (make(name)) {
      pending = std::make_unique<PendingFile>(name);
      return name;
    }
    if (errno != EEXIST) throw std::runtime_error(base + ": cannot write: " + std::strerror(errno));
  }
  throw std::runtime_error(base + ": cannot write: no free temporary name beside it");
}

}  // namespace

std::string CreatePrivateFolderBeside(const std::string& base, std::unique_ptr<PendingFile>& pending) {
  std::string pattern = base + "-XXXXXX";
  EndingSignalsHeld held;
  // Made new, readable and writable by this user alone: nothing can be put into it.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(base + ": cannot make a temporary folder: " + std::strerror(errno));
  }
  pending = std::make_unique<PendingFile>(pattern, true);
  return pattern;
}

PartialOutput::PartialOutput(const std::string& path) : path_(path) {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);  // a failure shows at open
  // A file without a name: nothing, not even SIGKILL, can leave it behind, and no file
  // or link already in the folder is ever opened. It gets a name only when complete.
  fd_ = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // A file system without unnamed files: a new file of a name no other has.
    temporary_ = NameNewFile(path + ".part", pending_, [&](const std::string& name) {
      fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      return fd_ >= 0;
    });
  }
}

PartialOutput::~PartialOutput() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) (void)unlink(temporary_.c_str());  // it may be gone already
}

void PartialOutput::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0) throw std::runtime_error(path_ + ": write error: the file is closed");
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd_, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error(path_ + ": write error: " + std::strerror(errno));
    done += static_cast<size_t>(wrote);
  }
}

void PartialOutput::Close() {
  if (fd_ < 0) return;
  if (fsync(fd_) != 0) throw std::runtime_error(path_ + ": write error: " + std::strerror(errno));
  if (temporary_.empty()) {
    // Complete now: the unnamed file takes a temporary name beside the final one.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    temporary_ = NameNewFile(path_ + ".part", pending_, [&](const std::string& name) {
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
      // Without /proc, the descriptor names the file itself (this may need privileges).
      return errno != EEXIST && linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    });
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw std::runtime_error(path_ + ": write error: " + std::strerror(errno));
}

void PartialOutput::Commit() {
  Close();
  // One atomic step: the final name holds either what it held before or the whole
  // new file (rename replaces a link there, never what it points to).
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw std::runtime_error(path_ + ": " + std::strerror(errno));
  }
  committed_ = true;
  pending_.reset();
}

Spill::~Spill() { Clear(); }

void Spill::Write(const uint8_t* data, size_t size) {
  memory_.insert(memory_.end(), data, data + size);
  size_ += size;
  if (memory_.size() >= kSpillMemory) WriteOut();
}

namespace {

// A file without a name, which nothing can leave behind. Where the file system cannot
// make one, a named file is unnamed at once: a signal between the two steps may then
// leave it.
int OpenUnnamedFile(const std::string& where) {
  const std::string folder = where.empty() ? std::string(".") : where;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string pattern = folder + "/.quellpack-spill-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(where + ": cannot make a temporary file: " + std::strerror(errno));
    (void)unlink(pattern.c_str());  // the open descriptor keeps the file
  }
  return fd;
}

void ReadAt(int fd, uint64_t offset, uint64_t size, const std::string& folder,
            const std::function<void(const uint8_t* data, size_t size)>& sink) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kReadBlockSize)));
  for (uint64_t done = 0; done < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size()));
    const ssize_t got = pread(fd, buffer.data(), want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(folder + ": cannot read back a temporary file: " + std::strerror(errno));
    sink(buffer.data(), static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
}

}  // namespace

SpillPool::~SpillPool() {
  if (fd_ >= 0) close(fd_);
}

uint64_t SpillPool::Append(const std::function<void(const Sink& sink)>& source) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) fd_ = OpenUnnamedFile(folder_);
  const uint64_t start = size_;
  source([&](const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(size_));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) throw std::runtime_error(folder_ + ": cannot write a temporary file: " + std::strerror(errno));
      done += static_cast<size_t>(wrote);
      size_ += static_cast<uint64_t>(wrote);
    }
  });
  return start;
}

void SpillPool::Read(uint64_t offset, uint64_t size, const Sink& sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReadAt(fd_, offset, size, folder_, sink);
}

void Spill::Park(const std::shared_ptr<SpillPool>& pool) {
  if (pool_) return;
  pool_offset_ = pool->Append([&](const SpillPool::Sink& sink) { ReadBack(sink); });
  pool_ = pool;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::vector<uint8_t>().swap(memory_);
}

void Spill::WriteOut() {
  if (fd_ < 0) fd_ = OpenUnnamedFile(folder_);
  for (size_t done = 0; done < memory_.size();) {
    const ssize_t wrote = write(fd_, memory_.data() + done, memory_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error(folder_ + ": cannot write a temporary file: " + std::strerror(errno));
    done += static_cast<size_t>(wrote);
  }
  memory_.clear();
}

void Spill::Clear() {
  pool_.reset();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::vector<uint8_t>().swap(memory_);
  size_ = 0;
}

void Spill::ReadBack(const std::function<void(const uint8_t* data, size_t size)>& sink) {
  if (pool_) {
    pool_->Read(pool_offset_, size_, sink);
    return;
  }
  if (fd_ < 0) {
    sink(memory_.data(), memory_.size());
    return;
  }
  WriteOut();
  ReadAt(fd_, 0, size_, folder_, sink);
}
