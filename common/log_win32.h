// The /LOG file: one plain-text line per action and its result, for administrators
// and bug reports. Logging is off unless a log was opened, and then costs no more
// than a test per action: nothing is formatted. Lines come from the main thread and
// the install worker, one WriteFile each.
#pragma once
#include <cstdint>

#include "common/text_format.h"

constexpr uint32_t kLogLineSize = 640;

// Creates (or replaces) the log at path. False when it cannot be made: the run goes
// on without a log, and says so only in what it does not write.
bool OpenLog(const char* path);
bool LogIsOpen();
void WriteLogLine(const char* line);  // the line and CR LF
void CloseLog();

// One line, formatted as FormatText does, when a log is open.
template <typename... Args>
void LogAction(const char* format, Args... args) {
  if (!LogIsOpen()) return;
  char line[kLogLineSize];
  (void)FormatText(line, format, args...);  // a cut line is still worth having
  WriteLogLine(line);
}
