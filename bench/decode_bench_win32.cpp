// The stream decoder as the setup program runs it: built for i686 with the setup
// program's flags and run under Wine (or Windows), beside the plain decoder of
// bench/plain_decoder.cpp built alongside it.
//
//   decode_bench ROUNDS STREAM...
//
// Each round decodes every stream with DecodeStream (from the file into memory) and
// with the plain decoder, in turns, each repeated for at least 0.2 s. Prints one line
// per stream: its name, then the median MB/s (decoded bytes) of DecodeStream and of the
// plain decoder. bench/run.py reads it. Exit status 1 when a stream does not decode.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/plain_decoder.h"
#include "platform/byte_order.h"
#include "stream/decoder.h"
#include "stream/stream_state.h"

namespace {

StreamState Decoder;

double Seconds() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Stream {
  const char* path;
  uint32_t length;  // decoded bytes
  std::vector<uint8_t> output;
  std::vector<double> decodeRates;
  std::vector<double> plainRates;
};

bool DecodeOnce(Stream& stream) {
  FileHandle input = FileOpenRead(stream.path);
  if (input == kInvalidFile) return false;
  SetStreamOutput(Decoder, stream.output.data(), static_cast<uint32_t>(stream.output.size()));
  const int result = DecodeStream(Decoder, input, kInvalidFile);
  FileClose(input);
  return result == 1 && StreamBytesWritten(Decoder) == stream.length;
}

bool PlainDecodeOnce(Stream& stream) {
  std::FILE* input = std::fopen(stream.path, "rb");
  if (input == nullptr) return false;
  const int64_t size = PlainDecodeStream(input, stream.output.data(), stream.output.size());
  std::fclose(input);
  return size == stream.length;
}

// MB/s of decoded bytes over repetitions lasting at least 0.2 s; 0 when a decode fails.
double Rate(Stream& stream, bool (*decode)(Stream&)) {
  uint32_t repetitions = 0;
  const double begin = Seconds();
  double elapsed = 0;
  do {
    if (!decode(stream)) return 0;
    ++repetitions;
    elapsed = Seconds() - begin;
  } while (elapsed < 0.2);
  return static_cast<double>(stream.length) * repetitions / elapsed / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: decode_bench ROUNDS STREAM...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Stream> streams;
  for (int i = 2; i < argc; ++i) {
    uint8_t header[kHeaderFrameSize] = {};
    std::FILE* file = std::fopen(argv[i], "rb");
    const bool read = file != nullptr && std::fread(header, 1, sizeof header, file) == sizeof header;
    if (file != nullptr) std::fclose(file);
    if (!read) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    Stream stream{argv[i], GetU32(header + kFrameHeaderSize), {}, {}, {}};
    stream.output.resize(stream.length + 64);
    streams.push_back(std::move(stream));
  }
  for (int round = 0; round < rounds; ++round) {
    for (Stream& stream : streams) {
      stream.decodeRates.push_back(Rate(stream, DecodeOnce));
      stream.plainRates.push_back(Rate(stream, PlainDecodeOnce));
    }
  }
  int status = 0;
  for (Stream& stream : streams) {
    const double decode = Median(stream.decodeRates);
    const double plain = Median(stream.plainRates);
    if (decode == 0 || plain == 0) status = 1;
    std::printf("%s %.2f %.2f\n", stream.path, decode, plain);
  }
  return status;
}
