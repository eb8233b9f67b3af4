// The baseline the stream decoder is measured against: a plain decoder written the way
// a C program of 1988 would decode the same bit stream. One function call per bit, each
// reading through a byte function over a stdio file; every symbol walks the tree from
// the root; the tree update after each symbol scans for its swap partner node by node.
// It skips the frame headers without judging them and calls no hooks, so it does less
// than DecodeStream, never more.
#pragma once
#include <cstdint>
#include <cstdio>

// Decodes the stream at the start of `input` into `output`, which has room for the
// decoded length that the header frame gives. Returns that length, or -1 when the file
// does not begin with a header frame.
int64_t PlainDecodeStream(std::FILE* input, uint8_t* output, uint64_t capacity);
