// The decoder as the rest of the system sees it: blocks read, hook calls in order,
// results, bytes written, and what happens with damaged input, aborts, failed writes
// and a memory block that is too small.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "stream/decoder_fast.h"
#include "stream/encoder.h"
#include "stream/lzhuf_writer.h"
#include "tests/unit/stream_test_support.h"

namespace {

using stream_test::Bytes;
using stream_test::Concat;
using stream_test::TempFile;

// ---------------------------------------------------------------------------------
// Hook recording. Every hook call is logged with where the decoder stood: bytes read
// from the input file, bytes waiting in the output block, the event counter and the
// bytes decoded. Two decoders that log the same calls read, count and write alike.

struct HookCall {
  char kind;  // 'p' PumpHook, 'w' ProgressHook
  uint32_t count;
  uint64_t inputOffset;
  uint32_t outputCount;
  uint32_t eventCounter;
  uint64_t produced;
  bool operator==(const HookCall& o) const {
    return kind == o.kind && count == o.count && inputOffset == o.inputOffset && outputCount == o.outputCount &&
           eventCounter == o.eventCounter && produced == o.produced;
  }
};

std::ostream& operator<<(std::ostream& out, const HookCall& c) {
  return out << c.kind << c.count << "@in" << c.inputOffset << "/out" << c.outputCount << "/ev" << c.eventCounter
             << "/n" << c.produced;
}

struct Recorder {
  std::vector<HookCall> calls;
  std::function<HookCall()> where;  // fills all but kind and count
  std::function<void()> abort;
  int abortAtCall = -1;              // abort inside this call (0-based), if any
  bool abortOnFirstProgress = false;
};

Recorder* ActiveRecorder = nullptr;

void Record(char kind, uint32_t count) {
  Recorder& r = *ActiveRecorder;
  HookCall call = r.where();
  call.kind = kind;
  call.count = count;
  r.calls.push_back(call);
  bool firstProgress = kind == 'w' && r.abortOnFirstProgress;
  if (firstProgress) r.abortOnFirstProgress = false;
  if (static_cast<int>(r.calls.size()) - 1 == r.abortAtCall || firstProgress) r.abort();
}

// The recording hooks: every decoder state that a test hooks, and the stepwise
// reference, report to the active recorder, when there is one.
void RecordPump() {
  if (ActiveRecorder != nullptr) Record('p', 0);
}
void RecordProgress(uint32_t count) {
  if (ActiveRecorder != nullptr) Record('w', count);
}
void RecordPumpHook(StreamState&) { RecordPump(); }
int RecordProgressHook(StreamState&, uint32_t count) {
  RecordProgress(count);
  return 1;
}

void HookRecorder(StreamState& state) {
  state.PumpHook = RecordPumpHook;
  state.ProgressHook = RecordProgressHook;
}

// Leaves no recorder behind for the next test.
class HookedTest : public ::testing::Test {
 protected:
  void TearDown() override { ActiveRecorder = nullptr; }
};

// ---------------------------------------------------------------------------------
// The decoder as the format describes it, one bit, one byte and one hook at a time,
// with the end-of-stream rule that near the end a new block is read only for bits the
// request at hand needs. The real decoder must behave identically, fast path or not.

class StepwiseDecoder {
 public:
  DataResult Decode(FileHandle in, FileHandle out, uint8_t* memory, uint32_t capacity) {
    in_ = in;
    out_ = out;
    memory_ = memory;
    room_ = memory != nullptr ? capacity : 0;
    readSize_ = 10;
    inputPos_ = inputEnd_ = 0;
    stopped_ = endOfInput_ = failed = false;
    cause_ = DataResult::kDone;
    bitBuffer_ = bitCount_ = 0;
    eventCounter = outputCount = 0;
    produced = 0;
    totalWritten = 0;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= (Take() & 0xFF) << (8 * i);
    if (failed) n = 0;
    readSize_ = 10240;
    decodedLength_ = n;
    if (n > 0) {
      StartTree(tree_);
      std::memset(ring_, ' ', 4036);
      std::memset(ring_ + 4036, 0, 60);
      r_ = 4036;
      while (produced < decodedLength_) {
        uint32_t c = tree_.child[kRoot];
        while (c < kNodeCount) c = tree_.child[c + Bits(1)];
        uint32_t symbol = c - kNodeCount;
        UpdateTree(tree_, symbol);
        if (symbol < 256) {
          Put(static_cast<uint8_t>(symbol));
          continue;
        }
        uint32_t b = Bits(8);
        uint32_t length = kPositionTables.lengthOf[b];
        uint32_t upper = kPositionTables.upperOf[b];
        for (uint32_t i = 2; i < length; ++i) b = 2 * b + Bits(1);
        uint32_t from = r_ - (upper * 64 + (b & 63)) - 1;
        for (uint32_t k = 0; k < symbol - 253; ++k) Put(ring_[(from + k) & 4095]);
      }
    }
    Write();
    if (failed) return cause_;
    return produced == n ? DataResult::kDone : DataResult::kDamaged;
  }

  // The first failure is the one reported.
  void Fail(DataResult cause) {
    if (!failed) cause_ = cause;
    failed = stopped_ = true;
    decodedLength_ = 0;
  }
  void Abort(DataResult cause = DataResult::kAborted) {
    Fail(cause);
    endOfInput_ = true;
  }

  bool failed = false;
  uint32_t eventCounter = 0;
  uint32_t outputCount = 0;
  uint64_t produced = 0;
  uint32_t totalWritten = 0;

 private:
  static void Pump() { RecordPump(); }
  void Event() {
    if (++eventCounter == 1024) {
      eventCounter = 0;
      Pump();
    }
  }
  uint32_t Take() {
    if (inputPos_ < inputEnd_) {
      Event();
    } else {
      std::memcpy(input_, "\x78\x56\x34\x12", 4);
      if (stopped_) {
        endOfInput_ = true;
      } else {
        uint32_t got = FileRead(in_, input_, readSize_);
        inputEnd_ = got;
        bool good = CheckFrame(input_, got);
        Pump();
        if (!good) {
          // Cut short: the file ended inside this frame (or its header).
          const bool cut = got < readSize_ && (got < 6 || (input_[0] == 0x52 && input_[1] == 0x43 &&
                                                           uint32_t{input_[4]} + 256u * input_[5] > got));
          Fail(cut ? DataResult::kCutShort : DataResult::kDamaged);
        }
        if (got == 6) input_[6] = 0;
        inputPos_ = 6;
      }
    }
    if (endOfInput_ || failed) return 0x100;
    return input_[inputPos_++];
  }
  uint32_t Bits(uint32_t need) {
    while (bitCount_ <= 8) {
      if (inputPos_ >= inputEnd_ && !stopped_ && bitCount_ >= need && produced + 68 >= decodedLength_) break;
      uint32_t x = Take() & 0xFF;
      bitBuffer_ |= x << (8 - bitCount_);
      bitCount_ += 8;
    }
    uint32_t bits = (bitBuffer_ & 0xFFFF) >> (16 - need);
    bitBuffer_ = (bitBuffer_ << need) & 0xFFFF;
    bitCount_ -= need;
    return bits;
  }
  void Put(uint8_t b) {
    ring_[r_] = b;
    r_ = (r_ + 1) & 4095;
    ++produced;
    output_[outputCount++] = b;
    if (outputCount == 10240) Write();
    else Event();
  }
  void Write() {
    Pump();
    uint32_t written = 0;
    if (memory_ != nullptr) {
      written = std::min(outputCount, room_);
      std::memcpy(memory_, output_, written);
      memory_ += written;
      room_ -= written;
    } else if (outputCount > 0) {
      written = FileWrite(out_, output_, outputCount);
    }
    if (written != outputCount) Abort(memory_ != nullptr ? DataResult::kNoRoom : DataResult::kWriteFailed);
    outputCount = 0;
    totalWritten += written;
    RecordProgress(written);
  }

  FileHandle in_ = kInvalidFile;
  FileHandle out_ = kInvalidFile;
  uint8_t* memory_ = nullptr;
  uint32_t room_ = 0;
  uint32_t readSize_ = 10;
  uint32_t inputPos_ = 0;
  uint32_t inputEnd_ = 0;
  bool stopped_ = false;
  bool endOfInput_ = false;
  uint32_t bitBuffer_ = 0;
  uint32_t bitCount_ = 0;
  uint32_t decodedLength_ = 0;
  DataResult cause_ = DataResult::kDone;
  uint32_t r_ = 0;
  LzhufTree tree_;
  uint8_t ring_[4096];
  uint8_t input_[10240];
  uint8_t output_[10240];
};

// ---------------------------------------------------------------------------------
// Running a decode.

struct DecodeRun {
  DataResult result = DataResult::kDone;
  uint32_t written = 0;
  Bytes output;  // what reached the destination (memory: up to the written count)
  std::vector<HookCall> calls;
  uint64_t inputRead = 0;  // bytes read from the input file
  bool guardIntact = true;  // memory past the given capacity untouched
};

struct DecodeOptions {
  bool toFile = false;
  uint32_t capacity = 0;  // memory destination; 0 means stream length + 64
  int abortAtCall = -1;
  bool abortOnFirstProgress = false;
  bool stepwise = false;  // run StepwiseDecoder instead of DecodeStream
};

DecodeRun Decode(const Bytes& fileBytes, const DecodeOptions& options = {}) {
  static StreamState* state = new StreamState();
  HookRecorder(*state);
  static StepwiseDecoder* stepwise = new StepwiseDecoder();
  DecodeRun run;
  TempFile inputFile(fileBytes);
  TempFile outputFile({});
  FileHandle input = FileOpenRead(inputFile.path());
  FileHandle output = options.toFile ? FileCreate(outputFile.path()) : kInvalidFile;
  uint32_t capacity = options.capacity;
  if (!options.toFile && capacity == 0) capacity = (fileBytes.size() >= 10 ? GetU32(fileBytes.data() + 6) : 0) + 64;
  Bytes memory(options.toFile ? 0 : capacity + 16, 0xEE);

  Recorder recorder;
  recorder.abortAtCall = options.abortAtCall;
  recorder.abortOnFirstProgress = options.abortOnFirstProgress;
  if (options.stepwise) {
    recorder.where = [&] {
      return HookCall{0, 0, stream_test::FileOffset(input), stepwise->outputCount, stepwise->eventCounter,
                      stepwise->produced};
    };
    recorder.abort = [&] { stepwise->Abort(); };
  } else {
    recorder.where = [&] {
      return HookCall{0, 0, stream_test::FileOffset(input), state->outputCount, state->eventCounter, state->produced};
    };
    recorder.abort = [&] { AbortStream(*state); };
  }
  ActiveRecorder = &recorder;
  if (options.stepwise) {
    run.result = stepwise->Decode(input, output, options.toFile ? nullptr : memory.data(), capacity);
    run.written = stepwise->totalWritten;
  } else {
    if (!options.toFile) SetStreamOutput(*state, memory.data(), capacity);
    run.result = DecodeStream(*state, input, output);
    run.written = StreamBytesWritten(*state);
  }
  ActiveRecorder = nullptr;
  run.calls = recorder.calls;
  run.inputRead = stream_test::FileOffset(input);
  FileClose(input);
  FileClose(output);
  if (options.toFile) {
    run.output = stream_test::ReadWholeFile(outputFile.path());
  } else {
    run.output.assign(memory.begin(), memory.begin() + std::min<size_t>(run.written, capacity));
    for (size_t i = capacity; i < memory.size(); ++i) run.guardIntact = run.guardIntact && memory[i] == 0xEE;
  }
  return run;
}

Bytes Encode(const Bytes& data) { return EncodeStream(data.data(), data.size()); }

std::vector<uint32_t> ProgressCounts(const DecodeRun& run) {
  std::vector<uint32_t> counts;
  for (const HookCall& c : run.calls) {
    if (c.kind == 'w') counts.push_back(c.count);
  }
  return counts;
}

// ---------------------------------------------------------------------------------

using DecodeStreamTest = HookedTest;

TEST_F(DecodeStreamTest, EmptyEntryReadsTheHeaderOnlyAndWritesZeroBytes) {
  Bytes stream = Encode({});
  DecodeRun run = Decode(Concat(stream, Bytes(100, 0x55)));
  EXPECT_EQ(run.result, DataResult::kDone);
  EXPECT_EQ(run.written, 0u);
  EXPECT_EQ(run.inputRead, 10u);  // the empty data frame is never read
  ASSERT_EQ(run.calls.size(), 3u);
  EXPECT_EQ(run.calls[0].kind, 'p');  // the header's verdict
  EXPECT_EQ(run.calls[1].kind, 'p');  // before the final write
  EXPECT_EQ(run.calls[2].kind, 'w');
  EXPECT_EQ(run.calls[2].count, 0u);
}

TEST_F(DecodeStreamTest, OutputIsWrittenInBlocksOf10240) {
  struct Case {
    size_t n;
    std::vector<uint32_t> writes;
  } cases[] = {
      {1, {1}},
      {10239, {10239}},
      {10240, {10240, 0}},  // the block goes when its last byte is stored
      {10241, {10240, 1}},
      {28745, {10240, 10240, 8265}},
  };
  for (const Case& c : cases) {
    Bytes data = stream_test::WordSoup(c.n, 3);
    for (bool toFile : {false, true}) {
      DecodeRun run = Decode(Concat(Encode(data), Bytes(40, 0)), {toFile});
      EXPECT_EQ(run.result, DataResult::kDone) << c.n;
      EXPECT_EQ(run.written, c.n) << c.n;
      EXPECT_EQ(run.output, data) << c.n;
      EXPECT_EQ(ProgressCounts(run), c.writes) << c.n;
      for (size_t i = 0; i < run.calls.size(); ++i) {
        if (run.calls[i].kind == 'w') EXPECT_TRUE(i > 0 && run.calls[i - 1].kind == 'p') << "pump before write " << i;
      }
    }
  }
}

// The tree is rebuilt when the root's count has reached 0x8000, in the update of the
// 32,455th symbol (the starting tree counts 314). A stream of literals only, so that
// its symbols are its bytes, with more of them than that. The symbol whose update
// rebuilds the tree is one whose leaf the rebuild moves (most stay where they were), so
// that the decoder has to find it anew.
constexpr uint64_t kRebuildSymbol = kRebuildFrequency - kSymbolCount + 1;
static_assert(kRebuildSymbol == 32455);

Bytes LiteralsPastARebuild(Bytes* data) {
  *data = stream_test::PseudoRandom(40000, 31);
  LzhufWriter writer;
  const size_t done = kRebuildSymbol - 1;
  for (size_t i = 0; i < done; ++i) writer.Literal((*data)[i]);
  LzhufTree rebuilt = writer.tree();
  RebuildTree(rebuilt);
  uint32_t moved = 0;
  while (moved < 256 && rebuilt.parent[kNodeCount + moved] == writer.tree().parent[kNodeCount + moved]) ++moved;
  EXPECT_LT(moved, 256u) << "no literal's leaf moves";
  (*data)[done] = static_cast<uint8_t>(moved);
  for (size_t i = done; i < data->size(); ++i) writer.Literal((*data)[i]);
  return FrameStream(writer.FinishBits(), static_cast<uint32_t>(data->size()));
}

// Everything observable (blocks read, every hook call and where it came, output and
// result) matches the stepwise decoder, for sound and damaged streams, both kinds of
// destination and aborts at many points.
TEST_F(DecodeStreamTest, BehavesExactlyLikeTheStepwiseDecoder) {
  Bytes soup = stream_test::WordSoup(60000, 5);
  Bytes noise = stream_test::PseudoRandom(30000, 9);
  Bytes damaged = Encode(noise);
  damaged[10 + 2 * 10240 + 500] ^= 0x10;  // third data frame
  // Matches of every short period (the decoder copies those from a pattern it turns),
  // periods around a copy's 8-byte step, and matches from 4096 bytes back.
  Bytes periods;
  for (int round = 0; round < 3; ++round) {
    for (uint32_t period = 1; period <= 17; ++period) {
      Bytes unit = stream_test::PseudoRandom(period, 100 * round + period);
      for (uint32_t k = 0; k < 40 + 11 * period; ++k) periods.push_back(unit[k % period]);
      Bytes gap = stream_test::PseudoRandom(3 + period % 5, 7 * period + round);
      periods.insert(periods.end(), gap.begin(), gap.end());
    }
  }
  Bytes farBack = stream_test::PseudoRandom(4096, 13);
  farBack = Concat(farBack, farBack);
  Bytes literals;
  const Bytes rebuilt = LiteralsPastARebuild(&literals);  // rebuilt on the fast path (the test below)
  struct Input {
    const char* label;
    Bytes file;
  } inputs[] = {
      {"text", Concat(Encode(soup), Bytes(3000, 0xA5))},
      {"text, nothing after it", Encode(soup)},
      {"noise", Encode(noise)},
      {"zeros", Concat(Encode(Bytes(70000, 0)), Bytes(7, 1))},
      {"short periods", Encode(Concat(periods, periods))},
      {"4096 back", Encode(Concat(farBack, stream_test::WordSoup(20000, 4)))},
      {"five bytes", Encode(stream_test::TextBytes("hello"))},
      {"literals past a tree rebuild", Concat(rebuilt, Bytes(5, 0))},
      {"noise and text past two rebuilds", Encode(Concat(stream_test::PseudoRandom(50000, 32),
                                                         stream_test::WordSoup(60000, 33)))},
      {"damaged third frame", Concat(damaged, Bytes(20000, 0x52))},
      {"cut after the first frame", Bytes(damaged.begin(), damaged.begin() + 10 + 10240)},
  };
  for (const Input& input : inputs) {
    for (bool toFile : {false, true}) {
      for (int abortAt : {-1, 0, 1, 2, 3, 7, 12, 30, 45}) {
        DecodeOptions options;
        options.toFile = toFile;
        options.abortAtCall = abortAt;
        DecodeRun real = Decode(input.file, options);
        options.stepwise = true;
        DecodeRun model = Decode(input.file, options);
        std::string label = std::string(input.label) + (toFile ? ", to a file" : ", to memory") +
                            ", abort at call " + std::to_string(abortAt);
        EXPECT_EQ(real.result, model.result) << label;
        EXPECT_EQ(real.written, model.written) << label;
        EXPECT_EQ(real.output, model.output) << label;
        EXPECT_EQ(real.inputRead, model.inputRead) << label;
        ASSERT_EQ(real.calls, model.calls) << label;
        if (abortAt >= 0 && static_cast<size_t>(abortAt) < real.calls.size()) {
          EXPECT_NE(real.result, DataResult::kDone) << label;
        }
      }
    }
  }
}

// The comparison above covers a tree rebuild on the fast path only if the fast path
// meets one. It does, in two steps:
//  - In the whole decode of that input, the rebuild falls between two PumpHook calls,
//    well away from both, with no block read or written between them: a stretch that
//    the fast path decodes unless it refuses a symbol, since the stepwise path takes
//    only the symbols at a hook call and next to a block boundary.
//  - The fast path, started on the same stream at the symbol whose update rebuilds the
//    tree, decodes through it and on, leaving the tree the model's update leaves.
TEST_F(DecodeStreamTest, TheTreeIsRebuiltOnTheFastPath) {
  struct Sample {
    uint64_t produced;  // symbols decoded so far: the stream holds literals only
    uint32_t root;      // the root's count: it halves when the tree is rebuilt
    uint64_t inputRead;
    uint32_t writes;
  };
  struct Watch {
    std::vector<Sample> samples;
    FileHandle input = kInvalidFile;
    uint32_t writes = 0;
  } watch;
  auto state = stream_test::NewStreamState();
  state->hook_context = &watch;
  state->PumpHook = [](StreamState& s) {
    Watch& w = *static_cast<Watch*>(s.hook_context);
    w.samples.push_back({s.produced, s.tree.frequency[kRoot], stream_test::FileOffset(w.input), w.writes});
  };
  state->ProgressHook = [](StreamState& s, uint32_t) {
    ++static_cast<Watch*>(s.hook_context)->writes;
    return 1;
  };
  Bytes data;
  TempFile file(LiteralsPastARebuild(&data));
  watch.input = FileOpenRead(file.path());
  Bytes out(data.size());
  SetStreamOutput(*state, out.data(), static_cast<uint32_t>(out.size()));
  ASSERT_EQ(DecodeStream(*state, watch.input, kInvalidFile), DataResult::kDone);
  FileClose(watch.input);
  ASSERT_EQ(out, data);
  size_t rebuilds = 0;
  for (size_t k = 0; k + 1 < watch.samples.size(); ++k) {
    const Sample& before = watch.samples[k];
    const Sample& after = watch.samples[k + 1];
    if (after.root >= before.root) continue;
    ++rebuilds;
    EXPECT_LT(before.produced + 8, kRebuildSymbol);
    EXPECT_GT(after.produced, kRebuildSymbol + 8);
    EXPECT_EQ(before.inputRead, after.inputRead);  // no block read in between
    EXPECT_EQ(before.writes, after.writes);        // nor written
  }
  EXPECT_EQ(rebuilds, 1u);

  // The fast path alone, from the symbol that rebuilds the tree: the state as the
  // stepwise reader leaves it there, with the following bit stream as the block on hand.
  LzhufWriter writer;
  const size_t done = kRebuildSymbol - 1;
  for (size_t i = 0; i < done; ++i) writer.Literal(data[i]);
  const LzhufTree treeBefore = writer.tree();
  ASSERT_EQ(treeBefore.frequency[kRoot], kRebuildFrequency);
  const uint64_t firstBit = writer.BitCount();
  for (size_t i = done; i < data.size(); ++i) writer.Literal(data[i]);
  const Bytes bits = writer.FinishBits();
  const size_t firstByte = static_cast<size_t>(firstBit / 8);
  const size_t onHand = std::min<size_t>(bits.size() - firstByte, kFrameDataSize);

  auto fast = stream_test::NewStreamState();
  fast->tree = treeBefore;
  FillPositionDecodeTables(fast->positionTables);
  std::memcpy(fast->inputBlock + kFrameHeaderSize, bits.data() + firstByte, onHand);
  fast->inputEnd = static_cast<uint32_t>(kFrameHeaderSize + onHand);
  // One byte taken, of which the bits from firstBit on are still held.
  fast->inputPos = kFrameHeaderSize + 1;
  fast->bitCount = static_cast<uint8_t>(8 - firstBit % 8);
  fast->decodedLength = static_cast<uint32_t>(data.size() - done);
  DecodeSymbolsFast(*fast);

  const size_t decoded = static_cast<size_t>(fast->produced);
  ASSERT_GT(decoded, 100u);  // the rebuild and a stretch after it
  EXPECT_EQ(Bytes(OutputBlock(*fast), OutputBlock(*fast) + decoded),
            Bytes(data.begin() + static_cast<std::ptrdiff_t>(done),
                  data.begin() + static_cast<std::ptrdiff_t>(done + decoded)));
  LzhufTree expected = treeBefore;
  for (size_t i = done; i < done + decoded; ++i) UpdateTree(expected, data[i]);
  EXPECT_LT(expected.frequency[kRoot], kRebuildFrequency);  // halved on the way, else it would be past it
  EXPECT_TRUE(std::equal(expected.frequency, expected.frequency + kNodeCount, fast->tree.frequency));
  EXPECT_TRUE(std::equal(std::begin(expected.child), std::end(expected.child), fast->tree.child));
  EXPECT_TRUE(std::equal(std::begin(expected.parent), std::end(expected.parent), fast->tree.parent));
}

TEST_F(DecodeStreamTest, DamagedBlocksFailTheDecode) {
  Bytes header = Encode(stream_test::TextBytes("hello world"));
  Bytes headerFrame(header.begin(), header.begin() + 10);
  Bytes dataFrame(header.begin() + 10, header.end());
  auto withByte = [](Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
  };
  const DataResult cut = DataResult::kCutShort;
  const DataResult damaged = DataResult::kDamaged;
  struct Case {
    const char* label;
    Bytes file;
    uint32_t verdicts;  // blocks judged
    DataResult result;  // cut short when the file ends inside a frame, else damaged
  } cases[] = {
      {"empty file", {}, 1, cut},
      {"5-byte header block", Bytes(headerFrame.begin(), headerFrame.begin() + 5), 1, cut},
      {"header with a wrong checksum", withByte(headerFrame, 2, 0), 1, damaged},
      {"header frame longer than the block", withByte(headerFrame, 4, 11), 1, damaged},
      {"no data frame", headerFrame, 2, cut},
      {"5-byte data block", Concat(headerFrame, Bytes(dataFrame.begin(), dataFrame.begin() + 5)), 2, cut},
      {"data frame with a wrong magic", Concat(headerFrame, withByte(dataFrame, 1, 0x42)), 2, damaged},
      {"data frame with a flipped bit", Concat(headerFrame, withByte(dataFrame, 7, dataFrame[7] ^ 4)), 2, damaged},
      {"data frame cut short", Concat(headerFrame, Bytes(dataFrame.begin(), dataFrame.end() - 1)), 2, cut},
  };
  for (const Case& c : cases) {
    DecodeRun run = Decode(c.file);
    EXPECT_EQ(run.result, c.result) << c.label;
    // One pump per verdict, one before the final write.
    ASSERT_EQ(run.calls.size(), c.verdicts + 2) << c.label;
    EXPECT_EQ(run.calls.back().kind, 'w') << c.label;
    EXPECT_LE(run.written, 60u) << c.label;  // at most the one symbol completed from zero bits
  }
}

TEST_F(DecodeStreamTest, ChecksumMismatchInTheThirdFrameStopsThereAsIfTheFileEnded) {
  Bytes data = stream_test::PseudoRandom(50000, 2);  // about five data frames
  Bytes stream = Encode(data);
  ASSERT_GT(stream.size(), 10u + 4 * 10240);
  Bytes damaged = stream;
  damaged[10 + 2 * 10240 + 9000] ^= 0x01;
  Bytes cut(stream.begin(), stream.begin() + 10 + 2 * 10240);

  DecodeRun run = Decode(damaged);
  DecodeRun truncated = Decode(cut);
  EXPECT_EQ(run.result, DataResult::kDamaged);
  EXPECT_EQ(truncated.result, DataResult::kCutShort);
  EXPECT_EQ(run.inputRead, 10u + 3 * 10240);  // the bad block, nothing after it
  // What the first two frames yield, plus the symbol in progress, completed from zeros.
  EXPECT_EQ(run.output, truncated.output);
  EXPECT_GT(run.written, 20000u);
  EXPECT_LT(run.written, 25000u);
  EXPECT_TRUE(std::equal(run.output.begin(), run.output.end() - 60, data.begin()));
}

TEST_F(DecodeStreamTest, AbortFromTheFirstProgressReportFinishesOneSymbolAndFails) {
  Bytes data = stream_test::WordSoup(40000, 8);
  DecodeOptions options;
  options.abortOnFirstProgress = true;
  DecodeRun run = Decode(Concat(Encode(data), Bytes(100, 0)), options);
  EXPECT_EQ(run.result, DataResult::kAborted);
  std::vector<uint32_t> writes = ProgressCounts(run);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], 10240u);
  EXPECT_LE(writes[1], 60u);  // the rest of the symbol in progress, by the final write
  EXPECT_EQ(run.written, 10240u + writes[1]);
  EXPECT_EQ(run.output, Bytes(data.begin(), data.begin() + run.written));
  // No block is read after the abort.
  uint64_t readAtAbort = 0;
  for (const HookCall& c : run.calls) {
    if (c.kind == 'w') {
      readAtAbort = c.inputOffset;
      break;
    }
  }
  EXPECT_EQ(run.inputRead, readAtAbort);
}

TEST_F(DecodeStreamTest, MemoryDestinationIsForgottenAfterEachCall) {
  Bytes data = stream_test::TextBytes("forgotten after the call, forgotten after the call");
  Bytes stream = Encode(data);
  auto state = stream_test::NewStreamState();
  TempFile inputFile(stream);
  TempFile outputFile({});
  Bytes memory(data.size());
  ActiveRecorder = nullptr;

  FileHandle input = FileOpenRead(inputFile.path());
  FileHandle output = FileCreate(outputFile.path());
  SetStreamOutput(*state, memory.data(), static_cast<uint32_t>(memory.size()));
  EXPECT_EQ(DecodeStream(*state, input, output), DataResult::kDone);
  EXPECT_EQ(memory, data);
  ASSERT_TRUE(FileSeek(input, 0));
  EXPECT_EQ(DecodeStream(*state, input, output), DataResult::kDone);  // no SetStreamOutput: to the file
  FileClose(input);
  FileClose(output);
  EXPECT_EQ(stream_test::ReadWholeFile(outputFile.path()), data);
}

TEST_F(DecodeStreamTest, MemoryOutputNeverPassesItsCapacity) {
  Bytes data = stream_test::PseudoRandom(25000, 4);  // three data frames
  Bytes stream = Concat(Encode(data), Bytes(10, 0));
  ASSERT_GT(stream.size(), 10u + 2 * 10240);
  // A crafted stream whose header says 5 bytes while its one match makes 61.
  LzhufWriter writer;
  writer.Literal('x');
  writer.Match(60, 0);
  Bytes overlong = FrameStream(writer.FinishBits(), 5);

  const DataResult noRoom = DataResult::kNoRoom;
  struct Case {
    const char* label;
    const Bytes& file;
    uint32_t capacity;
    DataResult result;
    uint32_t written;
  } cases[] = {
      {"exact fit", stream, 25000, DataResult::kDone, 25000},
      {"one byte short", stream, 24999, noRoom, 24999},
      {"short by a block and more", stream, 9000, noRoom, 9000},
      {"room for one byte", stream, 1, noRoom, 1},
      {"match past the decoded length", overlong, 5, noRoom, 5},  // the block fills before the end is judged
      {"match past the decoded length, room for it", overlong, 61, DataResult::kDamaged, 61},
  };
  for (const Case& c : cases) {
    DecodeOptions options;
    options.capacity = c.capacity;
    DecodeRun run = Decode(c.file, options);
    EXPECT_EQ(run.result, c.result) << c.label;
    EXPECT_EQ(run.written, c.written) << c.label;
    EXPECT_TRUE(run.guardIntact) << c.label;
  }
  // A block that is too small stops the decode: no frame is read after it fills.
  DecodeOptions small;
  small.capacity = 9000;
  EXPECT_LE(Decode(stream, small).inputRead, 10u + 2 * 10240);
  // Written to a file, the overlong stream is still not a success.
  DecodeOptions toFile;
  toFile.toFile = true;
  DecodeRun run = Decode(overlong, toFile);
  EXPECT_EQ(run.result, DataResult::kDamaged);
  EXPECT_EQ(run.output, Bytes(61, 'x'));
}

TEST_F(DecodeStreamTest, FailedWritesFailTheDecode) {
  Bytes data = stream_test::PseudoRandom(30000, 6);  // three data frames
  Bytes stream = Concat(Encode(data), Bytes(10, 0));
  ASSERT_GT(stream.size(), 10u + 2 * 10240);
  auto state = stream_test::NewStreamState();
  TempFile inputFile(stream);
  FileHandle input = FileOpenRead(inputFile.path());
  HookRecorder(*state);
  Recorder recorder;
  recorder.where = [] { return HookCall{}; };
  ActiveRecorder = &recorder;

  FileHandle full = open("/dev/full", O_WRONLY);  // every write fails: no space left
  ASSERT_NE(full, -1);
  EXPECT_EQ(DecodeStream(*state, input, full), DataResult::kWriteFailed);
  EXPECT_EQ(StreamBytesWritten(*state), 0u);
  EXPECT_LE(stream_test::FileOffset(input), 10u + 2 * 10240);  // gave up at the first failed write
  close(static_cast<int>(full));

  ASSERT_TRUE(FileSeek(input, 0));
  FileHandle readOnly = FileOpenRead(inputFile.path());
  EXPECT_EQ(DecodeStream(*state, input, readOnly), DataResult::kWriteFailed);
  FileClose(readOnly);

  // With nothing to write there is nothing to fail.
  TempFile empty(Encode({}));
  FileHandle emptyInput = FileOpenRead(empty.path());
  EXPECT_EQ(DecodeStream(*state, emptyInput, kInvalidFile), DataResult::kDone);
  FileClose(emptyInput);
  FileClose(input);
}

// A bit stream of exactly `bytes` bytes made of literals, with the data it codes.
bool LiteralStream(size_t bytes, uint32_t seed, Bytes* data, Bytes* stream) {
  LzhufWriter writer;
  Bytes source = stream_test::PseudoRandom(bytes + 100, seed);
  data->clear();
  for (uint8_t b : source) {
    writer.Literal(b);
    data->push_back(b);
    uint64_t used = (writer.BitCount() + 7) / 8;
    if (used == bytes) {
      *stream = FrameStream(writer.FinishBits(), static_cast<uint32_t>(data->size()));
      return true;
    }
    if (used > bytes) return false;
  }
  return false;
}

// Streams that end the file: the decoder must not ask for a block past the last frame
// (there is none), also for the shortest streams and for one whose bit stream fills its
// frames exactly, so that only an empty frame follows.
TEST_F(DecodeStreamTest, StreamsAtTheEndOfTheFileDecodeWithoutReadingPastThem) {
  for (size_t n = 1; n <= 9; ++n) {
    for (const Bytes& data : {stream_test::PseudoRandom(n, 1), Bytes(n, 'a')}) {
      Bytes stream = Encode(data);
      DecodeRun run = Decode(stream);
      EXPECT_EQ(run.result, DataResult::kDone) << n;
      EXPECT_EQ(run.output, data) << n;
      EXPECT_EQ(run.inputRead, stream.size()) << n;
      EXPECT_EQ(run.calls.size(), 4u) << n;  // two verdicts, the final write
    }
  }
  Bytes data;
  Bytes stream;
  bool found = false;
  for (uint32_t seed = 1; seed < 50 && !found; ++seed) found = LiteralStream(10234, seed, &data, &stream);
  ASSERT_TRUE(found);
  ASSERT_EQ(stream.size(), 10u + 10240 + 6);
  DecodeRun run = Decode(stream);
  EXPECT_EQ(run.result, DataResult::kDone);
  EXPECT_EQ(run.output, data);
  EXPECT_EQ(run.inputRead, 10u + 10240);  // the empty frame holds no bits and is not read
}

// Streams coded symbol by symbol, for the corners of the ring.
TEST_F(DecodeStreamTest, RingCorners) {
  auto decode = [](LzhufWriter& writer, uint32_t n) { return Decode(FrameStream(writer.FinishBits(), n)); };
  Bytes sixty = stream_test::PseudoRandom(60, 11);
  {
    LzhufWriter w;  // position 0 repeats the last byte
    w.Literal('q');
    w.Match(60, 0);
    w.Match(3, 0);
    DecodeRun run = decode(w, 64);
    EXPECT_EQ(run.result, DataResult::kDone);
    EXPECT_EQ(run.output, Bytes(64, 'q'));
  }
  {
    LzhufWriter w;  // at the start, matches copy the initial spaces: ring index 4035 - p
    w.Match(10, 0);
    w.Match(5, 4030);
    w.Literal('!');
    DecodeRun run = decode(w, 16);
    EXPECT_EQ(run.result, DataResult::kDone);
    EXPECT_EQ(run.output, stream_test::TextBytes("               !"));
  }
  {
    LzhufWriter w;  // position 4095 the first time round: ring[r] is still an initial space
    for (uint8_t b : sixty) w.Literal(b);
    w.Match(4, 4095);
    DecodeRun run = decode(w, 64);
    EXPECT_EQ(run.result, DataResult::kDone);
    EXPECT_EQ(run.output, Concat(sixty, stream_test::TextBytes("    ")));
  }
  {
    LzhufWriter w;  // position 4095 later: the byte stored 4096 outputs earlier
    Bytes data = stream_test::PseudoRandom(4096, 12);
    for (uint8_t b : data) w.Literal(b);
    w.Match(60, 4095);
    DecodeRun run = decode(w, 4156);
    EXPECT_EQ(run.result, DataResult::kDone);
    EXPECT_EQ(run.output, Concat(data, Bytes(data.begin(), data.begin() + 60)));
  }
}

}  // namespace
