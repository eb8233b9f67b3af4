#include "common/command_line.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when text begins with prefix, ASCII letters compared without case.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    char a = *text;
    char b = *prefix;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Copies [from, to) into out without quotes; false when it does not fit (out then
// holds what fit).
bool CopyUnquoted(const char* from, const char* to, char (&out)[kOptionPathSize]) {
  uint32_t length = 0;
  bool fits = true;
  for (const char* p = from; p < to; ++p) {
    if (*p == '"') continue;
    if (length + 1 < sizeof out) {
      out[length++] = *p;
    } else {
      fits = false;
    }
  }
  out[length] = '\0';
  return fits;
}

// Copies [from, to) into out as it is; false when it does not fit (out then holds
// what fit).
bool CopyText(const char* from, const char* to, char (&out)[kOptionPathSize]) {
  uint32_t length = 0;
  for (const char* p = from; p < to && length + 1 < sizeof out; ++p) out[length++] = *p;
  out[length] = '\0';
  return from + length == to;
}

}  // namespace

void ParseCommandLine(const char* commandLine, CommandLineOptions& options) {
  if (commandLine == nullptr) return;
  const char* p = commandLine;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return;
    // Quotes may surround the whole argument or only its value ("/LOG=C:\a b.log").
    const char* name = *p == '"' ? p + 1 : p;
    // "/D=" takes the rest of the line, blanks and all; trailing blanks are not part of it.
    if (StartsWithNoCase(name, "/D=")) {
      const char* end = name + 3;
      while (*end != '\0') ++end;
      while (end > name + 3 && IsBlank(end[-1])) --end;
      // Only the quotes around the folder or the whole argument are taken off: a quote
      // inside it stays, so that the folder check refuses it rather than a different
      // folder being used ("C:\a"b" is not "C:\ab").
      const char* from = name + 3;
      if (*from == '"' || name != p) {
        if (*from == '"') ++from;
        if (end > from && end[-1] == '"') --end;
      }
      options.install_dir_given = true;
      options.install_dir_too_long = !CopyText(from, end, options.install_dir);
      return;
    }
    // One argument: its characters outside and inside quotes, up to a blank outside.
    bool quoted = false;
    uint32_t length = 0;
    for (; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        ++length;
      }
    }
    if (StartsWithNoCase(name, "/LOG=")) {
      options.log_path_too_long = !CopyUnquoted(name + 5, p, options.log_path);
    } else if (length == 2 && StartsWithNoCase(name, "/S")) {
      options.unattended = true;
    } else if (length == 10 && StartsWithNoCase(name, "/DOWNGRADE")) {
      options.allow_downgrade = true;
    }
  }
}
