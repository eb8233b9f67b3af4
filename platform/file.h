// The thin file layer under the core. Two back ends: file_win32.cpp (the setup
// program) and file_posix.cpp (quellpack, tests, fuzzers); the core never sees which.
#pragma once
#include <cstdint>

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

// Opens an existing file for reading; others may still read and write it.
FileHandle FileOpenRead(const char* path);
// Creates a file for writing, replacing an existing one; no sharing.
FileHandle FileCreate(const char* path);
// Reads up to count bytes at the current position; returns the bytes delivered
// (0 at end of file or on error).
uint32_t FileRead(FileHandle file, void* buffer, uint32_t count);
// Writes count bytes at the current position; returns the bytes written.
uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t count);
// Moves to position bytes from the start. Returns false on failure.
bool FileSeek(FileHandle file, uint32_t position);
// The file's size in bytes, or -1 when it cannot be taken.
int64_t FileSize(FileHandle file);
// Closes the file; the invalid handle is ignored.
void FileClose(FileHandle file);
// Deletes a file the installation made. True when it is gone, deleted now or missing
// already. A read-only file loses the attribute and is deleted (the user asked for
// the removal); one that still cannot go gets its attributes back.
bool FileRemove(const char* path);
// Full path of the running program into buffer (at most size bytes with NUL).
// Returns its length; 0 when there is none or it does not fit, and then the buffer
// (when size > 0) holds what fit, never to be taken for the program's path.
uint32_t ModulePath(char* buffer, uint32_t size);
