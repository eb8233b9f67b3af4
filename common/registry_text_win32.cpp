/*
 * Reads one registry text into the caller's buffer. The private reader opens the key in the
 * requested view, queries the value straight into out, adds a missing NUL and expands
 * REG_EXPAND_SZ references. The public wrapper empties out on every failure, so a caller never
 * sees a partial or unexpanded value.
 */
#include "common/registry_text_win32.h"

#include "common/install_paths.h"

namespace {

bool ReadText(HKEY root, const char* keyPath, const char* name, char* out, uint32_t size, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD length = size;
  const LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || length == 0) return false;
  // A stored text need not carry its NUL; one that fills the whole buffer without it
  // does not fit.
  if (out[length - 1] != '\0') {
    if (length >= size) return false;
    out[length] = '\0';
  }
  if (type == REG_EXPAND_SZ) {
    char expanded[kPathSize];
    const DWORD needed = ExpandEnvironmentStringsA(out, expanded, sizeof expanded);
    // needed counts the NUL. A result larger than size would not fit out, so the expanded text is
    // refused rather than cut.
    if (needed == 0 || needed > sizeof expanded || needed > size) return false;
    for (DWORD i = 0; i < needed; ++i) out[i] = expanded[i];
  }
  return out[0] != '\0';
}

}  // namespace

bool ReadRegistryText(HKEY root, const char* keyPath, const char* name, char* out, uint32_t size, REGSAM view) {
  if (size == 0) return false;
  if (ReadText(root, keyPath, name, out, size, view)) return true;
  out[0] = '\0';
  return false;
}
