#include "stream/branch_filter.h"

#include "platform/byte_order.h"

uint32_t FilterBranches(BranchFilterState& state, uint8_t* data, uint32_t size, bool encode, bool last) {
  uint32_t i = 0;
  for (; i + 5 <= size; ++i) {
    if ((data[i] & 0xFE) != 0xE8) continue;
    const uint32_t at = state.position + i;
    if (at < state.blockedUntil) continue;
    const uint8_t top = data[i + 4];
    if (top != 0 && top != 0xFF) {
      state.blockedUntil = at + 4;
      continue;
    }
    uint32_t target = GetU32(data + i + 1);
    target = encode ? target + (at + 5) : target - (at + 5);
    PutU32(data + i + 1, (target & 0x01FFFFFF) | (0u - (target & 0x01000000)));
    i += 4;
  }
  if (last) i = size;
  state.position += i;
  return i;
}
