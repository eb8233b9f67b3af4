#include "stream/match_finder.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace {

constexpr uint32_t kHashBits = 16;
constexpr uint32_t kMaxDistance = kRingSize;  // position 4095
// A slot is reused only long after its position has left the window.
constexpr uint32_t kSlotCount = 2 * kRingSize;
constexpr int64_t kNone = -1;

// Positions of the initial spaces that are worth keeping: every older one starts with
// 60 spaces as well and is farther away.
constexpr size_t kFirstKeptSpace = kRingStart - kMaxMatch;

inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Extends a common prefix of a and b from `length` up to at most limit bytes, eight
// at a time where the text allows.
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t length, size_t limit) {
  while (length + 8 <= limit) {
    const uint64_t diff = GetU64(a + length) ^ GetU64(b + length);
    if (diff != 0) {
      // The first differing byte is the lowest one on a little-endian host.
      return length + static_cast<size_t>(__builtin_ctzll(diff) / 8);
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

MatchFinder::MatchFinder(uint64_t inputSize, uint32_t cutDepth)
    : text_(kRingStart - kFirstKeptSpace, kRingFill), base_(kFirstKeptSpace), end_(kRingStart),
      total_(kRingStart + inputSize), next_(kFirstKeptSpace), keep_from_(kRingStart),
      heads_(size_t{1} << kHashBits, kNone), children_(2 * kSlotCount, kNone), cut_depth_(cutDepth) {}

MatchFinder::MatchFinder(const uint8_t* data, size_t size, uint32_t cutDepth) : MatchFinder(size, cutDepth) {
  Append(data, size);
}

void MatchFinder::Append(const uint8_t* data, size_t size) {
  size = static_cast<size_t>(std::min<uint64_t>(size, total_ - end_));
  Compact();
  text_.insert(text_.end(), data, data + size);
  end_ += size;
}

void MatchFinder::Compact() {
  // The next insertion compares with positions up to kMaxDistance back.
  const uint64_t needed = std::min(keep_from_, next_ > kMaxDistance ? next_ - kMaxDistance : 0);
  if (needed <= base_) return;
  const size_t drop = static_cast<size_t>(needed - base_);
  // Only when the dropped part outweighs what stays, so that each byte moves a few
  // times at most.
  if (drop < text_.size() - drop) return;
  text_.erase(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(drop));
  base_ = needed;
}

void MatchFinder::InsertSpaces() {
  MatchCandidate unused[kMaxMatch];
  for (uint64_t here = kFirstKeptSpace; here < kRingStart; ++here) Insert(here, unused);
  spaces_inserted_ = true;
}

uint32_t MatchFinder::Insert(uint64_t here, MatchCandidate* out) {
  next_ = here + 1;
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(kMaxMatch, total_ - here));
  if (limit < kMinMatch) return 0;
  const uint8_t* text = text_.data();  // from text offset base_ on
  const uint8_t* current = text + (here - base_);
  int64_t& head = heads_[Hash3(current)];
  int64_t candidate = head;
  head = static_cast<int64_t>(here);

  int64_t* smaller = &children_[2 * (here % kSlotCount)];  // where the next smaller node goes
  int64_t* greater = smaller + 1;
  size_t smallerLength = 0;  // common prefix with the bounds of the subtree being searched
  size_t greaterLength = 0;
  size_t best = kMinMatch - 1;
  uint32_t count = 0;
  for (uint32_t depth = cut_depth_;; --depth) {
    if (candidate == kNone || here - static_cast<uint64_t>(candidate) > kMaxDistance || depth == 0) {
      // Everything below is older still: out of the window.
      *smaller = *greater = kNone;
      break;
    }
    const uint8_t* other = text + (static_cast<uint64_t>(candidate) - base_);
    size_t length = std::min(smallerLength, greaterLength);
    length = CommonLength(other, current, length, limit);
    int64_t* pair = &children_[2 * (static_cast<uint64_t>(candidate) % kSlotCount)];
    if (length > best) {
      best = length;
      out[count++] = MatchCandidate{static_cast<uint32_t>(length),
                                    static_cast<uint32_t>(here - static_cast<uint64_t>(candidate) - 1)};
    }
    if (length == limit) {
      // The same string, nearer: it takes the older one's place and subtrees.
      *smaller = pair[0];
      *greater = pair[1];
      break;
    }
    if (other[length] < current[length]) {
      *smaller = candidate;
      smaller = pair + 1;
      candidate = *smaller;
      smallerLength = length;
    } else {
      *greater = candidate;
      greater = pair;
      candidate = *greater;
      greaterLength = length;
    }
  }
  return count;
}
