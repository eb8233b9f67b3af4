#include "startup/command_line.h"

bool WantsUnattendedRun(const char* commandLine) {
  if (commandLine == nullptr) return false;
  const char* p = commandLine;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    // One argument: its characters outside and inside quotes, up to a blank outside.
    // Only the first three are kept; a longer argument is no "/S".
    char argument[3] = {};
    unsigned length = 0;
    bool quoted = false;
    for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        if (length < sizeof argument) argument[length] = *p;
        ++length;
      }
    }
    if (length == 2 && argument[0] == '/' && (argument[1] == 'S' || argument[1] == 's')) return true;
  }
  return false;
}
