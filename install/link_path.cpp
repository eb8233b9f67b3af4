#include "install/link_path.h"

#include "setup_ui/text_format.h"

const char* ShellFolderValueName(int selector) { return selector == kStartupFolder ? "Startup" : "Programs"; }

bool IsBareFileName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  bool onlyDotsAndBlanks = true;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20) return false;
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
    if (c != '.' && c != ' ') onlyDotsAndBlanks = false;
  }
  return !onlyDotsAndBlanks;
}

bool FormatLinkName(const char* productName, const char* format, char* out, uint32_t size) {
  const bool ok = FormatTextTo(out, size, format, productName) && IsBareFileName(out);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

namespace {

uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// Appends "\" and name to out.path at *used, keeping the whole path within
// kLinkPathLimit - 1 characters. The separator is left out after a trailing one.
bool AppendPart(LinkPath& out, uint32_t* used, const char* name) {
  const bool separator = *used == 0 || out.path[*used - 1] != '\\';
  const uint32_t length = Length(name);
  if (*used + (separator ? 1 : 0) + length > kLinkPathLimit - 1) return false;
  if (separator) out.path[(*used)++] = '\\';
  for (uint32_t i = 0; i < length; ++i) out.path[(*used)++] = name[i];
  out.path[*used] = '\0';
  return true;
}

}  // namespace

bool BuildLinkPath(int selector, const char* shellFolder, const char* group, const char* sub,
                   const char* linkName, LinkPath& out) {
  out.path[0] = '\0';
  out.group_end = 0;
  out.sub_end = 0;
  uint32_t used = Length(shellFolder);
  bool ok = used > 0 && used <= kLinkPathLimit - 1 && IsBareFileName(linkName);
  if (ok) {
    for (uint32_t i = 0; i <= used; ++i) out.path[i] = shellFolder[i];
  }
  if (ok && selector == kProgramsFolder) {
    if (group[0] != '\0') {
      ok = IsBareFileName(group) && AppendPart(out, &used, group);
      out.group_end = used;
    }
    if (ok && sub[0] != '\0') {
      ok = IsBareFileName(sub) && AppendPart(out, &used, sub);
      out.sub_end = used;
    }
  }
  ok = ok && AppendPart(out, &used, linkName) && used + 4 <= kLinkPathLimit - 1;
  if (ok) {
    const char extension[] = ".lnk";
    for (uint32_t i = 0; i < sizeof extension; ++i) out.path[used + i] = extension[i];
  } else {
    out.path[0] = '\0';
    out.group_end = 0;
    out.sub_end = 0;
  }
  return ok;
}
