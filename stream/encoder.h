// The stream encoder (host only, used by quellpack): turns bytes into a complete
// framed compressed stream that the decoder reads back to the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// progress, when set, is called now and then with the count of input bytes coded so far.
std::vector<uint8_t> EncodeStream(const uint8_t* data, size_t size,
                                  const std::function<void(size_t done)>& progress = {});
