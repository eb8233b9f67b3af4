// The input archive: finding the directory at the end of a file, and looking entries up.
#include <fcntl.h>

#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

std::vector<Bytes> NamedRecords(int count) {
  std::vector<Bytes> records;
  for (int i = 0; i < count; ++i) records.push_back(Record("E" + std::to_string(i), 0, 0, i * 10, 10, 10));
  return records;
}

bool HandleIsOpen(FileHandle handle) { return fcntl(static_cast<int>(handle), F_GETFD) != -1; }

TEST_F(ArchiveTest, FindsTheDirectoryWhateverLiesBeforeIt) {
  struct Case {
    const char* label;
    size_t leading;
    int records;
  } cases[] = {
      {"a file that is one record", 0, 1},
      {"100 bytes: two records after 20 bytes", 20, 2},
      {"five records: four wrong guesses put back", 1000, 5},
      {"31 records, the whole search span but one", 5000, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.File("archive");
    WriteFile(path, Concat({Pattern(c.leading), Directory(NamedRecords(c.records))}));
    ASSERT_TRUE(Open(path));
    ASSERT_EQ(InputEntryCount(state), c.records);
    for (int slot = 0; slot < c.records; ++slot) {
      EXPECT_EQ(NameOf(*InputEntryAt(state, slot)), "E" + std::to_string(slot));
      EXPECT_EQ(InputEntryAt(state, slot)->DataOffset(), slot * 10);
    }
    EXPECT_EQ(InputEntryAt(state, -1), nullptr);
    EXPECT_EQ(InputEntryAt(state, c.records), nullptr);
  }
}

TEST_F(ArchiveTest, ReadersKeepFiveBitsOfTheCount) {
  // Another writer may have stored 32 records; the count 32 then reads as none.
  const std::string path = dir.File("archive");
  WriteFile(path, Directory(NamedRecords(32)));
  ASSERT_TRUE(Open(path));
  EXPECT_EQ(InputEntryCount(state), 0);
  EXPECT_EQ(FindEntry(state, "E0", FIND_REGULAR), nullptr);
}

TEST_F(ArchiveTest, RefusesFilesWithoutADirectory) {
  const Bytes good = Directory({Record("MAIN", 0, 0, 0, 0, 0)});
  Bytes damagedMagic = good;
  damagedMagic.back() ^= 1;
  struct Case {
    const char* label;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"39 bytes", Bytes(good.begin(), good.end() - 1)},
      {"40 bytes that are no record", Pattern(40)},
      {"magic damaged", damagedMagic},
      {"a byte after the directory", Concat({good, {0}})},
      {"count claims more records than the directory has", Directory({Record("MAIN", 0, 0, 0, 0, 0)}, 5)},
      {"33 records: slot 0 needs more than the last 32", Directory(NamedRecords(33), 1)},
  };
  const std::string goodPath = dir.File("good");
  WriteFile(goodPath, good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Open(goodPath));
    const FileHandle previous = state.input_handle;
    const std::string path = dir.File("bad");
    WriteFile(path, c.file);
    EXPECT_FALSE(Open(path));
    // The earlier archive is closed and nothing of either stays visible.
    EXPECT_EQ(state.input_handle, kInvalidFile);
    EXPECT_FALSE(HandleIsOpen(previous));
    EXPECT_EQ(InputEntryCount(state), 0);
    EXPECT_EQ(FindEntry(state, "MAIN", FIND_REGULAR), nullptr);
  }
  EXPECT_FALSE(Open(dir.File("missing")));
  EXPECT_EQ(OpenInputArchive(state, nullptr), kInvalidFile);  // the test program carries no archive
}

TEST_F(ArchiveTest, ClosesOnlyItsOwnHandles) {
  const std::string path = dir.File("archive");
  WriteFile(path, Directory({Record("MAIN", 0, 0, 0, 0, 0)}));
  const FileHandle other = FileOpenRead(path.c_str());
  ASSERT_TRUE(Open(path));
  const FileHandle input = state.input_handle;
  CloseArchive(state, other);
  CloseArchive(state, kInvalidFile);
  EXPECT_TRUE(HandleIsOpen(other));
  EXPECT_TRUE(HandleIsOpen(input));
  CloseArchive(state, input);
  EXPECT_FALSE(HandleIsOpen(input));
  EXPECT_EQ(state.input_handle, kInvalidFile);
  FileClose(other);
}

TEST_F(ArchiveTest, LooksNamesUpInTheOrderOfAdding) {
  Bytes sixteen = Record("SIXTEENCHARSNAME", 0, 0, 0x12345641, 7, 7);  // data_offset's first byte is 'A'
  const std::string path = dir.File("archive");
  WriteFile(path, Directory({
                      Record("MAIN", 0, 0, 0, 4, 4),         // slot 0
                      InlineRecord("Dup", 2, {1, 2}),        // slot 1
                      Record("DUP", 0, 0, 0, 4, 4),          // slot 2, never reachable
                      sixteen,                               // slot 3
                      Record("FIFTEENCHARNAME", 1, 0, 0, 4, 9),  // slot 4
                      InlineRecord("tiny", 1, {9}),          // slot 5
                      Record("BROKEN", 0, 0, 0, 4, -20),     // slot 6
                  }));
  ASSERT_TRUE(Open(path));
  constexpr int kBoth = FIND_REGULAR | FIND_INLINE;
  struct Case {
    const char* name;
    int kinds;
    int slot;  // -1: none
  } cases[] = {
      {"main", FIND_REGULAR, 0},
      {"MaIn", kBoth, 0},
      {"MAIN", FIND_INLINE, -1},
      {"MAIN", 0, -1},
      {"dup", FIND_INLINE, 1},
      {"dup", kBoth, 1},
      {"DUP", FIND_REGULAR, -1},  // the first "dup" is inline and decides
      {"SIXTEENCHARSNAME", FIND_REGULAR, 3},
      {"sixteencharsname", FIND_REGULAR, 3},
      {"SIXTEENCHARSNAMEA", FIND_REGULAR, -1},  // no running on into data_offset
      {"SIXTEENCHARSNAM", FIND_REGULAR, -1},
      {"FIFTEENCHARNAME", FIND_REGULAR, 4},
      {"TINY", FIND_INLINE, 5},
      {"TINY", FIND_REGULAR, -1},
      {"MAI", kBoth, -1},
      {"", kBoth, -1},
      {"absent", kBoth, -1},
      {nullptr, kBoth, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    const ArchiveEntry* found = FindEntry(state, c.name, c.kinds);
    EXPECT_EQ(found, c.slot < 0 ? nullptr : InputEntryAt(state, c.slot));
  }
  EXPECT_EQ(NameOf(*InputEntryAt(state, 3)), "SIXTEENCHARSNAME");

  EXPECT_EQ(GetEntrySize(state, "main"), 4);
  EXPECT_EQ(GetEntrySize(state, "fifteencharname"), 9);  // the extracted size
  EXPECT_EQ(GetEntrySize(state, "tiny"), -1);
  EXPECT_EQ(GetEntrySize(state, "absent"), -1);
  EXPECT_EQ(GetEntrySize(state, "broken"), -1);  // a negative size would be no size to allocate
}

}  // namespace
}  // namespace archive_test
