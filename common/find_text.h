#pragma once

// 1-based position of the first occurrence of pattern in text, comparing only the
// ASCII letters A-Z without regard to case (no locale, no multi-byte handling);
// 0 when there is none. An empty pattern is found at position 1, even in "".
int FindTextNoCase(const char* text, const char* pattern);

// The ASCII-only case folding used for entry names, extensions and the mode marker.
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when the last four characters of text equal suffix (four characters),
// ignoring ASCII case; false for texts shorter than four.
bool EndsWithNoCase(const char* text, const char* suffix4);
