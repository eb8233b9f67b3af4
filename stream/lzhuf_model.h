// The coding model that the stream encoder and decoder run in step: the 4096-byte
// ring, the adaptive Huffman tree over 314 symbols (256 literal bytes and the match
// lengths 3..60) and the fixed prefix code for the upper 6 bits of a match position.
//
// Both sides build the tree with StartTree before the first symbol and apply
// UpdateTree to every coded symbol right after it, so the two trees never differ.
// Everything here is portable and allocation-free; the decoder's hot loop reads the
// tables directly, the encoder walks them from the leaves up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/byte_order.h"

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kMaxMatch = 60;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kRingStart = kRingSize - kMaxMatch;  // 4036: where the first output byte goes
constexpr uint8_t kRingFill = 0x20;                     // positions 0..4035 start as spaces

constexpr uint32_t kSymbolCount = 256 + kMaxMatch - kMinMatch + 1;  // 314
constexpr uint32_t kNodeCount = 2 * kSymbolCount - 1;               // 627
constexpr uint32_t kRoot = kNodeCount - 1;                          // 626
constexpr uint32_t kRebuildFrequency = 0x8000;

// A length symbol stands for a match of (symbol - 253) bytes.
constexpr uint32_t MatchSymbol(uint32_t length) { return length + 256 - kMinMatch; }
constexpr uint32_t MatchLength(uint32_t symbol) { return symbol - (256 - kMinMatch); }

// Counts read at once when the update looks for the end of a run of equal counts: a
// machine word of them.
using CountWord = std::conditional_t<sizeof(uintptr_t) == 8, uint64_t, uint32_t>;
constexpr uint32_t kCountsPerWord = sizeof(CountWord) / sizeof(uint16_t);

// The three tree tables, next to each other so that a whole update stays within a few
// cache lines. Node indices run 0..626 with the root at 626. Invariants kept by every
// operation: frequencies never decrease from node 0 to node 626 (frequency[627] and the
// entries after it are 0xFFFF sentinels that end every search, one machine word of
// them, so that a word of counts can be read at any node), siblings are adjacent with
// the first at an even index, and node 0 is always a leaf, so a parent entry of 0 occurs
// only at the root.
struct alignas(64) LzhufTree {
  uint16_t frequency[kNodeCount + kCountsPerWord];
  // Internal node: index of its first child (the second is the next index).
  // Leaf: kNodeCount + its symbol.
  uint16_t child[kNodeCount];
  // Entries 0..626: each node's parent (0 for the root). Entry 627 + s: the leaf of s.
  uint16_t parent[kNodeCount + kSymbolCount];
};

// The balanced starting tree: symbols 0..115 get 9-bit codes, 116..313 8-bit codes.
void StartTree(LzhufTree& tree);

// Counts one more occurrence of symbol, keeping the tree a Huffman tree for the new
// counts; halves all counts first (RebuildTree) when the root has reached 0x8000.
// It runs once per symbol: lzhuf_update.cpp, which the build compiles for speed.
void UpdateTree(LzhufTree& tree, uint32_t symbol);

// UpdateTree for a symbol whose leaf is node `leaf` (tree.parent[kNodeCount + symbol]),
// in a tree whose root is below 0x8000. Inline, for the decoder's loop, which knows
// the leaf from its walk down the tree.
inline void UpdateTreeFromLeaf(LzhufTree& tree, size_t leaf);

// Halves the leaf counts (rounding up, so no count drops to 0) and builds the tree
// afresh from them. Called by UpdateTree; exposed for tests.
void RebuildTree(LzhufTree& tree);

// The code of symbol in the current tree: the low `length` bits of `bits`, first bit
// most significant. The tree's depth stays far below 32 (the root's count is below
// 2^16, and a Huffman tree that deep would need a larger total).
struct SymbolCode {
  uint32_t bits;
  uint32_t length;
};
SymbolCode CodeOfSymbol(const LzhufTree& tree, uint32_t symbol);

// Match positions: p (0..4095) is the distance back minus one. Its upper 6 bits go
// through a fixed prefix code (3 to 8 bits, shorter for nearer matches), its lower 6
// bits follow as they are.
struct PositionTables {
  uint8_t codeByte[64];    // encoder: the prefix code of u, left-aligned in a byte
  uint8_t codeLength[64];  // encoder: its length in bits
  uint8_t upperOf[256];    // decoder: for any byte, the u whose code is a prefix of it
  uint8_t lengthOf[256];   // decoder: and that code's length
};

// The length of u's prefix code: 0 -> 3, 1..3 -> 4, 4..11 -> 5, 12..23 -> 6, 24..47 -> 7,
// 48..63 -> 8 bits. The codes are assigned canonically in increasing u.
constexpr uint32_t PositionPrefixLength(uint32_t u) {
  return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  uint32_t code = 0;
  for (uint32_t u = 0; u < 64; ++u) {
    uint32_t length = PositionPrefixLength(u);
    t.codeByte[u] = static_cast<uint8_t>(code);
    t.codeLength[u] = static_cast<uint8_t>(length);
    uint32_t span = 1u << (8 - length);
    for (uint32_t b = code; b < code + span; ++b) {
      t.upperOf[b] = static_cast<uint8_t>(u);
      t.lengthOf[b] = static_cast<uint8_t>(length);
    }
    code += span;
  }
  return t;
}

inline constexpr PositionTables kPositionTables = MakePositionTables();

static_assert(kPositionTables.codeByte[1] == 0x20 && kPositionTables.codeByte[4] == 0x50 &&
              kPositionTables.codeByte[12] == 0x90 && kPositionTables.codeByte[24] == 0xC0 &&
              kPositionTables.codeByte[48] == 0xF0 && kPositionTables.codeByte[63] == 0xFF);

// The reader's two tables alone, as the decoder keeps them. It fills them at run time,
// so that the setup program, which only decodes, carries no table in its file.
struct PositionDecodeTables {
  uint8_t upperOf[256];
  uint8_t lengthOf[256];
};
void FillPositionDecodeTables(PositionDecodeTables& tables);

// Bits a position costs: its prefix code plus the 6 low bits.
constexpr uint32_t PositionCodeLength(uint32_t position) {
  return kPositionTables.codeLength[position >> 6] + 6u;
}

// --- the update, inline -------------------------------------------------------------

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word of counts is read lowest node first");

// The last node of the run of counts equal to frequency[first] (first itself when the
// next count differs). Counts are sorted, so the run is a prefix of every word read
// after it: the first word that differs from the count in every lane ends it.
inline size_t EndOfEqualCounts(const uint16_t* frequency, size_t first) {
  const CountWord everyLane = static_cast<CountWord>(-1) / 0xFFFF;
  const CountWord pattern = frequency[first] * everyLane;
  const uint16_t* at = frequency + first + 1;
  for (;;) {
    const CountWord counts = LoadLittleEndian<CountWord>(reinterpret_cast<const uint8_t*>(at));
    const CountWord differs = counts ^ pattern;
    if (differs != 0) {
      const size_t zeroBits = sizeof(CountWord) > 4
                                  ? static_cast<size_t>(__builtin_ctzll(differs))
                                  : static_cast<size_t>(__builtin_ctz(static_cast<uint32_t>(differs)));
      return static_cast<size_t>(at - frequency) - 1 + zeroBits / 16;
    }
    at += kCountsPerWord;
  }
}

// Counts node c once more: it trades places with the last node of its count, which
// takes the new count, so that counts stay in order (node c keeps the old count, now its
// partner's). A node that is the last of its count trades places with itself. Returns
// where c's subtree now is.
inline size_t CountNode(LzhufTree& tree, size_t c) {
  const uint32_t count = tree.frequency[c];
  const size_t l = EndOfEqualCounts(tree.frequency, c);
  tree.frequency[l] = static_cast<uint16_t>(count + 1);
  // Swap the subtrees at c and l. An inner node's children sit side by side; a leaf has
  // one parent entry, written twice here so that no branch is needed.
  const size_t i = tree.child[c];
  const size_t j = tree.child[l];
  tree.parent[i] = static_cast<uint16_t>(l);
  tree.parent[i + (i < kNodeCount ? 1u : 0u)] = static_cast<uint16_t>(l);
  tree.parent[j] = static_cast<uint16_t>(c);
  tree.parent[j + (j < kNodeCount ? 1u : 0u)] = static_cast<uint16_t>(c);
  tree.child[l] = static_cast<uint16_t>(i);
  tree.child[c] = static_cast<uint16_t>(j);
  return l;
}

// Node indices are size_t here: the loop then addresses the tables without widening.
inline void UpdateTreeFromLeaf(LzhufTree& tree, size_t leaf) {
  size_t c = leaf;
  // The leaf has to move about half the time, past any prediction. Where a word holds
  // four counts and registers are many (64-bit targets), its step goes without a
  // branch; on 32-bit targets that costs more than the mispredictions it saves.
  if constexpr (kCountsPerWord >= 4) c = tree.parent[CountNode(tree, c)];  // never node 0
  do {
    uint16_t* const counts = tree.frequency + c;
    const uint32_t count = counts[0];
    if (counts[1] != count) counts[0] = static_cast<uint16_t>(count + 1);
    else c = CountNode(tree, c);
    c = tree.parent[c];
  } while (c != 0);
}
