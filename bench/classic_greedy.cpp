#include "bench/classic_greedy.h"

#include <memory>

#include "stream/lzhuf_writer.h"

namespace {

constexpr int kRing = 4096;
constexpr int kLookAhead = 60;
constexpr int kThreshold = 2;  // longer matches than this are coded as matches
constexpr int kNone = kRing;   // "no node"

// The ring with a copy of its first kLookAhead - 1 bytes past the end, so that strings
// compare without wrapping, and the trees over it: node kRing + 1 + b is the root slot of
// the tree of strings beginning with byte b (its right child is the tree).
struct ClassicMatchFinder {
  uint8_t text[kRing + kLookAhead - 1];
  int left[kRing + 1];
  int right[kRing + 257];
  int up[kRing + 1];
  int matchPosition = 0;
  int matchLength = 0;

  ClassicMatchFinder() {
    for (int i = kRing + 1; i <= kRing + 256; ++i) right[i] = kNone;
    for (int i = 0; i < kRing; ++i) up[i] = kNone;
  }

  // Adds the string at r, finding the longest match on the way down. A string equal to
  // r over all kLookAhead bytes is replaced by r, which is nearer.
  void Insert(int r) {
    const uint8_t* key = &text[r];
    int cmp = 1;
    int p = kRing + 1 + key[0];
    right[r] = left[r] = kNone;
    matchLength = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right[p] == kNone) {
          right[p] = r;
          up[r] = p;
          return;
        }
        p = right[p];
      } else {
        if (left[p] == kNone) {
          left[p] = r;
          up[r] = p;
          return;
        }
        p = left[p];
      }
      int i = 1;
      for (; i < kLookAhead; ++i) {
        cmp = key[i] - text[p + i];
        if (cmp != 0) break;
      }
      if (i > kThreshold) {
        const int position = ((r - p) & (kRing - 1)) - 1;
        if (i > matchLength) {
          matchPosition = position;
          matchLength = i;
          if (matchLength >= kLookAhead) break;
        } else if (i == matchLength && position < matchPosition) {
          matchPosition = position;
        }
      }
    }
    up[r] = up[p];
    left[r] = left[p];
    right[r] = right[p];
    up[left[p]] = r;
    up[right[p]] = r;
    if (right[up[p]] == p) right[up[p]] = r;
    else left[up[p]] = r;
    up[p] = kNone;
  }

  void Delete(int p) {
    if (up[p] == kNone) return;
    int q;
    if (right[p] == kNone) {
      q = left[p];
    } else if (left[p] == kNone) {
      q = right[p];
    } else {
      q = left[p];
      if (right[q] != kNone) {
        do q = right[q];
        while (right[q] != kNone);
        right[up[q]] = left[q];
        up[left[q]] = up[q];
        left[q] = left[p];
        up[left[p]] = q;
      }
      right[q] = right[p];
      up[right[p]] = q;
    }
    up[q] = up[p];
    if (right[up[p]] == p) right[up[p]] = q;
    else left[up[p]] = q;
    up[p] = kNone;
  }
};

}  // namespace

std::vector<uint8_t> EncodeClassicGreedy(const std::vector<uint8_t>& data) {
  LzhufWriter writer;
  auto finder = std::make_unique<ClassicMatchFinder>();
  ClassicMatchFinder& f = *finder;
  size_t next = 0;  // next input byte to read into the ring
  int s = 0;        // oldest ring position, the next to be overwritten
  int r = kRing - kLookAhead;
  for (int i = s; i < r; ++i) f.text[i] = ' ';
  int length = 0;  // bytes of look-ahead in the ring
  for (; length < kLookAhead && next < data.size(); ++length) f.text[r + length] = data[next++];
  for (int i = 1; i <= kLookAhead; ++i) f.Insert(r - i);
  f.Insert(r);
  while (length > 0) {
    if (f.matchLength > length) f.matchLength = length;
    int coded = f.matchLength;
    if (coded <= kThreshold) {
      coded = 1;
      writer.Literal(f.text[r]);
    } else {
      writer.Match(static_cast<uint32_t>(coded), static_cast<uint32_t>(f.matchPosition));
    }
    int i = 0;
    for (; i < coded && next < data.size(); ++i) {
      f.Delete(s);
      const uint8_t c = data[next++];
      f.text[s] = c;
      if (s < kLookAhead - 1) f.text[s + kRing] = c;
      s = (s + 1) & (kRing - 1);
      r = (r + 1) & (kRing - 1);
      f.Insert(r);
    }
    for (; i < coded; ++i) {
      f.Delete(s);
      s = (s + 1) & (kRing - 1);
      r = (r + 1) & (kRing - 1);
      if (--length > 0) f.Insert(r);
    }
  }
  return FrameStream(writer.FinishBits(), static_cast<uint32_t>(data.size()));
}
