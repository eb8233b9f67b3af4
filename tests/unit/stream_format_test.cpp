// The stored format and the coding model: frames and checksums, the starting tree,
// tree updates and rebuilds, the position code, and three reference streams
// byte for byte in both directions.
#include <gtest/gtest.h>

#include <cstring>

#include "stream/encoder.h"
#include "stream/frame.h"
#include "stream/lzhuf_model.h"
#include "stream/lzhuf_writer.h"
#include "tests/unit/stream_test_support.h"

namespace {

using stream_test::Bytes;

// The checksum is a 16-bit sum of the bytes that starts at 0x68A5: 0x68A5 + 0x92 + 0x44 + 0x09 =
// 0x6984, and 300 bytes of 0xFF reach 0x19379, of which only 0x9379 is kept.
TEST(FrameChecksum, StartsAt68A5AndWrapsAt16Bits) {
  EXPECT_EQ(FrameChecksum(nullptr, 0), 0x68A5);
  const uint8_t header[] = {0x92, 0x44, 0x09, 0x00};  // n = 607378
  EXPECT_EQ(FrameChecksum(header, 4), 0x6984);
  Bytes ff(300, 0xFF);  // 0x68A5 + 300 * 255 = 0x19379
  EXPECT_EQ(FrameChecksum(ff.data(), 300), 0x9379);
}

// Each case is a frame as stored: magic 0x52 0x43, then a little-endian checksum and a
// little-endian length that counts the 6-byte header, then the payload. The payload is summed as
// above, so an empty payload gives 0x68A5 and a single 0x01 gives 0x68A6. `got` is how many bytes
// were read; a frame is refused when it is not all there.
TEST(CheckFrame, Verdicts) {
  struct Case {
    const char* label;
    Bytes block;
    uint32_t got;
    bool good;
  } cases[] = {
      {"header frame", {0x52, 0x43, 0x84, 0x69, 0x0A, 0x00, 0x92, 0x44, 0x09, 0x00}, 10, true},
      {"empty frame", {0x52, 0x43, 0xA5, 0x68, 0x06, 0x00}, 6, true},
      {"frame followed by other bytes", {0x52, 0x43, 0xA6, 0x68, 0x07, 0x00, 0x01, 0xEE, 0xEE}, 9, true},
      {"magic stored the other way round", {0x43, 0x52, 0xA5, 0x68, 0x06, 0x00}, 6, false},
      {"length below the header", {0x52, 0x43, 0xA5, 0x68, 0x05, 0x00}, 6, false},
      {"length beyond the bytes read", {0x52, 0x43, 0xA6, 0x68, 0x08, 0x00, 0x01}, 7, false},
      {"checksum off by one", {0x52, 0x43, 0xA7, 0x68, 0x07, 0x00, 0x01}, 7, false},
      {"checksum only over the frame's length", {0x52, 0x43, 0xA6, 0x68, 0x07, 0x00, 0x01, 0x01}, 8, true},
      {"5 bytes read", {0x52, 0x43, 0xA5, 0x68, 0x05, 0x00}, 5, false},
      {"nothing read", {0x52, 0x43, 0xA5, 0x68, 0x06, 0x00}, 0, false},
  };
  // Each case reports its label, so a failing verdict names the case.
  for (const Case& c : cases) EXPECT_EQ(CheckFrame(c.block.data(), c.got), c.good) << c.label;
}

// A data frame holds at most 10234 payload bytes (10240 with its header), so 10233 bytes fit one
// frame of 10239. Exactly 10234 bytes fill a frame and are followed by an empty 6-byte frame.
TEST(FrameStream, LastFrameIsShortAndEmptyWhenTheBitsFillWholeFrames) {
  struct Case {
    size_t bits;
    std::vector<size_t> frameSizes;  // data frames, in order
  } cases[] = {
      {0, {6}},
      {10233, {10239}},
      {10234, {10240, 6}},
      {10235, {10240, 7}},
      {2 * 10234, {10240, 10240, 6}},
  };
  for (const Case& c : cases) {
    // Seed 7 gives the same payload on every run, so a failure repeats.
    Bytes bits = stream_test::PseudoRandom(c.bits, 7);
    Bytes stream = FrameStream(bits, 123456);
    ASSERT_TRUE(CheckFrame(stream.data(), kHeaderFrameSize)) << c.bits;
    // The header frame's length field is always 10: 6 header bytes and the 4-byte decoded size
    // read on the next line.
    EXPECT_EQ(GetU16(stream.data() + 4), 10);
    EXPECT_EQ(GetU32(stream.data() + 6), 123456u);
    size_t at = kHeaderFrameSize;
    Bytes joined;
    for (size_t size : c.frameSizes) {
      ASSERT_LE(at + size, stream.size()) << c.bits;
      EXPECT_EQ(GetU16(stream.data() + at + 4), size) << c.bits;
      EXPECT_TRUE(CheckFrame(stream.data() + at, static_cast<uint32_t>(size))) << c.bits;
      // Skipping each frame's 6 header bytes and joining the payloads must give back the input
      // exactly.
      joined.insert(joined.end(), stream.begin() + at + 6, stream.begin() + at + size);
      at += size;
    }
    // Nothing may follow the last frame the case lists.
    EXPECT_EQ(at, stream.size()) << c.bits;
    EXPECT_EQ(joined, bits) << c.bits;
  }
}

std::string CodeText(const SymbolCode& code) {
  std::string text;
  // Prints the low `length` bits, most significant first; length 3 with bits 0b101 gives "101".
  for (uint32_t i = code.length; i-- > 0;) text += ((code.bits >> i) & 1) != 0 ? '1' : '0';
  return text;
}

TEST(StartTree, NineBitCodesUpTo115AndEightBitCodesAbove) {
  LzhufTree tree;
  StartTree(tree);
  EXPECT_EQ(CodeText(CodeOfSymbol(tree, 0)), "110001100");
  EXPECT_EQ(CodeText(CodeOfSymbol(tree, 313)), "11000101");
  // The Kraft sum reaches exactly 1 only for a complete prefix code. Here that is 116 codes of 9
  // bits (116/512) plus 198 codes of 8 bits (396/512), so 314 symbols.
  double kraft = 0;
  for (uint32_t s = 0; s < kSymbolCount; ++s) {
    SymbolCode code = CodeOfSymbol(tree, s);
    EXPECT_EQ(code.length, s <= 115 ? 9u : 8u) << s;
    kraft += 1.0 / (1u << code.length);
  }
  EXPECT_DOUBLE_EQ(kraft, 1.0);
  // The root holds the sum of all leaf counts, which is 314 at the start. The slot just past the
  // last node holds 0xFFFF, so that scans for a larger count stop there.
  EXPECT_EQ(tree.frequency[kRoot], 314);
  EXPECT_EQ(tree.frequency[kNodeCount], 0xFFFF);
}

TEST(PositionCode, CanonicalPrefixCodeOfTheUpperBits) {
  const uint8_t expected[64] = {0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
                                0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2,
                                0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC,
                                0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF1, 0xF2, 0xF3,
                                0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  EXPECT_EQ(std::memcmp(kPositionTables.codeByte, expected, 64), 0);
  // The reader's tables, as the decoder fills them: every byte starts with exactly the
  // code they name.
  PositionDecodeTables filled;
  // The tables the decoder builds at run time must equal the constant ones byte for byte.
  FillPositionDecodeTables(filled);
  EXPECT_EQ(std::memcmp(filled.upperOf, kPositionTables.upperOf, 256), 0);
  EXPECT_EQ(std::memcmp(filled.lengthOf, kPositionTables.lengthOf, 256), 0);
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t u = kPositionTables.upperOf[b];
    uint32_t length = kPositionTables.lengthOf[b];
    ASSERT_EQ(length, kPositionTables.codeLength[u]) << b;
    // For a code of length 3, only the top 3 bits of b and of the code byte are compared.
    EXPECT_EQ(b >> (8 - length), kPositionTables.codeByte[u] >> (8 - length)) << b;
  }
}

// The update exactly as the format describes it, one step at a time; the model's own
// finds the node to swap with by halving, which must land on the same node.
void UpdateTreeStepwise(LzhufTree& tree, uint32_t symbol) {
  // The tree is rebuilt before the symbol is counted, and only when the root has reached the
  // limit.
  if (tree.frequency[kRoot] == kRebuildFrequency) RebuildTree(tree);
  // A symbol's leaf is found through parent[kNodeCount + symbol], the entry that maps symbols to
  // the nodes holding them.
  uint32_t c = tree.parent[kNodeCount + symbol];
  do {
    uint32_t k = ++tree.frequency[c];
    // Counts must rise with the node index. Before the increment, the nodes from c + 1 up to l all
    // hold k - 1. Putting k at l and k - 1 at c keeps the order, and the 0xFFFF sentinel ends the
    // scan.
    if (k > tree.frequency[c + 1]) {
      uint32_t l = c + 1;
      while (k > tree.frequency[l + 1]) ++l;
      tree.frequency[c] = tree.frequency[l];
      tree.frequency[l] = static_cast<uint16_t>(k);
      // The two subtrees change places. An inner child index names a pair i, i + 1, and both
      // parents are set. A leaf index (at least kNodeCount) has a single parent entry.
      uint32_t i = tree.child[c];
      tree.parent[i] = static_cast<uint16_t>(l);
      if (i < kNodeCount) tree.parent[i + 1] = static_cast<uint16_t>(l);
      uint32_t j = tree.child[l];
      tree.child[l] = static_cast<uint16_t>(i);
      tree.parent[j] = static_cast<uint16_t>(c);
      if (j < kNodeCount) tree.parent[j + 1] = static_cast<uint16_t>(c);
      tree.child[c] = static_cast<uint16_t>(j);
      c = l;
    }
    // Parents always sit above their children, so only the root's parent, 0, ends the climb.
    c = tree.parent[c];
  } while (c != 0);
}

// The invariants every operation keeps; returns a description of the first one broken.
std::string BrokenInvariant(const LzhufTree& tree) {
  if (tree.frequency[kNodeCount] != 0xFFFF) return "sentinel";
  if (tree.parent[kRoot] != 0) return "root's parent";
  bool seen[kSymbolCount] = {};
  for (uint32_t node = 0; node < kNodeCount; ++node) {
    // Counts never fall from one node index to the next.
    if (node > 0 && tree.frequency[node - 1] > tree.frequency[node]) return "order at " + std::to_string(node);
    uint32_t c = tree.child[node];
    if (c >= kNodeCount) {
      uint32_t symbol = c - kNodeCount;
      if (symbol >= kSymbolCount || seen[symbol]) return "leaf at " + std::to_string(node);
      seen[symbol] = true;
      if (tree.parent[c] != node) return "leaf map of " + std::to_string(symbol);
      if (tree.frequency[node] == 0) return "zero count";
    } else {
      // Inner nodes point at an even-numbered pair of nodes below them.
      if (c % 2 != 0 || c + 1 >= node) return "children of " + std::to_string(node);
      if (tree.parent[c] != node || tree.parent[c + 1] != node) return "parents below " + std::to_string(node);
      if (tree.frequency[c] + tree.frequency[c + 1] != tree.frequency[node]) return "sum at " + std::to_string(node);
    }
  }
  return "";
}

TEST(UpdateTree, MatchesTheStepwiseUpdateThroughRebuilds) {
  LzhufTree fast;
  LzhufTree stepwise;
  StartTree(fast);
  StartTree(stepwise);
  // Skewed and shifting symbol counts, so that long runs of equal counts, big swaps and
  // several rebuilds all occur.
  uint32_t x = 12345;
  for (uint32_t n = 0; n < 100000; ++n) {
    x = x * 1103515245u + 12345u;
    uint32_t r = (x >> 8) % 1000;
    // Half of the symbols come from a five-symbol group that moves every 20000 symbols, 30% come
    // from 256 to 313, and the rest from anywhere.
    uint32_t symbol = r < 500 ? (n / 20000) * 7 + r % 5 : r < 800 ? 256 + r % 58 : r % kSymbolCount;
    UpdateTree(fast, symbol);
    UpdateTreeStepwise(stepwise, symbol);
    // The arrays are compared after every symbol, so the first symbol where the two updates part
    // is reported.
    ASSERT_EQ(std::memcmp(fast.frequency, stepwise.frequency, sizeof fast.frequency), 0) << "after symbol " << n;
    ASSERT_EQ(std::memcmp(fast.child, stepwise.child, sizeof fast.child), 0) << "after symbol " << n;
    ASSERT_EQ(std::memcmp(fast.parent, stepwise.parent, sizeof fast.parent), 0) << "after symbol " << n;
    // Checking the invariants on every symbol would be slow, so they are checked every 997th.
    if (n % 997 == 0) ASSERT_EQ(BrokenInvariant(fast), "") << "after symbol " << n;
  }
}

TEST(UpdateTree, FirstRebuildComesWithThe32455thSymbol) {
  LzhufTree tree;
  StartTree(tree);
  for (uint32_t n = 1; n <= 32454; ++n) UpdateTree(tree, n % 2 != 0 ? 'e' : 300);
  // Each leaf starts at 1, so the root is 314 + 32454 = 32768. The next symbol triggers the
  // rebuild.
  EXPECT_EQ(tree.frequency[kRoot], 0x8000);
  uint32_t leafCounts[kSymbolCount];
  for (uint32_t node = 0; node < kNodeCount; ++node) {
    if (tree.child[node] >= kNodeCount) leafCounts[tree.child[node] - kNodeCount] = tree.frequency[node];
  }
  // Odd n from 1 to 32454 occur 16227 times, plus the starting count of 1.
  EXPECT_EQ(leafCounts['e'], 16228u);
  UpdateTree(tree, 'e');  // the 32455th: halves first, then counts the symbol
  EXPECT_EQ(BrokenInvariant(tree), "");
  for (uint32_t node = 0; node < kNodeCount; ++node) {
    uint32_t c = tree.child[node];
    if (c < kNodeCount) continue;
    uint32_t symbol = c - kNodeCount;
    // A rebuild halves each count, rounding up: 16228 becomes 8114 and 1 stays 1. Only 'e' then
    // gains the new symbol.
    EXPECT_EQ(tree.frequency[node], (leafCounts[symbol] + 1) / 2 + (symbol == 'e' ? 1 : 0)) << symbol;
  }
  // The 312 untouched leaves stay at 1, 'e' and 300 drop to 8114 each, and the new 'e' adds one.
  EXPECT_EQ(tree.frequency[kRoot], 312 + 8114 + 8114 + 1);
}

struct WorkedExample {
  const char* label;
  Bytes decoded;
  Bytes stream;
};

std::vector<WorkedExample> WorkedExamples() {
  return {
      {"empty entry", {}, {0x52, 0x43, 0xA5, 0x68, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x52, 0x43, 0xA5, 0x68, 0x06, 0x00}},
      {"abcabcabc",
       stream_test::TextBytes("abcabcabc"),
       {0x52, 0x43, 0xAE, 0x68, 0x0A, 0x00, 0x09, 0x00, 0x00, 0x00, 0x52, 0x43, 0x44, 0x6D, 0x0C, 0x00, 0xF6, 0xFB,
        0xBD, 0xF1, 0xE0, 0x20}},
      {"ten 0x61",
       Bytes(10, 0x61),
       {0x52, 0x43, 0xAF, 0x68, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x52, 0x43, 0x64, 0x6A, 0x0A, 0x00, 0xF6, 0xC9,
        0x00, 0x00}},
  };
}

TEST(WorkedExamples, EncodeByteForByte) {
  for (const WorkedExample& example : WorkedExamples()) {
    EXPECT_EQ(EncodeStream(example.decoded.data(), example.decoded.size()), example.stream) << example.label;
  }
}

TEST(WorkedExamples, DecodeByteForByte) {
  auto state = stream_test::NewStreamState();
  for (const WorkedExample& example : WorkedExamples()) {
    stream_test::TempFile file(example.stream);  // nothing follows the stream
    FileHandle input = FileOpenRead(file.path());
    uint8_t out[64];
    // The 0xEE fill shows any byte written past the decoded length.
    std::memset(out, 0xEE, sizeof out);
    SetStreamOutput(*state, out, sizeof out);
    // The output file is kInvalidFile, so the bytes go to the block set on the line before.
    EXPECT_EQ(DecodeStream(*state, input, kInvalidFile), DataResult::kDone) << example.label;
    FileClose(input);
    ASSERT_EQ(StreamBytesWritten(*state), example.decoded.size()) << example.label;
    EXPECT_EQ(Bytes(out, out + example.decoded.size()), example.decoded) << example.label;
    EXPECT_EQ(out[example.decoded.size()], 0xEE) << example.label;
  }
}

// The same texts coded the way the worked examples code them, symbol by symbol: this
// pins the writer's bit order independently of the parser's choices.
TEST(WorkedExamples, WriterProducesTheSameBits) {
  LzhufWriter abc;
  abc.Literal('a');
  abc.Literal('b');
  abc.Literal('c');
  abc.Match(6, 2);
  // The three literals plus a match give the 9 bytes. The match covers 6 bytes from 3 back, passed
  // as 2. The run below repeats from 1 back, passed as 0.
  EXPECT_EQ(FrameStream(abc.FinishBits(), 9), WorkedExamples()[1].stream);
  LzhufWriter run;
  run.Literal(0x61);
  run.Match(9, 0);
  EXPECT_EQ(FrameStream(run.FinishBits(), 10), WorkedExamples()[2].stream);
}

}  // namespace
