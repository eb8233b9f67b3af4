// The clean-up script's three parts (uninstall/cleanup_script.h shows the whole
// script). The setup program carries them as a resource of NUL-terminated texts
// (resources/program_texts.rc), beside the program's sentences rather than among its
// code's constants; the host build keeps them as constants.
//
// This header is read by the resource compiler too: macros only outside the
// RC_INVOKED part.
#pragma once

#define QUELL_CLEANUP_SCRIPT_RESOURCE 2

// The script's start, filled with the uninstaller's path (twice). The counter
// strings hold 10 and 18 "x": kCleanupTries = 10 * 18. Then a line for each folder
// to remove, the install folder and those above it, and the end.
#define QUELL_CLEANUP_SCRIPT_PARTS(X)                          \
  X("set DelUSUnits=\r\n"                                      \
    "set DelUSTens=\r\n"                                       \
    ":Repeat\r\n"                                              \
    "del \"%s\"\r\n"                                           \
    "if not exist \"%s\" goto Removed\r\n"                     \
    "set DelUSUnits=%%DelUSUnits%%x\r\n"                       \
    "if not \"%%DelUSUnits%%\"==\"xxxxxxxxxx\" goto Pause\r\n" \
    "set DelUSUnits=\r\n"                                      \
    "set DelUSTens=%%DelUSTens%%x\r\n"                         \
    "if \"%%DelUSTens%%\"==\"xxxxxxxxxxxxxxxxxx\" goto GiveUp\r\n" \
    ":Pause\r\n"                                               \
    "ping -n 2 127.0.0.1 >nul\r\n"                             \
    "goto Repeat\r\n"                                          \
    ":Removed\r\n")                                            \
  X("rmdir \"%s%s\"\r\n")                                      \
  X(":GiveUp\r\n"                                              \
    "set DelUSUnits=\r\n"                                      \
    "set DelUSTens=\r\n"                                       \
    "del \"%s\"\r\n")

#ifndef RC_INVOKED
#include <cstdint>

enum CleanupScriptPart : uint8_t { kScriptStart, kScriptRemoveFolder, kScriptEnd };

// The part's text; "" when the program's resources lack it.
const char* CleanupScriptText(CleanupScriptPart part);
#endif
