// quellpack's manifest checks, bitmap checks and the patch of the program image's manifest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap_test_support.h"
#include "tests/unit/quellpack_test_support.h"
#include "tools/quellpack/bitmap_check.h"
#include "tools/quellpack/config_text.h"
#include "tools/quellpack/manifest.h"
#include "tools/quellpack/program_image.h"

namespace fs = std::filesystem;

namespace {

using TempDir = quellpack_test::ScratchFolder;

const char kProduct[] = R"([product]
name = "Demo Paint"
version = "2.1"
group_folder = "Quellmark"
sub_folder = "Demo Paint"
window_class = "DemoPaintMain"
samples_label = "sample pictures"
startup_args = "|"
uninstall_link = "Uninstall %s"
progress_text = "Installing %s"
back_color = "#5680AA"
uninstaller = "uninst.exe"
)";

std::string Files(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "[[file]]\nname = \"f" + std::to_string(i) + ".txt\"\nsource = \"data.txt\"\n";
  }
  return text;
}

// Replaces the first line starting with key in the product table.
std::string WithProduct(const std::string& key, const std::string& line, std::string text = kProduct) {
  // The leading newline anchors the match to the start of a line, so a key that merely ends with
  // the searched one is not taken. A missing key is appended after the text instead. The
  // replacement keeps the old line's newline, so an empty replacement leaves a blank line and the
  // line numbers after it unchanged.
  size_t at = text.find("\n" + key + " =");
  if (at == std::string::npos) return text + line + "\n";
  size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + line + text.substr(end);
}

// The uninstaller counts as a file and heads the name list. Two [[file]] tables therefore give
// FileCount 3 and a NUL-separated list of 25 bytes: 11 for "uninst.exe" and 7 each for the others.
// "#5680AA" is stored with red in the low byte, 0x00AA8056, and a source is resolved against the
// manifest's folder.
TEST(Manifest, ValidManifestFillsTheRecord) {
  TempDir dir;
  dir.Write("data.txt", "hello");
  Manifest m = LoadManifest(dir.Write("m.toml", std::string(kProduct) + Files(2)));
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
  EXPECT_STREQ(r.ProductName, "Demo Paint");
  EXPECT_EQ(r.FileCount, 3u);
  EXPECT_EQ(0, memcmp(r.FileNames, "uninst.exe\0f1.txt\0f2.txt\0", 25));
  EXPECT_EQ(r.BackColor, 0x00AA8056u);
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].source, (dir.path() / "data.txt").string());
}

// Without id, ProductId stays empty and IdentityText falls back to the name. An id line placed
// before the files lands in the product table, is stored, and shows as its own line in
// DescribeConfigRecord's text. The record pointer is taken again because m has been replaced.
TEST(Manifest, TheIdentityIsTheIdOrNothingForTheName) {
  TempDir dir;
  dir.Write("data.txt", "hello");
  Manifest m = LoadManifest(dir.Write("m.toml", std::string(kProduct) + Files(1)));
  const ConfigRecord* r = reinterpret_cast<const ConfigRecord*>(m.config.Record());
  EXPECT_STREQ(r->ProductId, "");  // the setup program takes the name
  EXPECT_EQ(IdentityText(*r), "Demo Paint");
  m = LoadManifest(dir.Write("m.toml", std::string(kProduct) + "id = \"quellmark.demo-paint\"\n" + Files(1)));
  r = reinterpret_cast<const ConfigRecord*>(m.config.Record());
  EXPECT_STREQ(r->ProductId, "quellmark.demo-paint");
  EXPECT_NE(DescribeConfigRecord(*r).find("\nProductId=quellmark.demo-paint\n"), std::string::npos);
}

// publisher fills TitleText and url fills SubtitleText. publisher is absent from kProduct, so
// WithProduct appends both lines at the end of the product table, ahead of the files.
TEST(Manifest, ThePublishersNameAndAddressAndUtf8Limits) {
  TempDir dir;
  dir.Write("data.txt", "hello");
  const std::string text = WithProduct("publisher", "publisher = \"Cr\u00e8me Software\"\nurl = \"https://creme.example/\"",
                                       WithProduct("name", "name = \"Cr\u00e8me Ledger\"")) + Files(1);
  Manifest m = LoadManifest(dir.Write("m.toml", text));
  const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
  EXPECT_STREQ(r.ProductName, "Cr\xC3\xA8me Ledger");  // UTF-8, as written
  EXPECT_STREQ(r.TitleText, "Cr\xC3\xA8me Software");
  EXPECT_STREQ(r.SubtitleText, "https://creme.example/");

  // 16 characters, 31 bytes: fits; one more two-byte character does not, and the
  // error counts bytes.
  std::string name;
  // "x" plus fifteen "é" is 1 + 15 × 2 = 31 bytes in 16 characters; "xx" makes 32 and must fail.
  // plainLink sets uninstall_link to "%s", so the link name equals the product name. With
  // "Uninstall %s", the 31-byte name would make a 41-byte link and be refused for that instead.
  for (int i = 0; i < 15; ++i) name += "\u00e9";
  const std::string plainLink = WithProduct("uninstall_link", "uninstall_link = \"%s\"");
  // This load must succeed; a throw here would escape the test and fail it.
  LoadManifest(dir.Write("m.toml", WithProduct("name", "name = \"x" + name + "\"", plainLink) + Files(1)));
  try {
    LoadManifest(dir.Write("m.toml", WithProduct("name", "name = \"xx" + name + "\"", plainLink) + Files(1)));
    ADD_FAILURE() << "32 bytes accepted";
  } catch (const ManifestError& e) {
    EXPECT_NE(std::string(e.what()).find("is 32 bytes long in UTF-8; at most 31 bytes fit"), std::string::npos)
        << e.what();
  }
}

TEST(Manifest, ErrorsNameTheLineAndTheProblem) {
  struct Case { const char* label; std::string text; int line; const char* words; } cases[] = {
      {"name too long", WithProduct("name", "name = \"" + std::string(32, 'x') + "\"") + Files(1), 2,
       "at most 31"},
      {"version too long", WithProduct("version", "version = \"" + std::string(64, '9') + "\"") + Files(1), 3,
       "is 64 bytes long in UTF-8; at most 63 bytes fit"},
      {"class too long", WithProduct("window_class", "window_class = \"" + std::string(32, 'c') + "\"") + Files(1),
       6, "at most 31"},
      {"startup args too long", WithProduct("startup_args", "startup_args = \"" + std::string(16, 'a') + "\"") +
       Files(1), 8, "at most 15"},
      {"format without %s", WithProduct("uninstall_link", "uninstall_link = \"Uninstall\"") + Files(1), 9,
       "exactly one %s"},
      {"format with two %s", WithProduct("progress_text", "progress_text = \"%s %s\"") + Files(1), 10,
       "exactly one %s"},
      {"format with %d", WithProduct("progress_text", "progress_text = \"%s %d\"") + Files(1), 10,
       "exactly one %s"},
      {"bad colour", WithProduct("back_color", "back_color = \"blue\"") + Files(1), 11, "#RRGGBB"},
      {"uninstaller without uninst", WithProduct("uninstaller", "uninstaller = \"remove.exe\"") + Files(1), 12,
       "must contain \"uninst\""},
      {"uninstaller with a folder", WithProduct("uninstaller", "uninstaller = \"..\\\\uninst.exe\"") + Files(1), 12,
       "product.uninstaller \"..\\uninst.exe\" holds \"\\\", which Windows does not allow in a name"},
      {"24 files", std::string(kProduct) + Files(23), 79, "at most 23"},
      {"missing source", std::string(kProduct) + "[[file]]\nname = \"a.exe\"\nsource = \"nope.exe\"\n", 15,
       "not a readable file"},
      {"file in a folder", std::string(kProduct) + "[[file]]\nname = \"x/a.exe\"\nsource = \"data.txt\"\n", 13,
       "file name \"x/a.exe\" holds \"/\", which Windows does not allow in a name"},
      {"control character in a name", std::string(kProduct) + "[[file]]\nname = \"a\\tb\"\nsource = \"data.txt\"\n", 13,
       "holds the control character 0x09"},
      {"product name with a colon", WithProduct("name", "name = \"Demo: Paint\"") + Files(1), 2,
       "product.name \"Demo: Paint\" cannot name a shortcut: it holds \":\""},
      // Refused for its character, not as a link name too long, also with a help file.
      {"product name with a colon and a help file", WithProduct("name", "name = \"Demo: Paint\"") +
       "[[file]]\nname = \"a.hlp\"\nsource = \"data.txt\"\n", 2, "cannot name a shortcut: it holds \":\""},
      {"a file where the Samples folder goes",
       std::string(kProduct) + "[[file]]\nname = \"SAMPLES\"\nsource = \"data.txt\"\n" + Files(4), 13,
       "the folder that list positions 4"},
      {"file twice", std::string(kProduct) + Files(1) + "[[file]]\nname = \"f1.txt\"\nsource = \"data.txt\"\n", 16,
       "appears twice"},
      {"no files", std::string(kProduct), 0, "at least one [[file]]"},
      {"name list over 512 bytes", std::string(kProduct) + [] {
         // Twenty-two names of 24 repeats of one letter each, so the file count, 23 with the
         // uninstaller, is allowed. The name list, however, is 11 + 22 × 25 = 561 bytes, over 512.
         std::string t;
         for (int i = 0; i < 22; ++i) t += "[[file]]\nname = \"" + std::string(24, 'a' + i) + "\"\nsource = \"data.txt\"\n";
         return t;
       }(), 0, "at most 512"},
      {"xor_key out of range", std::string(kProduct) + Files(1) + "xor_key = 300\n", 16, "0 to 255"},
      {"unknown key", std::string(kProduct) + "colour = 1\n" + Files(1), 13, "unknown key product.colour"},
      {"misspelt key", std::string(kProduct) + "groupfolder = \"x\"\n" + Files(1), 13,
       "unknown key product.groupfolder; did you mean \"group_folder\"?"},
      {"misspelt key in another case", std::string(kProduct) + "Publisher = \"x\"\n" + Files(1), 13,
       "did you mean \"publisher\"?"},
      {"misspelt file key", std::string(kProduct) + Files(1) + "sorce = \"x\"\n", 16,
       "unknown key file.sorce; did you mean \"source\"?"},
      {"misspelt panel", std::string(kProduct) + Files(1) + "[panels]\nLOG = \"data.txt\"\n", 17,
       "unknown panel \"LOG\"; did you mean \"LOGO\"?"},
      {"misspelt table", std::string(kProduct) + "[[files]]\nname = \"a\"\n", 13,
       "unknown table files; did you mean \"file\"?"},
      {"unknown scope", std::string(kProduct) + "scope = \"User\"\n" + Files(1), 13, "\"machine\" or \"user\""},
      {"unknown architecture", std::string(kProduct) + "architecture = \"amd64\"\n" + Files(1), 13,
       "\"x86\" or \"x64\""},
      {"unknown compression", std::string(kProduct) + "compression = \"zip\"\n" + Files(1), 13,
       "\"classic\" or \"lzma\""},
      {"scope not a string", std::string(kProduct) + "scope = 1\n" + Files(1), 13, "must be a string"},
      {"empty id", std::string(kProduct) + "id = \"\"\n" + Files(1), 13, "product.id must not be empty"},
      {"id naming another key", std::string(kProduct) + "id = \"Demo\\\\..\"\n" + Files(1), 13, "backslash"},
      {"id with a control character", std::string(kProduct) + "id = \"a\\tb\"\n" + Files(1), 13, "control"},
      {"id too long", std::string(kProduct) + "id = \"" + std::string(64, 'i') + "\"\n" + Files(1), 13,
       "at most 63"},
      {"syntax error", std::string(kProduct) + "[[file]\n", 13, ""},
      // Syntax errors in plain words, with the line and the column.
      {"string not closed", std::string(kProduct) + "url = \"https://x\n" + Files(1), 13,
       "13:17: a string is not closed: its closing quote is missing on this line"},
      {"key without =", std::string(kProduct) + "publisher \"Quellmark\"\n" + Files(1), 13,
       "13:11: a key must be followed by = and its value"},
      {"value missing", std::string(kProduct) + "publisher =\n" + Files(1), 13, "13:12: a value is missing after ="},
      {"text without quotes", std::string(kProduct) + "publisher = Quellmark\n" + Files(1), 13,
       "a value is neither a number nor a quoted text: put text in quotes"},
      {"more after a value", std::string(kProduct) + "url = \"a\" b\n" + Files(1), 13,
       "13:11: only a # comment may follow a value on its line (found 'b')"},
      {"file ends in a string", std::string(kProduct) + "url = \"\"\"abc\n", 13,
       "the file ends inside a value"},
  };
  TempDir dir;
  dir.Write("data.txt", "hello");
  for (const Case& c : cases) {
    std::string path = dir.Write("m.toml", c.text);
    try {
      LoadManifest(path);
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const ManifestError& e) {
      std::string message = e.what();
      // With a line, the message must begin "path:line:"; without one, just "path:". rfind from
      // position 0 tests only that prefix. The "syntax error" row's empty phrase matches any
      // message, so only its position is checked.
      std::string where = path + ":" + (c.line ? std::to_string(c.line) + ":" : "");
      EXPECT_EQ(message.rfind(where, 0), 0u) << c.label << ": " << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << c.label << ": " << message;
    }
  }
}

// A samples_label with no sample file builds, with a warning on the key's line.
TEST(Manifest, SamplesLabelWithoutSamplesIsAWarning) {
  TempDir dir;
  dir.Write("data.txt", "hello");
  const std::string path = dir.Write("m.toml", std::string(kProduct) + Files(3));
  const Manifest without = LoadManifest(path);
  // A warning does not stop the load: LoadManifest returns, and the text sits in warnings,
  // prefixed with path and line like an error.
  ASSERT_EQ(without.warnings.size(), 1u);
  EXPECT_EQ(without.warnings[0].rfind(path + ":7: product.samples_label \"sample pictures\" is set, but no [[file]] "
                                              "is a sample", 0), 0u) << without.warnings[0];
  EXPECT_TRUE(LoadManifest(dir.Write("m.toml", std::string(kProduct) + Files(4))).warnings.empty());
  EXPECT_TRUE(LoadManifest(dir.Write("m.toml", WithProduct("samples_label", "samples_label = \"\"") + Files(1)))
                  .warnings.empty());
}

// Names Windows would not keep as written: each refused with the reason, on its line.
// Names Windows takes for one file (case beyond ASCII, trailing dots and blanks):
// refused with both names. Names that only look alike stay apart, as on Windows.
TEST(Manifest, RefusesNamesWindowsChangesOrTakesForOne) {
  auto file = [](const std::string& name) { return "[[file]]\nname = \"" + name + "\"\nsource = \"data.txt\"\n"; };
  struct Case {
    std::vector<std::string> names;
    const char* says;  // nullptr: accepted
  } cases[] = {
      {{"a."}, "file name \"a.\" ends with a dot"},
      {{"c.."}, "file name \"c..\" ends with a dot"},
      {{"b "}, "file name \"b \" ends with a blank"},
      {{"COM\u00B9"}, "file name \"COM\u00B9\" is a device name"},
      {{"lpt\u00B3.txt"}, "file name \"lpt\u00B3.txt\" is a device name"},
      {{"com2.log"}, "file name \"com2.log\" is a device name"},
      {{"a", "a."}, "file names \"a\" and \"a.\" name the same file on Windows"},
      {{"b", "b "}, "file names \"b\" and \"b \" name the same file on Windows"},
      {{"read me.txt", "READ ME.TXT"}, "file names \"read me.txt\" and \"READ ME.TXT\" name the same file"},
      {{"Les meg f\u00F8rst.txt", "LES MEG F\u00D8RST.TXT"},
       "file names \"Les meg f\u00F8rst.txt\" and \"LES MEG F\u00D8RST.TXT\" name the same file"},
      {{"\u00E9t\u00E9.txt", "\u00C9T\u00C9.TXT"}, "name the same file"},
      {{"\u03C3\u03B7\u03BC\u03B5\u03AF\u03C9\u03C3\u03B7.txt", "\u03A3\u0397\u039C\u0395\u038A\u03A9\u03A3\u0397.TXT"},
       "name the same file"},  // Greek, with an accent
      {{"\u03BB\u03CC\u03B3\u03BF\u03C2", "\u039B\u038C\u0393\u039F\u03A3"}, "name the same file"},  // final sigma
      {{"\u043F\u0440\u0438\u0432\u0435\u0442.txt", "\u041F\u0420\u0418\u0412\u0415\u0422.txt"},
       "name the same file"},  // Cyrillic
      {{"\u0565\u0580\u0563", "\u0535\u0550\u0533"}, "name the same file"},  // Armenian
      {{"UNINST.EXE"}, "file names \"uninst.exe\" and \"UNINST.EXE\" name the same file"},
      {{"COM1x", "COM\u00B4", "a.b", "b c"}, nullptr},
      {{"stra\u00DFe", "STRASSE"}, nullptr},             // no one-to-one upper case for the sharp s
      {{"\u00E9.txt", "e\u0301.txt"}, nullptr},          // composed and decomposed are two names
      {{"\U00010428.txt", "\U00010400.txt"}, nullptr},  // beyond the BMP Windows compares as written
  };
  TempDir dir;
  dir.Write("data.txt", "hello");
  for (const Case& c : cases) {
    std::string text = kProduct;
    for (const std::string& name : c.names) text += file(name);
    const std::string path = dir.Write("m.toml", text);
    // The label joins the first two names, enough to tell the rows apart in a failure message.
    const std::string label = c.names.front() + (c.names.size() > 1 ? " / " + c.names[1] : "");
    try {
      LoadManifest(path);
      // Reaching here means the names were accepted, which only rows with a null message expect.
      EXPECT_EQ(c.says, nullptr) << label << ": accepted";
    } catch (const ManifestError& e) {
      // ASSERT ends the test at once, so the next line never searches for a null pointer.
      ASSERT_NE(c.says, nullptr) << label << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << label << ": " << e.what();
      // On the line of the name refused: the first [[file]] is line 13.
      const int line = 13 + 3 * static_cast<int>(c.names.size() - 1);
      EXPECT_EQ(std::string(e.what()).rfind(path + ":" + std::to_string(line) + ":", 0), 0u) << e.what();
    }
  }
  // The uninstaller's own name and the folder names follow the same rules.
  const struct {
    const char* key;
    const char* line;
    const char* says;
  } product[] = {
      {"uninstaller", "uninstaller = \"uninst.exe.\"", "product.uninstaller \"uninst.exe.\" ends with a dot"},
      {"group_folder", "group_folder = \"Quellmark \"", "folder name \"Quellmark \" ends with a blank"},
      {"sub_folder", "sub_folder = \"Demo Paint.\"", "folder name \"Demo Paint.\" ends with a dot"},
  };
  // Each product key is replaced in the table, and one plain file keeps the rest of the manifest
  // valid. Only the trailing dot or blank can then cause the refusal.
  for (const auto& c : product) {
    try {
      LoadManifest(dir.Write("m.toml", WithProduct(c.key, c.line) + file("app.exe")));
      ADD_FAILURE() << c.line << ": accepted";
    } catch (const ManifestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The names and paths the setup program builds from the record, each at the longest
// it takes and one character past it. Program Files is "C:\Program Files", the group
// "Quellmark": the install folder has 26 characters.
TEST(Manifest, InstalledNamesFitTheSetupProgramsBuffersExactly) {
  auto file = [](const std::string& name) { return "[[file]]\nname = \"" + name + "\"\nsource = \"data.txt\"\n"; };
  auto product = [](const std::string& name, const std::string& link) {
    return WithProduct("uninstall_link", "uninstall_link = \"" + link + "\"",
                       WithProduct("name", "name = \"" + name + "\""));
  };
  struct Case {
    const char* label;
    std::string text;
    int line;  // 0: accepted
    const char* words;
  } cases[] = {
      // Paths are counted under "C:\Program Files (x86)\Quellmark\" (33 characters), the
      // longest place a 32-bit setup program installs to as usual.
      {"path of 255", std::string(kProduct) + file(std::string(222, 'p')), 0, ""},
      {"path of 256", std::string(kProduct) + file(std::string(223, 'p')), 13, "would be 256 characters; at most 255"},
      {"sample path of 255", std::string(kProduct) + file("a") + file("b") + file("c") + file(std::string(214, 's')),
       0, ""},
      {"sample path of 256", std::string(kProduct) + file("a") + file("b") + file("c") + file(std::string(215, 's')),
       22, "would be 256 characters"},
      {"UninstallString of 127", WithProduct("uninstaller", "uninstaller = \"uninst" + std::string(86, 'u') + "\"") +
       file("a"), 0, ""},
      {"UninstallString of 128", WithProduct("uninstaller", "uninstaller = \"uninst" + std::string(87, 'u') + "\"") +
       file("a"), 12, "127 characters of UninstallString"},
      {"uninstaller's link of 31", product(std::string(21, 'n'), "Uninstall %s") + file("a"), 0, ""},
      {"uninstaller's link of 32", product(std::string(22, 'n'), "Uninstall %s") + file("a"), 9,
       "product.uninstall_link \"Uninstall %s\" and product.name \"nnnnnnnnnnnnnnnnnnnnnn\" give the link name "
       "\"Uninstall nnnnnnnnnnnnnnnnnnnnnn\", 32 bytes; at most 31 fit"},
      {"uninstaller's link counted in bytes", product("Tekstbehandler \u00C6\u00D8\u00C5", "Avinstaller %s") + file("a"), 9,
       "give the link name \"Avinstaller Tekstbehandler \u00C6\u00D8\u00C5\", 33 bytes"},
      {"help link of 31", product(std::string(26, 'n'), "%s") + file("a.hlp"), 0, ""},
      {"help link of 32", product(std::string(27, 'n'), "%s") + file("a.hlp"), 2,
       "product.name \"nnnnnnnnnnnnnnnnnnnnnnnnnnn\" and the help file give the link name "
       "\"nnnnnnnnnnnnnnnnnnnnnnnnnnn Help\", 32 bytes; at most 31 fit"},
  };
  TempDir dir;
  dir.Write("data.txt", "hello");
  for (const Case& c : cases) {
    std::string path = dir.Write("m.toml", c.text);
    try {
      LoadManifest(path);
      EXPECT_EQ(c.line, 0) << c.label << ": accepted";
    } catch (const ManifestError& e) {
      std::string message = e.what();
      // A refusal must come from a row that expects one, and name its line right after the path.
      EXPECT_NE(c.line, 0) << c.label << ": " << message;
      EXPECT_EQ(message.rfind(path + ":" + std::to_string(c.line) + ":", 0), 0u) << c.label << ": " << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << c.label << ": " << message;
    }
  }
}

// scope and architecture each set one bit of the flags byte, Reserved[0], and "lzma" compression
// sets another. The defaults "machine", "x86" and "classic" set none. m.perUser and m.x64 must
// agree with the bits.
TEST(Manifest, ScopeAndArchitectureSetTheFlagsByte) {
  struct Case { const char* lines; uint8_t flags; } cases[] = {
      {"", 0},
      {"scope = \"machine\"\narchitecture = \"x86\"\n", 0},
      {"scope = \"user\"\n", kConfigFlagPerUser},
      {"architecture = \"x64\"\n", kConfigFlagX64},
      {"scope = \"user\"\narchitecture = \"x64\"\n", kConfigFlagPerUser | kConfigFlagX64},
      {"compression = \"classic\"\n", 0},
      {"compression = \"lzma\"\n", kConfigFlagLzma},
  };
  TempDir dir;
  dir.Write("data.txt", "hello");
  for (const Case& c : cases) {
    Manifest m = LoadManifest(dir.Write("m.toml", std::string(kProduct) + c.lines + Files(1)));
    const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
    EXPECT_EQ(static_cast<uint8_t>(r.Reserved[0]), c.flags) << c.lines;
    EXPECT_EQ(ConfigHasFlag(r, kConfigFlagPerUser), m.perUser) << c.lines;
    EXPECT_EQ(ConfigHasFlag(r, kConfigFlagX64), m.x64) << c.lines;
    // The rest of the field stays as a record without flags has it.
    for (size_t i = 1; i < sizeof r.Reserved; ++i) EXPECT_EQ(r.Reserved[i], 0) << c.lines;
  }
}

// The desktop and Startup link modes sit in the pages byte at their own shifts, beside the folder
// page bit.
TEST(Manifest, ThePagesKeysSetThePagesByte) {
  struct Case { const char* lines; uint8_t pages; std::string startupArgs; } cases[] = {
      {"", 0, "|"},
      {"folder_page = true\n", kPageFolder, "|"},
      {"folder_page = false\ndesktop_link = \"never\"\nstartup_link = \"never\"\n", 0, "|"},
      {"desktop_link = \"always\"\n", kLinkAlways << kDesktopModeShift, "|"},
      {"desktop_link = \"ask\"\n", kLinkAskChecked << kDesktopModeShift, "|"},
      {"desktop_link = \"ask-unchecked\"\n", kLinkAskUnchecked << kDesktopModeShift, "|"},
      // A Startup link asked for without arguments gets none.
      {"startup_link = \"always\"\n", 0, ""},
      {"startup_link = \"ask\"\n", kLinkAskChecked << kStartupModeShift, ""},
      {"startup_link = \"ask-unchecked\"\nstartup_args = \"/tray\"\n", kLinkAskUnchecked << kStartupModeShift, "/tray"},
  };
  TempDir dir;
  dir.Write("data.txt", "hello");
  for (const Case& c : cases) {
    // Blanking startup_args keeps later line numbers in place. With no Startup link, StartupArgs
    // then reads "|"; with one, it holds the given arguments or nothing.
    const std::string text = WithProduct("startup_args", "", kProduct);
    Manifest m = LoadManifest(dir.Write("m.toml", text + c.lines + Files(1)));
    const ConfigRecord& r = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
    EXPECT_EQ(ConfigPages(r), c.pages) << c.lines;
    EXPECT_EQ(std::string(r.StartupArgs), c.startupArgs) << c.lines;
  }
  // Each bad value must be refused with the phrase given. A license_file is read, and must be a
  // file holding UTF-8 text.
  struct Bad { const char* lines; const char* words; } bad[] = {
      {"desktop_link = \"sometimes\"\n", "must be \"always\", \"never\", \"ask\" or \"ask-unchecked\""},
      {"folder_page = \"yes\"\n", "folder_page must be true or false"},
      {"license_file = \"nope.txt\"\n", "is not a file"},
      {"license_file = \"latin1.txt\"\n", "is not UTF-8 text"},
      {"startup_link = \"never\"\nstartup_args = \"/tray\"\n", "contradicts product.startup_args"},
  };
  // The literal is split after \xE7 because a hex escape takes every hex digit that follows, and
  // "a" is one. The lone 0xE7 followed by "ais" is not valid UTF-8.
  dir.Write("latin1.txt", "Fran\xE7" "ais");
  for (const Bad& b : bad) {
    const std::string text = WithProduct("startup_args", "", kProduct);
    try {
      (void)LoadManifest(dir.Write("m.toml", text + b.lines + Files(1)));
      ADD_FAILURE() << b.lines;
    } catch (const ManifestError& e) {
      EXPECT_NE(std::string(e.what()).find(b.words), std::string::npos) << e.what();
    }
  }
}

// The image is "MZ", two NULs, the manifest line and three NULs. RequestNoElevation must change
// only the level value, padding the shorter text with blanks so every later byte keeps its offset.
TEST(ProgramImagePatch, PerUserManifestAsksForNoElevationAndKeepsItsSize) {
  const std::string manifest =
      "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";
  // The length is given because the embedded NULs would end a C string right after "MZ".
  std::string text = std::string("MZ\0\0", 4) + manifest + std::string(3, '\0');
  std::vector<uint8_t> image(text.begin(), text.end());
  RequestNoElevation(image, "stub.exe");
  const std::string patched(image.begin(), image.end());
  ASSERT_EQ(patched.size(), text.size());
  // "requireAdministrator" is 11 characters longer than "asInvoker": 11 blanks after the quote.
  EXPECT_EQ(patched.substr(4, manifest.size()),
            "<requestedExecutionLevel level=\"asInvoker\"" + std::string(11, ' ') + " uiAccess=\"false\"/>");
  EXPECT_EQ(patched.substr(0, 4), text.substr(0, 4));
  EXPECT_EQ(patched.substr(4 + manifest.size()), text.substr(4 + manifest.size()));

  // Nothing to patch, or two places: refused, never a guess.
  for (const std::string& bad : {std::string("MZ level=\"asInvoker\""), text + manifest}) {
    std::vector<uint8_t> other(bad.begin(), bad.end());
    EXPECT_THROW(RequestNoElevation(other, "stub.exe"), std::runtime_error);
    EXPECT_EQ(std::string(other.begin(), other.end()), bad);
  }
}

using bitmap_test::MakeBitmap;

// CheckPanelBitmap returns an empty string for a bitmap it accepts and a problem text otherwise.
// 8-bit, 24-bit and 4-bit with 16 colours pass. The 12-byte core header, 16 bits per pixel,
// compression 1 and a buffer of 'x' bytes are refused.
TEST(PanelBitmapCheck, AcceptsWhatThePanelLoaderDrawsAndNothingElse) {
  struct Case { const char* label; std::vector<uint8_t> bytes; const char* problem; } cases[] = {
      {"8-bit", MakeBitmap({.width = 10, .height = 4}), nullptr},
      {"24-bit", MakeBitmap({.width = 10, .height = 4, .bit_count = 24}), nullptr},
      {"4-bit with 16 colours", MakeBitmap({.width = 3, .height = 3, .bit_count = 4, .clr_used = 16}), nullptr},
      {"core header", MakeBitmap({.header_size = 12, .width = 10, .height = 4}), "core header"},
      {"16-bit", MakeBitmap({.width = 10, .height = 4, .bit_count = 16}), "bits per pixel"},
      {"RLE", MakeBitmap({.width = 10, .height = 4, .compression = 1}), "compressed"},
      {"not BM", std::vector<uint8_t>(100, 'x'), "not a BMP"},
  };
  for (const Case& c : cases) {
    std::string problem = CheckPanelBitmap(c.bytes);
    if (!c.problem) EXPECT_EQ(problem, "") << c.label;
    else EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
  }
  // One byte short of its full length, an otherwise valid bitmap is refused.
  std::vector<uint8_t> truncated = MakeBitmap({.width = 10, .height = 4});
  truncated.resize(truncated.size() - 1);
  EXPECT_NE(CheckPanelBitmap(truncated), "");
}

// Every 8-bit panel must carry the same colour table; a 24-bit panel has none and is left out of
// the comparison.
TEST(PanelBitmapCheck, PalettisedPanelsShareOneTable) {
  PanelBitmap a{"BLUE", "a.bmp", MakeBitmap({.width = 4, .height = 4})};
  PanelBitmap b{"LOGO", "b.bmp", MakeBitmap({.width = 8, .height = 2})};
  PanelBitmap rgb{"ORANGE", "c.bmp", MakeBitmap({.width = 4, .height = 4, .bit_count = 24})};
  EXPECT_EQ(CheckSharedPalette({a, b, rgb}), "");
  PanelBitmap other = b;
  // 14 bytes of file header and 40 of info header come before the colour table, whose entries take
  // 4 bytes each, so this changes byte 1 of entry 7. The message must name the panel that differs.
  other.bytes[14 + 40 + 4 * 7 + 1] = 0x55;  // one colour differs
  EXPECT_NE(CheckSharedPalette({a, other}).find("LOGO"), std::string::npos);
  // A 4-bit panel beside an 8-bit one is refused as well.
  PanelBitmap fourBit{"QUELLMARK", "d.bmp", MakeBitmap({.width = 4, .height = 4, .bit_count = 4})};
  EXPECT_NE(CheckSharedPalette({a, fourBit}), "");
}

}  // namespace
