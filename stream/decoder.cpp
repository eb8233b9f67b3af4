#include "stream/decoder.h"

#include <cstring>

#include "platform/byte_order.h"
#include "stream/decoder_fast.h"
#include "stream/stream_state.h"

namespace {

StreamState ProcessState;

// What a byte request yields once input has stopped: eight zero bits.
constexpr uint32_t kEndMarker = 0x100;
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

bool Failed(const StreamState& s) { return s.failure != DataResult::kDone; }

// A bad frame: no more reads, and the decoding loop ends at its next test. The first
// cause stays the result.
void StopReading(StreamState& s, DataResult cause) {
  if (!Failed(s)) s.failure = cause;
  s.decodedLength = 0;
  s.readingStopped = true;
}

// An abort or a failed write: as a bad frame, and every further request is answered
// with the end marker at once.
void StopDecoding(StreamState& s, DataResult cause) {
  StopReading(s, cause);
  s.endOfInput = true;
}

// Why a block failed its check: one that the file ended inside of (the read came back
// short, with less than a frame header or than the length its header states) is cut
// short; any other is damaged.
DataResult BadBlockCause(const StreamState& s, uint32_t got) {
  const bool headerCut = got < kFrameHeaderSize || (GetU16(s.inputBlock + kFrameMagicOffset) == kFrameMagic &&
                                                    GetU16(s.inputBlock + kFrameLengthOffset) > got);
  return got < s.readSize && headerCut ? DataResult::kCutShort : DataResult::kDamaged;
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
  if (!good) StopReading(s, BadBlockCause(s, got));
  // A good block of a bare header still hands out the byte after it (the reader asked
  // for one); make that a zero rather than a leftover of an earlier block.
  if (got == kFrameHeaderSize) s.inputBlock[kFrameHeaderSize] = 0;
  s.inputPos = kFrameHeaderSize;
}

uint32_t TakeStreamByte(StreamState& s) {
  if (s.inputPos < s.inputEnd) CountEvent(s);
  else ReadStreamBlock(s);
  if (s.endOfInput || Failed(s)) return kEndMarker;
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
    std::memcpy(s.outputMemory, OutputBlock(s), written);
    s.outputMemory += written;
    s.outputRoom -= written;
  } else if (count > 0) {
    written = FileWrite(s.outputFile, OutputBlock(s), count);
  }
  // A full block's last bytes become the history of the next one.
  if (count == kOutputBlockSize) std::memcpy(s.window, s.window + kOutputBlockSize, kRingSize);
  s.outputCount = 0;
  s.totalWritten += written;
  // Output that did not reach its destination is lost; decoding on would only
  // produce a file with a hole in it.
  if (written != count) StopDecoding(s, s.outputMemory != nullptr ? DataResult::kNoRoom : DataResult::kWriteFailed);
  if (s.ProgressHook != nullptr) (void)s.ProgressHook(s, written);  // its result means nothing here
}

void EmitByte(StreamState& s, uint8_t b) {
  ++s.produced;
  OutputBlock(s)[s.outputCount++] = b;
  if (s.outputCount == kOutputBlockSize) WriteStreamBlock(s);  // not a byte event
  else CountEvent(s);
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
  uint32_t distance = DecodePosition(s) + 1;
  for (uint32_t k = 0; k < length; ++k) EmitByte(s, s.window[kRingSize + s.outputCount - distance]);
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

static_assert(static_cast<int>(DataResult::kDone) == 0, "a decoder call starts with its fields zeroed");

// Kept out of line: it runs once a stream, and each decoder would carry a copy.
__attribute__((noinline)) void StartDecoderCall(StreamState& s, FileHandle input, FileHandle output) {
  s.inputFile = input;
  s.outputFile = output;
  // Every field from inputPos to totalWritten starts at zero (failure: kDone), but
  // readSize.
  std::memset(&s.inputPos, 0, reinterpret_cast<uint8_t*>(&s.totalWritten + 1) - reinterpret_cast<uint8_t*>(&s.inputPos));
  s.readSize = kHeaderFrameSize;
}

DataResult DecodeStream(StreamState& s, FileHandle input, FileHandle output) {
  StartDecoderCall(s, input, output);

  uint32_t n = 0;
  for (uint32_t i = 0; i < 4; ++i) n |= (TakeStreamByte(s) & 0xFF) << (8 * i);
  if (Failed(s)) n = 0;
  s.readSize = kDataFrameSize;
  s.decodedLength = n;
  s.streamLength = n;

  if (n > 0) {
    StartTree(s.tree);
    FillPositionDecodeTables(s.positionTables);
    // The ring as the first byte finds it: the first byte goes to position 4036, after
    // 4036 spaces, so the 60 positions after it (zeros here) are the farthest back.
    // Those are never referred to before they are written by a sound stream; zero, so
    // that a damaged one decodes the same whatever was decoded before it.
    std::memset(s.window, 0, kRingSize - kRingStart);
    std::memset(s.window + kRingSize - kRingStart, kRingFill, kRingStart);
    DecodeSymbols(s);
  }

  WriteStreamBlock(s);
  // A last match that runs past n means the stream is not what its header says.
  const DataResult result = Failed(s) || s.produced == s.streamLength ? s.failure : DataResult::kDamaged;
  SetStreamOutput(s, nullptr, 0);
  return result;
}

DataResult DecodeStream(FileHandle input, FileHandle output) { return DecodeStream(ProcessState, input, output); }

void AbortStream(StreamState& state) { StopDecoding(state, DataResult::kAborted); }

void AbortStream() { AbortStream(ProcessState); }

uint32_t StreamBytesWritten(const StreamState& state) { return state.totalWritten; }

uint32_t StreamBytesWritten() { return StreamBytesWritten(ProcessState); }
