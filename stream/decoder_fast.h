// Inside the stream decoder (decoder.cpp): its fast path, in a file of its own so that
// the build can compile it for speed (decoder_fast.cpp), and what both files share.
#pragma once
#include <cstdint>

#include "stream/stream_state.h"

// Byte events (bytes taken from the input, bytes stored) between two PumpHook calls.
constexpr uint32_t kPumpInterval = 1024;

// The output block, within the window after the 4096 bytes of history.
inline uint8_t* OutputBlock(StreamState& s) { return s.window + kRingSize; }

// Decodes symbols straight from the input block, with the hot state in locals, for as
// long as no symbol reaches past the bytes on hand, fills the output block, brings the
// event counter to a PumpHook call, needs a code longer than 25 bits or starts at or
// past the decoded length. Leaves the state exactly as the stepwise decoder would after
// the same symbols (bits held, input position, event counter, output, tree); returns
// at once, having decoded nothing, when the bits held do not all lie in the block on
// hand. The stepwise decoder takes the symbol it stops at.
void DecodeSymbolsFast(StreamState& s);
