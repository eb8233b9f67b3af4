// The archive directory reader and extraction on arbitrary files. The first input
// byte chooses the form of the rest, which is the file:
//   bit 0 clear  the file as it is, enciphered directory and all;
//   bit 0 set    the file with its directory in plain text: the target enciphers the
//                last m records as one message first, m being slot 0's count (at
//                least 1), so that mutations reach the records' fields instead of
//                only ever breaking the cipher.
// On every archive that opens, each entry is looked up, sized, read inline, extracted
// into a memory block allocated to the byte (so that a write past it is caught) and
// into a file, the whole-file checksum is checked, and the uninstaller's archive is
// built from it.
#include <cstring>
#include <memory>
#include <vector>

#include "archive/archive.h"
#include "archive/tree_table.h"
#include "archive/cipher.h"
#include "fuzz/fuzz_support.h"
#include "stream/stream_state.h"

namespace {

constexpr int32_t kLargestBlock = 1 << 20;

void EncipherDirectory(std::vector<uint8_t>& file) {
  const size_t records = file.size() / kRecordSize;
  if (records == 0) return;
  size_t m = file[file.size() - kRecordSize] & kReadCountMask;
  if (m == 0) m = 1;
  if (m > records) m = records;
  CipherState cipher;
  CipherSetKey(cipher, kDirectoryKeyText);
  CipherProcess(cipher, file.data() + file.size() - m * kRecordSize, static_cast<uint32_t>(m * kRecordSize),
                kEncipher);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file("archive");
  // Any entry read as a tree product's list (a TREE or INSTALLED entry): every item
  // within its limits, and each file it names taken out as the setup program would.
  static auto ReadAsTreeList = [](ArchiveState& archive, const ArchiveEntry& entry) {
    std::unique_ptr<TreeReader> reader(new TreeReader);
    std::unique_ptr<TreeItem> item(new TreeItem{});
    StartTreeReader(*reader, archive.input_handle, static_cast<uint32_t>(entry.DataOffset()),
                    static_cast<uint32_t>(entry.StoredSize()));
    for (int files = 0; NextTreeItem(*reader, *item) == TreeRead::kItem;) {
      FUZZ_CHECK(item->path_length >= 1 && item->path_length <= kTreePathLimit);
      FUZZ_CHECK(std::strlen(item->path) == item->path_length);
      if (TreeItemHasData(item->type) && files++ < 4) (void)ExtractItemToFile(archive, *item, "/dev/null");
    }
  };
  static ArchiveState* state = [] {
    ArchiveState* own = new ArchiveState;
    own->stream = new StreamState();  // a decoder of its own: nothing shared with the process
    return own;
  }();
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) EncipherDirectory(bytes);
  file.Fill(bytes.data(), bytes.size());

  const FileHandle handle = OpenInputArchive(*state, file.Path());
  const int count = InputEntryCount(*state);
  if (handle == kInvalidFile) {
    FUZZ_CHECK(count == 0);
    FUZZ_CHECK(state->input_handle == kInvalidFile);
    return 0;
  }
  FUZZ_CHECK(count >= 0 && count <= static_cast<int>(kMaxWrittenRecords));
  FUZZ_CHECK(static_cast<size_t>(count) * kRecordSize <= bytes.size());
  (void)VerifyArchiveChecksum(*state);

  for (int slot = 0; slot < count; ++slot) {
    char name[kNameSize + 1];
    InputEntryAt(*state, slot)->CopyName(name);
    const ArchiveEntry* first = FindEntry(*state, name, FIND_REGULAR | FIND_INLINE);
    FUZZ_CHECK(first != nullptr);

    std::unique_ptr<uint8_t[]> inlineData(new uint8_t[kInlineCapacity]);
    int32_t inlineLength = -1;
    const int isInline = ReadInlineEntry(*state, name, inlineData.get(), &inlineLength);
    FUZZ_CHECK(inlineLength >= 0 && inlineLength <= static_cast<int32_t>(kInlineCapacity));
    FUZZ_CHECK(isInline == (first->IsInline() ? 1 : 0));

    const int32_t size = GetEntrySize(*state, name);
    if (first->IsInline()) {
      FUZZ_CHECK(size == -1);
    } else if (size >= 0) {
      // The panel loader's way: a block as large as the entry claims.
      const int32_t capacity = size < kLargestBlock ? size : kLargestBlock;
      std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
      (void)ExtractEntryToMemory(*state, name, block.get(), capacity);
    }
    (void)ExtractEntryToFile(*state, name, "/dev/null");
    if (!first->IsInline() && first->DataOffset() >= 0 && first->StoredSize() >= 0) ReadAsTreeList(*state, *first);
  }
  (void)BuildUninstallerArchive(*state, "/dev/null");
  CloseArchive(*state, handle);
  FUZZ_CHECK(state->input_handle == kInvalidFile);
  return 0;
}
