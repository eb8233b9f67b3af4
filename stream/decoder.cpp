#include "stream/decoder.h"

#include <cstring>

#include "platform/byte_order.h"
#include "stream/hot_path.h"
#include "stream/stream_state.h"

namespace {

StreamState ProcessState;

// What a byte request yields once input has stopped: eight zero bits.
constexpr uint32_t kEndMarker = 0x100;
constexpr uint32_t kPumpInterval = 1024;
constexpr uint32_t kBlockStamp = 0x12345678;

// Near the end of a stream the bit reader takes a byte from a new block only when the
// request at hand needs its bits. The reader otherwise holds up to two bytes ahead,
// and at the very end that byte may lie past the stream's last frame: past the end of
// the file, or in a trailing empty frame. Whenever that read-ahead byte turns out not
// to be needed, what is still to decode is at most the symbol in progress (one match)
// plus the literals that fit into the remaining 7 bits of the current byte (a match
// needs at least 10 bits), so the rule applies within the last kMaxMatch + 8 bytes.
// Earlier in the stream blocks are read exactly when the read-ahead reaches them.
constexpr uint32_t kReadAheadHorizon = kMaxMatch + 8;

void CallPump(StreamState& s) {
  if (s.PumpHook != nullptr) s.PumpHook(s);
}

void CountEvent(StreamState& s) {
  if (++s.eventCounter == kPumpInterval) {
    s.eventCounter = 0;
    CallPump(s);
  }
}

// A bad frame: no more reads, and the decoding loop ends at its next test.
void StopReading(StreamState& s) {
  s.failed = true;
  s.decodedLength = 0;
  s.readingStopped = true;
}

// An abort or a failed write: as a bad frame, and every further request is answered
// with the end marker at once.
void StopDecoding(StreamState& s) {
  StopReading(s);
  s.endOfInput = true;
}

void ReadStreamBlock(StreamState& s) {
  // Whatever header lay here before can never pass for that of the new block.
  PutU32(s.inputBlock, kBlockStamp);
  if (s.readingStopped) {
    s.endOfInput = true;
    return;
  }
  uint32_t got = FileRead(s.inputFile, s.inputBlock, s.readSize);
  s.inputPos = 0;
  s.inputEnd = got;
  bool good = CheckFrame(s.inputBlock, got);
  CallPump(s);
  if (!good) StopReading(s);
  // A good block of a bare header still hands out the byte after it (the reader asked
  // for one); make that a zero rather than a leftover of an earlier block.
  if (got == kFrameHeaderSize) s.inputBlock[kFrameHeaderSize] = 0;
  s.inputPos = kFrameHeaderSize;
}

uint32_t TakeStreamByte(StreamState& s) {
  if (s.inputPos < s.inputEnd) CountEvent(s);
  else ReadStreamBlock(s);
  if (s.endOfInput || s.failed) return kEndMarker;
  return s.inputBlock[s.inputPos++];
}

bool NearEnd(const StreamState& s) { return s.produced + kReadAheadHorizon >= s.decodedLength; }

// Takes bytes while 8 or fewer bits are held, so that a request of `need` (1 or 8)
// bits can be served.
void FillBits(StreamState& s, uint32_t need) {
  while (s.bitCount <= 8) {
    bool wantsNewBlock = s.inputPos >= s.inputEnd && !s.readingStopped;
    if (wantsNewBlock && s.bitCount >= need && NearEnd(s)) return;
    uint32_t x = TakeStreamByte(s);
    if (x == kEndMarker) x = 0;
    s.bitBuffer = static_cast<uint16_t>(s.bitBuffer | (x << (8 - s.bitCount)));
    s.bitCount = static_cast<uint8_t>(s.bitCount + 8);
  }
}

// The next count bits (1 or 8), most significant first.
uint32_t TakeBits(StreamState& s, uint32_t count) {
  FillBits(s, count);
  uint32_t bits = s.bitBuffer >> (16 - count);
  s.bitBuffer = static_cast<uint16_t>(s.bitBuffer << count);
  s.bitCount = static_cast<uint8_t>(s.bitCount - count);
  return bits;
}

void WriteStreamBlock(StreamState& s) {
  CallPump(s);
  uint32_t count = s.outputCount;
  uint32_t written = 0;
  if (s.outputMemory != nullptr) {
    // Never past the caller's block: what does not fit is dropped and the call fails.
    written = count < s.outputRoom ? count : s.outputRoom;
    std::memcpy(s.outputMemory, s.outputBlock, written);
    s.outputMemory += written;
    s.outputRoom -= written;
  } else if (count > 0) {
    written = FileWrite(s.outputFile, s.outputBlock, count);
  }
  s.outputCount = 0;
  s.totalWritten += written;
  // Output that did not reach its destination is lost; decoding on would only
  // produce a file with a hole in it.
  if (written != count) StopDecoding(s);
  if (s.ProgressHook != nullptr) (void)s.ProgressHook(s, written);  // its result means nothing here
}

void PutStreamByte(StreamState& s, uint8_t b) {
  s.outputBlock[s.outputCount++] = b;
  if (s.outputCount == kOutputBlockSize) WriteStreamBlock(s);  // not a byte event
  else CountEvent(s);
}

void EmitByte(StreamState& s, uint8_t b) {
  s.ring[s.ringPos] = b;
  s.ringPos = (s.ringPos + 1) & kRingMask;
  ++s.produced;
  PutStreamByte(s, b);
}

uint32_t DecodeSymbol(StreamState& s) {
  // Child indices always lie below their parent's (a parent outweighs each child and
  // counts are sorted), so the walk ends within kNodeCount steps whatever the input.
  uint32_t c = s.tree.child[kRoot];
  while (c < kNodeCount) c = s.tree.child[c + TakeBits(s, 1)];
  uint32_t symbol = c - kNodeCount;
  UpdateTree(s.tree, symbol);
  return symbol;
}

uint32_t DecodePosition(StreamState& s) {
  uint32_t b = TakeBits(s, 8);
  uint32_t upper = s.positionTables.upperOf[b];
  uint32_t length = s.positionTables.lengthOf[b];
  for (uint32_t i = 2; i < length; ++i) b = 2 * b + TakeBits(s, 1);
  return upper * 64 + (b & 63);
}

// One symbol with every byte request and every byte stored taken one at a time, as
// the format describes it; used wherever a symbol may meet a block boundary, a hook
// call, a full output block or the end of the stream.
void DecodeSymbolStepwise(StreamState& s) {
  uint32_t symbol = DecodeSymbol(s);
  if (symbol < 256) {
    EmitByte(s, static_cast<uint8_t>(symbol));
    return;
  }
  uint32_t length = MatchLength(symbol);
  uint32_t from = s.ringPos - DecodePosition(s) - 1;
  for (uint32_t k = 0; k < length; ++k) EmitByte(s, s.ring[(from + k) & kRingMask]);
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  return (static_cast<uint64_t>(p[0]) << 56) | (static_cast<uint64_t>(p[1]) << 48) |
         (static_cast<uint64_t>(p[2]) << 40) | (static_cast<uint64_t>(p[3]) << 32) |
         (static_cast<uint64_t>(p[4]) << 24) | (static_cast<uint64_t>(p[5]) << 16) |
         (static_cast<uint64_t>(p[6]) << 8) | static_cast<uint64_t>(p[7]);
}

// Limits of the fast path. A code longer than kFastCodeLimit bits (the tree never
// grows that deep) goes the stepwise way; with a position the symbol then uses at most
// 46 bits of the 64-bit window, for which the reader takes at most 7 bytes.
constexpr uint32_t kFastCodeLimit = 32;
constexpr uint32_t kFastInputMargin = 16;
constexpr uint32_t kMaxEventsPerSymbol = 7 + kMaxMatch;

// Decodes symbols with the bits in a 64-bit window over the input block and the hot
// state in locals, for as long as no symbol can reach the end of the bytes on hand,
// fill the output block or bring the event counter to a PumpHook call. Every byte the
// stepwise reader would take and every byte stored is still counted, so blocks are
// read, hooks are called and the decode is aborted at exactly the same points.
QUELL_HOT_PATH void DecodeSymbolsFast(StreamState& s) {
  const uint8_t* input = s.inputBlock;
  uint8_t* ring = s.ring;
  uint8_t* output = s.outputBlock;
  LzhufTree& tree = s.tree;
  uint32_t inputPos = s.inputPos;
  const uint32_t inputEnd = s.inputEnd;
  uint32_t held = s.bitCount;
  uint32_t bitBuffer = s.bitBuffer;
  uint32_t outputCount = s.outputCount;
  uint32_t events = s.eventCounter;
  uint32_t ringPos = s.ringPos;
  uint64_t produced = s.produced;
  const uint64_t limit = s.decodedLength;

  while (produced < limit && inputPos + kFastInputMargin <= inputEnd &&
         outputCount < kOutputBlockSize - kMaxMatch && events < kPumpInterval - kMaxEventsPerSymbol) {
    const uint64_t window = (static_cast<uint64_t>(bitBuffer) << 48) | (LoadBigEndian64(input + inputPos) >> held);
    uint64_t bits = window;
    uint32_t used = 0;
    uint32_t c = tree.child[kRoot];
    while (c < kNodeCount && used < kFastCodeLimit) {
      c = tree.child[c + static_cast<uint32_t>(bits >> 63)];
      bits <<= 1;
      ++used;
    }
    if (c < kNodeCount) break;  // an unusually long code: leave it to the stepwise path
    uint32_t symbol = c - kNodeCount;
    UpdateTree(tree, symbol);
    if (symbol < 256) {
      ring[ringPos] = static_cast<uint8_t>(symbol);
      ringPos = (ringPos + 1) & kRingMask;
      output[outputCount++] = static_cast<uint8_t>(symbol);
      ++produced;
      ++events;
    } else {
      uint32_t length = MatchLength(symbol);
      uint32_t top = static_cast<uint32_t>(bits >> 56);
      uint32_t prefix = s.positionTables.lengthOf[top];
      uint32_t position = s.positionTables.upperOf[top] * 64u + static_cast<uint32_t>((bits << prefix) >> 58);
      used += prefix + 6;
      uint32_t from = ringPos - position - 1;
      for (uint32_t k = 0; k < length; ++k) {
        uint8_t b = ring[(from + k) & kRingMask];
        ring[ringPos] = b;
        ringPos = (ringPos + 1) & kRingMask;
        output[outputCount + k] = b;
      }
      outputCount += length;
      produced += length;
      events += length;
    }
    // The stepwise reader, at the symbol's last request (bit used - 1), has taken bytes
    // until more than 8 bits were on hand.
    uint32_t taken = used + 7 < held ? 0 : (used + 7 - held) / 8 + 1;
    inputPos += taken;
    events += taken;
    held = held + 8 * taken - used;
    bitBuffer = static_cast<uint32_t>((window << used) >> 48) & (0xFFFFu << (16 - held)) & 0xFFFFu;
  }

  s.inputPos = inputPos;
  s.bitCount = static_cast<uint8_t>(held);
  s.bitBuffer = static_cast<uint16_t>(bitBuffer);
  s.outputCount = outputCount;
  s.eventCounter = events;
  s.ringPos = ringPos;
  s.produced = produced;
}

void DecodeSymbols(StreamState& s) {
  while (s.produced < s.decodedLength) {
    DecodeSymbolsFast(s);
    if (s.produced < s.decodedLength) DecodeSymbolStepwise(s);
  }
}

}  // namespace

StreamState& ProcessStreamState() { return ProcessState; }

void SetStreamOutput(StreamState& state, uint8_t* block, uint32_t capacity) {
  state.outputMemory = block;
  state.outputRoom = block != nullptr ? capacity : 0;
}

void SetStreamOutput(uint8_t* block, uint32_t capacity) { SetStreamOutput(ProcessState, block, capacity); }

int DecodeStream(StreamState& s, FileHandle input, FileHandle output) {
  s.inputFile = input;
  s.outputFile = output;
  s.decodedLength = 0;
  s.streamLength = 0;
  s.produced = 0;
  s.bitBuffer = 0;
  s.bitCount = 0;
  s.totalWritten = 0;
  s.outputCount = 0;
  s.readSize = kHeaderFrameSize;
  s.inputPos = 0;
  s.inputEnd = 0;
  s.readingStopped = false;
  s.endOfInput = false;
  s.failed = false;
  s.eventCounter = 0;

  uint32_t n = 0;
  for (uint32_t i = 0; i < 4; ++i) n |= (TakeStreamByte(s) & 0xFF) << (8 * i);
  if (s.failed) n = 0;
  s.readSize = kDataFrameSize;
  s.decodedLength = n;
  s.streamLength = n;

  if (n > 0) {
    StartTree(s.tree);
    FillPositionDecodeTables(s.positionTables);
    std::memset(s.ring, kRingFill, kRingStart);
    // Never referred to before they are written by a sound stream; zero, so that a
    // damaged one decodes the same whatever was decoded before it.
    std::memset(s.ring + kRingStart, 0, kRingSize - kRingStart);
    s.ringPos = kRingStart;
    DecodeSymbols(s);
  }

  WriteStreamBlock(s);
  // A last match that runs past n means the stream is not what its header says.
  int result = !s.failed && s.produced == s.streamLength ? 1 : 0;
  SetStreamOutput(s, nullptr, 0);
  return result;
}

int DecodeStream(FileHandle input, FileHandle output) { return DecodeStream(ProcessState, input, output); }

void AbortStream(StreamState& state) { StopDecoding(state); }

void AbortStream() { AbortStream(ProcessState); }

uint32_t StreamBytesWritten(const StreamState& state) { return state.totalWritten; }

uint32_t StreamBytesWritten() { return StreamBytesWritten(ProcessState); }
