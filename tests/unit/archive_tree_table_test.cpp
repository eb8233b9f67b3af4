// The path lists of tree products: what the writer encodes reads back item for item
// through the streaming reader, whatever the block boundaries, and a list that is cut
// or damaged is told apart from one that ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/tree_table.h"
#include "tests/unit/archive_test_support.h"

namespace {
using archive_test::Bytes;
using archive_test::TempDir;

TreeItem Item(uint8_t type, const std::string& path, int32_t offset = 0, int32_t stored = 0, int32_t size = 0,
              uint8_t xorKey = 0) {
  TreeItem item{};
  item.type = type;
  item.xor_key = xorKey;
  item.data_offset = offset;
  item.stored_size = stored;
  item.extracted_size = size;
  item.path_length = static_cast<uint32_t>(path.size());
  path.copy(item.path, path.size());
  return item;
}

Bytes Encode(const std::vector<TreeItem>& items) {
  Bytes out;
  const TreeItem* previous = nullptr;
  for (const TreeItem& item : items) {
    uint8_t buffer[kTreeItemLimit];
    const uint32_t length = EncodeTreeItem(item, previous, buffer);
    EXPECT_NE(length, 0u) << item.path;
    out.insert(out.end(), buffer, buffer + length);
    previous = &item;
  }
  return out;
}

// Reads the list that lies at `offset` in a file of lead + list + tail bytes.
struct Read {
  std::vector<TreeItem> items;
  TreeRead end;
};
Read ReadBack(const Bytes& list, uint32_t lead = 0, uint32_t regionSize = UINT32_MAX) {
  TempDir dir;
  Bytes file(lead, 0xAB);
  file.insert(file.end(), list.begin(), list.end());
  file.insert(file.end(), 40, 0xCD);
  archive_test::WriteFile(dir.File("list"), file);
  FileHandle handle = FileOpenRead(dir.File("list").c_str());
  TreeReader reader;
  StartTreeReader(reader, handle, lead, regionSize == UINT32_MAX ? static_cast<uint32_t>(list.size()) : regionSize);
  Read result;
  TreeItem item{};
  while ((result.end = NextTreeItem(reader, item)) == TreeRead::kItem) {
    result.items.push_back(item);
    // The reader seeks for itself: reads of others between items change nothing.
    (void)FileSeek(handle, 0);
  }
  FileClose(handle);
  return result;
}

TEST(TreeTable, ItemsReadBackAcrossBlockBoundaries) {
  std::vector<TreeItem> items;
  items.push_back(Item(kTreeFolder, "bin"));
  items.push_back(Item(kTreeCompressedFile, "bin\\app.exe", 1000, 300, 900));
  items.push_back(Item(kTreeStoredFile, "bin\\Les meg f\xC3\xB8rst.txt", 1300, 12, 12, 0x5A));
  items.push_back(Item(kTreeMadeFile, "readme.txt"));
  // Enough long paths that items straddle the reader's 4 KB blocks.
  size_t pathBytes = 0;
  for (int i = 0; i < 1000; ++i) {
    items.push_back(Item(kTreeStoredFile, "share\\locale\\" + std::string(200, 'a' + i / 100) + "\\f" + std::to_string(i),
                         2000 + i, i, i));
    pathBytes += items.back().path_length;
  }
  items.push_back(Item(kTreeFolder, std::string(kTreePathLimit, 'z')));
  const Bytes list = Encode(items);
  const Read read = ReadBack(list, 77);
  EXPECT_EQ(read.end, TreeRead::kEnd);
  ASSERT_EQ(read.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(read.items[i].path), std::string(items[i].path));
    EXPECT_EQ(read.items[i].type, items[i].type);
    EXPECT_EQ(read.items[i].xor_key, items[i].xor_key);
    EXPECT_EQ(read.items[i].data_offset, items[i].data_offset);
    EXPECT_EQ(read.items[i].stored_size, items[i].stored_size);
    EXPECT_EQ(read.items[i].extracted_size, items[i].extracted_size);
  }
  // Paths sharing their front are stored by what they add.
  EXPECT_LT(list.size(), pathBytes / 10);
}

TEST(TreeTable, PathsThatCannotBeStoredAreRefused) {
  uint8_t buffer[kTreeItemLimit];
  EXPECT_EQ(EncodeTreeItem(Item(kTreeFolder, ""), nullptr, buffer), 0u);
  EXPECT_EQ(EncodeTreeItem(Item(kTreeFolder, std::string(kTreePathLimit, 'x')), nullptr, buffer),
            3u + kTreePathLimit);
  TreeItem tooLong = Item(kTreeFolder, std::string(kTreePathLimit, 'x'));
  tooLong.path_length = kTreePathLimit + 1;
  EXPECT_EQ(EncodeTreeItem(tooLong, nullptr, buffer), 0u);
}

TEST(TreeTable, DamagedAndCutListsAreToldApart) {
  const Bytes good = Encode({Item(kTreeFolder, "a"), Item(kTreeStoredFile, "a\\b", 1, 2, 2)});
  struct Case {
    const char* what;
    Bytes list;
    uint32_t region;
    TreeRead expected;
    size_t itemsBefore;
  };
  Bytes unknownType = good;
  unknownType[0] = 0x42;
  Bytes keepsTooMuch = good;
  keepsTooMuch[4 + 1 + 13] = 5;  // the second item keeps 5 bytes of "a"
  Bytes emptyPath = {kTreeFolder, 0, 0};
  Bytes nulInPath = {kTreeFolder, 0, 2, 'a', 0};
  const std::vector<Case> cases = {
      {"unknown type", unknownType, static_cast<uint32_t>(good.size()), TreeRead::kDamaged, 0},
      {"keeps more than the previous path", keepsTooMuch, static_cast<uint32_t>(good.size()), TreeRead::kDamaged, 1},
      {"empty path", emptyPath, 3, TreeRead::kDamaged, 0},
      {"NUL inside a path", nulInPath, 5, TreeRead::kDamaged, 0},
      {"region ends inside an item", good, static_cast<uint32_t>(good.size() - 1), TreeRead::kCutShort, 1},
      {"file ends inside the region", good, static_cast<uint32_t>(good.size() + 100), TreeRead::kCutShort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = ReadBack(c.list, 0, c.region);
    EXPECT_EQ(read.end, c.expected);
    EXPECT_EQ(read.items.size(), c.itemsBefore);
  }
}

// LINKS: each link's flag and three texts, read in place; a link cut short anywhere,
// or one without a target or a name, is damaged, and the walk stops there.
TEST(TreeLinks, ReadInPlaceAndCutShortIsDamaged) {
  const std::string links = std::string("\x00" "bin\\app.exe\0App\0\0", 18) +
                            std::string("\x01" "bin\\app.exe\0App at start\0/tray\0", 32);
  uint32_t at = 0;
  TreeLink link;
  ASSERT_EQ(NextTreeLink(links.data(), static_cast<uint32_t>(links.size()), at, link), LinkRead::kLink);
  EXPECT_EQ(link.flags, 0);
  EXPECT_STREQ(link.target, "bin\\app.exe");
  EXPECT_STREQ(link.name, "App");
  EXPECT_STREQ(link.args, "");
  ASSERT_EQ(NextTreeLink(links.data(), static_cast<uint32_t>(links.size()), at, link), LinkRead::kLink);
  EXPECT_EQ(link.flags, kLinkToStartup);
  EXPECT_STREQ(link.name, "App at start");
  EXPECT_STREQ(link.args, "/tray");
  EXPECT_EQ(NextTreeLink(links.data(), static_cast<uint32_t>(links.size()), at, link), LinkRead::kEnd);
  EXPECT_EQ(at, links.size());

  for (size_t cut = 1; cut < 18; ++cut) {
    uint32_t from = 0;
    EXPECT_EQ(NextTreeLink(links.data(), static_cast<uint32_t>(cut), from, link), LinkRead::kDamaged) << cut;
  }
  for (const std::string& empty : {std::string("\0\0App\0\0", 8), std::string("\0a.exe\0\0\0", 9)}) {
    uint32_t from = 0;
    EXPECT_EQ(NextTreeLink(empty.data(), static_cast<uint32_t>(empty.size()), from, link), LinkRead::kDamaged);
  }
}
}  // namespace
