// Compressed streams on the benchmark corpus, every figure beside its comparison.
//
//   Decode/<file>         DecodeStream from a file into memory (bytes/s are decoded bytes)
//   PlainDecode/<file>    the plain decoder of bench/plain_decoder.cpp on the same file
//   Memcpy/<file>         a plain copy of the decoded bytes
//   Inflate/<file>        zlib's inflate of the same bytes (compressed at the default level)
//   TreeUpdates/<file>    nothing but the tree updates the decoding makes (StartTree, then
//                         UpdateTree for every symbol of the stream): work any decoder of
//                         this format does, here one call per symbol
//   Encode/<file>         EncodeStream (counter stream_bytes: the stream's size)
//   EncodeGreedy/<file>   greedy parsing over the same window and match finder: at every
//                         position the longest match, the nearest of equally long ones
//   EncodeClassic/<file>  the 1988 encoder's greedy parsing (bench/classic_greedy.cpp)
//
// Run with --benchmark_repetitions and --benchmark_enable_random_interleaving=true so
// that the figures to be compared are taken in turns (bench/run.py does). Before the
// timings a table compares the sizes of the encoders' streams.
//
// Other modes, for bench/run.py:
//   stream_bench --encode FILE OUT          writes EncodeStream's stream of FILE to OUT
//   stream_bench --decode-once STREAM       decodes STREAM once with DecodeStream
//   stream_bench --plain-decode-once STREAM decodes it once with the plain decoder
// The last two call the decoders through MeasuredDecode and MeasuredPlainDecode, so
// that callgrind can count the instructions of the decoding alone (--toggle-collect).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/classic_greedy.h"
#include "bench/plain_decoder.h"
#include "stream/decoder.h"
#include "stream/encoder.h"
#include "stream/lzhuf_writer.h"
#include "stream/match_finder.h"
#include "stream/stream_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// At every position the longest match, the nearest of equally long ones; a literal when
// there is none of 3 bytes or more.
Bytes EncodeGreedy(const Bytes& data) {
  LzhufWriter writer;
  MatchFinder finder(data.data(), data.size());
  MatchCandidate matches[kMaxMatch];
  size_t at = 0;
  while (at < data.size()) {
    uint32_t count = finder.FindMatches(at, matches);
    if (count == 0) {
      writer.Literal(data[at++]);
      continue;
    }
    const MatchCandidate longest = matches[count - 1];  // a copy: the list is reused below
    writer.Match(longest.length, longest.position);
    for (uint32_t k = 1; k < longest.length; ++k) finder.FindMatches(at + k, matches);
    at += longest.length;
  }
  return FrameStream(writer.FinishBits(), static_cast<uint32_t>(data.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

uint32_t DecodedLengthOf(const Bytes& stream) {
  return stream.size() >= 10 ? GetU32(stream.data() + kFrameHeaderSize) : 0;
}

StreamState& BenchDecoder() {
  static StreamState* decoder = new StreamState();
  return *decoder;
}

// The symbols of a stream in order, read from its bit string one bit at a time.
std::vector<uint16_t> StreamSymbols(const Bytes& stream) {
  Bytes bits;
  for (size_t at = kHeaderFrameSize; at + kFrameHeaderSize <= stream.size();) {
    const size_t length = GetU16(stream.data() + at + kFrameLengthOffset);
    bits.insert(bits.end(), stream.begin() + at + kFrameHeaderSize, stream.begin() + at + length);
    at += length;
  }
  size_t bit = 0;
  auto next = [&] {
    const uint32_t b = bit / 8 < bits.size() ? (bits[bit / 8] >> (7 - bit % 8)) & 1 : 0;
    ++bit;
    return b;
  };
  auto tree = std::make_unique<LzhufTree>();
  StartTree(*tree);
  std::vector<uint16_t> symbols;
  for (uint64_t produced = 0; produced < DecodedLengthOf(stream);) {
    uint32_t c = tree->child[kRoot];
    while (c < kNodeCount) c = tree->child[c + next()];
    const uint32_t symbol = c - kNodeCount;
    UpdateTree(*tree, symbol);
    symbols.push_back(static_cast<uint16_t>(symbol));
    if (symbol < 256) {
      ++produced;
      continue;
    }
    uint32_t b = 0;
    for (int i = 0; i < 8; ++i) b = 2 * b + next();
    for (uint32_t i = 2; i < kPositionTables.lengthOf[b]; ++i) next();
    produced += MatchLength(symbol);
  }
  return symbols;
}

bool DecodesTo(const Bytes& stream, const Bytes& data) {
  const std::string path = "/tmp/stream_bench_" + std::to_string(getpid()) + "_check";
  WriteFile(path, stream);
  Bytes out(data.size() + 64);
  FileHandle input = FileOpenRead(path.c_str());
  SetStreamOutput(BenchDecoder(), out.data(), static_cast<uint32_t>(out.size()));
  const DataResult result = DecodeStream(BenchDecoder(), input, kInvalidFile);
  FileClose(input);
  std::remove(path.c_str());
  return result == DataResult::kDone && StreamBytesWritten(BenchDecoder()) == data.size() &&
         std::equal(data.begin(), data.end(), out.begin());
}

struct CorpusFile {
  std::string name;
  Bytes data;
  Bytes stream;  // EncodeStream's
  std::vector<uint16_t> symbols;  // the stream's symbols
  size_t greedySize = 0;
  size_t classicSize = 0;
  Bytes deflated;
  std::string streamPath;  // the stream in a file, for the decoders to read
};

// Cleared when a corpus file is missing or a comparison stream does not decode to its
// file: the figures beside it would compare with nothing, so the run exits with 1.
bool corpusIntact = true;

std::vector<std::unique_ptr<CorpusFile>> LoadCorpus() {
  const char* names[] = {"program.exe", "library.dll", "headers.tar", "readme.txt",
                         "picture.bmp", "photo.bmp",   "random.bin",  "zeros.bin"};
  std::vector<std::unique_ptr<CorpusFile>> corpus;
  for (const char* name : names) {
    auto file = std::make_unique<CorpusFile>();
    file->name = name;
    file->data = ReadFile(std::string(QUELL_CORPUS_DIR) + "/" + name);
    if (file->data.empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", QUELL_CORPUS_DIR, name);
      corpusIntact = false;
      continue;
    }
    file->stream = EncodeStream(file->data.data(), file->data.size());
    file->greedySize = EncodeGreedy(file->data).size();
    file->symbols = StreamSymbols(file->stream);
    const Bytes classic = EncodeClassicGreedy(file->data);
    file->classicSize = classic.size();
    if (!DecodesTo(classic, file->data)) {
      std::fprintf(stderr, "the classic greedy stream of %s is wrong\n", name);
      corpusIntact = false;
    }
    uLongf bound = compressBound(file->data.size());
    file->deflated.resize(bound);
    compress2(file->deflated.data(), &bound, file->data.data(), file->data.size(), Z_DEFAULT_COMPRESSION);
    file->deflated.resize(bound);
    file->streamPath = "/tmp/stream_bench_" + std::to_string(getpid()) + "_" + file->name;
    WriteFile(file->streamPath, file->stream);
    corpus.push_back(std::move(file));
  }
  return corpus;
}

void PrintSizes(const std::vector<std::unique_ptr<CorpusFile>>& corpus) {
  std::printf("%-12s %10s %10s %10s %12s %9s %9s %10s\n", "file", "input", "classic", "greedy", "EncodeStream",
              "vs classic", "vs greedy", "zlib -6");
  size_t input = 0, classic = 0, greedy = 0, optimal = 0, deflated = 0;
  auto change = [](size_t a, size_t b) { return 100.0 * (static_cast<double>(a) / static_cast<double>(b) - 1); };
  for (const auto& f : corpus) {
    std::printf("%-12s %10zu %10zu %10zu %12zu %+9.2f%% %+8.2f%% %10zu\n", f->name.c_str(), f->data.size(),
                f->classicSize, f->greedySize, f->stream.size(), change(f->stream.size(), f->classicSize),
                change(f->stream.size(), f->greedySize), f->deflated.size());
    input += f->data.size();
    classic += f->classicSize;
    greedy += f->greedySize;
    optimal += f->stream.size();
    deflated += f->deflated.size();
  }
  std::printf("%-12s %10zu %10zu %10zu %12zu %+9.2f%% %+8.2f%% %10zu\n\n", "total", input, classic, greedy, optimal,
              change(optimal, classic), change(optimal, greedy), deflated);
}

}  // namespace

// Not inlined and with plain names, for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) int MeasuredDecode(FileHandle input, uint8_t* out, uint32_t capacity) {
  SetStreamOutput(BenchDecoder(), out, capacity);
  return DecodeStream(BenchDecoder(), input, kInvalidFile) == DataResult::kDone ? 1 : 0;
}

extern "C" __attribute__((noinline)) int64_t MeasuredPlainDecode(std::FILE* input, uint8_t* out, uint64_t capacity) {
  return PlainDecodeStream(input, out, capacity);
}

namespace {

void Decode(benchmark::State& state, const CorpusFile* file) {
  Bytes out(file->data.size() + 64);
  for (auto _ : state) {
    FileHandle input = FileOpenRead(file->streamPath.c_str());
    int result = MeasuredDecode(input, out.data(), static_cast<uint32_t>(out.size()));
    FileClose(input);
    if (result != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (std::memcmp(out.data(), file->data.data(), file->data.size()) != 0) state.SkipWithError("wrong bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
}

void PlainDecode(benchmark::State& state, const CorpusFile* file) {
  Bytes out(file->data.size() + 64);
  for (auto _ : state) {
    std::FILE* input = std::fopen(file->streamPath.c_str(), "rb");
    int64_t size = MeasuredPlainDecode(input, out.data(), out.size());
    std::fclose(input);
    if (size != static_cast<int64_t>(file->data.size())) state.SkipWithError("plain decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (std::memcmp(out.data(), file->data.data(), file->data.size()) != 0) state.SkipWithError("wrong bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
}

void TreeUpdates(benchmark::State& state, const CorpusFile* file) {
  LzhufTree tree;
  for (auto _ : state) {
    StartTree(tree);
    for (uint16_t symbol : file->symbols) UpdateTree(tree, symbol);
    benchmark::DoNotOptimize(tree.frequency[kRoot]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
  state.counters["symbols"] = static_cast<double>(file->symbols.size());
}

void Memcpy(benchmark::State& state, const CorpusFile* file) {
  Bytes out(file->data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), file->data.data(), file->data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
}

void Inflate(benchmark::State& state, const CorpusFile* file) {
  Bytes out(file->data.size());
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, file->deflated.data(), file->deflated.size()) != Z_OK) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
}

void Encode(benchmark::State& state, const CorpusFile* file) {
  size_t size = 0;
  for (auto _ : state) size = EncodeStream(file->data.data(), file->data.size()).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
  state.counters["stream_bytes"] = static_cast<double>(size);
}

void EncodeClassicReference(benchmark::State& state, const CorpusFile* file) {
  size_t size = 0;
  for (auto _ : state) size = EncodeClassicGreedy(file->data).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
  state.counters["stream_bytes"] = static_cast<double>(size);
}

void EncodeGreedyReference(benchmark::State& state, const CorpusFile* file) {
  size_t size = 0;
  for (auto _ : state) size = EncodeGreedy(file->data).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
  state.counters["stream_bytes"] = static_cast<double>(size);
}

// The modes that do one thing and end; 2 when the arguments are not one of them.
int RunMode(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--encode") == 0) {
    Bytes data = ReadFile(argv[2]);
    return WriteFile(argv[3], EncodeStream(data.data(), data.size())) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--decode-once") == 0) {
    Bytes stream = ReadFile(argv[2]);
    Bytes out(DecodedLengthOf(stream) + 64);
    FileHandle input = FileOpenRead(argv[2]);
    int result = MeasuredDecode(input, out.data(), static_cast<uint32_t>(out.size()));
    FileClose(input);
    return result == 1 ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--plain-decode-once") == 0) {
    Bytes stream = ReadFile(argv[2]);
    Bytes out(DecodedLengthOf(stream) + 64);
    std::FILE* input = std::fopen(argv[2], "rb");
    int64_t size = input != nullptr ? MeasuredPlainDecode(input, out.data(), out.size()) : -1;
    if (input != nullptr) std::fclose(input);
    return size == static_cast<int64_t>(DecodedLengthOf(stream)) ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0 && std::strncmp(argv[1], "--benchmark", 11) != 0) {
    int result = RunMode(argc, argv);
    if (result == 2) std::fprintf(stderr, "usage: see the head of bench/stream_bench.cpp\n");
    return result;
  }
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<CorpusFile>> corpus = LoadCorpus();
  PrintSizes(corpus);
  for (const auto& f : corpus) {
    const CorpusFile* file = f.get();
    benchmark::RegisterBenchmark(("Decode/" + file->name).c_str(), Decode, file);
    benchmark::RegisterBenchmark(("PlainDecode/" + file->name).c_str(), PlainDecode, file);
    benchmark::RegisterBenchmark(("TreeUpdates/" + file->name).c_str(), TreeUpdates, file);
    benchmark::RegisterBenchmark(("Memcpy/" + file->name).c_str(), Memcpy, file);
    benchmark::RegisterBenchmark(("Inflate/" + file->name).c_str(), Inflate, file);
  }
  for (const auto& f : corpus) {
    const CorpusFile* file = f.get();
    benchmark::RegisterBenchmark(("Encode/" + file->name).c_str(), Encode, file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("EncodeGreedy/" + file->name).c_str(), EncodeGreedyReference, file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("EncodeClassic/" + file->name).c_str(), EncodeClassicReference, file)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& f : corpus) std::remove(f->streamPath.c_str());
  return corpusIntact ? 0 : 1;
}
