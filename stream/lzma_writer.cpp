#include "stream/lzma_writer.h"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>

#include "platform/byte_order.h"
#include "stream/branch_filter.h"
#include "stream/crc32.h"
#include "stream/lzma_decoder.h"

namespace {
// Bytes looked at before the branch filter is chosen: enough for any program header.
constexpr size_t kSniffSize = 4096;
constexpr size_t kOutputChunk = 64 * 1024;
// The model's properties: lc, the high bits of the byte before that choose a literal's
// model; lp and pb, the low bits of the position that choose a literal's and a match's.
struct Properties {
  uint32_t lc, lp, pb;
};
// Programs (after the branch filter): the 3 high bits, and the position modulo 4, as
// instructions and their operands fall on it.
constexpr Properties kProgramProperties{3, 0, 2};
// Anything else (text, pictures, archives): the 4 high bits and no position, which
// codes the benchmark corpus's archive of headers and its palette bitmap 0.3 to 0.5%
// smaller (its short text 0.4% larger).
constexpr Properties kDataProperties{4, 0, 0};
}  // namespace

uint32_t LzmaDictionaryFor(uint64_t largest) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(largest, 4096, kLzmaBuildDictionary));
}

bool IsWindowsProgram(const uint8_t* data, size_t size) {
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
  const uint32_t header = GetU32(data + 0x3C);
  if (header > size - 6 || size < 6) return false;
  const uint16_t machine = GetU16(data + header + 4);
  return GetU32(data + header) == 0x00004550 && (machine == 0x014C || machine == 0x8664);
}

struct LzmaStreamEncoder::Parts {
  uint32_t decodedLength = 0, dictionarySize = 0;
  StreamSink sink;
  lzma_stream coder = LZMA_STREAM_INIT;
  bool started = false, filtered = false;
  BranchFilterState filter;
  std::vector<uint8_t> held;  // input not yet coded: the sniffed start, the filter's tail
  std::vector<uint8_t> out = std::vector<uint8_t>(kOutputChunk);
  uint64_t coded = 0, sent = 0;
  uint32_t crc = 0;  // of the plain bytes

  void Send(const uint8_t* data, size_t size) {
    sink(data, size);
    sent += size;
  }

  void Start() {
    filtered = IsWindowsProgram(held.data(), held.size());
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9)) throw std::runtime_error("liblzma: no preset 9");
    options.dict_size = dictionarySize;
    const Properties chosen = filtered ? kProgramProperties : kDataProperties;
    // For all but programs, matches followed up to 128 bytes (the preset stops at 64):
    // the corpus's archive of text comes out 1.4% smaller for a quarter more time (up to
    // 273, the longest the format codes: 0.5% smaller still, for another quarter).
    // Programs come out larger so.
    if (!filtered) options.nice_len = 128;
    // Binary trees over 3-byte hashes for programs, over 4-byte ones for the rest:
    // each the smaller result there.
    options.mf = filtered ? LZMA_MF_BT3 : LZMA_MF_BT4;
    options.lc = chosen.lc;
    options.lp = chosen.lp;
    options.pb = chosen.pb;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&coder, filters) != LZMA_OK) throw std::runtime_error("liblzma: the encoder cannot start");
    uint8_t header[kLzmaHeaderSize];
    header[0] = static_cast<uint8_t>(chosen.lc + 9 * (chosen.lp + 5 * chosen.pb));
    header[1] = filtered ? kLzmaBranchFilterFlag : 0;
    PutU32(header + 2, dictionarySize);
    PutU32(header + 6, decodedLength);
    Send(header, sizeof header);
    started = true;
  }

  void Code(const uint8_t* data, size_t size, lzma_action action) {
    coder.next_in = data;
    coder.avail_in = size;
    for (;;) {
      coder.next_out = out.data();
      coder.avail_out = out.size();
      const lzma_ret result = lzma_code(&coder, action);
      if (result != LZMA_OK && result != LZMA_STREAM_END) throw std::runtime_error("liblzma: encoding failed");
      Send(out.data(), out.size() - coder.avail_out);
      if (result == LZMA_STREAM_END || (action == LZMA_RUN && coder.avail_in == 0)) break;
    }
  }

  // Codes what is held, but for the filter's tail (everything when last).
  void Drain(bool last) {
    size_t ready = held.size();
    if (filtered) ready = FilterBranches(filter, held.data(), static_cast<uint32_t>(held.size()), true, last);
    Code(held.data(), ready, LZMA_RUN);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(ready));
  }
};

LzmaStreamEncoder::LzmaStreamEncoder(uint32_t decodedLength, uint32_t dictionarySize, StreamSink sink)
    : parts_(std::make_unique<Parts>()) {
  parts_->decodedLength = decodedLength;
  parts_->dictionarySize = std::clamp<uint32_t>(dictionarySize, 4096, kLzmaMaxDictionary);
  parts_->sink = std::move(sink);
}

LzmaStreamEncoder::~LzmaStreamEncoder() { lzma_end(&parts_->coder); }

void LzmaStreamEncoder::Write(const uint8_t* data, size_t size) {
  Parts& p = *parts_;
  p.held.insert(p.held.end(), data, data + size);
  p.coded += size;
  p.crc = Crc32Update(p.crc, data, static_cast<uint32_t>(size));
  if (!p.started && p.held.size() < kSniffSize) return;
  if (!p.started) p.Start();
  p.Drain(false);
}

void LzmaStreamEncoder::Finish() {
  Parts& p = *parts_;
  if (p.coded != p.decodedLength) throw std::logic_error("LzmaStreamEncoder: input is not the stated length");
  if (!p.started) p.Start();
  p.Drain(true);
  p.Code(nullptr, 0, LZMA_FINISH);
  uint8_t crc[4];
  PutU32(crc, p.crc);
  p.Send(crc, sizeof crc);
}

uint64_t LzmaStreamEncoder::Coded() const { return parts_->coded; }

uint64_t LzmaStreamEncoder::MinimumStreamSize() const { return parts_->sent; }

std::vector<uint8_t> EncodeLzmaStream(const uint8_t* data, size_t size, uint32_t dictionarySize) {
  std::vector<uint8_t> stream;
  LzmaStreamEncoder encoder(static_cast<uint32_t>(size), dictionarySize,
                            [&](const uint8_t* bytes, size_t count) { stream.insert(stream.end(), bytes, bytes + count); });
  encoder.Write(data, size);
  encoder.Finish();
  return stream;
}
