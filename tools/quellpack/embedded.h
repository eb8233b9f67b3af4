// The built-in panel artwork, compiled into quellpack from resources/art.
#pragma once
#include <cstddef>

struct EmbeddedFile {
  const char* name;  // the panel's entry name
  const unsigned char* data;
  size_t size;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const int kEmbeddedFileCount;
