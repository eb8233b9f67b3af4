// The setup program is built for size. The two loops that run for every symbol of an
// installation, decoding and the tree update, are built for speed instead: under
// Wine that makes extraction about a quarter faster for some 200 bytes of code.
#pragma once

#if defined(__OPTIMIZE_SIZE__) && defined(__GNUC__) && !defined(__clang__)
#define QUELL_HOT_PATH \
  __attribute__((optimize("O2", "no-align-functions", "no-align-jumps", "no-align-loops", "no-align-labels")))
#else
#define QUELL_HOT_PATH
#endif
