// The x86 branch filter: a program's relative call and jump targets (E8/E9 with a
// 32-bit displacement) made absolute before compression, so that the many calls to one
// function become the same bytes; and made relative again after decoding.
//
// Which bytes it changes: scanning forward, an E8 or E9 byte at position p whose
// fourth displacement byte (p + 4) is 0x00 or 0xFF (a target within 16 MB) has the
// displacement d replaced by d + (p + 5) (encoding) or d - (p + 5) (decoding), cut to
// 25 bits and sign-extended, so that the fourth byte stays 0x00 or 0xFF; the scan then
// goes on at p + 5. An E8/E9 whose fourth byte is anything else is left alone, and so
// is every E8/E9 at p + 1 .. p + 3 after it: the displacement of one of those would
// cover byte p + 4, and the decoder must see that byte as the encoder did.
// Positions count from the start of the file, so the filter can be run piece by piece.
#pragma once
#include <cstdint>

struct BranchFilterState {
  uint32_t position = 0;      // file position of the next byte handed in
  uint32_t blockedUntil = 0;  // E8/E9 bytes before this position are left alone
};

// Filters the size bytes at data in place and returns how many of them are final: all
// but the last 4 at most, which need the bytes after them (hand them in again, first,
// with what follows), unless last is set, when the whole rest is final as it is.
// state.position moves on by the returned count.
uint32_t FilterBranches(BranchFilterState& state, uint8_t* data, uint32_t size, bool encode, bool last);
