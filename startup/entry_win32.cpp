// The process entry point. The program uses no C runtime start-up service (no global
// constructors, no atexit, no thread-local data, no argv), so it starts here directly
// instead of through the runtime's start-up code, which would add several kilobytes of
// code and two sections to every setup program. WinMain gets what the runtime would
// give it: the arguments after the program name.
#include <windows.h>

#include "common/system_library_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The program's own image, where the linker placed it: its module handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// What follows the program name on the command line, as the runtime would pass it:
// the name may be quoted, and the blanks after it are skipped.
char* CommandLineArguments() {
  char* p = GetCommandLineA();
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p > ' ') ++p;
  }
  while (*p != '\0' && *p <= ' ') ++p;
  return p;
}

}  // namespace

// The loader calls the entry point with a stack aligned to 4 bytes only, which is
// all the program is built to expect. Nothing in the program calls it, only the
// linker names it: it stays visible when the whole-program link makes every other
// function local.
extern "C" __attribute__((used, externally_visible)) void WinMainCRTStartup() {
  RestrictLibrarySearch();  // before anything can load a library by name
  // COM from the system folder before the first window: a system library that loads
  // it by bare name on its own (some input method libraries do, for the first window)
  // then finds it loaded instead of searching for it.
  (void)LoadSystemLibrary("ole32.dll");
  // WinMain has no use for a show command (each window says how it shows), so the
  // starter's is not read.
  ExitProcess(static_cast<UINT>(WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, CommandLineArguments(), SW_SHOWDEFAULT)));
}
