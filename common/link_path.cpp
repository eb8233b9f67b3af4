/*
 * Checks that names coming from the record are single plain file names, Windows device names
 * included, and builds the shortcut paths out of them. BuildLinkPath copies the shell folder and
 * then, through AppendPart, adds each level while tracking the used length against kLinkPathLimit.
 * It records where the group and sub-folder end, so the uninstaller can remove exactly those
 * folders.
 */
#include "common/link_path.h"

#include "common/text_format.h"

const char* ShellFolderValueName(int selector) {
  // Any selector other than Startup or Desktop is read as Programs.
  return selector == kStartupFolder ? "Startup" : selector == kDesktopFolder ? "Desktop" : "Programs";
}

bool NamesDevice(const char* name) {
  uint32_t length = 0;
  while (name[length] != '\0' && name[length] != '.') ++length;
  while (length > 0 && name[length - 1] == ' ') --length;
  // Device names are 3 to 7 characters long ("CON" to "CONOUT$"), so anything else cannot match.
  if (length < 3 || length > 7) return false;
  char base[8];
  for (uint32_t i = 0; i < length; ++i) base[i] = name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i];
  base[length] = '\0';
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    uint32_t i = 0;
    while (base[i] != '\0' && base[i] == device[i]) ++i;
    // Both texts ending at the same place means an exact match, not just a shared prefix.
    if (base[i] == device[i]) return true;
  }
  const bool port = (base[0] == 'C' && base[1] == 'O' && base[2] == 'M') ||
                    (base[0] == 'L' && base[1] == 'P' && base[2] == 'T');
  const uint8_t digit = static_cast<uint8_t>(base[3]), next = static_cast<uint8_t>(base[4]);
  // 1 to 9, or the superscript digits 1, 2 and 3 (U+00B9, U+00B2, U+00B3: C2 B9, C2 B2,
  // C2 B3 in UTF-8).
  return port && (length == 4 ? static_cast<uint32_t>(digit - '1') < 9u
                              : length == 5 && digit == 0xC2 && ((next | 1) == 0xB3 || next == 0xB9));
}

bool IsBareFileName(const char* name) {
  if (name == nullptr || name[0] == '\0' || NamesDevice(name)) return false;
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
  // ".", "..", " " and ". ." are refused here, since every character was a dot or a blank.
  return !onlyDotsAndBlanks;
}

bool FormatLinkName(const char* productName, const char* format, char* out, uint32_t size) {
  // The check runs on the formatted result, so a format that adds a separator or builds a device
  // name is refused as well.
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
  // kLinkPathLimit - 1 leaves room for the NUL that the saved path needs.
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
  // The link name is checked before anything is copied, so a bad name leaves out empty.
  bool ok = used > 0 && used <= kLinkPathLimit - 1 && IsBareFileName(linkName);
  if (ok) {
    // The loop copies the NUL as well, so out.path is a complete string even when no part follows.
    for (uint32_t i = 0; i <= used; ++i) out.path[i] = shellFolder[i];
  }
  if (ok && selector == kProgramsFolder) {
    if (group[0] != '\0') {
      ok = IsBareFileName(group) && AppendPart(out, &used, group);
      // group_end is the path length up to and including the group folder, the folder the
      // uninstaller may remove.
      out.group_end = used;
    }
    if (ok && sub[0] != '\0') {
      ok = IsBareFileName(sub) && AppendPart(out, &used, sub);
      out.sub_end = used;
    }
  }
  // used + 4 keeps ".lnk" within the limit. For a 255-character path, 259 is still allowed.
  ok = ok && AppendPart(out, &used, linkName) && used + 4 <= kLinkPathLimit - 1;
  if (ok) {
    const char extension[] = ".lnk";
    // sizeof extension is 5, so the NUL is copied with the extension.
    for (uint32_t i = 0; i < sizeof extension; ++i) out.path[used + i] = extension[i];
  } else {
    out.path[0] = '\0';
    out.group_end = 0;
    out.sub_end = 0;
  }
  return ok;
}
