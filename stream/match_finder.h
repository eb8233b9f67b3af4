// Match finding over the 4096-byte window (host only, for the encoders).
//
// The text is seen as the decoder's ring sees it: the 4036 spaces the ring starts with,
// then the input. Every position is kept in a binary search tree of the strings that
// start there (one tree per hash of their first 3 bytes), ordered by their first 60
// bytes and heap-ordered by age, the newest at the root. Inserting a position walks
// from the root down, and the walk passes, for every match length, the nearest
// position with at least that length: FindMatches returns the complete list of the
// best (longest, then nearest) matches at every length, in one pass.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/lzhuf_model.h"

struct MatchCandidate {
  uint32_t length;    // 3..60
  uint32_t position;  // distance back minus one, 0..4095
};

class MatchFinder {
 public:
  // data must outlive the finder. cutDepth bounds the nodes visited per position; the
  // default never cuts a walk short within the window, so the list stays exact.
  MatchFinder(const uint8_t* data, size_t size, uint32_t cutDepth = kRingSize + 1);

  // Matches for input offset `at` (called for every offset in increasing order): for
  // each length that some match reaches, the nearest such match, by increasing length
  // and distance; at most kMaxMatch - 2 entries. Returns how many were written to out.
  // Matches never run past the end of the input.
  uint32_t FindMatches(size_t at, MatchCandidate* out);

 private:
  // Adds the string at text offset `here` to its tree, collecting matches on the way.
  uint32_t Insert(size_t here, MatchCandidate* out);

  std::vector<uint8_t> text_;  // the ring's initial spaces, then the input
  std::vector<int64_t> heads_;
  std::vector<int64_t> children_;  // two per slot: the smaller, then the greater subtree
  uint32_t cut_depth_;
};
