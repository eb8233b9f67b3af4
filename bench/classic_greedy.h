// The second greedy reference for the encoder: the parse of the 1988 encoder. Its match
// finder keeps the strings of the ring in binary search trees (one per first byte) in
// insertion order, and takes the longest match met on the insertion path, the nearest
// of the equally long ones met; strings leave the trees when they leave the ring, which
// holds the 60 bytes of look-ahead too, so the farthest match is 4036 bytes back.
#pragma once
#include <cstdint>
#include <vector>

// The complete framed stream of data, parsed that way.
std::vector<uint8_t> EncodeClassicGreedy(const std::vector<uint8_t>& data);
