// The tree update of every symbol coded or decoded, compiled for speed
// (stream/CMakeLists.txt); the decoder's fast path runs the same update inline.
#include "stream/lzhuf_model.h"

void UpdateTree(LzhufTree& tree, uint32_t symbol) {
  if (tree.frequency[kRoot] == kRebuildFrequency) RebuildTree(tree);
  UpdateTreeFromLeaf(tree, tree.parent[kNodeCount + symbol]);
}
