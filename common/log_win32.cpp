#include "common/log_win32.h"

#include <windows.h>

namespace {

HANDLE LogFile = INVALID_HANDLE_VALUE;

}  // namespace

bool OpenLog(const char* path) {
  LogFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return LogFile != INVALID_HANDLE_VALUE;
}

void WriteLogLine(const char* line) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  char text[kLogLineSize + 2];
  DWORD length = 0;
  while (line[length] != '\0' && length < kLogLineSize) {
    text[length] = line[length];
    ++length;
  }
  text[length++] = '\r';
  text[length++] = '\n';
  DWORD written = 0;
  (void)WriteFile(LogFile, text, length, &written, nullptr);  // a log that cannot be written stops nothing
}

void LogFormatted(const char* format, const FormatArg* args, uint32_t count) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  char line[kLogLineSize];
  (void)FormatBounded(line, sizeof line, format, args, count);  // a cut line is still worth having
  WriteLogLine(line);
}

void CloseLog() {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(LogFile);
  LogFile = INVALID_HANDLE_VALUE;
}

