#include "stream/lzhuf_model.h"

void StartTree(LzhufTree& tree) {
  for (uint32_t s = 0; s < kSymbolCount; ++s) {
    tree.frequency[s] = 1;
    tree.child[s] = static_cast<uint16_t>(s + kNodeCount);
    tree.parent[s + kNodeCount] = static_cast<uint16_t>(s);
  }
  uint32_t i = 0;
  for (uint32_t j = kSymbolCount; j < kNodeCount; ++j, i += 2) {
    tree.frequency[j] = static_cast<uint16_t>(tree.frequency[i] + tree.frequency[i + 1]);
    tree.child[j] = static_cast<uint16_t>(i);
    tree.parent[i] = tree.parent[i + 1] = static_cast<uint16_t>(j);
  }
  for (uint32_t k = kNodeCount; k < kNodeCount + kCountsPerWord; ++k) tree.frequency[k] = 0xFFFF;
  tree.parent[kRoot] = 0;
}

void RebuildTree(LzhufTree& tree) {
  uint16_t* frequency = tree.frequency;
  uint16_t* child = tree.child;
  // The leaves, in node order, move to the front with their counts halved.
  uint32_t j = 0;
  for (uint32_t i = 0; i < kNodeCount; ++i) {
    if (child[i] >= kNodeCount) {
      frequency[j] = static_cast<uint16_t>((frequency[i] + 1) / 2);
      child[j] = child[i];
      ++j;
    }
  }
  // Pair them up in order; each new node goes after every node of equal count.
  uint32_t i = 0;
  for (j = kSymbolCount; j < kNodeCount; ++j, i += 2) {
    uint32_t f = frequency[i] + frequency[i + 1];
    uint32_t k = j - 1;
    while (f < frequency[k]) --k;
    ++k;
    for (uint32_t m = j; m > k; --m) {
      frequency[m] = frequency[m - 1];
      child[m] = child[m - 1];
    }
    frequency[k] = static_cast<uint16_t>(f);
    child[k] = static_cast<uint16_t>(i);
  }
  for (i = 0; i < kNodeCount; ++i) {
    uint32_t k = child[i];
    tree.parent[k] = static_cast<uint16_t>(i);
    if (k < kNodeCount) tree.parent[k + 1] = static_cast<uint16_t>(i);
  }
}

void FillPositionDecodeTables(PositionDecodeTables& tables) {
  uint32_t code = 0;
  for (uint32_t u = 0; u < 64; ++u) {
    const uint32_t length = PositionPrefixLength(u);
    for (uint32_t end = code + (1u << (8 - length)); code < end; ++code) {
      tables.upperOf[code] = static_cast<uint8_t>(u);
      tables.lengthOf[code] = static_cast<uint8_t>(length);
    }
  }
}

SymbolCode CodeOfSymbol(const LzhufTree& tree, uint32_t symbol) {
  uint32_t bits = 0;
  uint32_t length = 0;
  uint32_t node = tree.parent[kNodeCount + symbol];
  // Walk up from the leaf: an odd node is its parent's second child, coded 1.
  while (node != kRoot) {
    bits |= (node & 1u) << length;
    ++length;
    node = tree.parent[node];
  }
  return SymbolCode{bits, length};
}
