// The program's language for this run (startup/program_language_win32.cpp).
#pragma once
#include <windows.h>

#include "config/config_block.h"

// Decodes the languages the program carries (where the record says), picks the one
// for userLanguage (a Windows language id: the user's interface language) and makes
// it the program's (SetProgramLanguage), mirroring every later window for a
// right-to-left language; records userLanguage (SetLanguageChosenFor). The built-in
// English when the program carries none, none is for userLanguage, or they cannot be
// read. Call before any window or thread: it uses the process-wide archive and decoder.
void ChooseProgramLanguage(const ConfigRecord& record, uint16_t userLanguage);

// For the uninstaller: the language the installation chose (its Uninstall entry's
// Language value), in which the links it made are named, so that a user of another
// language removes them all; an entry without the value keeps the user's language.
void ChooseInstalledLanguage(const ConfigRecord& record);

// For the uninstaller: the links it removes are named in the language the installation
// chose (the Uninstall entry's Language value), whatever the language its user reads
// it in; an entry without that value leaves them in the program's language. Call
// after ChooseProgramLanguage.
void ChooseNamesLanguage(const ConfigRecord& record);
