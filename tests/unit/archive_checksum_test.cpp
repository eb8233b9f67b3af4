// The whole-file checksum: the trailer quellpack's writer adds last (and the inline
// entry it wrote before, which setup programs built then carry), and the check the
// setup program makes at its start, against damage wherever it lies, and against
// archives that carry no checksum at all.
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

// The four-bytes-a-step CRC gives Crc32Update's value for every length and start
// (pieces that leave 0..3 bytes over, unaligned data), from any value before.
TEST(Crc32, FastStepsGiveTheSameValue) {
  Crc32Tables tables;
  MakeCrc32Tables(tables);
  const Bytes data = Pattern(4099, 5);
  for (uint32_t start : {0u, 1u, 3u}) {
    for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 4096u}) {
      for (uint32_t before : {0u, 0xCBF43926u}) {
        EXPECT_EQ(Crc32Fast(tables, before, data.data() + start, size), Crc32Update(before, data.data() + start, size))
            << start << " " << size << " " << before;
      }
    }
  }
}

// The directory's records in file order, deciphered.
Bytes Deciphered(Bytes directory) {
  CipherState cipher;
  CipherSetKey(cipher, kDirectoryKeyText);
  CipherProcess(cipher, directory.data(), static_cast<uint32_t>(directory.size()), kDecipher);
  return directory;
}

// The trailer by hand: the CRC of every byte before it and then of the directory's
// records (flag included), the count of the bytes before it; the flag in slot 0.
TEST(ChecksumTrailer, CoversTheImageEveryEntryAndTheDirectoryAndComesLast) {
  const Bytes image = Pattern(64, 1), a = Pattern(30, 2), b = Pattern(20, 3);
  InstallArchiveWriter writer(image, -1);
  ASSERT_EQ(writer.AddStored("A", a), "");
  ASSERT_EQ(writer.AddStored("B", b, 0x5A), "");
  ASSERT_EQ(writer.AddChecksum(), "");

  Bytes scrambled = b;
  for (uint8_t& x : scrambled) x ^= 0x5A;
  const Bytes covered = Concat({image, a, scrambled});
  const Bytes directory = Directory({Record("MAIN", 0, 0, 0, 64, 64), Record("A", 0, 0, 64, 30, 30),
                                     Record("B", 0, 0x5A, 94, 20, 20)},
                                    kChecksumTrailerFlag | 3);
  Bytes trailer(8);
  const uint32_t crc = Crc32Update(0, covered.data(), static_cast<uint32_t>(covered.size()));
  const Bytes records = Deciphered(directory);
  PutLittle32(trailer, 0, static_cast<int32_t>(Crc32Update(crc, records.data(), static_cast<uint32_t>(records.size()))));
  PutLittle32(trailer, 4, static_cast<int32_t>(covered.size()));
  EXPECT_EQ(writer.Finish(), Concat({covered, trailer, directory}));

  // Anything added later would change what the checksum covers.
  for (const std::string& problem : {writer.AddStored("C", {1}), writer.AddInline("D", {}), writer.AddChecksum()}) {
    EXPECT_NE(problem.find("checksum is already in"), std::string::npos) << problem;
  }
  EXPECT_EQ(writer.Entries().size(), 3u);
}

// The inline "CHECKSUM" entry as quellpack wrote it before the trailer, over the
// bytes before the directory: setup programs built then still check with it.
void AddChecksumEntry(InstallArchiveWriter& writer) {
  const Bytes file = writer.Finish();
  const uint32_t covered = static_cast<uint32_t>(file.size() - writer.Entries().size() * kRecordSize);
  Bytes data(8);
  PutLittle32(data, 0, static_cast<int32_t>(ChecksumOfCoveredBytes(file.data(), covered)));
  PutLittle32(data, 4, static_cast<int32_t>(covered));
  ASSERT_EQ(writer.AddInline(kChecksumEntryName, data), "");
}

enum class Form { kNone, kEntry, kTrailer };

// An install archive as quellpack writes it: a program image, a stored, a scrambled
// and a compressed entry, an inline one, then the checksum in the form asked for.
struct Sample {
  Bytes file;
  size_t image, stored, scrambled, compressed, directory;  // where each part starts
};

Sample MakeSample(Form form) {
  const Bytes image = Pattern(3000, 1), plain = Words(5000, 2);
  InstallArchiveWriter writer(image, 100);
  EXPECT_EQ(writer.AddStored("File1", Pattern(2000, 3)), "");
  EXPECT_EQ(writer.AddStored("File2", Pattern(2000, 4), 0x77), "");
  EXPECT_EQ(writer.AddCompressed("File3", plain), "");
  EXPECT_EQ(writer.AddInline("File4", {1, 2, 3}), "");
  if (form == Form::kEntry) AddChecksumEntry(writer);
  if (form == Form::kTrailer) EXPECT_EQ(writer.AddChecksum(), "");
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

// Every byte of a setup program quellpack writes now, flipped, is found: before the
// trailer by the CRC, in the trailer by the values it holds, in the directory by the
// CRC that goes on over its records (the cipher alone lets some changes through: its
// key feedback can fall back into step).
TEST_F(ArchiveChecksumTest, TheTrailerFindsAFlippedByteAnywhere) {
  const Sample sample = MakeSample(Form::kTrailer);
  EXPECT_EQ(Check(sample.file), 1);
  for (size_t at = 0; at < sample.file.size(); ++at) {
    // Every bit of the trailer and the directory, one bit elsewhere.
    for (int bit = 0; bit < (at + kChecksumTrailerSize >= sample.directory ? 8 : 1); ++bit) {
      Bytes damaged = sample.file;
      damaged[at] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_NE(Check(damaged), 1) << "bit " << bit << " flipped at " << at << " of " << sample.file.size();
    }
  }
}

// The inline entry of setup programs built before covers the bytes before the
// directory.
TEST_F(ArchiveChecksumTest, TheEntryFindsAFlippedByteAnywhereBeforeTheDirectory) {
  const Sample sample = MakeSample(Form::kEntry);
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
  for (Form form : {Form::kEntry, Form::kTrailer}) {
    const Sample sample = MakeSample(form);
    const auto directory = sample.file.begin() + static_cast<std::ptrdiff_t>(sample.directory);
    const Bytes longer = Concat({Bytes(sample.file.begin(), directory), {0}, Bytes(directory, sample.file.end())});
    const Bytes shorter = Concat({Bytes(sample.file.begin(), directory - 1), Bytes(directory, sample.file.end())});
    EXPECT_EQ(Check(longer), 0);
    EXPECT_EQ(Check(shorter), 0);
  }
}

TEST_F(ArchiveChecksumTest, ArchivesWithoutOneOpenAsBefore) {
  const Sample sample = MakeSample(Form::kNone);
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

// A full directory (31 records) had no record left for the checksum entry; the
// trailer needs none, and sees every byte there too. Full archives written before the
// trailer existed carry no checksum and open as before.
TEST_F(ArchiveChecksumTest, AFullDirectoryCarriesItAsATrailerThatSeesEveryByte) {
  auto full = [](bool withChecksum) {
    InstallArchiveWriter writer(Pattern(64), -1);
    for (int i = 1; i < 31; ++i) EXPECT_EQ(writer.AddStored("File" + std::to_string(i), Pattern(3, i)), "");
    if (withChecksum) {
      EXPECT_EQ(writer.AddChecksum(), "");
      EXPECT_NE(writer.AddChecksum(), "") << "only once";
    }
    EXPECT_EQ(writer.Entries().size(), 31u);
    return writer.Finish();
  };
  const Bytes file = full(true), before = full(false);
  ASSERT_EQ(file.size(), before.size() + kChecksumTrailerSize);
  EXPECT_EQ(Check(file), 1);
  EXPECT_EQ(InputEntryAt(state, 0)->InlineLength(), kChecksumTrailerFlag | 31);
  EXPECT_EQ(InputDirectoryStart(state), static_cast<int64_t>(file.size() - 31 * kRecordSize));
  const Bytes trailer(file.end() - 31 * kRecordSize - 8, file.end() - 31 * kRecordSize);
  EXPECT_EQ(GetU32(trailer.data() + 4), 64u + 30 * 3);  // the bytes before it
  const Bytes records = Deciphered(Bytes(file.end() - 31 * kRecordSize, file.end()));
  EXPECT_EQ(GetU32(trailer.data()), Crc32Update(Crc32Update(0, file.data(), 64 + 30 * 3), records.data(),
                                                 31 * kRecordSize));

  for (size_t at = 0; at < file.size(); ++at) {
    Bytes damaged = file;
    damaged[at] ^= 0x01;
    EXPECT_NE(Check(damaged), 1) << "a flipped byte at " << at << " of " << file.size();
  }
  Bytes old = before;
  EXPECT_EQ(Check(old), 1);
  old[64 + 4] ^= 0x01;  // nothing can tell
  EXPECT_EQ(Check(old), 1);
}

TEST_F(ArchiveChecksumTest, TheUninstallersCopyHasNoneAndStillOpens) {
  const Sample sample = MakeSample(Form::kTrailer);
  ASSERT_EQ(Check(sample.file), 1);
  const std::string copy = dir.File("uninst.exe");
  // The copy needs the panel entries; without them it still holds "MAIN".
  (void)BuildUninstallerArchive(state, copy.c_str());
  ASSERT_TRUE(Open(copy));
  EXPECT_EQ(FindEntry(state, kChecksumEntryName, FIND_INLINE | FIND_REGULAR), nullptr);
  EXPECT_EQ(InputEntryAt(state, 0)->InlineLength(), InputEntryCount(state)) << "no trailer flag";
  EXPECT_EQ(VerifyArchiveChecksum(state), 1);
  EXPECT_EQ(NameOf(*InputEntryAt(state, 0)), "MAIN");
}

}  // namespace
}  // namespace archive_test
