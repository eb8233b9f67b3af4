#include "uninstall/cleanup_script.h"

#include "common/text_format.h"
#include "uninstall/cleanup_script_parts.h"

namespace {

// Copies a path for the script, every "%" doubled. False when it does not fit.
bool EscapePercent(const char* path, char* out, uint32_t size) {
  uint32_t used = 0;
  for (const char* p = path; *p != '\0'; ++p) {
    const uint32_t need = *p == '%' ? 2 : 1;
    if (used + need + 1 > size) {
      if (size > 0) out[0] = '\0';
      return false;
    }
    out[used++] = *p;
    if (*p == '%') out[used++] = '%';
  }
  if (size == 0) return false;
  out[used] = '\0';
  return true;
}

}  // namespace

bool FormatCleanupScriptPath(const char* folder, uint32_t processId, uint32_t attempt, char* out, uint32_t size) {
  uint32_t length = 0;
  while (folder[length] != '\0') ++length;
  // Process ids are multiples of 4 far below 2^31; the top bit is dropped so that
  // the number never prints with a sign.
  if (length == 0 || folder[length - 1] != '\\' ||
      !FormatTextTo(out, size, "%sDelUS-%d-%d.bat", folder, static_cast<int32_t>(processId & 0x7FFFFFFF),
                    static_cast<int32_t>(attempt))) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  return true;
}

bool FormatCleanupScript(const char* uninstallerPath, const char* folder, uint32_t folderLevels,
                         const char* scriptPath, char* out, uint32_t size, uint32_t* length) {
  char path[2 * kModulePathSize];
  char folderText[2 * kModulePathSize];
  char scriptText[2 * kModulePathSize];
  bool ok = folderLevels <= kMaxRemovedLevels && EscapePercent(uninstallerPath, path, sizeof path) &&
            EscapePercent(folder, folderText, sizeof folderText) &&
            EscapePercent(scriptPath, scriptText, sizeof scriptText) &&
            FormatTextTo(out, size, CleanupScriptText(kScriptStart), path, path);
  uint32_t n = 0;
  // Each part goes after what is there; a part that does not fit fails the whole.
  auto append = [&](const char* format, const char* first, const char* second) {
    while (ok && out[n] != '\0') ++n;
    ok = ok && FormatTextTo(out + n, size - n, format, first, second);
  };
  // "F", then "F\..", "F\..\..": the command processor takes each ".." off as the
  // system does, so every folder above is named without cutting the path.
  char up[3 * kMaxRemovedLevels + 1] = "";
  // Only while ok: a count above kMaxRemovedLevels has already failed, and would run
  // past `up`.
  for (uint32_t level = 0; ok && level < folderLevels; ++level) {
    append(CleanupScriptText(kScriptRemoveFolder), folderText, up);
    for (uint32_t i = 0; i < 3; ++i) up[3 * level + i] = "\\.."[i];
    up[3 * level + 3] = '\0';
  }
  append(CleanupScriptText(kScriptEnd), scriptText, nullptr);
  n = 0;
  if (ok) {
    while (out[n] != '\0') ++n;
  } else if (size > 0) {
    out[0] = '\0';
  }
  *length = n;
  return ok;
}
