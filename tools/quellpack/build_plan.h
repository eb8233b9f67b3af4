// What quellpack build puts into the archive, and how, decided before anything is
// encoded; and the arithmetic of the format's limits over it. Everything here is a
// plain function of sizes, so the limits are tested on the host without large files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "tools/quellpack/manifest.h"

enum class EntryMethod {
  Inline,      // a few bytes in the directory record itself
  Stored,      // as they are, or scrambled
  Compressed,  // always
  Smaller,     // compressed when the stream is smaller than the bytes, else stored
};

struct PlannedEntry {
  std::string name;    // the archive entry: "File<n>" or a panel's name; empty for a tree
                       // product's file, whose data no directory record names (TREE does)
  std::string origin;  // shown in the summary: the file's name, or where a panel came from
  std::string label;   // shown in the progress line: the file's or the panel's name
  std::string source;  // the file to read; empty when bytes holds the data
  std::vector<uint8_t> bytes;  // panels and inline data
  uint64_t size = 0;           // plain bytes
  EntryMethod method = EntryMethod::Stored;
  uint8_t xorKey = 0;
  bool movesProgressBar = false;  // product files do; panels decode before the bar exists
};

// The program image quellpack patches: a Windows program, unsigned, holding one
// configuration block.
struct PatchableImage {
  std::vector<uint8_t> bytes;
  size_t blockOffset = 0;
};

struct BuildPlan {
  std::vector<PlannedEntry> entries;  // in archive order, after "MAIN"
  uint64_t imageSize = 0;
  // A tree product: its files are the first entries, in the order of the manifest's
  // items; the entry "TREE" (at treeEntry) gets its bytes once the files' places are
  // known, and is planned at its final size.
  bool tree = false;
  size_t treeEntry = 0;
  // compression = "lzma": every stream is an LZMA entry (stream/lzma_writer.h) with this
  // dictionary, sized to the largest entry that may be compressed.
  bool lzma = false;
  uint32_t lzmaDictionary = 0;
};

// Where a tree product's file went: one per file item, in their order.
struct PlacedFile {
  bool compressed = false;
  uint8_t xorKey = 0;
  uint64_t offset = 0, storedSize = 0, size = 0;
  bool lzma = false;  // compressed with the second method
};

// The TREE entry's bytes for the manifest's items, the files placed as given (an
// empty placed: every file at 0, for the entry's size, which does not depend on them).
std::vector<uint8_t> EncodeTreeEntry(const Manifest& manifest, const std::vector<PlacedFile>& placed);

// Reads the manifest's files (sizes only, but for the inline ones) and panels
// (checked as bitmaps) into a plan. Throws with the manifest's line for a file that
// is too large to be an entry, or a panel the setup program could not draw.
BuildPlan PlanBuild(const Manifest& manifest, const PatchableImage& image);

// The least an entry can take in the archive before it is encoded: its size when
// stored, nothing inline, and for a stream the smallest any stream takes (at most
// the plain size when the smaller is chosen).
uint64_t LeastStoredSize(const PlannedEntry& entry);

// The setup program's size: the image, the entries' stored sizes (storedSizes, one per
// plan entry), the whole-file checksum and the directory.
uint64_t SetupProgramSize(const BuildPlan& plan, const std::vector<uint64_t>& storedSizes);
// The same from the sum of the entries' stored sizes and the directory's records
// ("MAIN" and every named entry: DirectoryRecords).
uint64_t SetupProgramSize(const BuildPlan& plan, uint64_t entryBytes, uint64_t records);
uint64_t DirectoryRecords(const BuildPlan& plan);

// An empty text when a setup program of `size` bytes fits the archive's limit, else
// the refusal: the size it would need ("at least" while some entries are still to be
// encoded: exact is false) and the limit.
std::string SizeLimitProblem(uint64_t size, bool exact, uint64_t limit = kArchiveSizeLimit);

// TotalBytes, the progress bar's range: the bytes that decoding moves the bar by,
// those of the product files that end up compressed. Throws when they do not fit
// the record's 32-bit field.
uint32_t ProgressRange(const BuildPlan& plan, const std::vector<bool>& compressed);
