#include "tools/quellpack/windows_names.h"

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/link_path.h"
#include "install/upgrade.h"

namespace {

struct UpcasePair {
  uint16_t from, to;
};
constexpr UpcasePair kUpcase[] = {
#include "tools/quellpack/upcase_table.inc"
};
static_assert(std::size(kUpcase) > 1000, "the whole table, not only ASCII");

uint32_t Upcase(uint32_t code) {
  const auto at = std::lower_bound(std::begin(kUpcase), std::end(kUpcase), code,
                                   [](const UpcasePair& pair, uint32_t wanted) { return pair.from < wanted; });
  return at != std::end(kUpcase) && at->from == code ? at->to : code;
}

// The code point at text[at] and the bytes it takes; a byte that does not begin a
// well-formed sequence stands for itself (one byte, as 0xDC00 + byte: no character).
uint32_t DecodeAt(const std::string& text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 1) return lead;
  uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  bool ok = length > 0 && at + length <= text.size();
  for (size_t i = 1; ok && i < length; ++i) {
    ok = (byte(at + i) & 0xC0) == 0x80;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (!ok) {
    length = 1;
    return 0xDC00 + lead;
  }
  return code;
}

void Encode(uint32_t code, std::string& out) {
  if (code >= 0xDC80 && code <= 0xDCFF) {
    out += static_cast<char>(code - 0xDC00);  // a byte that was not UTF-8
  } else if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string ForbiddenCharacterProblem(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", c);
      return std::string("holds the control character ") + code + ", which Windows does not allow in a name";
    }
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) {
      return std::string("holds \"") + static_cast<char>(c) + "\", which Windows does not allow in a name";
    }
  }
  return {};
}

std::string WindowsNameProblem(const std::string& name) {
  const std::string forbidden = ForbiddenCharacterProblem(name);
  if (!forbidden.empty()) return forbidden;
  if (!name.empty() && name.back() == '.') {
    return "ends with a dot, which Windows drops (it would be written as another name)";
  }
  if (!name.empty() && name.back() == ' ') {
    return "ends with a blank, which Windows drops (it would be written as another name)";
  }
  if (name.find('\0') == std::string::npos && NamesDevice(name.c_str())) {
    return "is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, COM and LPT with ¹ ² ³, CONIN$, "
           "CONOUT$, also with an extension), which opens the device, not a file";
  }
  return {};
}

std::string WindowsNameKey(const std::string& name) {
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  std::string key;
  for (size_t at = 0, length = 0; at < end; at += length) Encode(Upcase(DecodeAt(name, at, length)), key);
  return key;
}

std::string SetupOwnNameProblem(const std::string& name) {
  // Both keep-aside folders' names begin with kKeepFolder.
  static const std::string kKept = WindowsNameKey(kKeepFolder);
  if (WindowsNameKey(name).compare(0, kKept.size(), kKept) != 0) return {};
  return std::string("begins with \"") + kKeepFolder + "\", which the setup program keeps for the files an upgrade keeps aside";
}
