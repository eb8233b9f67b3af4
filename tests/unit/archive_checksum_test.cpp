// The whole-file checksum: the entry quellpack's writer adds last, and the check the
// setup program makes at its start, against damage wherever it lies before the
// directory, and against archives that carry no checksum at all.
#include "archive/checksum.h"

#include "archive/archive_writer.h"
#include "stream/encoder.h"
#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

TEST(Crc32, GivesTheSameValueInPiecesAsWhole) {
  const Bytes data = Pattern(100000, 9);
  const uint32_t whole = Crc32Update(0, data.data(), static_cast<uint32_t>(data.size()));
  uint32_t pieces = 0;
  for (size_t at = 0; at < data.size(); at += 777) {
    const size_t size = std::min<size_t>(777, data.size() - at);
    pieces = Crc32Update(pieces, data.data() + at, static_cast<uint32_t>(size));
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(Crc32Update(0, data.data(), 0), 0u);
}

TEST(ChecksumEntry, CoversTheImageAndEveryEntryAndComesLast) {
  const Bytes image = Pattern(64, 1), a = Pattern(30, 2), b = Pattern(20, 3);
  InstallArchiveWriter writer(image, -1);
  ASSERT_EQ(writer.AddStored("A", a), "");
  ASSERT_EQ(writer.AddStored("B", b, 0x5A), "");
  ASSERT_EQ(writer.AddChecksum(), "");

  Bytes scrambled = b;
  for (uint8_t& x : scrambled) x ^= 0x5A;
  const Bytes covered = Concat({image, a, scrambled});
  Bytes data(8);
  PutLittle32(data, 0, static_cast<int32_t>(Crc32Update(0, covered.data(), static_cast<uint32_t>(covered.size()))));
  PutLittle32(data, 4, static_cast<int32_t>(covered.size()));
  EXPECT_EQ(writer.Finish(), Concat({covered, Directory({Record("MAIN", 0, 0, 0, 64, 64), Record("A", 0, 0, 64, 30, 30),
                                                         Record("B", 0, 0x5A, 94, 20, 20),
                                                         InlineRecord("CHECKSUM", 8, data)})}));

  // Anything added later would change what the checksum covers.
  for (const std::string& problem : {writer.AddStored("C", {1}), writer.AddInline("D", {}), writer.AddChecksum()}) {
    EXPECT_NE(problem.find("must be the last entry"), std::string::npos) << problem;
  }
  EXPECT_EQ(writer.Entries().size(), 4u);
}

TEST(ChecksumEntry, NeedsAFreeRecord) {
  InstallArchiveWriter writer(Pattern(64), -1);
  for (int i = 1; i < 31; ++i) ASSERT_EQ(writer.AddStored("File" + std::to_string(i), Pattern(3)), "");
  EXPECT_NE(writer.AddChecksum(), "");
  EXPECT_EQ(writer.Entries().size(), 31u);
}

// An install archive as quellpack writes it: a program image, a stored, a scrambled
// and a compressed entry, an inline one, then the checksum.
struct Sample {
  Bytes file;
  size_t image, stored, scrambled, compressed, directory;  // where each part starts
};

Sample MakeSample(bool withChecksum) {
  const Bytes image = Pattern(3000, 1), plain = Words(5000, 2);
  InstallArchiveWriter writer(image, 100);
  EXPECT_EQ(writer.AddStored("File1", Pattern(2000, 3)), "");
  EXPECT_EQ(writer.AddStored("File2", Pattern(2000, 4), 0x77), "");
  EXPECT_EQ(writer.AddCompressed("File3", plain), "");
  EXPECT_EQ(writer.AddInline("File4", {1, 2, 3}), "");
  if (withChecksum) EXPECT_EQ(writer.AddChecksum(), "");
  Sample sample;
  sample.file = writer.Finish();
  sample.image = 0;
  sample.stored = 3000;
  sample.scrambled = 5000;
  sample.compressed = 7000;
  sample.directory = sample.file.size() - writer.Entries().size() * kRecordSize;
  return sample;
}

class ArchiveChecksumTest : public ArchiveTest {
 protected:
  // Opens bytes as the input archive and checks them: -1 when they do not open at all.
  int Check(const Bytes& bytes) {
    const std::string path = dir.File("setup.exe");
    WriteFile(path, bytes);
    if (!Open(path)) return -1;
    return VerifyArchiveChecksum(state);
  }
};

TEST_F(ArchiveChecksumTest, FindsAFlippedByteAnywhereBeforeTheDirectory) {
  const Sample sample = MakeSample(true);
  EXPECT_EQ(Check(sample.file), 1);
  struct Case {
    const char* label;
    size_t at;
  } cases[] = {
      {"the image's first byte", 0},
      {"inside the image", 1234},
      {"a stored entry", sample.stored + 1},
      {"a scrambled entry", sample.scrambled + 1999},
      {"a compressed entry's frame data", sample.compressed + 40},
      {"the last byte before the directory", sample.directory - 1},
  };
  for (const Case& c : cases) {
    Bytes damaged = sample.file;
    damaged[c.at] ^= 0x01;
    EXPECT_EQ(Check(damaged), 0) << c.label;
  }
}

TEST_F(ArchiveChecksumTest, RefusesBytesInsertedOrRemovedBeforeTheDirectory) {
  const Sample sample = MakeSample(true);
  const auto directory = sample.file.begin() + static_cast<std::ptrdiff_t>(sample.directory);
  const Bytes longer = Concat({Bytes(sample.file.begin(), directory), {0}, Bytes(directory, sample.file.end())});
  const Bytes shorter = Concat({Bytes(sample.file.begin(), directory - 1), Bytes(directory, sample.file.end())});
  EXPECT_EQ(Check(longer), 0);
  EXPECT_EQ(Check(shorter), 0);
}

TEST_F(ArchiveChecksumTest, ArchivesWithoutOneOpenAsBefore) {
  const Sample sample = MakeSample(false);
  Bytes damaged = sample.file;
  damaged[sample.stored + 1] ^= 0x01;  // nothing can tell
  EXPECT_EQ(Check(sample.file), 1);
  EXPECT_EQ(Check(damaged), 1);
}

TEST_F(ArchiveChecksumTest, RefusesAChecksumEntryOfAnotherLength) {
  const Bytes image = Pattern(100, 1);
  Bytes data(8);
  PutLittle32(data, 0, static_cast<int32_t>(Crc32Update(0, image.data(), 100)));
  PutLittle32(data, 4, 100);
  for (uint8_t length : {0, 4, 7, 9, 16}) {
    const Bytes directory = Directory({Record("MAIN", 0, 0, 0, 100, 100), InlineRecord("CHECKSUM", length, data)});
    EXPECT_EQ(Check(Concat({image, directory})), length == 8 ? 1 : 0) << int(length);
  }
  CloseArchive(state, state.input_handle);
  EXPECT_EQ(VerifyArchiveChecksum(state), 0);  // nothing open
}

TEST_F(ArchiveChecksumTest, TheUninstallersCopyHasNoneAndStillOpens) {
  const Sample sample = MakeSample(true);
  ASSERT_EQ(Check(sample.file), 1);
  const std::string copy = dir.File("uninst.exe");
  // The copy needs the panel entries; without them it still holds "MAIN".
  (void)BuildUninstallerArchive(state, copy.c_str());
  ASSERT_TRUE(Open(copy));
  EXPECT_EQ(FindEntry(state, kChecksumEntryName, FIND_INLINE | FIND_REGULAR), nullptr);
  EXPECT_EQ(VerifyArchiveChecksum(state), 1);
  EXPECT_EQ(NameOf(*InputEntryAt(state, 0)), "MAIN");
}

}  // namespace
}  // namespace archive_test
