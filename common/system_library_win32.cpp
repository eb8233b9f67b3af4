#include "common/system_library_win32.h"

#include "common/install_paths.h"
#include "common/text_format.h"

FARPROC KernelFunction(const char* name) {
  // Loading a library that is loaded already only counts it: the search plays no part.
  return GetProcAddress(LoadLibraryA("KERNEL32.DLL"), name);
}

void RestrictLibrarySearch() {
  // Looked up at run time: an older system lacks these calls, and importing them
  // would keep the program from starting there at all.
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  using SetDirectory = BOOL(WINAPI*)(const char*);
  if (FARPROC found = KernelFunction("SetDefaultDllDirectories")) {
    (void)reinterpret_cast<SetDefaultDirectories>(reinterpret_cast<void*>(found))(LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else if (FARPROC fallback = KernelFunction("SetDllDirectoryA")) {
    (void)reinterpret_cast<SetDirectory>(reinterpret_cast<void*>(fallback))("");
  }
}

HMODULE LoadSystemLibrary(const char* name) {
  char path[kPathSize];
  const UINT length = GetSystemDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path || !FormatTextTo(path + length, sizeof path - length, "\\%s", name)) {
    return nullptr;
  }
  return LoadLibraryA(path);
}

FARPROC SystemFunction(const char* library, const char* name) {
  // Without the library GetProcAddress looks in this program, which exports nothing.
  return GetProcAddress(LoadSystemLibrary(library), name);
}
