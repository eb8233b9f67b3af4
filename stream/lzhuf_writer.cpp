#include "stream/lzhuf_writer.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "stream/frame.h"

LzhufWriter::LzhufWriter() { StartTree(tree_); }

void LzhufWriter::PutBits(uint32_t bits, uint32_t count) {
  pending_ = (pending_ << count) | bits;
  pending_bits_ += count;
  while (pending_bits_ >= 8) {
    pending_bits_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
  }
}

void LzhufWriter::PutSymbol(uint32_t symbol) {
  SymbolCode code = CodeOfSymbol(tree_, symbol);
  PutBits(code.bits, code.length);
  UpdateTree(tree_, symbol);
}

void LzhufWriter::Literal(uint8_t byte) { PutSymbol(byte); }

void LzhufWriter::Match(uint32_t length, uint32_t position) {
  PutSymbol(MatchSymbol(length));
  uint32_t upper = position >> 6;
  uint32_t prefixLength = kPositionTables.codeLength[upper];
  PutBits(kPositionTables.codeByte[upper] >> (8 - prefixLength), prefixLength);
  PutBits(position & 63, 6);
}

std::vector<uint8_t> LzhufWriter::FinishBits() {
  if (pending_bits_ > 0) PutBits(0, 8 - pending_bits_);
  pending_ = 0;
  return std::move(bytes_);
}

std::vector<uint8_t> FrameStream(const std::vector<uint8_t>& bitStream, uint32_t decodedLength) {
  size_t frames = bitStream.size() / kFrameDataSize + 1;  // the last one is short, maybe empty
  std::vector<uint8_t> stream(kHeaderFrameSize + frames * kFrameHeaderSize + bitStream.size());
  uint8_t* out = stream.data();
  PutU32(out + kFrameHeaderSize, decodedLength);
  PutFrameHeader(out, 4);
  out += kHeaderFrameSize;
  size_t done = 0;
  for (size_t f = 0; f < frames; ++f) {
    size_t size = bitStream.size() - done < kFrameDataSize ? bitStream.size() - done : kFrameDataSize;
    std::copy(bitStream.begin() + done, bitStream.begin() + done + size, out + kFrameHeaderSize);
    PutFrameHeader(out, static_cast<uint32_t>(size));
    out += kFrameHeaderSize + size;
    done += size;
  }
  return stream;
}
