#include "stream/lzma_decoder.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/memory.h"
#include "stream/stream_state.h"

namespace {

using namespace lzma_slot;

constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kEndMarkerDistance = 0xFFFFFFFF;

bool Failed(const StreamState& s) { return s.failure != DataResult::kDone; }

void Fail(StreamState& s, DataResult cause) {
  if (!Failed(s)) s.failure = cause;
}

void CallPump(StreamState& s) {
  if (s.PumpHook != nullptr) s.PumpHook(s);
}

// The next input byte; 0 once the input has ended (the decode is then cut short) or
// the decode has failed, so that the symbol in progress ends without more reads.
uint32_t TakeByte(StreamState& s) {
  if (s.inputPos == s.inputEnd) {
    if (Failed(s)) return 0;
    s.inputPos = 0;
    s.inputEnd = FileRead(s.inputFile, s.inputBlock, kInputBlockSize);
    CallPump(s);
    if (s.inputEnd == 0) {
      Fail(s, DataResult::kCutShort);
      return 0;
    }
  }
  return s.inputBlock[s.inputPos++];
}

// The next input byte, without a call while the input block holds one.
inline uint32_t NextByte(StreamState& s) {
  return s.inputPos != s.inputEnd ? s.inputBlock[s.inputPos++] : TakeByte(s);
}

// One bit with its probability, the coder's range and code in the caller's variables:
// built into each loop that decodes bits one after another, so that they stay in
// registers there.
[[gnu::always_inline]] inline uint32_t CodedBit(StreamState& s, uint32_t& range, uint32_t& code,
                                                uint16_t& probability) {
  const uint32_t p = probability;
  const uint32_t bound = (range >> 11) * p;
  uint32_t bit = 0;
  if (code < bound) {
    range = bound;
    probability = static_cast<uint16_t>(p + ((2048 - p) >> 5));
  } else {
    range -= bound;
    code -= bound;
    probability = static_cast<uint16_t>(p - (p >> 5));
    bit = 1;
  }
  if (range < kTopValue) {
    range <<= 8;
    code = (code << 8) | NextByte(s);
  }
  return bit;
}

[[gnu::noinline]] uint32_t DecodeBit(StreamState& s, LzmaState& z, uint16_t& probability) {
  return CodedBit(s, z.range, z.code, probability);
}

// A symbol of `bits` bits, each bit coded with the slot of the bits before it (slots
// 1 .. 2^bits - 1 from first): the most significant bit first, or with `reverse` the
// least significant one.
uint32_t DecodeTree(StreamState& s, LzmaState& z, uint16_t* first, uint32_t bits, bool reverse = false) {
  uint32_t node = 1, symbol = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    const uint32_t bit = DecodeBit(s, z, first[node]);
    node = 2 * node + bit;
    symbol |= bit << i;
  }
  return reverse ? symbol : node - (1u << bits);
}

// A match length less 2 (0..271): a choice of 8 short lengths, 8 more, or 256 long.
uint32_t DecodeLength(StreamState& s, LzmaState& z, uint32_t coder, uint32_t posState) {
  uint16_t* p = z.probability + coder;
  if (DecodeBit(s, z, p[0]) == 0) return DecodeTree(s, z, p + 2 + posState * 8 - 1, 3);
  if (DecodeBit(s, z, p[1]) == 0) return 8 + DecodeTree(s, z, p + 2 + kPosStates * 8 + posState * 8 - 1, 3);
  return 16 + DecodeTree(s, z, p + 2 + 2 * kPosStates * 8 - 1, 8);
}

// A match distance less 1: a 6-bit slot chosen by the length, then its low bits coded
// with models of their own (slots 4..13) or as plain bits followed by four modelled
// ones (slots 14..63).
uint32_t DecodeDistance(StreamState& s, LzmaState& z, uint32_t length) {
  const uint32_t lengthState = length < 3 ? length : 3;
  const uint32_t slot = DecodeTree(s, z, z.probability + kDistanceSlot + lengthState * 64 - 1, 6);
  if (slot < 4) return slot;
  const uint32_t lowBits = (slot >> 1) - 1;
  uint32_t distance = (2 | (slot & 1)) << lowBits;
  if (slot < 14) return distance + DecodeTree(s, z, z.probability + kDistanceSpecial + distance - slot - 1, lowBits, true);
  for (uint32_t i = lowBits - 4; i > 0; --i) {
    z.range >>= 1;
    uint32_t bit = 0;
    if (z.code >= z.range) {
      z.code -= z.range;
      bit = 1;
    }
    distance += bit << (i + 3);
    if (z.range < kTopValue) {
      z.range <<= 8;
      z.code = (z.code << 8) | NextByte(s);
    }
  }
  return distance + DecodeTree(s, z, z.probability + kAlign - 1, 4, true);
}

// Writes what the dictionary holds beyond `flushed`, as DecodeStream writes its output
// block: straight from the dictionary, or through the branch filter, which changes the
// bytes in a copy (the write block) and may hold the last few back for the next call.
void WriteBlock(StreamState& s, LzmaState& z, bool last) {
  CallPump(s);
  uint8_t* block = z.dictionary + z.flushed;
  uint32_t count = z.position - z.flushed;
  if (z.filtered) {
    block = z.dictionary + z.dictionarySize;
    std::memcpy(block + z.carried, z.dictionary + z.flushed, count);
    const uint32_t held = z.carried + count;
    count = FilterBranches(z.filter, block, held, false, last);
    z.carried = held - count;
  }
  uint32_t written = 0;
  if (s.outputMemory != nullptr) {
    written = count < s.outputRoom ? count : s.outputRoom;
    std::memcpy(s.outputMemory, block, written);
    s.outputMemory += written;
    s.outputRoom -= written;
  } else if (count > 0) {
    written = FileWrite(s.outputFile, block, count);
  }
  z.crc = Crc32Fast(z.crcTables, z.crc, block, count);
  std::memmove(block, block + count, z.carried);  // none without the filter
  if (z.position == z.dictionarySize) z.position = 0;
  z.flushed = z.position;
  z.flushLimit = z.dictionarySize - z.position < kLzmaWriteBlock ? z.dictionarySize : z.position + kLzmaWriteBlock;
  s.totalWritten += written;
  if (written != count) Fail(s, s.outputMemory != nullptr ? DataResult::kNoRoom : DataResult::kWriteFailed);
  if (s.ProgressHook != nullptr) (void)s.ProgressHook(s, written);  // its result means nothing here
}

void PutByte(StreamState& s, LzmaState& z, uint8_t b) {
  z.dictionary[z.position++] = b;
  ++z.produced;
  if (z.position == z.flushLimit) WriteBlock(s, z, false);
}

// The byte distance + 1 back from the next one.
uint8_t ByteBack(const LzmaState& z, uint32_t distance) {
  const uint32_t back = distance + 1;
  return z.dictionary[z.position >= back ? z.position - back : z.position + z.dictionarySize - back];
}

void DecodeLiteral(StreamState& s, LzmaState& z) {
  // Before the first byte this reads the dictionary's last, a 0 as it was given.
  const uint32_t previous = ByteBack(z, 0);
  uint16_t* p = z.probability + kLiteral +
                0x300 * (((z.produced & z.lpMask) << z.lc) + (previous >> (8 - z.lc)));
  // After a match the byte at the last distance guides the model (slots from 0x100 on)
  // as long as the decoded bits agree with it; `matched` is 0x100 until they differ,
  // and 0 for a literal after a literal.
  uint32_t range = z.range, code = z.code, symbol = 1;
  uint32_t matched = z.state >= 7 ? 0x100 : 0, matchByte = ByteBack(z, z.rep[0]);
  do {
    matchByte <<= 1;
    const uint32_t matchBit = matchByte & matched;
    const uint32_t bit = CodedBit(s, range, code, p[matched + matchBit + symbol]);
    symbol = 2 * symbol + bit;
    matched &= bit != 0 ? matchBit : ~matchBit;
  } while (symbol < 0x100);
  z.range = range;
  z.code = code;
  z.state = z.state < 4 ? 0 : (z.state < 10 ? z.state - 3 : z.state - 6);
  PutByte(s, z, static_cast<uint8_t>(symbol));
}

// Puts the length bytes from distance + 1 back, in runs up to the next write or the
// dictionary's end (a run copies byte by byte: a match may overlap its own output).
void CopyMatch(StreamState& s, LzmaState& z, uint32_t distance, uint32_t length) {
  uint32_t from = z.position > distance ? z.position - distance - 1 : z.position + z.dictionarySize - distance - 1;
  z.produced += length;
  while (length > 0) {
    uint32_t run = z.flushLimit - z.position;
    if (run > length) run = length;
    if (run > z.dictionarySize - from) run = z.dictionarySize - from;
    uint8_t* to = z.dictionary + z.position;
    const uint8_t* source = z.dictionary + from;
    for (uint32_t i = 0; i < run; ++i) to[i] = source[i];
    z.position += run;
    length -= run;
    from += run;
    if (from == z.dictionarySize) from = 0;
    if (z.position == z.flushLimit) WriteBlock(s, z, false);
  }
}

// One match or repeat: its length, with rep[0] set to its distance; 0 for the end
// marker.
uint32_t DecodeMatch(StreamState& s, LzmaState& z, uint32_t posState) {
  const uint32_t before = z.state < 7 ? 0 : 3;
  if (DecodeBit(s, z, z.probability[kIsRep + z.state]) == 0) {
    const uint32_t length = DecodeLength(s, z, kMatchLength, posState);
    z.state = 7 + before;
    const uint32_t distance = DecodeDistance(s, z, length);
    if (distance == kEndMarkerDistance) return 0;
    z.rep[3] = z.rep[2];
    z.rep[2] = z.rep[1];
    z.rep[1] = z.rep[0];
    z.rep[0] = distance;
    return length + 2;
  }
  if (DecodeBit(s, z, z.probability[kIsRepG0 + z.state]) == 0) {
    if (DecodeBit(s, z, z.probability[kIsRep0Long + z.state * kPosStates + posState]) == 0) {
      z.state = 9 + before / 3 * 2;
      return 1;
    }
  } else {
    uint32_t distance;
    if (DecodeBit(s, z, z.probability[kIsRepG1 + z.state]) == 0) {
      distance = z.rep[1];
    } else {
      if (DecodeBit(s, z, z.probability[kIsRepG2 + z.state]) == 0) {
        distance = z.rep[2];
      } else {
        distance = z.rep[3];
        z.rep[3] = z.rep[2];
      }
      z.rep[2] = z.rep[1];
    }
    z.rep[1] = z.rep[0];
    z.rep[0] = distance;
  }
  const uint32_t length = DecodeLength(s, z, kRepLength, posState);
  z.state = 8 + before;
  return length + 2;
}

// Reads and checks the header and starts the coder; false when the stream is damaged
// or cut short, or its dictionary cannot be had.
bool StartStream(StreamState& s, LzmaState& z) {
  uint8_t header[kLzmaHeaderSize + 1];
  for (uint8_t& b : header) b = static_cast<uint8_t>(TakeByte(s));
  if (Failed(s)) return false;
  const uint32_t properties = header[0];
  z.lc = properties % 9;
  const uint32_t lp = properties / 9 % 5;
  z.lpMask = (1u << lp) - 1;
  z.pbMask = (1u << (properties / 45)) - 1;
  const uint32_t dictionary = GetU32(header + 2);
  const uint32_t length = GetU32(header + 6);
  // The coder's first byte is always 0.
  if (properties >= 225 || z.lc + lp > kLzmaMaxLcLp || (header[1] & ~kLzmaBranchFilterFlag) != 0 ||
      dictionary > kLzmaMaxDictionary || length > 0x7FFFFFFF || header[kLzmaHeaderSize] != 0) {
    Fail(s, DataResult::kDamaged);
    return false;
  }
  s.decodedLength = length;
  s.streamLength = length;
  z.filtered = (header[1] & kLzmaBranchFilterFlag) != 0;
  z.dictionarySize = dictionary < length ? dictionary : length;
  if (z.dictionarySize == 0) z.dictionarySize = 1;
  // The write block keeps 4 bytes for the filter and may get 4 more than a block.
  z.dictionary = static_cast<uint8_t*>(MemoryAllocate(z.dictionarySize + kLzmaWriteBlock + 8));
  if (z.dictionary == nullptr) {
    Fail(s, DataResult::kNoRoom);
    return false;
  }
  std::memset(&z.code, 0, reinterpret_cast<uint8_t*>(&z.crcTables) - reinterpret_cast<uint8_t*>(&z.code));
  for (int i = 0; i < 4; ++i) z.code = (z.code << 8) | TakeByte(s);
  z.range = 0xFFFFFFFF;
  for (uint16_t& p : z.probability) p = 1024;
  z.flushLimit = z.dictionarySize < kLzmaWriteBlock ? z.dictionarySize : kLzmaWriteBlock;
  MakeCrc32Tables(z.crcTables);
  return true;
}

void DecodeSymbols(StreamState& s, LzmaState& z) {
  while (z.produced < s.decodedLength && !Failed(s)) {
    const uint32_t posState = z.produced & z.pbMask;
    if (DecodeBit(s, z, z.probability[kIsMatch + z.state * kPosStates + posState]) == 0) {
      DecodeLiteral(s, z);
      continue;
    }
    uint32_t length = DecodeMatch(s, z, posState);
    const uint32_t distance = z.rep[0];
    // Neither before the first byte, nor beyond the dictionary, nor past the end.
    if (length == 0 || distance >= z.produced || distance >= z.dictionarySize ||
        length > s.decodedLength - z.produced) {
      Fail(s, DataResult::kDamaged);
      return;
    }
    CopyMatch(s, z, distance, length);
  }
  if (Failed(s)) return;
  // The whole length is there: what follows must be the end marker, and then nothing.
  const uint32_t posState = z.produced & z.pbMask;
  const bool marker = DecodeBit(s, z, z.probability[kIsMatch + z.state * kPosStates + posState]) == 1 &&
                      DecodeMatch(s, z, posState) == 0;
  if (!marker || z.code != 0) Fail(s, DataResult::kDamaged);
}

// After the final write: the CRC that follows the coded data must be that of the
// bytes written.
void CheckCrc(StreamState& s, LzmaState& z) {
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= TakeByte(s) << (8 * i);
  if (stored != z.crc) Fail(s, DataResult::kDamaged);
}

}  // namespace

DataResult DecodeLzmaStream(StreamState& s, FileHandle input, FileHandle output) {
  LzmaState& z = s.lzma;
  StartDecoderCall(s, input, output);
  z.dictionary = nullptr;
  if (StartStream(s, z)) {
    DecodeSymbols(s, z);
    // The last bytes the filter holds go out only with a whole stream: after a failure
    // every byte written is one of the right file.
    WriteBlock(s, z, !Failed(s));
    CheckCrc(s, z);
  } else if (s.ProgressHook != nullptr) {
    (void)s.ProgressHook(s, 0);  // the final write, with nothing to write
  }
  MemoryRelease(z.dictionary);
  z.dictionary = nullptr;
  SetStreamOutput(s, nullptr, 0);
  return s.failure;
}
