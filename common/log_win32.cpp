#include "common/log_win32.h"

#include <windows.h>

#include "common/log_text.h"

namespace {

// Null while there is no log (zeros in the image: no initialised data for it).
HANDLE LogFile = nullptr;

}  // namespace

bool IsPlainFileOfItsOwn(void* file) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         information.nNumberOfLinks == 1;
}

bool OpenLog(const char* path) {
  // The link itself is opened, never what it leads to, and then refused.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a plain file of its own is written. An earlier log is kept: this run's lines go after it.
  if (!IsPlainFileOfItsOwn(file) || SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    return false;
  }
  LogFile = file;
  return true;
}

void WriteLogLine(const char* line) {
  if (LogFile == nullptr) return;
  char text[kLogTimeSize + kLogLineSize + 2];
  SYSTEMTIME now;
  GetLocalTime(&now);
  FormatLogTime(reinterpret_cast<char(&)[kLogTimeSize]>(text), now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  DWORD length = kLogTimeSize - 1;
  for (DWORD i = 0; line[i] != '\0' && i < kLogLineSize; ++i) text[length++] = line[i];
  text[length++] = '\r';
  text[length++] = '\n';
  DWORD written = 0;
  (void)WriteFile(LogFile, text, length, &written, nullptr);  // a log that cannot be written stops nothing
}

void LogFormatted(const char* format, const FormatArg* args, uint32_t count) {
  if (LogFile == nullptr) return;
  char line[kLogLineSize];
  (void)FormatBounded(line, sizeof line, format, args, count);  // a cut line is still worth having
  WriteLogLine(line);
}

void CloseLog() {
  if (LogFile == nullptr) return;
  CloseHandle(LogFile);
  LogFile = nullptr;
}

