// The program's language for this run (startup/program_language_win32.cpp).
#pragma once
#include <windows.h>

#include "config/config_block.h"

// Decodes the languages the program carries (where the record says), picks the
// user's interface language among them and makes it the program's
// (SetProgramLanguage), mirroring every later window for a right-to-left language.
// Leaves the built-in English when the program carries none, none is the user's, or
// they cannot be read. Call once, before any window or thread: it uses the
// process-wide archive and decoder.
void ChooseProgramLanguage(const ConfigRecord& record);

// For the uninstaller: the links it removes are named in the language the installation
// chose (the Uninstall entry's Language value), whatever the language its user reads
// it in; an entry without that value leaves them in the program's language. Call
// after ChooseProgramLanguage.
void ChooseNamesLanguage(const ConfigRecord& record);
