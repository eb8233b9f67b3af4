// The stream decoder as the setup program runs it: built for i686 with the setup
// program's flags and run under Wine (or Windows), beside the plain decoder of
// bench/plain_decoder.cpp built alongside it.
//
//   decode_bench ROUNDS [--seconds S] STREAM...
//   decode_bench ROUNDS [--seconds S] --lzma ENTRY...
//
// Each round decodes every stream with DecodeStream (from the file into memory) and
// with the plain decoder, in turns, each repeated for at least `seconds` (0.5 unless
// given) of the thread's processor time. Prints one line per stream: its name, then the
// median MB/s (decoded bytes) of DecodeStream and of the plain decoder by processor
// time, then the same by wall-clock time. The processor time (which Wine counts in
// 10 ms steps) leaves out the time other programs take from a busy machine.
// With --lzma the files are entries of the second method (stream/lzma_decoder.h),
// decoded with DecodeLzmaStream; there is no plain decoder for them, and its columns
// read "-".
// bench/run.py reads the output. Exit status 1 when a stream does not decode.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/plain_decoder.h"
#include "platform/byte_order.h"
#include "stream/decoder.h"
#include "stream/lzma_decoder.h"
#include "stream/stream_state.h"

namespace {

StreamState Decoder;

double WallSeconds() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double ProcessorSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}

double MeasureSeconds = 0.5;
bool Lzma = false;

struct Rates {
  std::vector<double> processor;
  std::vector<double> wall;
};

struct Stream {
  const char* path;
  uint32_t length;  // decoded bytes
  std::vector<uint8_t> output;
  Rates decode;
  Rates plain;
};

bool DecodeOnce(Stream& stream) {
  FileHandle input = FileOpenRead(stream.path);
  if (input == kInvalidFile) return false;
  SetStreamOutput(Decoder, stream.output.data(), static_cast<uint32_t>(stream.output.size()));
  const DataResult result =
      Lzma ? DecodeLzmaStream(Decoder, input, kInvalidFile) : DecodeStream(Decoder, input, kInvalidFile);
  FileClose(input);
  return result == DataResult::kDone && StreamBytesWritten(Decoder) == stream.length;
}

bool PlainDecodeOnce(Stream& stream) {
  std::FILE* input = std::fopen(stream.path, "rb");
  if (input == nullptr) return false;
  const int64_t size = PlainDecodeStream(input, stream.output.data(), stream.output.size());
  std::fclose(input);
  return size == stream.length;
}

// Adds the MB/s of decoded bytes over repetitions lasting MeasureSeconds of processor
// time; false when a decode fails.
bool Measure(Stream& stream, bool (*decode)(Stream&), Rates& rates) {
  uint32_t repetitions = 0;
  const double wallStart = WallSeconds();
  const double start = ProcessorSeconds();
  double elapsed = 0;
  do {
    if (!decode(stream)) return false;
    ++repetitions;
    elapsed = ProcessorSeconds() - start;
  } while (elapsed < MeasureSeconds);
  const double bytes = static_cast<double>(stream.length) * repetitions;
  rates.processor.push_back(bytes / elapsed / 1e6);
  rates.wall.push_back(bytes / (WallSeconds() - wallStart) / 1e6);
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int first = 2;
  if (argc > 3 && std::strcmp(argv[2], "--seconds") == 0) {
    MeasureSeconds = std::atof(argv[3]);
    first = 4;
  }
  if (argc > first && std::strcmp(argv[first], "--lzma") == 0) {
    Lzma = true;
    ++first;
  }
  if (argc <= first || std::atoi(argv[1]) < 1 || MeasureSeconds <= 0) {
    std::fprintf(stderr, "usage: decode_bench ROUNDS [--seconds S] [--lzma] STREAM...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Stream> streams;
  for (int i = first; i < argc; ++i) {
    uint8_t header[kHeaderFrameSize] = {};
    std::FILE* file = std::fopen(argv[i], "rb");
    const bool read = file != nullptr && std::fread(header, 1, sizeof header, file) == sizeof header;
    if (file != nullptr) std::fclose(file);
    if (!read) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    Stream stream{argv[i], GetU32(header + (Lzma ? 6 : kFrameHeaderSize)), {}, {}, {}};
    stream.output.resize(stream.length + 64);
    streams.push_back(std::move(stream));
  }
  for (int round = 0; round < rounds; ++round) {
    for (Stream& stream : streams) {
      if (!Measure(stream, DecodeOnce, stream.decode) || (!Lzma && !Measure(stream, PlainDecodeOnce, stream.plain))) {
        std::fprintf(stderr, "%s does not decode\n", stream.path);
        return 1;
      }
    }
  }
  for (const Stream& stream : streams) {
    if (Lzma) {
      std::printf("%s %.2f - %.2f -\n", stream.path, Median(stream.decode.processor), Median(stream.decode.wall));
      continue;
    }
    std::printf("%s %.2f %.2f %.2f %.2f\n", stream.path, Median(stream.decode.processor),
                Median(stream.plain.processor), Median(stream.decode.wall), Median(stream.plain.wall));
  }
  return 0;
}
