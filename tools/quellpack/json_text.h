// JSON text for quellpack's --json output. Texts from a setup program are bytes that
// a hand-patched file may fill with anything, and JSON must be UTF-8: every byte that
// is not part of a well-formed UTF-8 sequence becomes U+FFFD.
#pragma once
#include <cstdint>
#include <string>

// text as a JSON string literal, quotes included: ", \ and control characters
// escaped, ill-formed UTF-8 replaced (one U+FFFD per bad byte).
std::string JsonString(const std::string& text);

// A string literal, or null when present is false.
std::string JsonStringOrNull(bool present, const std::string& text);

inline std::string JsonBool(bool value) { return value ? "true" : "false"; }
inline std::string JsonNumber(int64_t value) { return std::to_string(value); }
