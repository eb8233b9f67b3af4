// Lists of paths below an install folder, as a product of any shape stores them.
//
// A tree product's setup program carries its files' data in its archive like any
// other entry, but names them in one list instead of one directory record each: the
// entry "TREE" holds one item per folder and per file, and the uninstaller it writes
// holds, in the entry "INSTALLED", the same kind of list of what the installation
// made. Both are read front to back in small pieces, so a list of any length takes
// the same memory.
//
// An item, integers little-endian:
//
//   type      1  kTreeStoredFile, kTreeCompressedFile or kTreeLzmaFile (the second
//                method): a file whose data is in the archive (the five fields below
//                follow); kTreeFolder: a folder;
//                kTreeMadeFile: a file an installation wrote (the record's files)
//   xor_key   1  stored files: the byte every data byte was XORed with (0: plain)
//   offset    4  absolute file position of the data
//   stored    4  bytes the data takes (a compressed file: its stream)
//   size      4  bytes once extracted
//   kept      1  bytes kept from the front of the previous item's path
//   added     1  bytes that follow, which end the path
//   path   added
//
// A path is relative to the install folder, UTF-8, with "\" between its names, 1 to
// kTreePathLimit bytes. Every folder of a list comes before anything inside it.
#pragma once
#include <cstdint>

#include "platform/file.h"

constexpr uint8_t kTreeStoredFile = 0x00, kTreeCompressedFile = 0x01, kTreeLzmaFile = 0x02, kTreeFolder = 0x80,
                  kTreeMadeFile = 0x81;
constexpr uint32_t kTreePathLimit = 255;          // bytes of a path, without the NUL
constexpr uint32_t kTreeItemLimit = 2 + 12 + 2 + kTreePathLimit;  // the longest item
constexpr uint32_t kTreeReadBlock = 4096;

inline constexpr char kTreeEntryName[] = "TREE";
inline constexpr char kInstalledEntryName[] = "INSTALLED";
inline constexpr char kLinksEntryName[] = "LINKS";

// A plain structure: TreeItem{} zeroes every field (the type of a stored file), and
// an item made without braces holds nothing yet, so that the setup program's walkers,
// with their large frames, set only what they read (see NextTreeItem). Only
// path_length bytes of path and their NUL are ever read.
struct TreeItem {
  uint8_t type;
  uint8_t xor_key;
  int32_t data_offset, stored_size, extracted_size;
  uint32_t path_length;
  char path[kTreePathLimit + 1];
};

constexpr bool TreeItemHasData(uint8_t type) { return type <= kTreeLzmaFile; }
constexpr bool TreeItemIsFile(uint8_t type) { return type != kTreeFolder; }

// Writes item as it follows previous (the item before it, or none: nullptr) into out
// (at least kTreeItemLimit bytes); returns the bytes written, 0 when the item's path
// is empty or longer than kTreePathLimit.
uint32_t EncodeTreeItem(const TreeItem& item, const TreeItem* previous, uint8_t* out);

enum class TreeRead : int {
  kItem,      // out holds the next item
  kEnd,       // the list has ended where it should
  kDamaged,   // an item that cannot be: an unknown type, a path that is empty, too
              // long, or keeps more than the previous one had
  kCutShort,  // the file ended (or could not be read) inside the list
};

// Reads one list, region [offset, offset + size) of file, front to back. The reader
// moves the file's position itself before every read, so the file may be used for
// other reads between two items. Start it with StartTreeReader, which sets every
// field (none has a default: the setup program's walkers would set them twice).
struct TreeReader {
  FileHandle file;
  uint32_t next_read;  // file position of the first byte not yet in buffer
  uint32_t unread;     // bytes of the region not yet in buffer
  uint32_t head, tail;  // buffer[head, tail) is read but not yet taken
  uint8_t buffer[kTreeReadBlock];
};

void StartTreeReader(TreeReader& reader, FileHandle file, uint32_t offset, uint32_t size);

// The next item into out, whose path must hold the previous item's path (the reader
// keeps only what out keeps: pass the same TreeItem every time). Of the item before
// the first only its path_length is read: start with 0 there (TreeItem{} is fine).
TreeRead NextTreeItem(TreeReader& reader, TreeItem& out);

// --- LINKS: the shortcuts of a tree product ------------------------------------------
// One item per link: a flag byte (kLinkToStartup: the Startup folder, else the
// Programs group), then the target (a path as in TREE), the link's name and its
// arguments, each ended by a NUL. The setup program reads the entry whole into a block
// of kLinksLimit bytes; a longer one counts as damaged.
constexpr uint8_t kLinkToStartup = 0x01;
constexpr uint32_t kLinksLimit = 4096;

struct TreeLink {
  uint8_t flags = 0;
  const char* target = nullptr;  // each into the block read
  const char* name = nullptr;
  const char* args = nullptr;
};

enum class LinkRead : int { kLink, kEnd, kDamaged };

// The link that starts at `at` of data[0, size) into out, at moved past it (kLink);
// kEnd when at is size; kDamaged when the bytes from at hold no whole link (a text
// without its NUL, an empty target or name).
LinkRead NextTreeLink(const char* data, uint32_t size, uint32_t& at, TreeLink& out);
