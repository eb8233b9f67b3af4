// The second method: entries made by quellpack's encoder (liblzma behind it) and by
// liblzma directly with other properties, decoded by the setup program's own decoder;
// damaged and cut entries refused; the branch filter undone exactly.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>

#include "platform/byte_order.h"
#include "stream/branch_filter.h"
#include "stream/crc32.h"
#include "stream/lzma_decoder.h"
#include "stream/lzma_writer.h"
#include "tests/unit/stream_test_support.h"

namespace {

using namespace stream_test;

// Something shaped like a Windows program: the two headers, then code full of calls to
// a few functions, and a data section.
Bytes ProgramLike(size_t size, uint32_t seed) {
  Bytes out = PseudoRandom(size, seed, 16);
  std::memset(out.data(), 0, 0x200);
  out[0] = 'M';
  out[1] = 'Z';
  PutU32(out.data() + 0x3C, 0x80);
  PutU32(out.data() + 0x80, 0x00004550);
  PutU16(out.data() + 0x84, 0x014C);
  uint32_t x = seed;
  for (size_t at = 0x200; at + 5 <= size * 2 / 3; at += 7 + (x >> 28)) {
    x = x * 1103515245u + 12345u;
    out[at] = (x & 0x100) != 0 ? 0xE8 : 0xE9;
    const uint32_t target = 0x1000 + 0x40 * ((x >> 16) % 24);
    PutU32(out.data() + at + 1, target - static_cast<uint32_t>(at + 5));
  }
  return out;
}

struct Decoded {
  DataResult result = DataResult::kMissing;
  Bytes bytes;
  uint64_t progress = 0;
};

uint64_t ProgressSum = 0;
int64_t AbortAfter = -1;
int CountProgress(StreamState& state, uint32_t written) {
  ProgressSum += written;
  if (AbortAfter >= 0 && ProgressSum >= static_cast<uint64_t>(AbortAfter)) AbortStream(state);
  return 1;
}

// Decodes stream into a file, or into a block of `capacity` bytes when capacity >= 0.
Decoded Decode(const Bytes& stream, int64_t capacity = -1, int64_t abortAfter = -1) {
  TempFile input(stream);
  TempFile output({});
  auto state = NewStreamState();
  state->ProgressHook = CountProgress;
  ProgressSum = 0;
  AbortAfter = abortAfter;
  Decoded out;
  FileHandle in = FileOpenRead(input.path());
  if (capacity >= 0) {
    out.bytes.resize(static_cast<size_t>(capacity));
    SetStreamOutput(*state, out.bytes.data(), static_cast<uint32_t>(capacity));
    out.result = DecodeLzmaStream(*state, in, kInvalidFile);
    out.bytes.resize(StreamBytesWritten(*state));
  } else {
    FileHandle file = FileCreate(output.path());
    out.result = DecodeLzmaStream(*state, in, file);
    FileClose(file);
    out.bytes = ReadWholeFile(output.path());
    EXPECT_EQ(StreamBytesWritten(*state), out.bytes.size());
  }
  FileClose(in);
  out.progress = ProgressSum;
  return out;
}

// An entry made by liblzma with the given properties, not through quellpack's encoder.
Bytes RawEntry(const Bytes& plain, uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionary) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = dictionary;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(kLzmaHeaderSize + plain.size() + plain.size() / 2 + 1024);
  size_t at = kLzmaHeaderSize;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, plain.data(), plain.size(), out.data(), &at, out.size()), LZMA_OK);
  out.resize(at);
  out[0] = static_cast<uint8_t>(lc + 9 * (lp + 5 * pb));
  out[1] = 0;
  PutU32(out.data() + 2, dictionary);
  PutU32(out.data() + 6, static_cast<uint32_t>(plain.size()));
  out.resize(out.size() + 4);
  PutU32(out.data() + out.size() - 4, Crc32Update(0, plain.data(), static_cast<uint32_t>(plain.size())));
  return out;
}

TEST(LzmaDecoder, DecodesEntriesOfEveryKind) {
  struct Case {
    const char* label;
    Bytes plain;
    uint32_t dictionary;
  };
  const Case cases[] = {
      {"empty", {}, 4096},
      {"one byte", {0x41}, 4096},
      {"text over several write blocks", WordSoup(300000, 1), 1 << 20},
      {"random bytes", PseudoRandom(100000, 2), 1 << 20},
      {"zeros: long matches", Bytes(1 << 20, 0), 1 << 20},
      {"text far beyond a small dictionary", WordSoup(200000, 3), 4096},
      // Matches that run over the dictionary's end and a write, which fall apart here.
      {"text beyond a dictionary of an odd size", WordSoup(400000, 6), 100003},
      {"a program: branch filter", ProgramLike(150000, 4), 1 << 20},
      {"a program shorter than its header read", ProgramLike(700, 5), 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes stream = EncodeLzmaStream(c.plain.data(), c.plain.size(), c.dictionary);
    ASSERT_GE(stream.size(), kLzmaHeaderSize);
    EXPECT_EQ(stream[1] != 0, IsWindowsProgram(c.plain.data(), c.plain.size()));
    const Decoded toFile = Decode(stream);
    EXPECT_EQ(toFile.result, DataResult::kDone);
    EXPECT_TRUE(toFile.bytes == c.plain);
    EXPECT_EQ(toFile.progress, c.plain.size());
    const Decoded toMemory = Decode(stream, static_cast<int64_t>(c.plain.size()));
    EXPECT_EQ(toMemory.result, DataResult::kDone);
    EXPECT_TRUE(toMemory.bytes == c.plain);
  }
  EXPECT_EQ(EncodeLzmaStream(nullptr, 0, 4096)[1], 0) << "an empty file is no program";
}

TEST(LzmaDecoder, TakesEveryPropertyItsHeaderAllows) {
  const Bytes plain = Concat(WordSoup(60000, 7), PseudoRandom(20000, 8, 5));
  const uint32_t properties[][3] = {{3, 0, 2}, {0, 0, 0}, {4, 0, 4}, {0, 4, 0}, {1, 2, 1}, {2, 2, 3}};
  for (const auto& p : properties) {
    SCOPED_TRACE(testing::Message() << "lc " << p[0] << " lp " << p[1] << " pb " << p[2]);
    const Decoded decoded = Decode(RawEntry(plain, p[0], p[1], p[2], 1 << 16));
    EXPECT_EQ(decoded.result, DataResult::kDone);
    EXPECT_TRUE(decoded.bytes == plain);
  }
}

TEST(LzmaDecoder, RefusesDamagedAndCutEntries) {
  const Bytes plain = WordSoup(50000, 9);
  const Bytes good = EncodeLzmaStream(plain.data(), plain.size(), 1 << 16);
  auto with = [&](uint32_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  auto withU32 = [&](uint32_t at, uint32_t value) {
    Bytes b = good;
    PutU32(b.data() + at, value);
    return b;
  };
  struct Case {
    const char* label;
    Bytes stream;
    DataResult expected;
  };
  const Case cases[] = {
      {"nothing at all", {}, DataResult::kCutShort},
      {"header cut", Bytes(good.begin(), good.begin() + 7), DataResult::kCutShort},
      {"data cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2), DataResult::kCutShort},
      {"last byte missing", Bytes(good.begin(), good.end() - 1), DataResult::kCutShort},
      {"lc + lp above 4", with(0, 3 + 9 * 2), DataResult::kDamaged},
      {"properties past pb 4", with(0, 225), DataResult::kDamaged},
      {"an unknown flag", with(1, 0x02), DataResult::kDamaged},
      {"dictionary above 64 MiB", withU32(2, kLzmaMaxDictionary + 1), DataResult::kDamaged},
      {"length of 2 GB", withU32(6, 0x80000000u), DataResult::kDamaged},
      {"length one short: no end marker there", withU32(6, static_cast<uint32_t>(plain.size() - 1)),
       DataResult::kDamaged},
      {"length one more: the end marker comes early", withU32(6, static_cast<uint32_t>(plain.size() + 1)),
       DataResult::kDamaged},
      {"a CRC that differs", with(static_cast<uint32_t>(good.size() - 1), static_cast<uint8_t>(good.back() ^ 0x80)),
       DataResult::kDamaged},
      {"coder's first byte not 0", with(kLzmaHeaderSize, 1), DataResult::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Decode(c.stream).result, c.expected);
  }
}

// Any one bit changed anywhere after the header: the decoder notices (a wrong end, a
// distance out of range, input that runs out, the CRC), unless the change is one the
// coder never looks at again (its difference shifted out of the code value before
// it decided anything), so that the bytes come out right; never a wrong file
// reported whole, never a write past the block.
TEST(LzmaDecoder, NoticesEveryChangedBit) {
  const Bytes plain = Concat(WordSoup(1000, 11), ProgramLike(1200, 12));
  const Bytes good = EncodeLzmaStream(plain.data(), plain.size(), 4096);
  for (size_t at = kLzmaHeaderSize; at < good.size(); ++at) {
    for (uint8_t bit = 1; bit != 0; bit = static_cast<uint8_t>(bit << 1)) {
      Bytes damaged = good;
      damaged[at] ^= bit;
      const Decoded decoded = Decode(damaged, static_cast<int64_t>(plain.size()));
      const bool harmless = decoded.result == DataResult::kDone && decoded.bytes == plain;
      ASSERT_TRUE(IsDamagedData(decoded.result) || harmless) << "byte " << at << " bit " << int(bit) << ": "
                                                            << decoded.result;
      ASSERT_LE(decoded.bytes.size(), plain.size());
    }
  }
}

TEST(LzmaDecoder, StopsAtTheBlockAndAtAnAbort) {
  const Bytes plain = WordSoup(400000, 13);
  const Bytes stream = EncodeLzmaStream(plain.data(), plain.size(), 1 << 20);
  const Decoded small = Decode(stream, 100000);
  EXPECT_EQ(small.result, DataResult::kNoRoom);
  EXPECT_EQ(small.bytes.size(), 100000u);
  EXPECT_TRUE(std::equal(small.bytes.begin(), small.bytes.end(), plain.begin()));
  const Decoded aborted = Decode(stream, -1, 1);
  EXPECT_EQ(aborted.result, DataResult::kAborted);
  // The symbol in progress is finished and written, and no more.
  EXPECT_GE(aborted.bytes.size(), kLzmaWriteBlock);
  EXPECT_LE(aborted.bytes.size(), kLzmaWriteBlock + 273);
}

TEST(BranchFilter, UndoesItselfHoweverTheBytesAreCut) {
  const Bytes plain = Concat(ProgramLike(20000, 21), PseudoRandom(5000, 22, 256));
  Bytes whole = plain;
  BranchFilterState encodeAll;
  ASSERT_EQ(FilterBranches(encodeAll, whole.data(), static_cast<uint32_t>(whole.size()), true, true), whole.size());
  EXPECT_NE(whole, plain);
  // The calls to one function have become the same bytes.
  // A call's displacement has become its target, the same wherever the call is.
  const uint32_t target = GetU32(whole.data() + 0x201);
  EXPECT_TRUE(target >= 0x1000 && target < 0x1000 + 0x40 * 24 && target % 0x40 == 0) << target;
  for (uint32_t piece : {1u, 3u, 5u, 4096u, 7777u}) {
    SCOPED_TRACE(piece);
    for (bool encode : {true, false}) {
      Bytes bytes = encode ? plain : whole;
      BranchFilterState state;
      Bytes held;
      size_t done = 0;
      for (size_t at = 0; at < bytes.size(); at += piece) {
        held.insert(held.end(), bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + piece));
        const bool last = at + piece >= bytes.size();
        const uint32_t ready = FilterBranches(state, held.data(), static_cast<uint32_t>(held.size()), encode, last);
        std::copy(held.begin(), held.begin() + ready, bytes.begin() + done);
        done += ready;
        held.erase(held.begin(), held.begin() + ready);
      }
      EXPECT_EQ(done, bytes.size());
      EXPECT_TRUE(bytes == (encode ? whole : plain));
    }
  }
}

}  // namespace
