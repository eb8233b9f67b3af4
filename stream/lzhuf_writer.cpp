#include "stream/lzhuf_writer.h"

#include <algorithm>

#include "platform/byte_order.h"

StreamFramer::StreamFramer(uint32_t decodedLength, StreamSink sink) : sink_(std::move(sink)) {
  uint8_t header[kHeaderFrameSize];
  PutU32(header + kFrameHeaderSize, decodedLength);
  PutFrameHeader(header, 4);
  sink_(header, sizeof header);
}

void StreamFramer::Add(const uint8_t* bits, size_t size) {
  bit_stream_bytes_ += size;
  while (size > 0) {
    const size_t take = std::min<size_t>(size, kFrameDataSize - filled_);
    std::copy(bits, bits + take, frame_ + kFrameHeaderSize + filled_);
    filled_ += static_cast<uint32_t>(take);
    bits += take;
    size -= take;
    if (filled_ == kFrameDataSize) {
      PutFrameHeader(frame_, filled_);
      sink_(frame_, kDataFrameSize);
      filled_ = 0;
    }
  }
}

void StreamFramer::Finish() {
  PutFrameHeader(frame_, filled_);
  sink_(frame_, kFrameHeaderSize + filled_);
  filled_ = 0;
}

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

void LzhufWriter::FlushTo(StreamFramer& framer) {
  framer.Add(bytes_.data(), bytes_.size());
  flushed_ += bytes_.size();
  bytes_.clear();
}

std::vector<uint8_t> LzhufWriter::FinishBits() {
  if (pending_bits_ > 0) PutBits(0, 8 - pending_bits_);
  pending_ = 0;
  flushed_ += bytes_.size();
  return std::move(bytes_);
}

std::vector<uint8_t> FrameStream(const std::vector<uint8_t>& bitStream, uint32_t decodedLength) {
  std::vector<uint8_t> stream;
  stream.reserve(FramedStreamSize(bitStream.size()));
  StreamFramer framer(decodedLength,
                      [&](const uint8_t* data, size_t size) { stream.insert(stream.end(), data, data + size); });
  framer.Add(bitStream.data(), bitStream.size());
  framer.Finish();
  return stream;
}
