// The transfer engine: raw copies in blocks through the one buffer, scrambled or not,
// into files and bounded memory.
#include <unistd.h>

#include <cstring>

#include "tests/unit/archive_test_support.h"

namespace archive_test {
namespace {

Bytes Xored(Bytes bytes, uint8_t key) {
  for (uint8_t& b : bytes) b ^= key;
  return bytes;
}

class TransferTest : public ArchiveTest {
 protected:
  // A source file of the given bytes, opened at its start.
  FileHandle Source(const Bytes& bytes) {
    WriteFile(dir.File("source"), bytes);
    source = FileOpenRead(dir.File("source").c_str());
    return source;
  }
  off_t SourcePosition() const { return lseek(static_cast<int>(source), 0, SEEK_CUR); }
  void TearDown() override {
    FileClose(source);
    ArchiveTest::TearDown();
  }
  FileHandle source = kInvalidFile;
};

TEST_F(TransferTest, CopiesWholeEntriesIntoFilesAndMemory) {
  for (int32_t size : {0, 1, 16384, 16385, 40000}) {
    for (uint8_t key : {uint8_t{0}, uint8_t{0x5A}}) {
      SCOPED_TRACE("size " + std::to_string(size) + " key " + std::to_string(key));
      const Bytes data = Pattern(static_cast<size_t>(size) + 7, static_cast<uint32_t>(size));
      const Bytes expected = Xored(Bytes(data.begin(), data.begin() + size), key);

      Source(data);
      FileHandle sink = FileCreate(dir.File("sink").c_str());
      int32_t count = size;
      EXPECT_EQ(TransferEntryData(state, source, FileSink(sink), count, key), DataResult::kDone);
      FileClose(sink);
      EXPECT_EQ(count, size);
      EXPECT_EQ(SourcePosition(), size);  // no byte read beyond the entry
      EXPECT_EQ(ReadFile(dir.File("sink")), expected);
      FileClose(source);

      Source(data);
      Bytes block(static_cast<size_t>(size) + 16, 0xEE);
      count = size;
      EXPECT_EQ(TransferEntryData(state, source, MemorySink(block.data(), size), count, key | XFER_TO_MEMORY),
                DataResult::kDone);
      EXPECT_EQ(count, size);
      EXPECT_EQ(Bytes(block.begin(), block.begin() + size), expected);
      EXPECT_EQ(Bytes(block.begin() + size, block.end()), Bytes(16, 0xEE));
      FileClose(source);
    }
  }
}

TEST_F(TransferTest, ASourceThatEndsEarlyKeepsTheWholeBlocksWritten) {
  struct Case {
    int32_t count;
    size_t available;
    int32_t written;
  } cases[] = {
      {100, 99, 0},
      {16384, 0, 0},
      {16385, 16384, 16384},
      {40000, 39990, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " asked, " + std::to_string(c.available) + " there");
    const Bytes data = Pattern(c.available);
    Source(data);
    FileHandle sink = FileCreate(dir.File("sink").c_str());
    int32_t count = c.count;
    EXPECT_EQ(CopyBlocks(state, source, FileSink(sink), count, 0), DataResult::kCutShort);
    FileClose(sink);
    EXPECT_EQ(count, c.written);
    EXPECT_EQ(ReadFile(dir.File("sink")), Bytes(data.begin(), data.begin() + c.written));
    FileClose(source);
  }
}

TEST_F(TransferTest, RefusesDamagedCountsBeforeReading) {
  Bytes block(64, 0xEE);
  struct Case {
    const char* label;
    int32_t count;
    uint32_t flags;
    TransferSink sink;
    DataResult result;
  } cases[] = {
      {"negative, into a file", -1, 0, FileSink(kInvalidFile), DataResult::kDamaged},
      {"most negative, into memory", INT32_MIN, XFER_TO_MEMORY, MemorySink(block.data(), 64), DataResult::kDamaged},
      {"beyond the memory block", 65, XFER_TO_MEMORY, MemorySink(block.data(), 64), DataResult::kNoRoom},
      {"no memory block", 1, XFER_TO_MEMORY, MemorySink(nullptr, 64), DataResult::kNoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Source(Pattern(100000));
    TransferSink sink = c.sink;
    FileHandle file = kInvalidFile;
    if (!(c.flags & XFER_TO_MEMORY)) sink.file = file = FileCreate(dir.File("sink").c_str());
    int32_t count = c.count;
    EXPECT_EQ(CopyBlocks(state, source, sink, count, c.flags), c.result);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SourcePosition(), 0);
    EXPECT_EQ(block, Bytes(64, 0xEE));
    FileClose(file);
    FileClose(source);
  }
}

TEST_F(TransferTest, AShortWriteFails) {
  Source(Pattern(20000));
  FileHandle full = FileCreate("/dev/full");  // every write fails: the disk is full
  ASSERT_NE(full, kInvalidFile);
  int32_t count = 20000;
  EXPECT_EQ(CopyBlocks(state, source, FileSink(full), count, 0), DataResult::kWriteFailed);
  EXPECT_EQ(count, 0);
  FileClose(full);
}

TEST(XorScramble, UsesTheKeysLowByteAndUndoesItself) {
  Bytes bytes = {0x00, 0xA5, 0xFF, 0x12};
  XorScramble(bytes.data(), 3, 0x1A5);
  EXPECT_EQ(bytes, (Bytes{0xA5, 0x00, 0x5A, 0x12}));
  XorScramble(bytes.data(), 3, 0xA5);
  EXPECT_EQ(bytes, (Bytes{0x00, 0xA5, 0xFF, 0x12}));
}

}  // namespace
}  // namespace archive_test
