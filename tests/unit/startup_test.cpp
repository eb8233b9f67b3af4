/*
 * Tests startup helpers that work on plain memory: the case-blind text search behind the
 * uninstaller decision, the header checks of the configuration block, sealing and opening round
 * trips, the product identity taken from a record, the walk of the packed file-name list, and the
 * conversion of record texts through a converter the caller supplies. DecipherConfigBlock and
 * SealConfigBlock change the bytes in place, so each test builds or copies its own block.
 * ConfigBuilder produces UTF-8 records that ConvertConfigTexts then rewrites into the single-byte
 * code page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/config_block.h"
#include "common/find_text.h"
#include "common/install_paths.h"
#include "config/config_builder.h"
#include "config/program_config.h"

namespace {

// FindTextNoCase returns the 1-based position of the first match, or 0 when there is none:
// "abcUNINSTx" gives 4 because the match starts at the fourth character. An empty pattern matches
// at 1, even in empty text. Only ASCII letters are folded, so "\xC4" against "\xE4" and "["
// against "{" stay apart, although each pair differs by 0x20 as letters do.
TEST(FindTextNoCase, Cases) {
  struct Case { const char* text; const char* pattern; int expected; } cases[] = {
      {"abcUNINSTx", "uninst", 4},
      {"uni", "uninst", 0},
      {"", "", 1},
      {"abc", "", 1},
      {"C:\\Program Files\\Demo\\Uninst.exe", "uninst", 23},
      {"C:\\x\\UNINSTALL.EXE", "uninst", 6},
      {"C:\\x\\myuninstaller.exe", "uninst", 8},
      {"C:\\x\\setup.exe", "uninst", 0},
      {"C:\\Uninstallers\\setup.exe", "uninst", 4},
      {"\xC4", "\xE4", 0},  // an accented capital is not folded to its small form
      {"[", "{", 0},        // nor are the characters around the letters
  };
  for (const Case& c : cases) EXPECT_EQ(FindTextNoCase(c.text, c.pattern), c.expected) << c.text;
}

// "uninst" anywhere in the path, folder names included, makes the program an uninstaller, unless
// it carries product files, in which case the path no longer matters.
TEST(ProgramRole, ASetupProgramThatCarriesProductFilesNeverUninstalls) {
  struct Case { const char* path; bool carriesProductFiles; bool uninstalls; } cases[] = {
      {"C:\\Program Files\\Quellmark\\uninst.exe", false, true},
      {"C:\\Program Files\\Quellmark\\UNINSTALL.EXE", false, true},
      {"C:\\Users\\Public\\Uninstall helpers\\setup.exe", false, true},  // the path rule, folders included
      {"C:\\Downloads\\setup.exe", false, false},
      // A full setup program: whatever its path says.
      {"C:\\Users\\Public\\Uninstall helpers\\setup.exe", true, false},
      {"C:\\Downloads\\uninst.exe", true, false},
      {"C:\\Downloads\\setup.exe", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RunsAsUninstaller(c.path, c.carriesProductFiles), c.uninstalls) << c.path;
}

// The 0xA5 filler makes any change the decipher makes visible. The length is stored as its
// unsigned bit pattern, so negative lengths reach the check unchanged.
std::vector<uint8_t> Block(uint32_t magic, int32_t length, uint32_t capacity) {
  std::vector<uint8_t> block(capacity, 0xA5);
  PutU32(block.data(), magic);
  PutU32(block.data() + 4, static_cast<uint32_t>(length));
  return block;
}

// Accepted lengths run from 1 to 2047. A length of 0, a negative length, 2048 and a magic stored
// with its bytes reversed are refused, and a refused block must be left exactly as it was.
TEST(ConfigBlock, HeaderAcceptRejectTable) {
  struct Case { const char* label; uint32_t magic; int32_t length; int expected; } cases[] = {
      {"length 0", kConfigMagic, 0, 0},
      {"negative length", kConfigMagic, -5, 0},
      {"length 1", kConfigMagic, 1, 1},
      {"length 1044", kConfigMagic, 1044, 1},
      {"length 2047", kConfigMagic, 2047, 1},
      {"length 2048", kConfigMagic, 2048, 0},
      {"magic stored big-endian (\"G3U3\")", 0x33553347, 1044, 0},
  };
  for (const Case& c : cases) {
    // 8 + 2047 bytes gives the header room for the longest accepted length, so only the length
    // rule decides.
    std::vector<uint8_t> block = Block(c.magic, c.length, 8 + 2047);
    std::vector<uint8_t> before = block;
    EXPECT_EQ(DecipherConfigBlock(block.data(), static_cast<uint32_t>(block.size())), c.expected) << c.label;
    if (c.expected == 0) EXPECT_EQ(block, before) << c.label << ": payload must stay as stored";
    else EXPECT_NE(block, before) << c.label;
  }
}

// kConfigBlockSize is below 8 + 2047, so a length that the table above accepts is refused here:
// the length must fit the bytes passed in.
TEST(ConfigBlock, LengthBeyondTheBlockIsRefusedInsteadOfOverrun) {
  std::vector<uint8_t> block = Block(kConfigMagic, 2047, kConfigBlockSize);
  EXPECT_EQ(DecipherConfigBlock(block.data(), static_cast<uint32_t>(block.size())), 0);
}

// Sealing writes the "3U3G" magic and the length 1108 into the 8-byte header and scrambles the
// record, and deciphering restores every record byte.
TEST(ConfigBlock, SealedRecordDeciphersBack) {
  std::vector<uint8_t> block(kConfigBlockSize, 0);
  uint8_t* record = block.data() + kConfigHeaderSize;
  ASSERT_TRUE(PutConfigText(record, offsetof(ConfigRecord, ProductName), 32, "Demo Paint"));
  PutU32(record + offsetof(ConfigRecord, FileCount), 3);
  std::vector<uint8_t> plain = block;
  SealConfigBlock(block.data(), kConfigRecordSize);
  EXPECT_EQ(0, memcmp(block.data(), "3U3G", 4));
  EXPECT_EQ(GetI32(block.data() + 4), 1108);
  EXPECT_NE(0, memcmp(block.data() + 8, plain.data() + 8, kConfigRecordSize));
  ASSERT_EQ(DecipherConfigBlock(block.data(), kConfigBlockSize), 1);
  EXPECT_EQ(0, memcmp(block.data() + 8, plain.data() + 8, kConfigRecordSize));
  // The record is read in place, straight after the 8-byte header.
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(block.data() + 8);
  EXPECT_STREQ(r.ProductName, "Demo Paint");
  EXPECT_EQ(r.FileCount, 3u);
}

TEST(ConfigBlock, RecordOfTheLengthBeforeTheIdentityReadsWithNone) {
  // Sealed at the older length, with bytes after it that must not be taken for an id.
  std::vector<uint8_t> block(kConfigBlockSize, 'x');
  // Only the shorter record is zeroed, so the 'x' bytes after it would show up if they were taken
  // for the id.
  std::fill(block.begin() + kConfigHeaderSize, block.begin() + kConfigHeaderSize + kConfigRecordSizeWithoutId, 0);
  ASSERT_TRUE(PutConfigText(block.data() + kConfigHeaderSize, offsetof(ConfigRecord, ProductName), 32, "Demo Paint"));
  SealConfigBlock(block.data(), kConfigRecordSizeWithoutId);
  // ProductId must read as all zeros after opening, and the identity falls back to the product
  // name.
  ASSERT_TRUE(OpenConfigBlock(block.data()));
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(block.data() + kConfigHeaderSize);
  char identity[kProductIdSize];
  EXPECT_TRUE(ProductIdentityOf(r, identity));
  EXPECT_STREQ(identity, "Demo Paint");
  for (char c : r.ProductId) EXPECT_EQ(c, '\0');

  // Any other length is not a record this program knows.
  std::vector<uint8_t> other(kConfigBlockSize, 0);
  // A length 4 bytes short of the full record is neither known length and is refused, while the
  // full length opens.
  SealConfigBlock(other.data(), kConfigRecordSize - 4);
  EXPECT_FALSE(OpenConfigBlock(other.data()));
  SealConfigBlock(other.data(), kConfigRecordSize);
  EXPECT_TRUE(OpenConfigBlock(other.data()));
}

// The identity is ProductId when it holds text, otherwise ProductName. An id that fills its whole
// field with no NUL makes the call return false.
TEST(ConfigBlock, IdentityIsTheIdOrElseTheName) {
  ConfigRecord r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.ProductName, "Demo Paint", 10);
  char identity[kProductIdSize];
  EXPECT_TRUE(ProductIdentityOf(r, identity));
  EXPECT_STREQ(identity, "Demo Paint");
  std::memcpy(r.ProductId, "quellmark.demo-paint", 20);
  EXPECT_TRUE(ProductIdentityOf(r, identity));
  EXPECT_STREQ(identity, "quellmark.demo-paint");
  std::memset(r.ProductId, 'i', sizeof r.ProductId);  // patched without its NUL
  EXPECT_FALSE(ProductIdentityOf(r, identity));
}

TEST(ConfigBlock, ProgramCarriesAValidDefaultBlock) {
  // Work on a copy because deciphering rewrites the bytes, and the built-in image stays sealed.
  ConfigBlockImage copy = ProgramConfigImage;
  ASSERT_EQ(DecipherConfigBlock(copy.bytes, kConfigBlockSize), 1);
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(copy.bytes + 8);
  EXPECT_STREQ(r.FileNames, "uninst.exe");
  EXPECT_EQ(r.FileCount, 1u);
  EXPECT_EQ(r.BackColor, 0x00AA8056u);
}

// The field width includes the NUL: 7 characters fit in 8 bytes, 8 do not.
TEST(ConfigBlock, TextLongerThanItsFieldIsRefused) {
  uint8_t record[kConfigRecordSize] = {};
  EXPECT_TRUE(PutConfigText(record, 0, 8, "1234567"));
  EXPECT_FALSE(PutConfigText(record, 0, 8, "12345678"));
}

// Zeroes the record, then copies the names with their embedded NULs.
ConfigRecord RecordWithNames(const char* names, size_t length) {
  ConfigRecord r;
  memset(&r, 0, sizeof r);
  memcpy(r.FileNames, names, length);
  return r;
}

// Names are separated by NULs, and index 0 is the first. An index past the list meets an empty
// name and fails. "Demo.exe" needs 9 bytes, so the 5-byte buffer is refused rather than given a
// cut name.
TEST(ConfigFileName, WalksTheListInsideTheField) {
  static const char kList[] = "uninst.exe\0Demo.exe\0Guide.hlp\0";
  ConfigRecord r = RecordWithNames(kList, sizeof kList);
  char name[64];
  ASSERT_TRUE(ConfigFileName(r, 0, name, sizeof name));
  EXPECT_STREQ(name, "uninst.exe");
  ASSERT_TRUE(ConfigFileName(r, 2, name, sizeof name));
  EXPECT_STREQ(name, "Guide.hlp");
  EXPECT_FALSE(ConfigFileName(r, 3, name, sizeof name));  // past the list: empty name
  EXPECT_FALSE(ConfigFileName(r, 200, name, sizeof name));
  char small[5];
  EXPECT_FALSE(ConfigFileName(r, 1, small, sizeof small));  // does not fit: refused, not cut
}

// With no NUL anywhere in FileNames, and ProductName filled with 'b', the walk must stop at the
// field's end, so no index yields a name.
TEST(ConfigFileName, ListWithoutAnyNulStaysInsideTheField) {
  ConfigRecord r;
  memset(&r, 0, sizeof r);
  memset(r.FileNames, 'a', sizeof r.FileNames);
  memset(r.ProductName, 'b', sizeof r.ProductName);
  char name[600];
  EXPECT_FALSE(ConfigFileName(r, 0, name, sizeof name));
  EXPECT_FALSE(ConfigFileName(r, 1, name, sizeof name));
}

// A full-width field with no NUL returns false, yet out still holds "abcd" with a terminator. With
// a NUL at index 2 the result is "ab", and the 'x' after it is ignored.
TEST(ConfigText, FullWidthFieldWithoutNul) {
  char field[4] = {'a', 'b', 'c', 'd'};
  char out[16];
  EXPECT_FALSE(ConfigText(field, sizeof field, out, sizeof out));
  EXPECT_STREQ(out, "abcd");
  char ok[4] = {'a', 'b', 0, 'x'};
  EXPECT_TRUE(ConfigText(ok, sizeof ok, out, sizeof out));
  EXPECT_STREQ(out, "ab");
}

}  // namespace

namespace {

// A stand-in for the system's conversion into a single-byte code page: Latin-1, where
// "é" (C3 A9 in UTF-8) is one byte and "日" has no counterpart.
bool ToLatin1(const char* in, char* out, uint32_t size) {
  uint32_t at = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p != 0; ++p) {
    uint32_t code = *p;
    // A two-byte UTF-8 sequence decodes to one code point: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    // Any other byte at or above 0x80 fails.
    if (code >= 0xC0 && code < 0xE0 && (p[1] & 0xC0) == 0x80) {
      code = ((code & 0x1F) << 6) | (p[1] & 0x3F);
      ++p;
    } else if (code >= 0x80) {
      return false;
    }
    // Leads from 0xC4 on decode above 0xFF and fail. at + 1 >= size keeps a byte free for the
    // terminator.
    if (code > 0xFF || at + 1 >= size) return false;
    out[at++] = static_cast<char>(code);
  }
  // With empty input the loop never runs, so a zero size must be caught here before the terminator
  // is written.
  if (size == 0) return false;
  out[at] = '\0';
  return true;
}

// Counts converter calls, so a test can prove that no conversion was tried.
int ConverterCalls = 0;
bool CountingLatin1(const char* in, char* out, uint32_t size) {
  ++ConverterCalls;
  return ToLatin1(in, out, size);
}

TEST(ConfigTexts, ConvertedIntoTheSystemCodePageOrRefused) {
  ConfigBuilder builder;
  // Names and texts go in as UTF-8, and each converted name is one byte shorter: "Caf\xC3\xA9.exe"
  // has 9 bytes, "Caf\xE9.exe" has 8.
  ASSERT_EQ(builder.SetFileNames({"uninst.exe", "Caf\xC3\xA9.exe", "na\xC3\xAFve.txt", "plain.txt"}), "");
  builder.SetText(offsetof(ConfigRecord, ProductName), sizeof(ConfigRecord::ProductName), "Caf\xC3\xA9 Z\xC3\xBCrich");
  builder.SetText(offsetof(ConfigRecord, GroupFolder), sizeof(ConfigRecord::GroupFolder), "Z\xC3\xBCrich Apps");
  ConfigRecord record;
  std::memcpy(&record, builder.Record(), sizeof record);

  ASSERT_TRUE(ConvertConfigTexts(record, ToLatin1));
  EXPECT_STREQ(record.ProductName, "Caf\xE9 Z\xFCrich");
  EXPECT_STREQ(record.GroupFolder, "Z\xFCrich Apps");
  const char* names[] = {"uninst.exe", "Caf\xE9.exe", "na\xEFve.txt", "plain.txt"};
  for (uint32_t i = 0; i < 4; ++i) {
    char name[64];
    ASSERT_TRUE(ConfigFileName(record, i, name, sizeof name)) << i;
    EXPECT_STREQ(name, names[i]);
  }
  // The list was packed again: nothing of the longer UTF-8 names is left behind it.
  char after[64];
  // Index 4 must be empty, proving the shorter names were packed with no old bytes left after
  // them.
  EXPECT_FALSE(ConfigFileName(record, 4, after, sizeof after));

  // A text with no counterpart is refused, not replaced.
  std::memcpy(&record, builder.Record(), sizeof record);
  // Each character here is a three-byte UTF-8 sequence, which ToLatin1 refuses, so the whole
  // conversion fails.
  std::strcpy(record.SubFolder, "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  EXPECT_FALSE(ConvertConfigTexts(record, ToLatin1));

  // A record of plain ASCII needs no conversion at all.
  ConfigBuilder ascii;
  ASSERT_EQ(ascii.SetFileNames({"uninst.exe", "a.txt"}), "");
  std::memcpy(&record, ascii.Record(), sizeof record);
  // Reset before the call, so any use of the converter on an all-ASCII record would show.
  ConverterCalls = 0;
  EXPECT_TRUE(ConvertConfigTexts(record, CountingLatin1));
  EXPECT_EQ(ConverterCalls, 0);
}

}  // namespace
