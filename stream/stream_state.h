// The decoder's whole state, for both methods. The program keeps one process-wide
// instance (ProcessStreamState); tests and fuzzers may make their own. It is about
// 60 KB, so make it static or put it on the heap, not on a small stack.
#pragma once
#include <cstdint>

#include "platform/file.h"
#include "stream/decoder.h"
#include "stream/frame.h"
#include "stream/lzhuf_model.h"
#include "stream/lzma_decoder.h"

constexpr uint32_t kOutputBlockSize = 10240;
constexpr uint32_t kInputBlockSize = kDataFrameSize;

struct StreamState {
  // Set by the state's user; DecodeStream leaves them as they are (decoder.h).
  ProgressHookFunction ProgressHook;
  PumpHookFunction PumpHook;
  void* hook_context;      // whatever the hooks need to find their own state

  FileHandle inputFile;
  FileHandle outputFile;   // the destination when outputMemory is null
  uint8_t* outputMemory;   // the memory destination, advanced past each block written
  uint32_t outputRoom;     // bytes that may still be written at outputMemory

  // From here to totalWritten: set at the start of every decoder call (StartDecoderCall).
  uint32_t inputPos;       // next byte of inputBlock to hand out
  uint32_t inputEnd;       // end of the bytes delivered by the last read
  uint32_t readSize;       // 10 for the header frame, 10240 afterwards
  bool readingStopped;     // after a bad frame or an abort: no more reads in this call
  bool endOfInput;         // every further byte request gets the end marker
  DataResult failure;      // kDone until the first bad frame, abort or failed write: the result

  uint16_t bitBuffer;      // bits taken and not yet used, left-aligned, zeros below
  uint8_t bitCount;        // how many of them are valid (0..16)

  uint32_t decodedLength;  // n from the header; set to 0 to end the decoding loop
  uint32_t streamLength;   // n as read, for the final check of the byte count
  uint64_t produced;       // bytes decoded so far (a last match may pass n)

  uint32_t outputCount;    // decoded bytes waiting in the output block
  uint32_t eventCounter;   // byte events since the last PumpHook of that kind (0..1023)
  uint32_t totalWritten;   // bytes that reached the destination in this call

  LzmaState lzma;  // the second method's model and dictionary (stream/lzma_decoder.h)

  LzhufTree tree;
  PositionDecodeTables positionTables;  // filled by every DecodeStream that decodes
  // The format's 4096-byte ring, laid out flat: the 4096 bytes decoded before the output
  // block, oldest first, then the output block (from kRingSize on), so that a match
  // copies from `distance` bytes before where it writes. They move down whenever a full
  // output block has been written.
  // Both buffers have 8 bytes of room at their ends for the decoder's 8-byte loads and
  // stores.
  alignas(64) uint8_t window[kRingSize + kOutputBlockSize + 8];
  alignas(64) uint8_t inputBlock[kInputBlockSize + 8];
};

// What every decoder call starts from (both methods): the files given; nothing read,
// decoded or written yet, and no failure.
void StartDecoderCall(StreamState& s, FileHandle input, FileHandle output);
