#include "platform/file.h"

#include <windows.h>

static HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
static FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}

FileHandle FileOpenRead(const char* path) {
  return FromHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle FileCreate(const char* path) {
  return FromHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

uint32_t FileRead(FileHandle file, void* buffer, uint32_t count) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(file), buffer, count, &got, nullptr)) return 0;
  return got;
}

uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t count) {
  DWORD put = 0;
  if (!WriteFile(AsHandle(file), buffer, count, &put, nullptr)) return 0;
  return put;
}

bool FileSeek(FileHandle file, uint32_t position) {
  LONG high = 0;
  DWORD low = SetFilePointer(AsHandle(file), static_cast<LONG>(position), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

int64_t FileSize(FileHandle file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(file), &info)) return -1;
  return (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) CloseHandle(AsHandle(file));
}

namespace {

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool FileRemove(const char* path) {
  if (DeleteFileA(path) || Gone(GetLastError())) return true;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Gone(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 || !SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  if (DeleteFileA(path)) return true;
  const DWORD error = GetLastError();
  (void)SetFileAttributesA(path, attributes);  // it stays as it was found
  SetLastError(error);
  return false;
}

uint32_t ModulePath(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  DWORD n = GetModuleFileNameA(nullptr, buffer, size);
  buffer[n < size ? n : size - 1] = '\0';  // older systems leave a cut path unterminated
  return n < size ? n : 0;
}

// The memory layer (platform/memory.h) shares this back end.
#include "platform/memory.h"

void* MemoryAllocate(uint32_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void MemoryRelease(void* block) {
  if (block != nullptr) (void)VirtualFree(block, 0, MEM_RELEASE);  // nothing to do when it fails
}
