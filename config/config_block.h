// The configuration block: everything that makes one installer differ from another,
// stored enciphered in the program's initialised data behind an 8-byte header
// (magic "3U3G", signed payload length) and deciphered in place once at start-up.
// From then on the record is read in place, never written back.
//
// quellpack finds the block in the program image by its magic and length and
// replaces it with one made by SealConfigBlock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/cipher.h"
#include "platform/byte_order.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the record's integers are read in place as little-endian");

constexpr uint32_t kConfigMagic = 0x47335533;  // the bytes "3U3G"
constexpr uint32_t kConfigHeaderSize = 8;
constexpr uint32_t kConfigRecordSize = 1108;
// The record before ProductId was added at its end: it still reads, with no identity.
constexpr uint32_t kConfigRecordSizeWithoutId = 1044;
constexpr uint32_t kConfigBlockSize = kConfigHeaderSize + kConfigRecordSize;
constexpr int32_t kConfigLengthLimit = 2048;  // valid lengths are 1..2047

// The deciphered payload. Texts are ANSI and NUL-terminated within their field
// (at most width - 1 characters); integers are little-endian.
struct __attribute__((may_alias)) ConfigRecord {
  char Reserved[20];  // [0]: install flags (kConfigFlag...); the rest zero
  char FileNames[512];  // names one after another, each ended by one NUL
  char ProductName[32];
  char ProductVersion[8];
  char TitleText[64];
  char SubtitleText[64];
  char FooterText[64];
  char GroupFolder[64];
  char SubFolder[64];
  char ProductWindowClass[32];
  char SamplesLabel[40];
  char StartupArgs[16];  // "|..." = no Startup shortcut; "" = one without arguments
  char UninstallLinkFormat[16];
  char ProgressFormat[32];
  uint32_t FileCount;
  uint32_t BackColor;  // COLORREF 0x00BBGGRR
  uint32_t SecondColor;
  uint32_t TotalBytes;
  // The product's identity across releases; empty: the product name stands for it.
  char ProductId[64];
};

static_assert(sizeof(ConfigRecord) == kConfigRecordSize);
static_assert(offsetof(ConfigRecord, FileNames) == 20);
static_assert(offsetof(ConfigRecord, ProductName) == 532);
static_assert(offsetof(ConfigRecord, ProductVersion) == 564);
static_assert(offsetof(ConfigRecord, TitleText) == 572);
static_assert(offsetof(ConfigRecord, SubtitleText) == 636);
static_assert(offsetof(ConfigRecord, FooterText) == 700);
static_assert(offsetof(ConfigRecord, GroupFolder) == 764);
static_assert(offsetof(ConfigRecord, SubFolder) == 828);
static_assert(offsetof(ConfigRecord, ProductWindowClass) == 892);
static_assert(offsetof(ConfigRecord, SamplesLabel) == 924);
static_assert(offsetof(ConfigRecord, StartupArgs) == 964);
static_assert(offsetof(ConfigRecord, UninstallLinkFormat) == 980);
static_assert(offsetof(ConfigRecord, ProgressFormat) == 996);
static_assert(offsetof(ConfigRecord, FileCount) == 1028);
static_assert(offsetof(ConfigRecord, BackColor) == 1032);
static_assert(offsetof(ConfigRecord, SecondColor) == 1036);
static_assert(offsetof(ConfigRecord, TotalBytes) == 1040);
static_assert(offsetof(ConfigRecord, ProductId) == kConfigRecordSizeWithoutId);

// Install flags in Reserved[0]. A record made before they existed holds 0 there:
// an installation for the whole machine of a 32-bit product, as always.
constexpr uint8_t kConfigFlagPerUser = 0x01;  // the current user only: no elevation, nothing machine-wide
constexpr uint8_t kConfigFlagX64 = 0x02;      // a 64-bit product: 64-bit Windows only, native folders and registry
// A product laid out as a tree: the archive's "TREE" entry names its files
// (archive/tree_table.h); FileNames holds the uninstaller's name, then the program the
// finish dialog offers to start, as a path below the install folder (none: FileCount 1).
constexpr uint8_t kConfigFlagTree = 0x04;
// The product's compressed entries use the second method (entry kind 2,
// stream/lzma_decoder.h). Each entry's kind is what decoding goes by; the flag tells
// quellpack info the publisher's choice, and quellpack verify checks the two agree.
constexpr uint8_t kConfigFlagLzma = 0x08;
constexpr uint32_t kConfigFlagsOffset = offsetof(ConfigRecord, Reserved);

// The pages of an attended installation in Reserved[1]; 0 in every record made before
// them: the welcome, progress and finish dialogs only. Bit 0: the folder page. Bits
// 1-2 say how the desktop link is made, bits 3-4 the Startup link (a LinkMode each).
constexpr uint32_t kConfigPagesOffset = offsetof(ConfigRecord, Reserved) + 1;
constexpr uint8_t kPageFolder = 0x01;
enum LinkMode : uint8_t {
  kLinkAsBefore = 0,      // desktop: none; Startup: as StartupArgs or the product's links say
  kLinkAlways = 1,        // desktop: always (Startup: as kLinkAsBefore)
  kLinkAskChecked = 2,    // a check box on the folder page, checked at first
  kLinkAskUnchecked = 3,  // the same box, unchecked at first
};
constexpr uint8_t kDesktopModeShift = 1;
constexpr uint8_t kStartupModeShift = 3;
// The archive entries of the pages: the licence text (UTF-8, lines ended by CR LF,
// no byte order mark) and, with the folder page, the space the installation needs in
// KB, an inline little-endian 32-bit number.
inline constexpr char kLicenseEntryName[] = "LICENSE";
inline constexpr char kNeededSpaceEntryName[] = "NEEDKB";
inline uint8_t ConfigPages(const ConfigRecord& record) { return static_cast<uint8_t>(record.Reserved[1]); }
inline LinkMode ConfigLinkMode(const ConfigRecord& record, uint8_t shift) {
  return static_cast<LinkMode>((ConfigPages(record) >> shift) & 3);
}

inline bool ConfigHasFlag(const ConfigRecord& record, uint8_t flag) {
  return (static_cast<uint8_t>(record.Reserved[0]) & flag) != 0;
}

// Where the languages the program carries begin in its image (common/
// program_languages.h): Reserved[2..3], little-endian, counts kLanguagesPlaceUnit
// bytes from the image's first byte. 0, as in every record made before languages:
// none.
constexpr uint32_t kLanguagesPlaceOffset = offsetof(ConfigRecord, Reserved) + 2;
constexpr uint32_t kLanguagesPlaceUnit = 16;
inline uint32_t ConfigLanguagesPlace(const ConfigRecord& record) {
  return (static_cast<uint8_t>(record.Reserved[2]) | static_cast<uint8_t>(record.Reserved[3]) << 8) *
         kLanguagesPlaceUnit;
}

// The block as it lies in the program image.
struct ConfigBlockImage {
  alignas(4) uint8_t bytes[kConfigBlockSize];
};

// Checks the header of the block (capacity bytes in all) and deciphers its payload
// in place under the default key. Returns 1 when the magic is right and
// 0 < length < 2048 and the payload fits in capacity; otherwise 0, payload untouched.
int DecipherConfigBlock(uint8_t* block, uint32_t capacity);

// DecipherConfigBlock for a block of kConfigBlockSize bytes, then the length check: a
// record of kConfigRecordSize, or one of kConfigRecordSizeWithoutId, whose missing end
// is zeroed (no ProductId). False when the block is not one of these.
bool OpenConfigBlock(uint8_t* block);

// Writes the header in front of a plain record of length bytes at block + 8 and
// enciphers the record under the default key: the reverse of DecipherConfigBlock.
constexpr void SealConfigBlock(uint8_t* block, uint32_t length) {
  PutU32(block, kConfigMagic);
  PutU32(block + 4, length);
  CipherState cipher;
  CipherSetKey(cipher, nullptr);
  CipherProcess(cipher, block + kConfigHeaderSize, length, kEncipher);
}

// --- Reading fields safely ---------------------------------------------------
// The record comes from a file that may have been patched by hand, so readers
// never trust a text to be terminated or a count to be sane.

// Copies the index-th name (from 0) of the file-name list into out (size bytes),
// walking only inside the 512-byte field. Returns false when the list ends (or the
// field does) before that name, or when the name does not fit into out.
bool ConfigFileName(const ConfigRecord& record, uint32_t index, char* out, uint32_t size);

// Copies a text field of width bytes into out (size bytes), stopping at the field's
// end when it holds no NUL. Returns false when the text had to be cut.
bool ConfigText(const char* field, uint32_t width, char* out, uint32_t size);
#define CONFIG_TEXT(record, field, out) ConfigText((record).field, sizeof((record).field), out, sizeof(out))

// The product's whole version. A version longer than ProductVersion's 7 bytes is kept
// in FooterText, which nothing shows, and ProductVersion holds its start for the
// dialogs and for readers that know no better; a shorter one leaves FooterText empty.
inline bool ConfigVersion(const ConfigRecord& record, char* out, uint32_t size) {
  return record.FooterText[0] != '\0' ? ConfigText(record.FooterText, sizeof record.FooterText, out, size)
                                      : ConfigText(record.ProductVersion, sizeof record.ProductVersion, out, size);
}

// The product's identity: ProductId, or ProductName when that is empty. It names the
// Uninstall key and the lock that keeps two runs of the product apart. False when the
// text had to be cut (a field patched without its NUL).
constexpr uint32_t kProductIdSize = sizeof(ConfigRecord::ProductId);
bool ProductIdentityOf(const ConfigRecord& record, char (&out)[kProductIdSize]);

// --- The record's texts in the system's code page ------------------------------
// quellpack writes every text as UTF-8. Where the program runs with another ANSI code
// page (Windows before 10 version 1903, which ignores the program's UTF-8 setting),
// the texts are converted in place once at start, so that every ANSI call gets them
// as the system reads them.

// Converts the UTF-8 text `in` into the system's code page in out (size bytes with the
// NUL). False when a character has no exact counterpart there, or the result does not
// fit: a name is never shown or written as something else.
using TextConverter = bool (*)(const char* in, char* out, uint32_t size);

// Converts every text field of the record and every name of the file-name list with
// convert, each within its own field (a converted text is never longer in the code
// pages Windows uses as ANSI ones). Texts of plain ASCII are left alone without a call.
// Returns false at the first text that does not convert; the record may then hold a
// mix of converted and unconverted texts and must not be used.
bool ConvertConfigTexts(ConfigRecord& record, TextConverter convert);

// --- Building records (quellpack, tests, the program's default block) --------

// Writes text into a field of width bytes, zero-filling the rest. Returns false
// (and writes nothing) when text has width or more characters.
constexpr bool PutConfigText(uint8_t* record, uint32_t offset, uint32_t width, const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  if (length >= width) return false;
  for (uint32_t i = 0; i < width; ++i) record[offset + i] = i < length ? static_cast<uint8_t>(text[i]) : 0;
  return true;
}
