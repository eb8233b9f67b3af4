// The output archive: records as written, raw copies of entries, and the
// uninstaller's archive built from an install archive.
#include "archive/archive_writer.h"
#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

// The directory at the end of a file, deciphered by hand: records in file order.
Bytes DecipheredTail(const Bytes& file, size_t records) {
  Bytes tail(file.end() - static_cast<std::ptrdiff_t>(records * 40), file.end());
  CipherState cipher;
  CipherSetKey(cipher, "KELP");
  CipherProcess(cipher, tail.data(), static_cast<uint32_t>(tail.size()), kDecipher);
  return tail;
}

TEST_F(ArchiveTest, WritesRecordsAsLaidOutByHand) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t stored, extracted, offset, patch;
    Bytes expected;
  } cases[] = {
      {"MAIN", 0, 100, 100, 0, 40, Record("MAIN", 0, 0, 0, 100, 100, 40)},
      {"KEYED", 0x5A, 7, 7, 100, -1, Record("KEYED", 0, 0x5A, 100, 7, 7, -1)},
      {"PACKED", XFER_COMPRESS | 0x33, 9, 500, 107, 499, Record("PACKED", 1, 0x33, 107, 9, 500, 499)},
      {"PATCHZERO", 0, 1, 100, 0, 0, Record("PATCHZERO", 0, 0, 0, 1, 100, -1)},
      {"PATCHATEND", 0, 1, 100, 0, 100, Record("PATCHATEND", 0, 0, 0, 1, 100, -1)},
      {"PATCHBEYOND", 0, 1, 100, 0, 150, Record("PATCHBEYOND", 0, 0, 0, 1, 100, -1)},
      {"PATCHNEGATIVE", 0, 1, 100, 0, -7, Record("PATCHNEGATIVE", 0, 0, 0, 1, 100, -7)},
      {"SEVENTEENCHARNAME", 0, 1, 1, 0, 5, Record("SEVENTEENCHARNAM", 0, 0, 0, 1, 1, -1)},
  };
  const std::string path = dir.File("out");
  ASSERT_NE(CreateOutputArchive(state, path.c_str()), kInvalidFile);
  std::vector<Bytes> expected;
  for (const Case& c : cases) {
    AddArchiveRecord(state, c.name, c.flags, c.stored, c.extracted, c.offset, c.patch);
    expected.push_back(c.expected);
    EXPECT_EQ(DirectorySlot(state.output_records, 0).InlineLength(), expected.size());
  }
  CloseArchive(state, state.output_handle);
  EXPECT_EQ(state.output_handle, kInvalidFile);
  EXPECT_EQ(ReadFile(path), Directory(expected));
}

TEST_F(ArchiveTest, StopsAt31RecordsSoThatTheCountReadsBack) {
  const std::string path = dir.File("out");
  ASSERT_NE(CreateOutputArchive(state, path.c_str()), kInvalidFile);
  for (int i = 0; i < 31; ++i) {
    ASSERT_NE(NextOutputSlot(state), nullptr);
    AddArchiveRecord(state, ("R" + std::to_string(i)).c_str(), 0, 0, 0, 0, -1);
  }
  EXPECT_EQ(NextOutputSlot(state), nullptr);
  AddArchiveRecord(state, "R31", 0, 0, 0, 0, -1);
  EXPECT_EQ(state.output_count, 31);
  EXPECT_EQ(CloseOutputArchive(state), DataResult::kDone);
  ASSERT_TRUE(Open(path));
  EXPECT_EQ(InputEntryCount(state), 31);
  EXPECT_EQ(NameOf(*InputEntryAt(state, 30)), "R30");
}

// A hand-made install archive with a compressed entry of an unusual kind value and
// an entry whose copy fails after two whole blocks.
class CopyTest : public ArchiveTest {
 protected:
  void SetUp() override {
    WriteFile(input, Concat({lead, Directory({
                                       Record("FIRST", 0, 0x21, 0, 100, 100, 50),
                                       Record("LONG", 0, 0, 0, 1000000, 1000000),
                                       Record("ODDKIND", 7, 0x44, 100, 200, 900, 0),
                                       InlineRecord("SMALL", 3, {1, 2, 3}),
                                   })}));
    ASSERT_TRUE(Open(input));
  }
  const std::string input = dir.File("setup.exe");
  const std::string output = dir.File("out.exe");
  const Bytes lead = Pattern(40000);
};

TEST_F(CopyTest, AFailedCopyLeavesItsBytesAndNoRecord) {
  ASSERT_NE(CreateOutputArchive(state, output.c_str()), kInvalidFile);
  EXPECT_EQ(CopyEntryRaw(state, "first", 0), DataResult::kDone);
  EXPECT_EQ(CopyEntryRaw(state, "LONG", 0), DataResult::kCutShort);  // the file ends in its third block
  EXPECT_EQ(CopyEntryRaw(state, "ODDKIND", 0), DataResult::kDone);
  CloseArchive(state, state.output_handle);

  const Bytes file = ReadFile(output);
  const Bytes expectedData = Concat({Bytes(lead.begin(), lead.begin() + 100), Bytes(lead.begin(), lead.begin() + 32768),
                                     Bytes(lead.begin() + 100, lead.begin() + 300)});
  ASSERT_EQ(file.size(), expectedData.size() + 80);
  EXPECT_EQ(Bytes(file.begin(), file.end() - 80), expectedData);
  // The copy keeps key, extracted size and patch position; any compressed kind becomes 1.
  EXPECT_EQ(file, Concat({expectedData, Directory({Record("first", 0, 0x21, 0, 100, 100, 50),
                                                   Record("ODDKIND", 1, 0x44, 32868, 200, 900, -1)})}));
}

TEST_F(CopyTest, RefusesWhatItCannotCopyFaithfully) {
  EXPECT_EQ(CopyEntryRaw(state, "FIRST", 0), DataResult::kMissing);  // no output archive
  ASSERT_NE(CreateOutputArchive(state, output.c_str()), kInvalidFile);
  EXPECT_EQ(CopyEntryRaw(state, "SMALL", 0), DataResult::kMissing);  // inline data has no bytes to copy
  EXPECT_EQ(CopyEntryRaw(state, "ABSENT", 0), DataResult::kMissing);
  EXPECT_EQ(CopyEntryRaw(state, "FIRST", 0x21), DataResult::kMissing);  // a copy never changes the bytes
  CloseArchive(state, state.input_handle);
  EXPECT_EQ(CopyEntryRaw(state, "FIRST", 0), DataResult::kMissing);
  EXPECT_EQ(state.output_count, 0);
  // Closed without records: no directory, so the file is no archive.
  EXPECT_EQ(CloseOutputArchive(state), DataResult::kMissing);
  EXPECT_EQ(ReadFile(output), Bytes{});
  EXPECT_FALSE(Open(output));
}

TEST_F(CopyTest, ANewOutputArchiveFinishesTheOpenOne) {
  ASSERT_NE(CreateOutputArchive(state, output.c_str()), kInvalidFile);
  EXPECT_EQ(CopyEntryRaw(state, "FIRST", 0), DataResult::kDone);
  ASSERT_NE(CreateOutputArchive(state, dir.File("second.exe").c_str()), kInvalidFile);
  EXPECT_EQ(CopyEntryRaw(state, "ODDKIND", 0), DataResult::kDone);
  CloseArchive(state, state.output_handle);

  EXPECT_EQ(ReadFile(output), Concat({Bytes(lead.begin(), lead.begin() + 100),
                                      Directory({Record("FIRST", 0, 0x21, 0, 100, 100, 50)})}));
  ASSERT_TRUE(Open(dir.File("second.exe")));
  ASSERT_EQ(InputEntryCount(state), 1);
  EXPECT_EQ(InputEntryAt(state, 0)->DataOffset(), 0);

  // A file that cannot be created gives no output archive, and closing it is harmless.
  ASSERT_TRUE(Open(input));
  EXPECT_EQ(CreateOutputArchive(state, dir.File("no/such/folder").c_str()), kInvalidFile);
  EXPECT_EQ(CopyEntryRaw(state, "FIRST", 0), DataResult::kMissing);
  CloseArchive(state, kInvalidFile);
}

// An install archive as quellpack makes it, with the panel entries among the files.
class UninstallerTest : public ArchiveTest {
 protected:
  void SetUp() override {
    InstallArchiveWriter writer(image, 1234);
    ASSERT_EQ(writer.AddStored("File1", Pattern(70000, 1)), "");
    // Panels of every kind: stored, scrambled, compressed.
    for (int i = 0; i < kPanelEntryCount; ++i) {
      const size_t size = 1000 + 5000 * static_cast<size_t>(i);
      const Bytes plain = i % 3 == 2 ? Words(size, static_cast<uint32_t>(i)) : Pattern(size, static_cast<uint32_t>(i));
      panels.push_back(plain);
      if (i % 3 == 2) {
        ASSERT_EQ(writer.AddCompressed(kPanelEntryNames[i], plain), "");
      } else {
        ASSERT_EQ(writer.AddStored(kPanelEntryNames[i], plain, i % 3 ? 0x6C : 0), "");
      }
    }
    ASSERT_EQ(writer.AddInline("File2", {1, 2, 3}), "");
    ASSERT_EQ(writer.WriteTo(input), "");
    installRecords = writer.Entries();
    installFile = writer.Finish();
    ASSERT_TRUE(installRecords[4].IsCompressed());
    ASSERT_EQ(installRecords[3].XorKey(), 0x6C);
  }
  const std::string input = dir.File("setup.exe");
  const std::string output = dir.File("uninst.exe");
  const Bytes image = Pattern(5000, 99);
  std::vector<Bytes> panels;
  std::vector<ArchiveEntry> installRecords;
  Bytes installFile;
};

TEST_F(UninstallerTest, HoldsTheImageAndThePanelsInTableOrder) {
  ASSERT_TRUE(Open(input));
  ASSERT_EQ(BuildUninstallerArchive(state, output.c_str()), DataResult::kDone);

  const Bytes file = ReadFile(output);
  ASSERT_TRUE(Open(output));
  ASSERT_EQ(InputEntryCount(state), 9);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 5000), image);  // the file starts as the program
  const ArchiveEntry& main = *InputEntryAt(state, 0);
  EXPECT_EQ(NameOf(main), "MAIN");
  EXPECT_EQ(main.Kind(), ENTRY_STORED);
  EXPECT_EQ(main.DataOffset(), 0);
  EXPECT_EQ(main.StoredSize(), 5000);
  EXPECT_EQ(main.PatchPosition(), 1234);
  int32_t offset = 5000;
  for (int i = 0; i < kPanelEntryCount; ++i) {
    SCOPED_TRACE(kPanelEntryNames[i]);
    const ArchiveEntry& entry = *InputEntryAt(state, 1 + i);
    const ArchiveEntry& original = installRecords[2 + i];  // after MAIN and File1
    const int32_t stored = original.StoredSize();
    EXPECT_EQ(NameOf(entry), kPanelEntryNames[i]);
    EXPECT_EQ(entry.DataOffset(), offset);
    EXPECT_EQ(entry.StoredSize(), stored);
    EXPECT_EQ(entry.ExtractedSize(), static_cast<int32_t>(panels[i].size()));
    EXPECT_EQ(entry.Kind(), original.Kind());
    EXPECT_EQ(entry.XorKey(), original.XorKey());
    EXPECT_EQ(entry.PatchPosition(), -1);
    // Stored bytes travel as they are (scrambled or compressed) and come out plain.
    EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + stored),
              Bytes(installFile.begin() + original.DataOffset(), installFile.begin() + original.DataOffset() + stored));
    Bytes block(panels[i].size());
    EXPECT_EQ(ExtractEntryToMemory(state, kPanelEntryNames[i], block.data(), GetEntrySize(state, kPanelEntryNames[i])),
              DataResult::kDone);
    EXPECT_EQ(block, panels[i]);
    offset += stored;
  }
  EXPECT_EQ(file.size(), static_cast<size_t>(offset) + 9 * 40);
  EXPECT_EQ(DecipheredTail(file, 9)[8 * 40], 9);  // the record that ends the file carries the count
}

TEST_F(UninstallerTest, AMissingPanelIsReportedAndTheRestStillCopied) {
  InstallArchiveWriter writer(image, -1);
  for (int i = 1; i < kPanelEntryCount; ++i) ASSERT_EQ(writer.AddStored(kPanelEntryNames[i], panels[i]), "");
  ASSERT_EQ(writer.WriteTo(input), "");
  ASSERT_TRUE(Open(input));
  EXPECT_EQ(BuildUninstallerArchive(state, output.c_str()), DataResult::kMissing);
  ASSERT_TRUE(Open(output));
  EXPECT_EQ(InputEntryCount(state), 8);
  EXPECT_EQ(FindEntry(state, kPanelEntryNames[0], FIND_REGULAR), nullptr);
  EXPECT_EQ(InputEntryAt(state, 1)->DataOffset(), 5000);
  EXPECT_EQ(NameOf(*InputEntryAt(state, 1)), kPanelEntryNames[1]);
}

}  // namespace
}  // namespace archive_test
