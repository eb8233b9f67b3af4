#include "tools/quellpack/tree_listing.h"

#include <memory>
#include <set>

#include "archive/checksum.h"
#include "common/install_paths.h"
#include "common/link_path.h"

namespace {

// A name of a listed path as the setup program checks it: one plain file name.
bool IsListedName(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos && IsBareFileName(name.c_str());
}

std::string ItemProblem(const TreeItem& item, const std::string& stored, const std::set<std::string>& folders,
                        const DataArea& area, const ListedPaths& listed) {
  const bool record = std::string(listed.entry) != kTreeEntryName;
  size_t begin = 0;
  for (size_t end; (end = stored.find('\\', begin)) != std::string::npos; begin = end + 1) {
    if (!IsListedName(stored.substr(begin, end - begin))) return "a name in its path is not a plain file name";
  }
  if (!IsListedName(stored.substr(begin))) return "its name is not a plain file name";
  if (listed.rootLength > 0 && listed.rootLength + stored.size() > kPathSize - 1) {
    return "installed below the longest install folder it would be " + std::to_string(listed.rootLength + stored.size()) +
           " bytes long; the setup program's paths hold at most " + std::to_string(kPathSize - 1);
  }
  // A record lists only what the installation made, so its files may lie in folders
  // that were there before.
  if (record) return TreeItemHasData(item.type) ? "a file with data, which only a setup program's list holds" : "";
  if (begin > 0 && !folders.count(stored.substr(0, begin - 1))) return "it is listed before its folder";
  if (item.type == kTreeMadeFile) return "a file without data, which only an uninstaller's record lists";
  if (!TreeItemHasData(item.type)) return {};
  if (item.data_offset < area.begin || item.stored_size < 0 || item.extracted_size < 0 ||
      static_cast<int64_t>(item.data_offset) + item.stored_size > area.end) {
    return "its data lie outside the data area";
  }
  return {};
}

}  // namespace

DataArea DataAreaOf(const ArchiveState& state) {
  DataArea area;
  const ArchiveEntry* main = FindEntry(state, "MAIN", FIND_REGULAR);
  if (main && main->DataOffset() >= 0 && main->StoredSize() >= 0) {
    area.begin = static_cast<int64_t>(main->DataOffset()) + main->StoredSize();
  }
  const ArchiveEntry* first = InputEntryAt(state, 0);
  const bool trailer = first && (first->InlineLength() & kChecksumTrailerFlag) != 0;
  area.end = InputDirectoryStart(state) - (trailer ? kChecksumTrailerSize : 0);
  return area;
}

std::string ReadTreeList(ArchiveState& state, const TreeVisitor& visit, const ListedPaths& listed) {
  const std::string name = listed.entry;
  const ArchiveEntry* tree = FindEntry(state, listed.entry, FIND_REGULAR);
  if (tree == nullptr) return "there is no " + name + " entry";
  if (tree->IsCompressed() || tree->XorKey() != 0 || tree->StoredSize() != tree->ExtractedSize()) {
    return "the " + name + " entry is not stored plain";
  }
  const DataArea area = DataAreaOf(state);
  if (tree->DataOffset() < area.begin || tree->StoredSize() < 0 ||
      static_cast<int64_t>(tree->DataOffset()) + tree->StoredSize() > area.end) {
    return "the " + name + " entry's data lie outside the data area";
  }
  auto reader = std::make_unique<TreeReader>();
  StartTreeReader(*reader, state.input_handle, static_cast<uint32_t>(tree->DataOffset()),
                  static_cast<uint32_t>(tree->StoredSize()));
  TreeItem item{};
  std::set<std::string> folders;
  for (uint64_t count = 0;; ++count) {
    const TreeRead read = NextTreeItem(*reader, item);
    if (read == TreeRead::kEnd) return {};
    if (read != TreeRead::kItem) {
      return "the " + name + " list is " + (read == TreeRead::kDamaged ? "damaged" : "cut short") + " after " +
             std::to_string(count) + " items";
    }
    const std::string stored(item.path, item.path_length);
    const std::string problem = ItemProblem(item, stored, folders, area, listed);
    if (item.type == kTreeFolder) folders.insert(stored);
    std::string path = stored;
    for (char& c : path) c = c == '\\' ? '/' : c;
    visit(item, path, problem);
  }
}

std::string ReadLinks(ArchiveState& state, std::vector<ListedLink>& links) {
  links.clear();
  const ArchiveEntry* entry = FindEntry(state, "LINKS", FIND_REGULAR);
  if (entry == nullptr) return {};
  const DataArea area = DataAreaOf(state);
  if (entry->IsCompressed() || entry->XorKey() != 0 || entry->StoredSize() != entry->ExtractedSize() ||
      entry->DataOffset() < area.begin || entry->StoredSize() < 0 ||
      static_cast<int64_t>(entry->DataOffset()) + entry->StoredSize() > area.end) {
    return "the LINKS entry is not stored plain inside the data area";
  }
  std::string bytes(static_cast<size_t>(entry->StoredSize()), '\0');
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(entry->DataOffset())) ||
      FileRead(state.input_handle, bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
    return "the LINKS entry cannot be read";
  }
  for (size_t at = 0; at < bytes.size();) {
    ListedLink link;
    const uint8_t flags = static_cast<uint8_t>(bytes[at++]);
    if (flags > 1) return "the LINKS entry holds an unknown flag";
    link.startup = flags == 1;
    std::string* texts[] = {&link.target, &link.name, &link.args};
    for (std::string* text : texts) {
      const size_t end = bytes.find('\0', at);
      if (end == std::string::npos) return "the LINKS entry is cut short";
      *text = bytes.substr(at, end - at);
      at = end + 1;
    }
    for (char& c : link.target) c = c == '\\' ? '/' : c;
    links.push_back(std::move(link));
  }
  return {};
}

static_assert(kTreeStoredFile == ENTRY_STORED && kTreeCompressedFile == ENTRY_COMPRESSED && kTreeLzmaFile == ENTRY_LZMA,
              "a listed file's type is its data's entry kind");

std::string DataProblem(ArchiveState& state, FileHandle sink, int32_t offset, int32_t stored, int32_t extracted,
                        uint8_t kind, uint8_t xorKey, bool lzmaProduct) {
  int32_t count = stored;
  if (!FileSeek(state.input_handle, static_cast<uint32_t>(offset))) return "cannot seek to its data";
  if (kind != ENTRY_STORED) {
    const bool lzma = kind == ENTRY_LZMA;
    const DataResult result =
        TransferEntryData(state, state.input_handle, FileSink(sink), count, XFER_DECOMPRESS | (lzma ? XFER_LZMA : 0));
    if (result == DataResult::kDamaged) return "its compressed stream is damaged";
    if (result == DataResult::kCutShort) return "its compressed stream is cut short";
    if (result != DataResult::kDone) return std::string("its compressed stream: ") + DataResultText(result);
    if (count != extracted) return "decodes to " + std::to_string(count) + " bytes, not " + std::to_string(extracted);
    if (lzma != lzmaProduct) {
      return std::string("compressed with the ") + (lzma ? "lzma" : "classic") + " method in a product of the " +
             (lzmaProduct ? "lzma" : "classic") + " method";
    }
    return {};
  }
  if (stored != extracted) return "its stored and extracted sizes differ";
  // The sink takes every byte: only the read can fail.
  if (TransferEntryData(state, state.input_handle, FileSink(sink), count, xorKey) != DataResult::kDone) {
    return "its data is cut short";
  }
  return {};
}
