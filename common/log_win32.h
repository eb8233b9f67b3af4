// The /LOG file: one plain-text line per action and its result, for administrators
// and bug reports. Logging is off unless a log was opened, and then costs no more
// than a call per action: nothing is formatted. Lines come from the main thread and
// the install worker, one WriteFile each.
#pragma once
#include <cstdint>

#include "common/text_format.h"

constexpr uint32_t kLogLineSize = 640;

// Opens the log at path, made when it is not there; the lines go after whatever an
// earlier run wrote. A name that is a link, a device or one of several names of a
// file (a hard link) is refused. False when no log can be used: the run goes on
// without a log, and says so only in what it does not write.
bool OpenLog(const char* path);

// Whether the open file (a HANDLE) is a plain file on a disk and its only name: not
// a device, a pipe, a folder or a link, nor one of several names of a file (a hard
// link to another program's file).
bool IsPlainFileOfItsOwn(void* file);
void WriteLogLine(const char* line);  // the local time ("2026-12-13 12:04:05 "), the line and CR LF
void CloseLog();

// One line, formatted as FormatText does, when a log is open. A call site only lays
// out its arguments; the test and the formatting are done once, in LogFormatted.
void LogFormatted(const char* format, const FormatArg* args, uint32_t count);
template <typename... Args>
void LogAction(const char* format, Args... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(static_cast<const char*>(nullptr))};
  LogFormatted(format, list, sizeof...(Args));
}
