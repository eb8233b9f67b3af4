#include "common/product_closer_win32.h"

#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/program_texts_win32.h"

namespace {

// Asks every window of the class to close, then waits for all of them to go.
bool CloseWindowsOfClass(const char* windowClass) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, windowClass, nullptr)) != nullptr) {
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  for (int32_t waits = 0;; ++waits) {
    const CloseStep step = NextCloseStep(waits, FindWindowExA(nullptr, nullptr, windowClass, nullptr) != nullptr);
    if (step != kCloseWait) return step == kCloseDone;
    // The wait: the process's own handle (the pseudo handle -1) is signalled only once
    // the process has ended, so this returns after the time-out, as Sleep would.
    (void)WaitForSingleObject(reinterpret_cast<HANDLE>(-1), kCloseWaitMs);
  }
}

}  // namespace

bool CloseRunningProduct(const ConfigRecord& record, RetryQuestion ask, void* context) {
  char windowClass[sizeof(ConfigRecord::ProductWindowClass)];
  CONFIG_TEXT(record, ProductWindowClass, windowClass);
  if (windowClass[0] == '\0') return true;  // no product window to look for
  char product[sizeof(ConfigRecord::ProductName)];
  CONFIG_TEXT(record, ProductName, product);
  while (!CloseWindowsOfClass(windowClass)) {
    LogAction("%s is still running", product);
    if (ask == nullptr || !ask(context, kTextStillRunning, product)) return false;
  }
  return true;
}

bool AskRetryInMessageBox(HWND owner, ProgramTextId caption, ProgramTextId text, const char* name) {
  char question[kPathSize + 512];
  (void)FormatText(question, ProgramText(text), name);  // a cut text is still shown
  return ProgramMessageBox(owner, question, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

namespace {
HANDLE RunLock;
}  // namespace

bool TakeRunLock(const ConfigRecord& record) {
  char name[kPathSize];
  if (!FormatRunLockName(record, name, sizeof name)) return true;  // no identity: no entry either
  const HANDLE lock = RunLock = CreateMutexA(nullptr, FALSE, name);  // held until the process ends or hands over
  const bool mine = lock != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!mine) LogAction("Another setup or uninstall program of this product holds %s", name);
  return mine;
}

void ReleaseRunLock() { CloseHandle(RunLock); }
