// Signed setup programs: the header fields signing rewrites, the directory found
// before a certificate table that ends the file, and the whole-file checksum that
// signing leaves intact. The programs are made by hand: a minimal PE header, then
// what signing does to a file (zero bytes up to a multiple of 8, the table, the
// header's entry naming it and a new CheckSum).
#include "archive/program_signature.h"

#include "archive/archive_writer.h"
#include "archive/checksum.h"
#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

constexpr size_t kPeAt = 0x80;
constexpr size_t kOptionalAt = kPeAt + 24;

// A program image of `size` bytes: "MZ", the pointer to "PE\0\0", a file header with a
// full-size optional header, a PE32 (or PE32+) optional header with a CheckSum and 16
// directory entries, then pattern bytes.
Bytes ProgramImage(size_t size, bool plus = false) {
  Bytes image = Pattern(size, 5);
  std::fill(image.begin(), image.begin() + 0x200, 0);
  image[0] = 'M', image[1] = 'Z';
  PutLittle32(image, 0x3C, kPeAt);
  image[kPeAt] = 'P', image[kPeAt + 1] = 'E';
  image[kPeAt + 20] = plus ? 240 : 224;  // SizeOfOptionalHeader
  image[kOptionalAt] = 0x0B, image[kOptionalAt + 1] = plus ? 2 : 1;
  PutLittle32(image, kOptionalAt + 64, 0x1B926);  // a linker's CheckSum
  PutLittle32(image, kOptionalAt + (plus ? 108 : 92), 16);
  return image;
}

size_t CertificateEntryAt(bool plus = false) { return kOptionalAt + (plus ? 112 : 96) + 4 * 8; }

// What signing does: align with zeros, append the table, name it, rewrite CheckSum.
Bytes Sign(Bytes file, size_t tableSize = 1464, bool plus = false) {
  while (file.size() % 8 != 0) file.push_back(0);
  const size_t tableStart = file.size();
  Bytes table = Pattern(tableSize, 77);
  PutLittle32(table, 0, static_cast<int32_t>(tableSize));
  file.insert(file.end(), table.begin(), table.end());
  PutLittle32(file, CertificateEntryAt(plus), static_cast<int32_t>(tableStart));
  PutLittle32(file, CertificateEntryAt(plus) + 4, static_cast<int32_t>(tableSize));
  PutLittle32(file, kOptionalAt + 64, 0x2FF25);
  return file;
}

TEST(SigningFields, FoundInPe32AndPe32PlusHeadersOnly) {
  for (bool plus : {false, true}) {
    SigningFields fields;
    ASSERT_TRUE(FindSigningFields(ProgramImage(600, plus).data(), 600, fields)) << plus;
    EXPECT_EQ(fields.checksum_at, kOptionalAt + 64);
    EXPECT_EQ(fields.certificate_entry_at, CertificateEntryAt(plus));
  }
  const Bytes good = ProgramImage(600);
  struct Case {
    const char* label;
    size_t at;
    uint8_t value;
    uint32_t length;
  } cases[] = {
      {"no MZ", 0, 'X', 600},
      {"no PE signature", kPeAt + 1, 'X', 600},
      {"a ROM image's optional header", kOptionalAt, 0x07, 600},
      {"an optional header too short for the entry", kPeAt + 20, 128, 600},
      {"four directory entries", kOptionalAt + 92, 4, 600},
      {"the header cut short", 0, 'M', static_cast<uint32_t>(CertificateEntryAt() + 7)},
      {"a pointer to PE beyond the head", 0x3D, 0x10, 600},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    SigningFields fields;
    EXPECT_FALSE(FindSigningFields(bad.data(), c.length, fields)) << c.label;
    EXPECT_EQ(fields.certificate_entry_at, 0u) << c.label;
  }
}

// The one answer to "is it signed?" that the reader, quellpack build and quellpack
// info share.
TEST(ProgramSignature, TellsUnsignedFromSignedWholeOrElsewhere) {
  const Bytes image = ProgramImage(601);
  const Bytes signed_ = Sign(image);
  Bytes tableInHeader = image;
  PutLittle32(tableInHeader, CertificateEntryAt(), 8);
  PutLittle32(tableInHeader, CertificateEntryAt() + 4, static_cast<int32_t>(image.size() - 8));
  Bytes notAProgram = image;
  notAProgram[0] = 'X';
  struct Case {
    const char* label;
    Bytes file;
    SignatureKind kind;
    uint32_t tableStart;
  } cases[] = {
      {"no program", notAProgram, kNotAProgram, 0},
      {"unsigned", image, kUnsigned, 0},
      {"signed, the table ending the file", signed_, kSignedFile, 608},
      {"signed, bytes appended after the table", Concat({signed_, Bytes(40, 1)}), kSignedOther, 608},
      {"a table that begins inside the header", tableInHeader, kSignedOther, 8},
  };
  for (const Case& c : cases) {
    const ProgramSignature signature =
        ProgramSignatureOf(c.file.data(), static_cast<uint32_t>(c.file.size()), static_cast<int64_t>(c.file.size()));
    EXPECT_EQ(signature.kind, c.kind) << c.label;
    EXPECT_EQ(signature.table_start, c.tableStart) << c.label;
  }
}

class SignedArchiveTest : public ArchiveTest {
 protected:
  // The file is written and opened as the input archive.
  bool OpenBytes(const Bytes& bytes) {
    const std::string path = dir.File("setup.exe");
    WriteFile(path, bytes);
    return Open(path);
  }
};

TEST_F(SignedArchiveTest, FindsTheDirectoryBeforeTheTableWhateverTheAlignment) {
  for (size_t leading = 600; leading < 608; ++leading) {
    SCOPED_TRACE(leading);
    const Bytes unsigned_ = Concat({ProgramImage(leading), Directory({Record("MAIN", 0, 0, 0, leading, leading),
                                                                      Record("File1", 0, 0, 10, 20, 20)})});
    ASSERT_TRUE(OpenBytes(Sign(unsigned_)));
    ASSERT_EQ(InputEntryCount(state), 2);
    EXPECT_EQ(NameOf(*InputEntryAt(state, 1)), "File1");
    EXPECT_EQ(InputDirectoryStart(state), static_cast<int64_t>(leading));
    EXPECT_EQ(state.directory_end, leading + 80);
  }
}

TEST_F(SignedArchiveTest, OtherFilesAreSearchedFromTheirEnd) {
  const Bytes image = ProgramImage(601);
  const Bytes archive = Concat({image, Directory({Record("MAIN", 0, 0, 0, 601, 601)})});
  const Bytes signed_ = Sign(archive);
  Bytes tableBeginsInHeader = archive;
  PutLittle32(tableBeginsInHeader, CertificateEntryAt(), 8);
  PutLittle32(tableBeginsInHeader, CertificateEntryAt() + 4, static_cast<int32_t>(archive.size() - 8));
  Bytes paddingNotZero = signed_;
  paddingNotZero[archive.size()] = 1;
  struct Case {
    const char* label;
    Bytes file;
    bool opens;
  } cases[] = {
      {"an unsigned program", archive, true},
      {"a table that begins inside the header names none", tableBeginsInHeader, true},
      {"bytes appended after the table", Concat({signed_, {0, 0, 0, 0, 0, 0, 0, 0}}), false},
      {"a table that does not reach the end", Concat({signed_, Directory({Record("MAIN", 0, 0, 0, 1, 1)})}), true},
      {"a byte between directory and table that is not zero", paddingNotZero, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), c.opens) << c.label;
    if (c.opens) EXPECT_EQ(state.directory_end, c.file.size()) << c.label;
  }
}

// An install archive as quellpack writes it, on a program image.
Bytes InstallArchive() {
  InstallArchiveWriter writer(ProgramImage(3001), 100);
  EXPECT_EQ(writer.AddStored("File1", Pattern(2000, 3)), "");
  EXPECT_EQ(writer.AddCompressed("File2", Words(5000, 2)), "");
  EXPECT_EQ(writer.AddChecksum(), "");
  return writer.Finish();
}

TEST_F(SignedArchiveTest, TheChecksumHoldsBeforeAndAfterSigning) {
  const Bytes built = InstallArchive();
  ASSERT_TRUE(OpenBytes(built));
  EXPECT_EQ(VerifyArchiveChecksum(state), 1);

  const Bytes signed_ = Sign(built);
  ASSERT_TRUE(OpenBytes(signed_));
  EXPECT_EQ(VerifyArchiveChecksum(state), 1);
  Bytes decoded(5000);
  EXPECT_EQ(ExtractEntryToMemory(state, "File2", decoded.data(), 5000), DataResult::kDone);
  EXPECT_EQ(decoded, Words(5000, 2));

  // The fields signing rewrites are all it may change: damage anywhere else before
  // the directory is still found.
  struct Case {
    const char* label;
    size_t at;
  } cases[] = {
      {"the header before CheckSum", kOptionalAt + 63},
      {"the entry after the certificate table's", CertificateEntryAt() + 8},
      {"the image after the header", 2000},
      {"a stored entry", 3500},
  };
  for (const Case& c : cases) {
    Bytes damaged = signed_;
    damaged[c.at] ^= 0x01;
    ASSERT_TRUE(OpenBytes(damaged)) << c.label;
    EXPECT_EQ(VerifyArchiveChecksum(state), 0) << c.label;
  }
}

TEST_F(SignedArchiveTest, TheUninstallersImageNamesNoCertificateTable) {
  InstallArchiveWriter writer(ProgramImage(3001), 100);
  for (const char* panel : kPanelEntryNames) ASSERT_EQ(writer.AddStored(panel, Pattern(50, panel[0])), "");
  ASSERT_EQ(writer.AddChecksum(), "");
  const Bytes built = writer.Finish();
  const std::string copy = dir.File("uninst.exe");
  for (bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed" : "unsigned");
    const Bytes setup = sign ? Sign(built) : built;
    ASSERT_TRUE(OpenBytes(setup));
    ASSERT_EQ(BuildUninstallerArchive(state, copy.c_str()), DataResult::kDone);

    // The image exactly as stored, but for the entry that named the table.
    Bytes image(setup.begin(), setup.begin() + 3001);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(CertificateEntryAt()),
              image.begin() + static_cast<std::ptrdiff_t>(CertificateEntryAt() + 8), 0);
    const Bytes written = ReadFile(copy);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 3001), image);
    ASSERT_TRUE(Open(copy));
    ASSERT_EQ(InputEntryCount(state), 9);
    EXPECT_EQ(state.directory_end, written.size());
    Bytes panel(50);
    EXPECT_EQ(ExtractEntryToMemory(state, "WHITEBLUE", panel.data(), 50), DataResult::kDone);
    EXPECT_EQ(panel, Pattern(50, 'W'));
  }
}

}  // namespace
}  // namespace archive_test
