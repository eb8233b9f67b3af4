// The program's one command-line option: "/S" (or "/s") asks for an unattended run,
// the setup installing without any window or dialog and the uninstaller removing
// without asking. Everything else on the command line is ignored, as it always was.
#pragma once

// True when one of the arguments is exactly "/S" or "/s". Arguments are separated
// by blanks and tabs outside double quotes; the quotes themselves are not part of
// an argument, so "/S" in quotes counts and "/Silent", "-S" or "a /S b" in quotes do
// not. commandLine is what follows the program's name (nullptr counts as empty).
bool WantsUnattendedRun(const char* commandLine);
