// Where the program takes its libraries from: the system folder, and nowhere else.
// A setup program is started from a download folder and runs elevated; a library
// planted beside it or in the current folder under a system library's name would
// otherwise run inside it.
#pragma once
#include <windows.h>

// Restricts the library search of the whole process to the system folder, for the
// program's own loads and for those the system libraries make on its behalf
// (SetDefaultDllDirectories). A system without that call at least loses the current
// folder from the search (SetDllDirectoryA with an empty text). Call it first
// thing, before any library is loaded by name.
void RestrictLibrarySearch();

// The function name of KERNEL32 (which every process has loaded), looked up at run
// time; null on a system without it.
FARPROC KernelFunction(const char* name);

// Loads the library named `name` (a bare file name, "ole32.dll") from the system
// folder by its full path. Null when it is missing or the path does not fit. The
// library stays loaded; callers never free it.
HMODULE LoadSystemLibrary(const char* name);

// The function name of the library named `library` (LoadSystemLibrary); null when
// either is missing.
FARPROC SystemFunction(const char* library, const char* name);
