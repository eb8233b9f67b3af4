// Files compiled into quellpack (cmake/embed_files.cmake), so that the tool needs no
// data files beside it.
#pragma once
#include <cstddef>

struct EmbeddedFile {
  const char* name;  // the entry name it goes under
  const unsigned char* data;
  size_t size;
};

// The built-in panel artwork, from resources/art.
extern const EmbeddedFile kEmbeddedFiles[];
extern const int kEmbeddedFileCount;

// The languages' texts, from resources/languages: each named by its language code.
extern const EmbeddedFile kBuiltInLanguageFiles[];
extern const int kBuiltInLanguageFileCount;

// The setup program image ("MAIN"), from the cross build: one file, or none
// (count 0) when quellpack was built without it.
extern const EmbeddedFile kBuiltInProgramImages[];
extern const int kBuiltInProgramImageCount;
