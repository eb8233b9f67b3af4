// Match finding over the 4096-byte window (host only, for the encoders).
//
// The text is seen as the decoder's ring sees it: the 4036 spaces the ring starts with,
// then the input. Every position is kept in a binary search tree of the strings that
// start there (one tree per hash of their first 3 bytes), ordered by their first 60
// bytes and heap-ordered by age, the newest at the root. Inserting a position walks
// from the root down, and the walk passes, for every match length, the nearest
// position with at least that length: FindMatches returns the complete list of the
// best (longest, then nearest) matches at every length, in one pass.
//
// The finder holds only the text it still needs: the window behind the next position
// and what has been appended ahead of it. Input may be appended in pieces of any size;
// the matches depend only on the input, never on how it was cut.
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
  // inputSize: the whole input's length, appended later with Append. cutDepth bounds
  // the nodes visited per position; the default never cuts a walk short within the
  // window, so the list stays exact.
  explicit MatchFinder(uint64_t inputSize, uint32_t cutDepth = kRingSize + 1);
  // The whole input at once (data is copied).
  MatchFinder(const uint8_t* data, size_t size, uint32_t cutDepth = kRingSize + 1);

  // The next input bytes, in order.
  void Append(const uint8_t* data, size_t size);
  // Input bytes appended so far.
  uint64_t Available() const { return end_ - kRingStart; }
  // Input offsets below `at` will not be asked for again through Input; the finder
  // may then drop them once its window has passed them too.
  void KeepFrom(uint64_t at) { keep_from_ = at + kRingStart; }
  // The input from offset `at` on, up to Available(); valid until the next Append.
  const uint8_t* Input(uint64_t at) const { return text_.data() + (at + kRingStart - base_); }

  // Matches for input offset `at` (called for every offset in increasing order): for
  // each length that some match reaches, the nearest such match, by increasing length
  // and distance; at most kMaxMatch - 2 entries. Returns how many were written to out.
  // Matches never run past the end of the input. The input must be appended up to
  // at + kMaxMatch, or to its end.
  uint32_t FindMatches(uint64_t at, MatchCandidate* out) {
    if (!spaces_inserted_) InsertSpaces();
    return Insert(at + kRingStart, out);
  }

 private:
  // The spaces may be matched but are never coded. Their strings run into the input,
  // so they go in once its first bytes are there.
  void InsertSpaces();
  // Adds the string at text offset `here` to its tree, collecting matches on the way.
  uint32_t Insert(uint64_t here, MatchCandidate* out);
  // Drops the text no longer needed from the front of text_.
  void Compact();

  std::vector<uint8_t> text_;  // text offsets base_ .. end_: the ring's spaces, then the input
  uint64_t base_ = 0;
  uint64_t end_;
  uint64_t total_;  // text offset where the input ends
  uint64_t next_ = 0;  // the next text offset to insert
  uint64_t keep_from_ = 0;
  bool spaces_inserted_ = false;
  std::vector<int64_t> heads_;
  std::vector<int64_t> children_;  // two per slot: the smaller, then the greater subtree
  uint32_t cut_depth_;
};
