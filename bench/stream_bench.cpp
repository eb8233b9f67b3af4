// Compressed streams on the benchmark corpus.
//
//   Decode/<file>         DecodeStream from a file into memory (MB/s of decoded bytes),
//   Memcpy/<file>         beside a plain copy of the same bytes
//   Inflate/<file>        and zlib's inflate of the same bytes (default level)
//   Encode/<file>         EncodeStream: optimal parsing
//   EncodeGreedy/<file>   the reference it is measured against: greedy longest match
//                         (nearest among equals) over the same window and match finder
//
// Before the timings, a table compares the sizes of the two encoders' streams.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

struct CorpusFile {
  std::string name;
  Bytes data;
  Bytes stream;  // EncodeStream's
  size_t greedySize = 0;
  Bytes deflated;
  std::string streamPath;  // the stream in a file, for the decoder to read
};

std::vector<std::unique_ptr<CorpusFile>> LoadCorpus() {
  const char* names[] = {"program.exe", "library.dll", "headers.tar", "readme.txt",
                         "picture.bmp", "photo.bmp",   "random.bin",  "zeros.bin"};
  std::vector<std::unique_ptr<CorpusFile>> corpus;
  for (const char* name : names) {
    auto file = std::make_unique<CorpusFile>();
    file->name = name;
    std::ifstream in(std::string(QUELL_CORPUS_DIR) + "/" + name, std::ios::binary);
    file->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (file->data.empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", QUELL_CORPUS_DIR, name);
      continue;
    }
    file->stream = EncodeStream(file->data.data(), file->data.size());
    file->greedySize = EncodeGreedy(file->data).size();
    uLongf bound = compressBound(file->data.size());
    file->deflated.resize(bound);
    compress2(file->deflated.data(), &bound, file->data.data(), file->data.size(), Z_DEFAULT_COMPRESSION);
    file->deflated.resize(bound);
    file->streamPath = "/tmp/stream_bench_" + file->name;
    std::ofstream out(file->streamPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->stream.data()), static_cast<std::streamsize>(file->stream.size()));
    corpus.push_back(std::move(file));
  }
  return corpus;
}

void PrintSizes(const std::vector<std::unique_ptr<CorpusFile>>& corpus) {
  std::printf("%-12s %10s %10s %10s %8s %10s\n", "file", "input", "greedy", "EncodeStream", "vs greedy", "zlib -6");
  size_t input = 0, greedy = 0, optimal = 0, deflated = 0;
  for (const auto& f : corpus) {
    std::printf("%-12s %10zu %10zu %12zu %+8.2f%% %10zu\n", f->name.c_str(), f->data.size(), f->greedySize,
                f->stream.size(), 100.0 * (static_cast<double>(f->stream.size()) / f->greedySize - 1), f->deflated.size());
    input += f->data.size();
    greedy += f->greedySize;
    optimal += f->stream.size();
    deflated += f->deflated.size();
  }
  std::printf("%-12s %10zu %10zu %12zu %+8.2f%% %10zu\n\n", "total", input, greedy, optimal,
              100.0 * (static_cast<double>(optimal) / greedy - 1), deflated);
}

void Decode(benchmark::State& state, const CorpusFile* file) {
  static StreamState* decoder = new StreamState();
  Bytes out(file->data.size() + 64);
  for (auto _ : state) {
    FileHandle input = FileOpenRead(file->streamPath.c_str());
    SetStreamOutput(*decoder, out.data(), static_cast<uint32_t>(out.size()));
    int result = DecodeStream(*decoder, input, kInvalidFile);
    FileClose(input);
    if (result != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (std::memcmp(out.data(), file->data.data(), file->data.size()) != 0) state.SkipWithError("wrong bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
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

void EncodeGreedyReference(benchmark::State& state, const CorpusFile* file) {
  size_t size = 0;
  for (auto _ : state) size = EncodeGreedy(file->data).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
  state.counters["stream_bytes"] = static_cast<double>(size);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<CorpusFile>> corpus = LoadCorpus();
  PrintSizes(corpus);
  for (const auto& f : corpus) {
    const CorpusFile* file = f.get();
    benchmark::RegisterBenchmark(("Decode/" + file->name).c_str(), Decode, file);
    benchmark::RegisterBenchmark(("Memcpy/" + file->name).c_str(), Memcpy, file);
    benchmark::RegisterBenchmark(("Inflate/" + file->name).c_str(), Inflate, file);
  }
  for (const auto& f : corpus) {
    const CorpusFile* file = f.get();
    benchmark::RegisterBenchmark(("Encode/" + file->name).c_str(), Encode, file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("EncodeGreedy/" + file->name).c_str(), EncodeGreedyReference, file)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& f : corpus) std::remove(f->streamPath.c_str());
  return 0;
}
