// quellpack's archive writer: the bytes it writes, what it refuses, and archives that
// the setup program's reader takes back.
#include "archive/archive_writer.h"

#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

TEST(InstallArchiveWriter, WritesTheBytesLaidOutByHand) {
  const Bytes image = Pattern(64, 1), a = Pattern(30, 2), b = Pattern(20, 3), c = Pattern(11, 4);
  InstallArchiveWriter writer(image, 10);
  EXPECT_EQ(writer.AddStored("A", a), "");
  EXPECT_EQ(writer.AddStored("Bee", b, 0x33), "");
  EXPECT_EQ(writer.AddCompressedStream("SIXTEENCHARSNAME", c, 99), "");
  EXPECT_EQ(writer.AddInline("D", {5, 6, 7, 8, 9}), "");

  Bytes scrambled = b;
  for (uint8_t& x : scrambled) x ^= 0x33;
  const Bytes expected = Concat({image, a, scrambled, c,
                                 Directory({
                                     Record("MAIN", 0, 0, 0, 64, 64, 10),
                                     Record("A", 0, 0, 64, 30, 30),
                                     Record("Bee", 0, 0x33, 94, 20, 20),
                                     Record("SIXTEENCHARSNAME", 1, 0, 114, 11, 99),
                                     InlineRecord("D", 5, {5, 6, 7, 8, 9}),
                                 })});
  EXPECT_EQ(writer.Finish(), expected);
  EXPECT_EQ(writer.Finish(), expected);  // finishing does not change the writer

  // The records stay inspectable, for the summary quellpack prints.
  const std::vector<ArchiveEntry>& entries = writer.Entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].InlineLength(), 5);
  EXPECT_EQ(NameOf(entries[3]), "SIXTEENCHARSNAME");
  EXPECT_TRUE(entries[3].IsCompressed());
  EXPECT_EQ(entries[3].ExtractedSize(), 99);
  EXPECT_EQ(entries[2].XorKey(), 0x33);
  EXPECT_TRUE(entries[4].IsInline());
  EXPECT_EQ(entries[4].InlineDataLength(), 5u);
}

TEST(InstallArchiveWriter, KeepsTheImagesPatchPositionOnlyInsideIt) {
  for (auto [given, kept] : {std::pair{10, 10}, {0, -1}, {-1, -1}, {64, -1}, {63, 63}}) {
    InstallArchiveWriter writer(Pattern(64), given);
    EXPECT_EQ(writer.Entries()[0].PatchPosition(), kept) << given;
  }
}

TEST(InstallArchiveWriter, RefusesEntriesThatCouldNotBeReadBack) {
  InstallArchiveWriter writer(Pattern(64), -1);
  for (int i = 1; i < 30; ++i) ASSERT_EQ(writer.AddStored("File" + std::to_string(i), Pattern(3)), "");
  const Bytes before = writer.Finish();
  struct Case {
    const char* label;
    std::string problem;
    const char* mentions;
  } cases[] = {
      {"a 17-character name", writer.AddStored("SEVENTEENCHARNAME", {}), "at most 16"},
      {"no name", writer.AddInline("", {}), "needs a name"},
      {"a NUL in the name", writer.AddStored(std::string("A\0B", 3), {}), "NUL"},
      {"the image's name", writer.AddStored("main", {}), "already"},
      {"a name in other case", writer.AddInline("FILE7", {}), "already"},
      {"17 bytes inline", writer.AddInline("BIG", Pattern(17)), "at most 16"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.problem.find(c.mentions), std::string::npos) << c.label << ": " << c.problem;
  }
  EXPECT_EQ(writer.Finish(), before);

  EXPECT_EQ(writer.AddStored("LAST", Pattern(3)), "");  // the 31st record
  const std::string full = writer.AddInline("MORE", {});
  EXPECT_NE(full.find("31 entries"), std::string::npos) << full;
  EXPECT_EQ(writer.Entries().size(), 31u);
}

TEST_F(ArchiveTest, WriterArchivesReadBackThroughTheSetupProgramsReader) {
  const Bytes image = Pattern(2000, 1), plain = Pattern(50000, 2), scrambled = Pattern(777, 3),
              text = Words(30000, 4);
  InstallArchiveWriter writer(image, 100);
  ASSERT_EQ(writer.AddStored("File1", plain), "");
  ASSERT_EQ(writer.AddStored("File2", scrambled, 0xC3), "");
  ASSERT_EQ(writer.AddInline("File3", {'h', 'i'}), "");
  size_t progressCalls = 0;
  ASSERT_EQ(writer.AddCompressed("File4", text, [&](size_t) { ++progressCalls; }), "");
  EXPECT_GT(progressCalls, 0u);
  EXPECT_LT(writer.Entries()[4].StoredSize(), 30000);
  EXPECT_EQ(writer.Entries()[4].ExtractedSize(), 30000);
  const std::string path = dir.File("setup.exe");
  ASSERT_EQ(writer.WriteTo(path), "");
  EXPECT_NE(writer.WriteTo(dir.File("no/such/folder")), "");

  ASSERT_TRUE(Open(path));
  ASSERT_EQ(InputEntryCount(state), 5);
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(Bytes(InputEntryAt(state, slot)->bytes, InputEntryAt(state, slot)->bytes + 40),
              Bytes(writer.Entries()[slot].bytes, writer.Entries()[slot].bytes + 40));
  }
  struct Case {
    const char* name;
    Bytes plain;
  } cases[] = {{"MAIN", image}, {"File1", plain}, {"File2", scrambled}, {"File3", {'h', 'i'}}, {"File4", text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string("x_") + c.name);
    EXPECT_EQ(ExtractEntryToFile(state, c.name, out.c_str()), 1);
    EXPECT_EQ(ReadFile(out), c.plain);
  }
}

}  // namespace
}  // namespace archive_test
