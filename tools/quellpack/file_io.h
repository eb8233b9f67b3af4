// File reading and writing for quellpack, with errors as exceptions that name the
// file.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Writes to a temporary file beside path and renames it, so that a failed build
// never leaves a half-written setup program under the final name.
void WriteWholeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// The size of a file, or an exception naming it.
uint64_t FileSizeOf(const std::string& path);

// Reads a file of expectedSize bytes block by block (of at most kReadBlockSize) and
// hands each to block, which returns false to stop early. Throws when the file
// cannot be read or does not hold exactly expectedSize bytes (it changed since it
// was measured).
constexpr size_t kReadBlockSize = 256 * 1024;
void ReadFileInBlocks(const std::string& path, uint64_t expectedSize,
                      const std::function<bool(const uint8_t* data, size_t size)>& block);

// A file that a signal ending quellpack (Ctrl-C, SIGTERM, SIGHUP) removes, from
// construction until destruction: a partial output, or one a helper program writes.
// Removing it otherwise is its owner's work. A handful can be watched at once; one
// path too long for the handler's fixed storage is not watched.
class PendingFile {
 public:
  // folder: an empty folder (the handler removes it after the files).
  explicit PendingFile(const std::string& path, bool folder = false);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

 private:
  int slot_ = -1;
};

// Runs program with args (no shell, found on PATH), its output and errors collected.
// A signal that ends quellpack while it runs ends it first (and waits for it), so
// that it writes no file after the pending ones were removed.
struct HelperResult {
  bool started = false;
  int status = -1;     // exit status when it ended normally, else -1
  std::string output;  // stdout and stderr together
};
HelperResult RunHelperProgram(const std::string& program, const std::vector<std::string>& args);

// A file being written for path: first without any name (O_TMPFILE), so that no
// existing file or link is ever opened or followed and nothing is left when quellpack
// is killed, even by SIGKILL; only once complete does it take a temporary name
// beside path (path + ".part-" and six random characters, never an existing one),
// and Commit renames that to path in one atomic step. A partial file therefore never
// carries the final name. Where the file system cannot make unnamed files, the
// temporary name is made at once, exclusively and without following a link.
// Anything but Commit (an exception, Ctrl-C, SIGTERM, SIGHUP) removes the file.
class PartialOutput {
 public:
  explicit PartialOutput(const std::string& path);
  ~PartialOutput();
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  void Write(const uint8_t* data, size_t size);
  // Flushes the file to disk, gives it its temporary name and closes it; it stays
  // until the writer is gone.
  void Close();
  // Close, then the rename to the final path.
  void Commit();
  // The temporary name, once closed.
  const std::string& temporaryPath() const { return temporary_; }

 private:
  std::string path_, temporary_;
  int fd_ = -1;
  bool committed_ = false;
  std::unique_ptr<PendingFile> pending_;  // the temporary name, until committed or removed
};

// Makes a new folder beside base (base, "-" and six random characters) that only
// this user can enter, for a helper program to write into; watched by pending from
// the moment it exists (a signal removes it once the files in it that are watched
// have gone). Returns its path.
std::string CreatePrivateFolderBeside(const std::string& base, std::unique_ptr<PendingFile>& pending);

// Finished streams waiting for the output, one after another in one unnamed temporary
// file in folder: however many entries a build has, they hold neither their bytes in
// memory nor a file descriptor each. Append and Read may come from any thread.
class SpillPool {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  explicit SpillPool(std::string folder) : folder_(std::move(folder)) {}
  ~SpillPool();
  SpillPool(const SpillPool&) = delete;
  SpillPool& operator=(const SpillPool&) = delete;

  // Adds the bytes that source hands to its sink (called once, under the pool's lock);
  // returns where they begin.
  uint64_t Append(const std::function<void(const Sink& sink)>& source);
  // Sends size bytes from offset to sink.
  void Read(uint64_t offset, uint64_t size, const Sink& sink);

 private:
  std::mutex mutex_;
  std::string folder_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Bytes on their way to the output (an entry's encoded stream): in memory up to
// kSpillMemory, beyond that in an unnamed temporary file in folder, so that a large
// entry costs disk, not memory. Once complete, Park moves them into a pool.
class Spill {
 public:
  static constexpr size_t kSpillMemory = 256 * 1024;
  explicit Spill(std::string folder) : folder_(std::move(folder)) {}
  ~Spill();
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  void Write(const uint8_t* data, size_t size);
  uint64_t Size() const { return size_; }
  // Drops every byte (and the temporary file).
  void Clear();
  // Sends every byte written, in order, to sink.
  void ReadBack(const std::function<void(const uint8_t* data, size_t size)>& sink);
  // Moves every byte written into pool, freeing this spill's memory and file; nothing
  // more may be written.
  void Park(const std::shared_ptr<SpillPool>& pool);

 private:
  void WriteOut();  // memory_ to the temporary file

  std::string folder_;
  std::vector<uint8_t> memory_;  // the bytes not yet in the file
  int fd_ = -1;
  uint64_t size_ = 0;
  std::shared_ptr<SpillPool> pool_;  // where the bytes are once parked
  uint64_t pool_offset_ = 0;
};
