#include "common/product_closer_win32.h"

#include <windows.h>

#include "common/product_closer.h"

void CloseRunningProduct(const ConfigRecord& record) {
  char windowClass[sizeof(ConfigRecord::ProductWindowClass)];
  CONFIG_TEXT(record, ProductWindowClass, windowClass);
  if (windowClass[0] == '\0') return;  // no product window to look for
  ProductCloser closer;
  for (;;) {
    HWND window = FindWindowA(windowClass, nullptr);
    if (!ProductCloserNext(closer, reinterpret_cast<uintptr_t>(window))) return;
    PostMessageA(window, WM_QUIT, 0, 0);
    Sleep(kCloseWaitMs);
  }
}
