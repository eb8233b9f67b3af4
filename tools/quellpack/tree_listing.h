// A tree product's lists read back from a setup program: the TREE entry's folders and
// files and the LINKS entry's shortcuts, each item checked as the setup program would
// take it, for quellpack list, info, extract and verify.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/tree_table.h"

// Where the entries' data may lie in the open archive: after the program image, before
// the checksum trailer and the directory.
struct DataArea {
  int64_t begin = 0, end = 0;
};
DataArea DataAreaOf(const ArchiveState& state);

// Which list to read, and what its paths must fit.
struct ListedPaths {
  const char* entry = kTreeEntryName;  // or kInstalledEntryName, an uninstaller's record
  size_t rootLength = 0;               // bytes of the longest install folder, "\" included; 0: not checked
};

// Calls visit for every item of the open archive's list (a setup program's TREE, or an
// uninstaller's INSTALLED), in order, with its path ("/" between names) and what is
// wrong with it: empty, or a name the setup program refuses, a path too long for the
// install folder, an item of TREE listed before its folder, a file whose data lie
// outside the data area or whose sizes cannot be, a type the list does not hold.
// Returns what is wrong with the list itself (no such entry, not stored plain, outside
// the file, damaged or cut short), empty when it was read to its end.
using TreeVisitor = std::function<void(const TreeItem& item, const std::string& path, const std::string& problem)>;
std::string ReadTreeList(ArchiveState& state, const TreeVisitor& visit, const ListedPaths& listed = {});

struct ListedLink {
  bool startup = false;
  std::string target;  // "/" between names
  std::string name, args;
};
// The shortcuts of the open archive's LINKS entry (none without one); the problem with
// the entry, or an empty text.
std::string ReadLinks(ArchiveState& state, std::vector<ListedLink>& links);

// Decodes (or copies) data at offset into sink and says what is wrong with it, or an
// empty text: a stream that is damaged, cut short or decodes to another size than
// extracted; stored bytes cut short or whose sizes differ. kind is the entry's
// (ENTRY_STORED, ENTRY_COMPRESSED or ENTRY_LZMA; a tree item's data types have the
// same values); lzmaProduct says which method the product's record names, which a
// compressed entry must use.
std::string DataProblem(ArchiveState& state, FileHandle sink, int32_t offset, int32_t stored, int32_t extracted,
                        uint8_t kind, uint8_t xorKey, bool lzmaProduct);
