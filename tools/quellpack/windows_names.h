// File names as Windows' file systems see them. The setup program writes each name of
// the list into one folder; two names that Windows takes for one file would be
// written one over the other, and a name Windows changes would be installed under
// another name than the one the uninstaller removes. quellpack refuses both.
#pragma once
#include <string>

// Why Windows would not keep this name as it is, or an empty text: a character it
// refuses in names (\ / : * ? " < > | or a control character, named in the text), a trailing dot or
// blank (Windows drops them: "a." and "b " are written as "a" and "b"), or a device
// name (CON, NUL, COM1, COM¹, LPT3.txt, ...; common/link_path.h), which opens the
// device instead of a file.
std::string WindowsNameProblem(const std::string& name);

// Why the setup program keeps this name for itself, or an empty text: a name that
// begins with kKeepFolder (install/upgrade.h; case ignored) is one of the folders in
// which an upgrade keeps the installed copy's files aside.
std::string SetupOwnNameProblem(const std::string& name);

// The form in which Windows compares a UTF-8 name: trailing dots and blanks dropped,
// then every UTF-16 unit upper-cased one to one by the simple case mapping of the
// Unicode data (tools/quellpack/upcase_table.inc: every script of the Basic
// Multilingual Plane, Latin, Greek, Cyrillic, Armenian, Georgian and the rest;
// characters beyond it are compared as they are, as Windows does). Two names with the
// same key name the same file. The key is UTF-8 again; bytes that are not UTF-8 are
// kept as they are.
std::string WindowsNameKey(const std::string& name);
