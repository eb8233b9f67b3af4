// The program's language for this run (startup/program_language_win32.cpp).
#pragma once

// Decodes the languages the program carries, picks the user's interface language
// among them and makes it the program's (SetProgramLanguage), mirroring every later
// window for a right-to-left language. Leaves the built-in English when the program
// carries none, none is the user's, or they cannot be read. Call once, first thing,
// before any window or thread: it uses the process-wide archive and decoder.
void ChooseProgramLanguage();
