// The stream decoder: turns one compressed stream lying in an open file into its
// decoded bytes, written to a file or to a bounded block of memory.
//
// Input is read in blocks that match the stream's frames: one of 10 bytes (the header
// frame), then blocks of 10240 bytes, each judged by its frame header and checksum.
// Output is collected in a 10240-byte block, written whenever it is full and once at
// the end. While it works, the decoder calls the two hook slots of its state.
//
// Calling order: position the input file at the stream's first byte; optionally
// SetStreamOutput; DecodeStream; then StreamBytesWritten.
#pragma once
#include <cstdint>

#include "platform/file.h"
#include "stream/data_result.h"

struct StreamState;  // the decoder's whole state: buffers, ring, tree tables, hooks

// The two hook slots of a StreamState (its ProgressHook and PumpHook fields), empty
// (null) until the user of the state fills them; the decoder calls a slot only when it
// is set, always on the thread that runs DecodeStream, and passes the state it decodes
// with, so that a hook can stop it (AbortStream) or reach its hook_context.
//  ProgressHook: after every write of the output block, the final one included (also
//                when that write has 0 bytes), with the count just written. Its result
//                is ignored.
//  PumpHook:     after every block verdict, before every write, and at every 1024th
//                byte event, to keep a user interface alive.
using ProgressHookFunction = int (*)(StreamState& state, uint32_t bytesWritten);
using PumpHookFunction = void (*)(StreamState& state);

// The process-wide decoder: the one the process-wide archive state decodes with.
StreamState& ProcessStreamState();

// Makes the next DecodeStream write into memory at block, at most capacity bytes.
// A null block means "write to the output file". The setting is forgotten when
// DecodeStream returns, so it is made again before every call.
void SetStreamOutput(uint8_t* block, uint32_t capacity);
void SetStreamOutput(StreamState& state, uint8_t* block, uint32_t capacity);

// Decodes one stream from input (positioned at its first byte). The result:
//  kDone        the whole stream decoded, yielded exactly its stated length, and every
//               byte reached its destination
//  kCutShort    the input ended (or a read failed) inside a frame, or before one
//  kDamaged     a frame failed its check, or the last match ran past the stated length
//  kAborted     AbortStream was called
//  kWriteFailed the output file took fewer bytes than given
//  kNoRoom      the output did not fit the memory block (nothing is ever written past it)
// The first cause met is the one reported: decoding stops there.
// A stream may end its file: no block is read once the stream's bits are all on hand.
DataResult DecodeStream(FileHandle input, FileHandle output);
DataResult DecodeStream(StreamState& state, FileHandle input, FileHandle output);

// Stops the decode in progress: meant for a hook during DecodeStream. The symbol in
// progress is finished, the final write still happens, and the result is kAborted.
void AbortStream();
void AbortStream(StreamState& state);

// Bytes written to the destination during the last DecodeStream.
uint32_t StreamBytesWritten();
uint32_t StreamBytesWritten(const StreamState& state);
