#include "stream/encoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "stream/match_finder.h"

namespace {

// The input is parsed piece by piece: for each piece the cheapest way through it is
// found by dynamic programming, with every literal and match priced by the code
// lengths of the adaptive tree as it stands when the piece begins. The search runs
// kLookahead bytes past the piece, so that a piece does not end on a match cut short;
// coding stops at the first step that reaches the piece's end, and the next piece
// starts there. Fresher prices (shorter pieces) were tried and gain nothing
// measurable: within a few thousand bytes the tree hardly changes.
constexpr size_t kPieceSize = 4096;
constexpr size_t kLookahead = 256;

// Input taken in one go while the encoder is fed: the most it holds beyond the window
// and the piece it codes.
constexpr size_t kFeedSize = 64 * 1024;

struct Step {
  uint32_t cost;      // bits from the start of the piece to here
  uint16_t length;    // of the literal (1) or match that gets here
  uint16_t position;  // of that match
};

// Bits each symbol costs in the current tree: the depth of its leaf. A parent's index
// is always above its children's, so one pass down from the root gives every depth.
void SymbolCosts(const LzhufTree& tree, uint32_t* cost) {
  uint8_t depth[kNodeCount];
  depth[kRoot] = 0;
  for (uint32_t node = kRoot + 1; node-- > 0;) {
    uint32_t c = tree.child[node];
    if (c >= kNodeCount) {
      cost[c - kNodeCount] = depth[node];
    } else {
      depth[c] = depth[c + 1] = static_cast<uint8_t>(depth[node] + 1);
    }
  }
}

class OptimalParser {
 public:
  explicit OptimalParser(uint64_t size) : size_(size), finder_(size) {
    steps_.resize(kPieceSize + kLookahead + 1);
    listBegin_.push_back(0);
  }

  MatchFinder& finder() { return finder_; }

  // Whether the input the piece at start looks at is all there: the piece, its
  // look-ahead and the longest match from its last position.
  bool CanCode(uint64_t start) const {
    const uint64_t horizon = std::min<uint64_t>(size_, start + kPieceSize + kLookahead);
    return finder_.Available() >= std::min<uint64_t>(size_, horizon + kMaxMatch);
  }

  // Codes the piece that begins at start (CanCode); returns where the next one begins.
  uint64_t CodePiece(uint64_t start, LzhufWriter& writer) {
    const uint64_t horizon = std::min<uint64_t>(size_, start + kPieceSize + kLookahead);
    const size_t length = static_cast<size_t>(horizon - start);
    ListMatches(start, horizon);
    const uint8_t* data = finder_.Input(start);
    uint32_t symbolCost[kSymbolCount];
    SymbolCosts(writer.tree(), symbolCost);
    for (size_t i = 0; i <= length; ++i) steps_[i] = Step{std::numeric_limits<uint32_t>::max(), 0, 0};
    steps_[0].cost = 0;

    // Ties go to the later step (<=), which leaves the long steps at the front: the
    // odd remainder of a run then lands in the look-ahead, not in what is coded.
    size_t insideLongMatch = 0;
    for (size_t i = 0; i < length; ++i) {
      const uint32_t base = steps_[i].cost;
      const uint32_t literal = base + symbolCost[data[i]];
      if (literal <= steps_[i + 1].cost) steps_[i + 1] = Step{literal, 1, 0};

      const size_t list = static_cast<size_t>(start - listStart_) + i;
      const MatchCandidate* matches = pool_.data() + listBegin_[list];
      const uint32_t count = listBegin_[list + 1] - listBegin_[list];
      if (count == 0) continue;
      const uint32_t longest = static_cast<uint32_t>(std::min<size_t>(matches[count - 1].length, length - i));
      // Inside a match of the greatest length only the longest match is tried: it
      // costs next to nothing in size and spares long runs (zeros, flat image areas)
      // 58 trials per byte.
      // Each length goes with the nearest match that reaches it: the lengths up to a
      // candidate's own, above the one before it, share its position's price.
      uint32_t l = i < insideLongMatch ? longest : kMinMatch;
      for (uint32_t k = 0; l <= longest; ++k) {
        const uint32_t reach = std::min(matches[k].length, longest);
        const uint32_t position = matches[k].position;
        const uint32_t matchBase = base + PositionCodeLength(position);
        for (; l <= reach; ++l) {
          const uint32_t cost = matchBase + symbolCost[MatchSymbol(l)];
          Step& target = steps_[i + l];
          if (cost <= target.cost) target = Step{cost, static_cast<uint16_t>(l), static_cast<uint16_t>(position)};
        }
      }
      if (longest == kMaxMatch) insideLongMatch = i + kMaxMatch;
    }

    path_.clear();
    for (size_t at = length; at > 0; at -= steps_[at].length) path_.push_back(steps_[at]);
    const uint64_t stop = horizon == size_ ? size_ : start + kPieceSize;
    uint64_t at = start;
    for (auto step = path_.rbegin(); step != path_.rend() && at < stop; ++step) {
      if (step->length == 1) writer.Literal(data[at - start]);
      else writer.Match(step->length, step->position);
      at += step->length;
    }
    // The next piece reads the input from where it begins.
    finder_.KeepFrom(at);
    return at;
  }

 private:
  // The match finder must see every position once, in order. Lists are kept from the
  // start of the current piece on, since each piece begins inside the last one's
  // look-ahead.
  void ListMatches(uint64_t start, uint64_t end) {
    const size_t drop = static_cast<size_t>(start - listStart_);
    if (drop > 0) {
      const uint32_t dropped = listBegin_[drop];
      std::copy(pool_.begin() + dropped, pool_.begin() + poolSize_, pool_.begin());
      poolSize_ -= dropped;
      listBegin_.erase(listBegin_.begin(), listBegin_.begin() + static_cast<std::ptrdiff_t>(drop));
      for (uint32_t& begin : listBegin_) begin -= dropped;
      listStart_ = start;
    }
    for (uint64_t at = listStart_ + listBegin_.size() - 1; at < end; ++at) {
      // The finder writes straight into the pool, which keeps room for a full list.
      if (pool_.size() < poolSize_ + kMaxMatch) pool_.resize(2 * pool_.size() + kMaxMatch);
      poolSize_ += finder_.FindMatches(at, pool_.data() + poolSize_);
      listBegin_.push_back(static_cast<uint32_t>(poolSize_));
    }
  }

  uint64_t size_;
  MatchFinder finder_;
  std::vector<Step> steps_;
  std::vector<Step> path_;
  std::vector<MatchCandidate> pool_;  // match lists of the positions from listStart_ on, in its first poolSize_
  size_t poolSize_ = 0;
  std::vector<uint32_t> listBegin_;   // where each of those lists begins in pool_, plus the end
  uint64_t listStart_ = 0;
};

}  // namespace

struct StreamEncoder::Parts {
  Parts(uint32_t size, StreamSink sink) : size(size), parser(size), framer(size, std::move(sink)) {}

  // Codes every piece whose input is all there.
  void CodeReadyPieces() {
    while (coded < size && parser.CanCode(coded)) {
      coded = parser.CodePiece(coded, writer);
      writer.FlushTo(framer);
    }
  }

  uint64_t size;
  uint64_t received = 0;
  uint64_t coded = 0;
  bool finished = false;
  OptimalParser parser;
  LzhufWriter writer;
  StreamFramer framer;
};

StreamEncoder::StreamEncoder(uint32_t decodedLength, StreamSink sink)
    : parts_(std::make_unique<Parts>(decodedLength, std::move(sink))) {}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::Write(const uint8_t* data, size_t size) {
  Parts& p = *parts_;
  if (p.finished || size > p.size - p.received) throw std::logic_error("more input than the stream's length");
  while (size > 0) {
    const size_t take = std::min(size, kFeedSize);
    p.parser.finder().Append(data, take);
    p.received += take;
    data += take;
    size -= take;
    p.CodeReadyPieces();
  }
}

void StreamEncoder::Finish() {
  Parts& p = *parts_;
  if (p.finished || p.received != p.size) throw std::logic_error("less input than the stream's length");
  p.CodeReadyPieces();
  const std::vector<uint8_t> rest = p.writer.FinishBits();
  p.framer.Add(rest.data(), rest.size());
  p.framer.Finish();
  p.finished = true;
}

uint64_t StreamEncoder::Coded() const { return parts_->coded; }

uint64_t StreamEncoder::MinimumStreamSize() const {
  return FramedStreamSize((parts_->writer.BitCount() + 7) / 8);
}

std::vector<uint8_t> EncodeStream(const uint8_t* data, size_t size,
                                  const std::function<void(size_t done)>& progress) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("a compressed stream holds at most 4294967295 bytes");
  }
  std::vector<uint8_t> stream;
  StreamEncoder encoder(static_cast<uint32_t>(size),
                        [&](const uint8_t* bytes, size_t count) { stream.insert(stream.end(), bytes, bytes + count); });
  for (size_t done = 0; done < size;) {
    const size_t take = std::min(size - done, kFeedSize);
    encoder.Write(data + done, take);
    done += take;
    if (progress) progress(static_cast<size_t>(encoder.Coded()));
  }
  encoder.Finish();
  if (progress) progress(size);
  return stream;
}
