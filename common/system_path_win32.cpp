#include "common/system_path_win32.h"

#include <windows.h>

#include "common/install_paths.h"
#include "common/system_library_win32.h"
#include "common/text_format.h"

namespace {

uint32_t WideLength(const WCHAR* text) {
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// text in the given code page as wide characters; false for bytes that are no text there.
bool ToWide(UINT codePage, const char* text, WCHAR* out, uint32_t count) {
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(count)) != 0;
}

// Wide text in the ANSI code page; false when it does not fit, or a character has no
// exact counterpart there.
bool ToAnsi(const WCHAR* text, char* out, uint32_t size) {
  BOOL approximated = FALSE;
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, static_cast<int>(size), nullptr,
                             &approximated) > 0 &&
         !approximated;
}

// The path the system reaches when it opens the existing file or folder at path:
// links and junctions followed, short names long, letters as stored, without the
// "\\?\" the call puts in front. False when it cannot be opened or named, or lies on
// no drive letter. (Wine reports a Unix symbolic link inside its drives as such a
// reparse point and names its target here.)
bool FinalPath(const WCHAR* path, WCHAR (&out)[kPathSize]) {
  using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  const auto finalPathOf = reinterpret_cast<FinalPathFunction>(
      reinterpret_cast<void*>(KernelFunction("GetFinalPathNameByHandleW")));
  WCHAR named[kPathSize + 8];
  DWORD length = 0;
  if (finalPathOf != nullptr) {
    const HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      length = finalPathOf(file, named, kPathSize + 8, 0);  // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS
      CloseHandle(file);
    }
  } else {
    // A system without the call has no links to follow either; the long names remain.
    length = GetLongPathNameW(path, named, kPathSize + 8);
  }
  if (length == 0 || length >= kPathSize + 8) return false;
  const WCHAR* from = named;
  if (named[0] == '\\' && named[1] == '\\' && named[2] == '?' && named[3] == '\\') from += 4;
  const uint32_t size = WideLength(from);
  if (size >= kPathSize || from[1] != ':') return false;  // "\\?\UNC\..." or a volume without a letter
  for (uint32_t i = 0; i <= size; ++i) out[i] = from[i];
  return true;
}

}  // namespace

bool ResolvePathAsSystem(const char* path, bool keepLast, char* out, uint32_t size) {
  WCHAR given[kPathSize];
  WCHAR full[kPathSize];
  WCHAR resolved[kPathSize];
  if (!ToWide(CP_ACP, path, given, kPathSize)) return false;
  const DWORD fullLength = GetFullPathNameW(given, kPathSize, full, nullptr);
  if (fullLength == 0 || fullLength >= kPathSize || full[1] != ':' || full[2] != '\\') return false;
  uint32_t length = fullLength;
  while (length > 3 && full[length - 1] == '\\') full[--length] = 0;
  // cut: where the existing part ends; the rest is appended unresolved.
  uint32_t cut = length;
  if (keepLast) {
    while (cut > 3 && full[cut - 1] != '\\') --cut;
    if (cut > 3) --cut;
  }
  for (;;) {
    const WCHAR kept = full[cut];
    full[cut] = 0;
    const bool exists = GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES;
    const bool ok = exists && FinalPath(full, resolved);
    full[cut] = kept;
    if (exists && !ok) return false;
    if (ok) break;
    if (cut <= 3) return false;  // not even the drive's root is there
    while (cut > 3 && full[cut - 1] != '\\') --cut;
    if (cut > 3) --cut;
  }
  uint32_t at = WideLength(resolved);
  while (at > 3 && resolved[at - 1] == '\\') --at;
  const WCHAR* rest = full + cut;
  if (*rest != 0 && *rest != '\\' && resolved[at - 1] != '\\') {
    if (at + 1 >= kPathSize) return false;
    resolved[at++] = '\\';
  }
  for (; *rest != 0; ++rest) {
    if (at + 1 >= kPathSize) return false;
    resolved[at++] = *rest;
  }
  resolved[at] = 0;
  // The last part kept as given still gets its long name when it exists.
  WCHAR longName[kPathSize];
  const DWORD longLength = GetLongPathNameW(resolved, longName, kPathSize);
  return ToAnsi(longLength > 0 && longLength < kPathSize ? longName : resolved, out, size);
}

bool IsLinkOrJunction(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  WCHAR given[kPathSize];
  WCHAR own[kPathSize];
  WCHAR folder[kPathSize];
  if (!ToWide(CP_ACP, path, given, kPathSize)) return true;
  uint32_t name = WideLength(given);
  while (name > 0 && given[name - 1] != '\\') --name;
  if (name <= 3) return false;  // a drive's root is no link
  given[name - 1] = 0;
  const bool resolved = FinalPath(given, folder);
  given[name - 1] = '\\';
  // What cannot be opened to be named is not followed by a write either.
  if (!resolved || !FinalPath(given, own)) return false;
  const uint32_t folderLength = WideLength(folder);
  const uint32_t ownLength = WideLength(own);
  const uint32_t nameLength = WideLength(given + name);
  const bool separator = folderLength > 0 && folder[folderLength - 1] != '\\';
  if (ownLength != folderLength + (separator ? 1 : 0) + nameLength) return true;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, own, static_cast<int>(folderLength), folder,
                        static_cast<int>(folderLength)) != CSTR_EQUAL ||
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, own + ownLength - nameLength, static_cast<int>(nameLength),
                        given + name, static_cast<int>(nameLength)) != CSTR_EQUAL;
}

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

bool ToAnsiCodePage(const char* in, char* out, uint32_t size) {
  WCHAR wide[kPathSize * 2];
  return ToWide(CP_UTF8, in, wide, sizeof wide / sizeof wide[0]) && ToAnsi(wide, out, size);
}

bool TextForSystem(const char* in, char* out, uint32_t size) {
  if (GetACP() != CP_UTF8) return ToAnsiCodePage(in, out, size);
  return FormatTextTo(out, size, "%s", in);
}
