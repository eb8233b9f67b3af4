// Taking entries out of the input archive: into files (any kind) and into memory
// (regular entries, never past the block).
#include <cstdio>

#include "archive/tree_table.h"
#include "stream/encoder.h"
#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

// The sizes fix the archive's layout: kMain fills bytes 0..299, kPlain 300..1299 and the scrambled
// copy 1300..2299, so the records' offsets 300 and 1300 point at them and the directory starts at
// 2300; PASTEND's 5000 bytes from offset 2000 run past the file's end.
const Bytes kMain = Pattern(300, 1);
const Bytes kPlain = Pattern(1000, 2);
const Bytes kScrambledPlain = Pattern(1000, 3);
const Bytes kSixteen = Pattern(16, 4);
const Bytes kSeventeen = Pattern(17, 5);

// Takes its argument by value and returns the changed copy; XOR with the same key twice gives the
// input back, so the archive stores Xored(kScrambledPlain, 0x5A) and extracting with the record's
// key 0x5A must give kScrambledPlain again.
Bytes Xored(Bytes bytes, uint8_t key) {
  for (uint8_t& b : bytes) b ^= key;
  return bytes;
}

// A hand-made install archive: the program image, a plain and a scrambled entry,
// inline entries of every length byte that matters, and damaged records.
class ExtractTest : public ArchiveTest {
 protected:
  // Every test here gets a freshly written archive already open in state; the ASSERT stops the
  // test at setup if it does not open.
  void SetUp() override {
    WriteFile(archive, Concat({kMain, kPlain, Xored(kScrambledPlain, 0x5A),
                               Directory({
                                   Record("MAIN", 0, 0, 0, 300, 300, 40),
                                   Record("PLAIN", 0, 0, 300, 1000, 1000),
                                   Record("SCRAMBLED", 0, 0x5A, 1300, 1000, 1000),
                                   InlineRecord("EMPTY", 0, {}),
                                   InlineRecord("I16", 16, kSixteen),
                                   InlineRecord("I17", 17, kSeventeen),
                                   InlineRecord("TOPBIT", 0x85, kSeventeen),
                                   InlineRecord("I5", 5, kSeventeen),
                                   Record("PASTEND", 0, 0, 2000, 5000, 5000),
                                   Record("NEGOFFSET", 0, 0, -5, 10, 10),
                                   Record("NEGSIZE", 0, 0, 0, -1, 10),
                               })}));
    ASSERT_TRUE(Open(archive));
  }
  // A member initializer, so the path is set before SetUp runs.
  const std::string archive = dir.File("setup.exe");
};

// Names are passed as given, so "main" is expected to find the record "MAIN" whatever the letter
// case.
TEST_F(ExtractTest, WritesEveryKindToAFileReplacingWhatWasThere) {
  const DataResult done = DataResult::kDone;
  struct Case {
    const char* name;
    DataResult result;
    Bytes content;
  } cases[] = {
      {"main", done, kMain},
      {"PLAIN", done, kPlain},
      {"SCRAMBLED", done, kScrambledPlain},
      {"EMPTY", done, {}},
      {"I16", done, kSixteen},
      {"I17", done, {}},  // a length byte above 16 means no data
      {"TOPBIT", done, {}},
      {"I5", done, Bytes(kSeventeen.begin(), kSeventeen.begin() + 5)},
      {"PASTEND", DataResult::kCutShort, {}},  // the source ends before the first whole block
      {"NEGOFFSET", DataResult::kDamaged, {}},
      {"NEGSIZE", DataResult::kDamaged, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.File(std::string("out_") + c.name);
    // The target first holds 3000 other bytes, so comparing its whole content afterwards shows the
    // entry replaces the file rather than overwriting its start; the cases with no data or a
    // failure read back empty.
    WriteFile(target, Pattern(3000, 9));
    EXPECT_EQ(ExtractEntryToFile(state, c.name, target.c_str()), c.result);
    EXPECT_EQ(ReadFile(target), c.content);
  }
}

// Each failure here is reported without making a file (an unknown name, a null or unreachable
// target, a closed archive), checked after all four by the one target never appearing.
TEST_F(ExtractTest, MakesNoFileWhenThereIsNothingToWrite) {
  const std::string target = dir.File("out");
  EXPECT_EQ(ExtractEntryToFile(state, "ABSENT", target.c_str()), DataResult::kMissing);
  EXPECT_EQ(ExtractEntryToFile(state, "PLAIN", nullptr), DataResult::kWriteFailed);
  EXPECT_EQ(ExtractEntryToFile(state, "PLAIN", dir.File("no/such/folder").c_str()), DataResult::kWriteFailed);
  CloseArchive(state, state.input_handle);
  EXPECT_EQ(ExtractEntryToFile(state, "PLAIN", target.c_str()), DataResult::kMissing);
  EXPECT_FALSE(Exists(target));
}

TEST_F(ExtractTest, ReadsInlineData) {
  struct Case {
    const char* name;
    int result;
    Bytes data;
  } cases[] = {
      {"empty", 1, {}},
      {"I16", 1, kSixteen},
      {"I17", 1, {}},
      {"TOPBIT", 1, {}},
      {"I5", 1, Bytes(kSeventeen.begin(), kSeventeen.begin() + 5)},
      {"PLAIN", 0, {}},
      {"ABSENT", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seventeen bytes preset to 0xEE: inline data is at most 16 bytes, so byte 16 staying 0xEE
    // shows nothing is written past that.
    Bytes buffer(17, 0xEE);
    // Preset to -99 so the check shows the length is written in every case, as 0 when the call
    // fails (PLAIN is regular, ABSENT is missing).
    int32_t length = -99;
    EXPECT_EQ(ReadInlineEntry(state, c.name, buffer.data(), &length), c.result);
    ASSERT_EQ(length, static_cast<int32_t>(c.data.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), c.data);
    EXPECT_EQ(buffer[16], 0xEE);
    // A null length pointer is accepted and gives the same result.
    EXPECT_EQ(ReadInlineEntry(state, c.name, buffer.data(), nullptr), c.result);
  }
  CloseArchive(state, state.input_handle);
  int32_t length = -99;
  uint8_t buffer[16];
  EXPECT_EQ(ReadInlineEntry(state, "I16", buffer, &length), 0);
  EXPECT_EQ(length, 0);
}

// Regular entries are cut to the block: capacity 100 copies PLAIN's first 100 bytes and still
// reports kDone, while a negative capacity gives kNoRoom.
TEST_F(ExtractTest, WritesRegularEntriesIntoMemoryWithinTheBlock) {
  struct Case {
    const char* name;
    int32_t capacity;
    DataResult result;
    Bytes written;
  } cases[] = {
      {"PLAIN", 1000, DataResult::kDone, kPlain},
      {"PLAIN", 100, DataResult::kDone, Bytes(kPlain.begin(), kPlain.begin() + 100)},
      {"PLAIN", 0, DataResult::kDone, {}},
      {"SCRAMBLED", 1000, DataResult::kDone, kScrambledPlain},
      {"PLAIN", -1, DataResult::kNoRoom, {}},
      {"I5", 16, DataResult::kMissing, {}},  // inline entries only go to files
      {"ABSENT", 100, DataResult::kMissing, {}},
      {"PASTEND", 1200, DataResult::kCutShort, {}},
      {"NEGOFFSET", 10, DataResult::kDamaged, {}},
      {"NEGSIZE", 10, DataResult::kDamaged, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.capacity));
    // The block is 1200 bytes of 0xEE, at least as large as every capacity used, so comparing all
    // of it shows nothing is written past the capacity and the failing cases leave it untouched.
    Bytes block(1200, 0xEE);
    EXPECT_EQ(ExtractEntryToMemory(state, c.name, block.data(), c.capacity), c.result);
    Bytes expected = c.written;
    expected.resize(1200, 0xEE);
    EXPECT_EQ(block, expected);
  }
  CloseArchive(state, state.input_handle);
  Bytes block(1000);
  EXPECT_EQ(ExtractEntryToMemory(state, "PLAIN", block.data(), 1000), DataResult::kMissing);
}

// Compressed entries: a stream over several frames, the same stream under an unusual
// kind value with a key byte (which compressed entries ignore), and a damaged copy.
class CompressedExtractTest : public ArchiveTest {
 protected:
  // The damaged copy has bit 0x10 of the stream's middle byte flipped; it sits right after the
  // good stream, at 300 + size, while PACKED and ODDKIND both point at the good one at 300.
  void SetUp() override {
    Bytes damaged = stream;
    damaged[stream.size() / 2] ^= 0x10;
    const int32_t size = static_cast<int32_t>(stream.size()), plainSize = static_cast<int32_t>(plain.size());
    WriteFile(archive, Concat({kMain, stream, damaged,
                               Directory({
                                   Record("MAIN", 0, 0, 0, 300, 300),
                                   Record("PACKED", 1, 0, 300, size, plainSize),
                                   Record("ODDKIND", 0x42, 0x5A, 300, size, plainSize),
                                   Record("DAMAGED", 1, 0, 300 + size, size, plainSize),
                               })}));
    ASSERT_TRUE(Open(archive));
  }
  const std::string archive = dir.File("setup.exe");
  // plain must be declared before stream: members are initialized in declaration order and stream
  // is encoded from plain.
  const Bytes plain = Words(40000);
  const Bytes stream = EncodeStream(plain.data(), plain.size());
};

TEST_F(CompressedExtractTest, DecodesIntoFiles) {
  ASSERT_LT(stream.size(), plain.size());
  for (const char* name : {"PACKED", "ODDKIND"}) {
    SCOPED_TRACE(name);
    const std::string target = dir.File(name);
    // The file first holds other bytes, so the exact comparison shows it is replaced by the
    // decoded data.
    WriteFile(target, Pattern(50000));
    EXPECT_EQ(ExtractEntryToFile(state, name, target.c_str()), DataResult::kDone);
    EXPECT_EQ(ReadFile(target), plain);
  }
  const std::string target = dir.File("damaged");
  EXPECT_EQ(ExtractEntryToFile(state, "DAMAGED", target.c_str()), DataResult::kDamaged);
  EXPECT_TRUE(Exists(target));  // what was written stays for the caller to judge
}

// A tree product's file is placed by its list item, not by a record: the same data
// read through the item, stored, scrambled or compressed, and an item whose size or
// place does not match its data is damaged.
TEST_F(CompressedExtractTest, WritesTreeItemsPlacedByTheirList) {
  // size is the encoded stream's length and plainSize the decoded one; the items below place the
  // stream at 300 and the damaged copy at 300 + size, as the records do.
  const int32_t size = static_cast<int32_t>(stream.size()), plainSize = static_cast<int32_t>(plain.size());
  const Bytes scrambledMain = Xored(kMain, 0x21);
  // TreeItem is value-initialized, so every field the lambda does not set is zero; the default key
  // 0 leaves the bytes unchanged under XOR.
  auto item = [](uint8_t type, int32_t offset, int32_t stored, int32_t extracted, uint8_t key = 0) {
    TreeItem made{};
    made.type = type;
    made.xor_key = key;
    made.data_offset = offset;
    made.stored_size = stored;
    made.extracted_size = extracted;
    return made;
  };
  // Both stored items read kMain from offset 0 and the key 0x21 is applied on the way out, hence
  // Xored(kMain, 0x21); a size that does not match still writes all the data and then reports
  // kDamaged; 1 << 24 is 16777216 bytes, far past the file's end.
  struct Case {
    const char* label;
    TreeItem item;
    DataResult result;
    Bytes content;
  } cases[] = {
      {"stored", item(kTreeStoredFile, 0, 300, 300), DataResult::kDone, kMain},
      {"scrambled", item(kTreeStoredFile, 0, 300, 300, 0x21), DataResult::kDone, scrambledMain},
      {"compressed", item(kTreeCompressedFile, 300, size, plainSize), DataResult::kDone, plain},
      {"compressed, other size", item(kTreeCompressedFile, 300, size, plainSize + 1), DataResult::kDamaged, plain},
      {"stored, other size", item(kTreeStoredFile, 0, 300, 299), DataResult::kDamaged, kMain},
      {"damaged stream", item(kTreeCompressedFile, 300 + size, size, plainSize), DataResult::kDamaged, {}},
      {"negative offset", item(kTreeStoredFile, -1, 10, 10), DataResult::kDamaged, {}},
      {"past the end", item(kTreeStoredFile, 300, 1 << 24, 1 << 24), DataResult::kCutShort, {}},
      {"a folder", item(kTreeFolder, 0, 0, 0), DataResult::kMissing, {}},
      {"a file of a record", item(kTreeMadeFile, 0, 0, 0), DataResult::kMissing, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = dir.File("item");
    // Removes the previous case's output, so the Exists check below sees only what this case made.
    std::remove(target.c_str());
    EXPECT_EQ(ExtractItemToFile(state, c.item, target.c_str()), c.result);
    // Failing cases with no expected content are not read back, so what they leave on disk is not
    // checked.
    if (c.result == DataResult::kDone || !c.content.empty()) EXPECT_EQ(ReadFile(target), c.content);
    if (c.result == DataResult::kMissing) EXPECT_FALSE(Exists(target));
  }
  // With the archive closed even a valid item gives kMissing and no file is created.
  CloseArchive(state, state.input_handle);
  EXPECT_EQ(ExtractItemToFile(state, item(kTreeStoredFile, 0, 300, 300), dir.File("closed").c_str()),
            DataResult::kMissing);
  EXPECT_FALSE(Exists(dir.File("closed")));
}

// Unlike regular entries, a compressed entry is not cut to fit: one byte short of the decoded size
// already gives kNoRoom.
TEST_F(CompressedExtractTest, DecodesIntoMemoryOnlyWhenTheBlockHoldsIt) {
  // The 64 bytes past the decoded size leave a 0xEE tail to inspect; ODDKIND's capacity takes the
  // whole block, so its tail check compares empty ranges.
  const size_t total = plain.size() + 64;
  struct Case {
    const char* name;
    int32_t capacity;
    DataResult result;
  } cases[] = {
      {"PACKED", static_cast<int32_t>(plain.size()), DataResult::kDone},
      {"ODDKIND", static_cast<int32_t>(plain.size()) + 64, DataResult::kDone},
      {"PACKED", static_cast<int32_t>(plain.size()) - 1, DataResult::kNoRoom},
      {"PACKED", 100, DataResult::kNoRoom},
      {"DAMAGED", static_cast<int32_t>(plain.size()), DataResult::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.capacity));
    Bytes block(total, 0xEE);
    EXPECT_EQ(ExtractEntryToMemory(state, c.name, block.data(), c.capacity), c.result);
    if (c.result == DataResult::kDone) {
      EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(plain.size())), plain);
    }
    // Nothing past the block, however long the stream.
    EXPECT_EQ(Bytes(block.begin() + c.capacity, block.end()), Bytes(total - static_cast<size_t>(c.capacity), 0xEE));
  }
}

// The test seeks the handle to the stream at 300 before each call, as TransferEntryData is given
// the handle and no offset; the count it reports is the number of decoded bytes written, replacing
// the value passed in.
TEST_F(CompressedExtractTest, ADecodingReportsTheBytesItWrote) {
  const std::string target = dir.File("out");
  FileHandle sink = FileCreate(target.c_str());
  ASSERT_TRUE(FileSeek(state.input_handle, 300));
  int32_t count = -5;  // not used by a decoding
  EXPECT_EQ(TransferEntryData(state, state.input_handle, FileSink(sink), count, XFER_DECOMPRESS), DataResult::kDone);
  FileClose(sink);
  EXPECT_EQ(count, static_cast<int32_t>(plain.size()));

  // The sink gets 60 bytes of a 100-byte block: decoding the whole stream cannot fit, so the call
  // must stop with kNoRoom, report at most 60 bytes and leave bytes 60..99 at 0xEE.
  Bytes block(100, 0xEE);
  ASSERT_TRUE(FileSeek(state.input_handle, 300));
  count = 0;
  EXPECT_EQ(TransferEntryData(state, state.input_handle, MemorySink(block.data(), 60), count,
                              XFER_DECOMPRESS | XFER_TO_MEMORY),
            DataResult::kNoRoom);
  EXPECT_LE(count, 60);
  EXPECT_EQ(Bytes(block.begin() + 60, block.end()), Bytes(40, 0xEE));
}

}  // namespace
}  // namespace archive_test
