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

// The streaming writer sends the same file as the one held in memory, the image and
// each entry's data as soon as they are given, whatever pieces the data comes in.
TEST(ArchiveStreamWriter, SendsTheFileFrontToBackAsItGoes) {
  const Bytes image = Pattern(5000, 1), a = Pattern(3000, 2), b = Pattern(9000, 3), c = Pattern(700, 4);
  InstallArchiveWriter whole(image, 10);
  ASSERT_EQ(whole.AddStored("A", a), "");
  ASSERT_EQ(whole.AddStored("B", b, 0x5C), "");
  ASSERT_EQ(whole.AddCompressedStream("C", c, 1234), "");
  ASSERT_EQ(whole.AddInline("D", {1, 2}), "");
  ASSERT_EQ(whole.AddChecksum(), "");

  Bytes sent;
  ArchiveStreamWriter writer(image, 10, [&](const uint8_t* data, size_t size) { sent.insert(sent.end(), data, data + size); });
  EXPECT_EQ(sent, image);
  struct Entry { const char* name; const Bytes& bytes; bool compressed; uint8_t key; uint64_t extracted; };
  for (const Entry& e : {Entry{"A", a, false, 0, a.size()}, Entry{"B", b, false, 0x5C, b.size()},
                         Entry{"C", c, true, 0, 1234}}) {
    ASSERT_EQ(writer.BeginEntry(e.name, e.compressed, e.key, e.bytes.size(), e.extracted), "");
    const size_t before = sent.size();
    for (size_t at = 0; at < e.bytes.size(); at += 999) {
      writer.Data(e.bytes.data() + at, std::min<size_t>(999, e.bytes.size() - at));
      EXPECT_EQ(sent.size(), before + std::min<size_t>(at + 999, e.bytes.size())) << e.name;
    }
    ASSERT_EQ(writer.EndEntry(), "");
  }
  ASSERT_EQ(writer.AddInline("D", {1, 2}), "");
  ASSERT_EQ(writer.AddChecksum(), "");
  EXPECT_EQ(writer.DataSize(), sent.size());
  writer.Finish();
  EXPECT_EQ(sent, whole.Finish());
}

TEST(ArchiveStreamWriter, HoldsEveryEntryToTheSizeItAnnounced) {
  ArchiveStreamWriter writer(Pattern(64), -1, [](const uint8_t*, size_t) {});
  ASSERT_EQ(writer.BeginEntry("A", false, 0, 10, 10), "");
  EXPECT_NE(writer.BeginEntry("B", false, 0, 1, 1).find("not complete"), std::string::npos);
  writer.Data(Pattern(6).data(), 6);
  EXPECT_THROW(writer.Data(Pattern(5).data(), 5), std::logic_error);
  EXPECT_NE(writer.EndEntry().find("4 bytes short"), std::string::npos);
}

// The archive's size limit counts the data and the directory as they stand after
// each addition: an entry that would take the file one byte past it is refused, and
// so is a record that finds no room left, while one that ends exactly on it is taken.
TEST(ArchiveStreamWriter, RefusesToGrowPastItsLimitByOneByte) {
  const uint64_t limit = 1000;
  ArchiveStreamWriter writer(Pattern(100), -1, [](const uint8_t*, size_t) {}, limit);
  const uint64_t room = limit - ArchiveFileSize(100, 2);  // for A beside "MAIN"
  const std::string tooBig = writer.BeginEntry("A", false, 0, room + 1, room + 1);
  EXPECT_NE(tooBig.find("would take 1001 bytes; at most 1000"), std::string::npos) << tooBig;
  EXPECT_EQ(writer.Entries().size(), 1u);
  // A leaves room for B's byte and record, and the checksum trailer.
  const uint64_t a = room - 1 - kRecordSize - kChecksumTrailerSize;
  ASSERT_EQ(writer.BeginEntry("A", false, 0, a, a), "");
  writer.Data(Pattern(a).data(), a);
  ASSERT_EQ(writer.EndEntry(), "");
  ASSERT_EQ(writer.BeginEntry("B", true, 0, 1, 5000000), "");  // extracted bytes do not count
  writer.Data(Pattern(1).data(), 1);
  ASSERT_EQ(writer.EndEntry(), "");
  ASSERT_EQ(writer.AddChecksum(), "");
  EXPECT_EQ(ArchiveFileSize(writer.DataSize(), writer.Entries().size()), limit);

  ArchiveStreamWriter full(Pattern(100), -1, [](const uint8_t*, size_t) {}, ArchiveFileSize(100, 2) + 7);
  EXPECT_EQ(full.AddInline("A", {}), "");
  EXPECT_NE(full.AddChecksum().find("more than " + std::to_string(ArchiveFileSize(100, 2) + 7)), std::string::npos);
  EXPECT_THROW(ArchiveStreamWriter(Pattern(100), -1, [](const uint8_t*, size_t) {}, 139), std::runtime_error);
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
    EXPECT_EQ(ExtractEntryToFile(state, c.name, out.c_str()), DataResult::kDone);
    EXPECT_EQ(ReadFile(out), c.plain);
  }
}

}  // namespace
}  // namespace archive_test
