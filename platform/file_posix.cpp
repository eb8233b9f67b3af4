#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileHandle FileOpenRead(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return fd < 0 ? kInvalidFile : fd;
}

FileHandle FileCreate(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? kInvalidFile : fd;
}

uint32_t FileRead(FileHandle file, void* buffer, uint32_t count) {
  // A read may deliver less than asked before the end; keep going like ReadFile does.
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = ::read(static_cast<int>(file), static_cast<char*>(buffer) + done, count - done);
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t put = ::write(static_cast<int>(file), static_cast<const char*>(buffer) + done, count - done);
    if (put <= 0) break;
    done += static_cast<uint32_t>(put);
  }
  return done;
}

bool FileSeek(FileHandle file, uint32_t position) {
  return ::lseek(static_cast<int>(file), static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(-1);
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) ::close(static_cast<int>(file));
}

bool FileRemove(const char* path) { return ::unlink(path) == 0 || errno == ENOENT || errno == ENOTDIR; }

uint32_t ModulePath(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  ssize_t n = ::readlink("/proc/self/exe", buffer, size);
  if (n < 0) return 0;
  if (static_cast<uint32_t>(n) >= size) {
    buffer[size - 1] = '\0';
    return 0;
  }
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// The memory layer (platform/memory.h) shares this back end.
#include <cstdlib>

#include "platform/memory.h"

void* MemoryAllocate(uint32_t size) { return std::calloc(size, 1); }

void MemoryRelease(void* block) { std::free(block); }
