// The encoder: its match finder against an exhaustive search, and round trips through
// the decoder over the benchmark corpus and generated corner cases.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "stream/encoder.h"
#include "stream/match_finder.h"
#include "tests/unit/stream_test_support.h"

namespace {

using stream_test::Bytes;
using stream_test::Concat;

// Every match at every position, the slow way: for each length, the nearest source
// with at least that length, over the ring's initial spaces and the input.
std::vector<MatchCandidate> AllMatchesSlowly(const Bytes& text, size_t at) {
  const size_t here = kRingStart + at;
  const size_t limit = std::min<size_t>(kMaxMatch, text.size() - here);
  std::vector<MatchCandidate> found;
  size_t best = kMinMatch - 1;
  for (size_t distance = 1; distance <= kRingSize && distance <= here; ++distance) {
    size_t length = 0;
    while (length < limit && text[here - distance + length] == text[here + length]) ++length;
    if (length > best) {
      best = length;
      found.push_back(MatchCandidate{static_cast<uint32_t>(length), static_cast<uint32_t>(distance - 1)});
    }
  }
  return found;
}

TEST(MatchFinder, FindsTheNearestMatchOfEveryLength) {
  // Leading spaces (matches into the ring's initial content), text with matches of all
  // lengths, a run, and a stretch repeated exactly 4096 bytes later (the farthest match),
  // twice over so that a finder fed in pieces drops the text behind its window.
  Bytes data = Concat(Bytes(70, ' '), stream_test::WordSoup(3000, 1));
  data = Concat(data, Bytes(200, 'z'));
  data = Concat(data, stream_test::PseudoRandom(1500, 2, 4));
  Bytes repeated(data.end() - 4096, data.end() - 4096 + 100);
  data = Concat(data, repeated);
  data = Concat(data, data);
  Bytes text = Concat(Bytes(kRingStart, ' '), data);

  // Whole, and fed just ahead of every position: what the finder keeps must not matter.
  for (size_t piece : {data.size(), size_t{61}, size_t{1000}}) {
    SCOPED_TRACE("fed in pieces of " + std::to_string(piece));
    MatchFinder finder(data.size());
    MatchCandidate found[kMaxMatch];
    bool farthestSeen = false;
    for (size_t at = 0; at < data.size(); ++at) {
      while (finder.Available() < std::min(data.size(), at + kMaxMatch)) {
        const size_t from = static_cast<size_t>(finder.Available());
        finder.Append(data.data() + from, std::min(piece, data.size() - from));
      }
      finder.KeepFrom(at);
      ASSERT_EQ(*finder.Input(at), data[at]);
      uint32_t count = finder.FindMatches(at, found);
      std::vector<MatchCandidate> expected = AllMatchesSlowly(text, at);
      ASSERT_EQ(count, expected.size()) << "at " << at;
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(found[i].length, expected[i].length) << "at " << at << ", match " << i;
        ASSERT_EQ(found[i].position, expected[i].position) << "at " << at << ", match " << i;
        farthestSeen = farthestSeen || found[i].position == 4095;
      }
    }
    EXPECT_TRUE(farthestSeen);
  }
}

Bytes DecodeToMemory(const Bytes& stream, size_t size, DataResult* result) {
  static StreamState* state = new StreamState();
  stream_test::TempFile file(stream);
  FileHandle input = FileOpenRead(file.path());
  Bytes out(size + 64);
  SetStreamOutput(*state, out.data(), static_cast<uint32_t>(out.size()));
  *result = DecodeStream(*state, input, kInvalidFile);
  FileClose(input);
  out.resize(StreamBytesWritten(*state));
  return out;
}

void ExpectRoundTrip(const Bytes& data, const std::string& label) {
  Bytes stream = EncodeStream(data.data(), data.size());
  DataResult result = DataResult::kDamaged;
  Bytes back = DecodeToMemory(stream, data.size(), &result);
  EXPECT_EQ(result, DataResult::kDone) << label;
  EXPECT_TRUE(back == data) << label << ": " << back.size() << " bytes back of " << data.size();
}

TEST(EncodeStream, RoundTripsCornerCases) {
  Bytes everyValue(256);
  for (int i = 0; i < 256; ++i) everyValue[i] = static_cast<uint8_t>(i);
  Bytes everyValueOften;
  for (int i = 0; i < 300; ++i) everyValueOften = Concat(everyValueOften, everyValue);
  Bytes period4096 = stream_test::PseudoRandom(4096, 3);
  period4096 = Concat(Concat(period4096, period4096), period4096);
  struct Case {
    std::string label;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"two spaces", {' ', ' '}},
      {"every byte value once", everyValue},
      {"every byte value, 300 times", everyValueOften},
      {"a run of 100000", Bytes(100000, 0x7F)},
      {"random", stream_test::PseudoRandom(70000, 4)},
      {"spaces, then text", Concat(Bytes(5000, ' '), stream_test::WordSoup(5000, 5))},
      {"a random block three times, 4096 apart", period4096},
  };
  for (const Case& c : cases) ExpectRoundTrip(c.data, c.label);
  for (size_t size : {10239, 10240, 10241, 20479, 20480, 20481, 30720}) {
    ExpectRoundTrip(stream_test::WordSoup(size, static_cast<uint32_t>(size)), "text of " + std::to_string(size));
    ExpectRoundTrip(stream_test::PseudoRandom(size, static_cast<uint32_t>(size)), "noise of " + std::to_string(size));
  }
  // The block repeated at the window's far edge is coded as matches, not again as noise.
  EXPECT_LT(EncodeStream(period4096.data(), period4096.size()).size(), 4096u + 4096u / 4);
}

TEST(EncodeStream, ReportsProgressUpToTheEnd) {
  Bytes data = stream_test::WordSoup(50000, 9);
  std::vector<size_t> reports;
  EncodeStream(data.data(), data.size(), [&](size_t done) { reports.push_back(done); });
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), data.size());
}

// Fed in pieces of any size, the encoder makes the stream EncodeStream makes of the
// whole, and sends it on before the end.
TEST(StreamEncoder, GivesTheSameStreamHoweverTheInputIsCut) {
  const Bytes data = Concat(Concat(stream_test::WordSoup(150000, 11), Bytes(70000, 0)),
                            stream_test::PseudoRandom(90000, 12));
  const Bytes whole = EncodeStream(data.data(), data.size());
  for (size_t piece : {size_t{1}, size_t{59}, size_t{4096}, size_t{65537}, data.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Bytes stream;
    StreamEncoder encoder(static_cast<uint32_t>(data.size()), [&](const uint8_t* bytes, size_t size) {
      stream.insert(stream.end(), bytes, bytes + size);
    });
    uint64_t lastMinimum = 0;
    size_t sentBeforeTheEnd = 0;
    for (size_t done = 0; done < data.size(); done += std::min(piece, data.size() - done)) {
      encoder.Write(data.data() + done, std::min(piece, data.size() - done));
      ASSERT_GE(encoder.MinimumStreamSize(), lastMinimum);
      lastMinimum = encoder.MinimumStreamSize();
      sentBeforeTheEnd = stream.size();
    }
    EXPECT_LE(lastMinimum, whole.size());
    if (piece < data.size()) EXPECT_GT(sentBeforeTheEnd, whole.size() / 2);
    encoder.Finish();
    EXPECT_EQ(encoder.Coded(), data.size());
    EXPECT_TRUE(stream == whole) << stream.size() << " bytes, not " << whole.size();
  }
}

TEST(StreamEncoder, TakesExactlyTheLengthItAnnounced) {
  const Bytes data = stream_test::WordSoup(100, 13);
  auto ignore = [](const uint8_t*, size_t) {};
  StreamEncoder tooMuch(99, ignore);
  EXPECT_THROW(tooMuch.Write(data.data(), data.size()), std::logic_error);
  StreamEncoder tooLittle(101, ignore);
  tooLittle.Write(data.data(), data.size());
  EXPECT_THROW(tooLittle.Finish(), std::logic_error);
}

TEST(EncodeStream, RoundTripsTheCorpus) {
  const char* names[] = {"program.exe", "library.dll", "headers.tar", "readme.txt",
                         "picture.bmp", "photo.bmp",   "random.bin",  "zeros.bin"};
  if (std::string(QUELL_CORPUS_DIR).empty()) GTEST_SKIP() << "the benchmark corpus is not beside this checkout";
  for (const char* name : names) {
    std::ifstream in(std::string(QUELL_CORPUS_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectRoundTrip(data, name);
  }
}

}  // namespace
