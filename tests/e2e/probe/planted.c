/* planted.dll: a library that must never run inside the setup program. Tests copy it
 * under the names of system libraries (comctl32.dll, ole32.dll, ...) beside the
 * program and into its current folder. Loading it appends the path it was loaded
 * from to C:\planted-ran.txt, and the load then fails, so that a program that takes
 * it leaves a trace whatever it would have done with it next. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  char line[MAX_PATH + 2];
  DWORD length, written;
  HANDLE file;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  length = GetModuleFileNameA(instance, line, MAX_PATH);
  line[length++] = '\r';
  line[length++] = '\n';
  file = CreateFileA("C:\\planted-ran.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    WriteFile(file, line, length, &written, NULL);
    CloseHandle(file);
  }
  return FALSE;
}
