#include "tools/quellpack/build_plan.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "archive/tree_table.h"
#include "stream/lzhuf_writer.h"
#include "stream/lzma_writer.h"
#include "tools/quellpack/bitmap_check.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/file_io.h"
#include "tools/quellpack/manifest_tree.h"

namespace {

// A product file as an entry of the plan: its size checked against what an entry
// holds (its sizes are signed 32-bit, the extracted size too), stored, compressed or
// the smaller of the two as the manifest asks.
PlannedEntry ProductFileEntry(const Manifest& manifest, const std::string& source, const std::string& shown,
                              int line, CompressMode compress, uint8_t xorKey) {
  PlannedEntry entry;
  entry.origin = source;
  entry.label = shown;
  entry.source = source;
  entry.size = FileSizeOf(source);
  if (entry.size > kArchiveSizeLimit) {
    throw std::runtime_error(manifest.path + ":" + std::to_string(line) + ": " + shown + " has " +
                             std::to_string(entry.size) + " bytes; an archive entry holds at most " +
                             std::to_string(kArchiveSizeLimit));
  }
  entry.xorKey = xorKey;
  entry.movesProgressBar = true;
  entry.method = compress == CompressMode::Never    ? EntryMethod::Stored
                 : compress == CompressMode::Always ? EntryMethod::Compressed
                                                    : EntryMethod::Smaller;
  return entry;
}

// The product's files, list positions 1, 2, ..., each as its entry "File<n>".
void PlanFiles(const Manifest& manifest, BuildPlan& plan) {
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestFile& file = manifest.files[i];
    PlannedEntry entry = ProductFileEntry(manifest, file.source, file.name, file.line, file.compress, file.xorKey);
    entry.name = "File" + std::to_string(i + 1);
    entry.origin = file.name;
    if (file.compress == CompressMode::Auto && file.xorKey == 0 && entry.size <= kInlineCapacity) {
      entry.method = EntryMethod::Inline;
      entry.bytes = ReadWholeFile(file.source);
      if (entry.bytes.size() != entry.size) {
        throw std::runtime_error(file.source + ": changed while quellpack read it");
      }
    }
    plan.entries.push_back(std::move(entry));
  }
}

// A tree product's files, in the order of its items, as entries no record names; then
// (after the panels) TREE and LINKS.
void PlanTreeFiles(const Manifest& manifest, BuildPlan& plan) {
  plan.tree = true;
  for (const ManifestTreeItem& item : manifest.items) {
    if (item.folder) continue;
    plan.entries.push_back(ProductFileEntry(manifest, item.source, item.path, item.line, item.compress, item.xorKey));
  }
}

void PlanTreeLists(const Manifest& manifest, BuildPlan& plan) {
  plan.treeEntry = plan.entries.size();
  PlannedEntry tree;
  tree.name = tree.label = kTreeEntryName;
  tree.origin = "the product's folders and files";
  tree.bytes = EncodeTreeEntry(manifest, {});
  tree.size = tree.bytes.size();
  plan.entries.push_back(std::move(tree));
  if (manifest.shortcuts.empty()) return;
  PlannedEntry links;
  links.name = links.label = "LINKS";
  links.origin = "the product's shortcuts";
  links.bytes = EncodeLinks(manifest.shortcuts);
  links.size = links.bytes.size();
  plan.entries.push_back(std::move(links));
}

// The eight panels: the built-in artwork unless the manifest names a replacement,
// which must be a bitmap the panel loader draws and share the others' palette.
std::vector<PanelBitmap> ReadPanels(const Manifest& manifest) {
  std::vector<PanelBitmap> panels;
  for (const char* name : kPanelEntryNames) {
    PanelBitmap panel;
    panel.name = name;
    auto replacement = manifest.panels.find(name);
    if (replacement != manifest.panels.end()) {
      panel.origin = replacement->second.source;
      panel.bytes = ReadWholeFile(panel.origin);
      std::string problem = CheckPanelBitmap(panel.bytes);
      if (!problem.empty()) {
        throw std::runtime_error(manifest.path + ":" + std::to_string(replacement->second.line) + ": panel " +
                                 name + " (" + panel.origin + ") " + problem);
      }
    } else {
      // A named publisher gets the plain panel where the built-in one shows the tool's
      // emblem or name.
      const std::string plain = std::string(name) + "-plain";
      for (const std::string& wanted : {plain, std::string(name)}) {
        if (wanted == plain && manifest.publisher.empty()) continue;
        for (int k = 0; k < kEmbeddedFileCount && panel.bytes.empty(); ++k) {
          if (kEmbeddedFiles[k].name == wanted) {
            panel.bytes.assign(kEmbeddedFiles[k].data, kEmbeddedFiles[k].data + kEmbeddedFiles[k].size);
          }
        }
      }
      panel.origin = "built-in artwork";
    }
    panels.push_back(std::move(panel));
  }
  std::string shared = CheckSharedPalette(panels);
  if (!shared.empty()) throw std::runtime_error(manifest.path + ": " + shared);
  return panels;
}

// The pages' entries: the licence text as it is, and for the folder page the space the
// installation takes, in KB rounded up: the uninstaller (the program image and what
// it carries) and every file.
void PlanPages(const Manifest& manifest, BuildPlan& plan) {
  uint64_t bytes = plan.imageSize;
  for (const PlannedEntry& entry : plan.entries) bytes += entry.size;
  if (!manifest.licenseFile.empty()) {
    PlannedEntry license;
    license.name = license.label = kLicenseEntryName;
    license.origin = manifest.licenseFile;
    // Stored as the edit box shows it: without a byte order mark, every line ended
    // by CR LF (a box shows a bare LF as nothing).
    const std::vector<uint8_t> text = ReadWholeFile(manifest.licenseFile);
    size_t at = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
    for (; at < text.size(); ++at) {
      if (text[at] == '\n' && (license.bytes.empty() || license.bytes.back() != '\r')) license.bytes.push_back('\r');
      license.bytes.push_back(text[at]);
    }
    license.size = license.bytes.size();
    if (license.size > kArchiveSizeLimit) {
      throw std::runtime_error(manifest.licenseFile + " is too large for an archive entry");
    }
    license.method = EntryMethod::Smaller;
    plan.entries.push_back(std::move(license));
  }
  if ((manifest.pages & kPageFolder) == 0) return;
  PlannedEntry needed;
  needed.name = needed.label = kNeededSpaceEntryName;
  needed.origin = "the space the installation needs";
  const uint64_t kb = (bytes + 1023) / 1024;
  const uint32_t value = kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
  for (int i = 0; i < 4; ++i) needed.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  needed.size = needed.bytes.size();
  needed.method = EntryMethod::Inline;
  plan.entries.push_back(std::move(needed));
}

}  // namespace

BuildPlan PlanBuild(const Manifest& manifest, const PatchableImage& image) {
  BuildPlan plan;
  plan.imageSize = image.bytes.size();
  if (manifest.tree) {
    PlanTreeFiles(manifest, plan);
  } else {
    PlanFiles(manifest, plan);
  }
  for (PanelBitmap& panel : ReadPanels(manifest)) {
    PlannedEntry entry;
    entry.name = entry.label = panel.name;
    entry.origin = panel.origin;
    entry.size = panel.bytes.size();
    entry.bytes = std::move(panel.bytes);
    entry.method = EntryMethod::Smaller;
    plan.entries.push_back(std::move(entry));
  }
  PlanPages(manifest, plan);
  if (manifest.tree) PlanTreeLists(manifest, plan);
  plan.lzma = manifest.lzma;
  uint64_t largest = 0;
  for (const PlannedEntry& entry : plan.entries) {
    if (entry.method == EntryMethod::Compressed || entry.method == EntryMethod::Smaller) largest = std::max(largest, entry.size);
  }
  plan.lzmaDictionary = LzmaDictionaryFor(largest);
  return plan;
}

std::vector<uint8_t> EncodeTreeEntry(const Manifest& manifest, const std::vector<PlacedFile>& placed) {
  std::vector<uint8_t> bytes;
  TreeItem items[2];  // the item and the one before it, in turns
  uint8_t encoded[kTreeItemLimit];
  size_t file = 0;
  for (size_t i = 0; i < manifest.items.size(); ++i) {
    const ManifestTreeItem& source = manifest.items[i];
    TreeItem& item = items[i % 2];
    item = TreeItem{};
    item.type = kTreeFolder;  // a file's below
    const std::string path = StoredPath(source.path);
    item.path_length = static_cast<uint32_t>(std::min<size_t>(path.size(), kTreePathLimit + 1));
    std::copy(path.begin(), path.begin() + std::min<size_t>(path.size(), kTreePathLimit), item.path);
    if (!source.folder) {
      const PlacedFile at = file < placed.size() ? placed[file] : PlacedFile{};
      ++file;
      item.type = !at.compressed ? kTreeStoredFile : at.lzma ? kTreeLzmaFile : kTreeCompressedFile;
      item.xor_key = at.compressed ? 0 : at.xorKey;
      item.data_offset = static_cast<int32_t>(at.offset);
      item.stored_size = static_cast<int32_t>(at.storedSize);
      item.extracted_size = static_cast<int32_t>(at.size);
    }
    const uint32_t length = EncodeTreeItem(item, i > 0 ? &items[(i + 1) % 2] : nullptr, encoded);
    if (length == 0) throw std::runtime_error(manifest.path + ": \"" + source.path + "\" cannot be listed");
    bytes.insert(bytes.end(), encoded, encoded + length);
  }
  return bytes;
}

uint64_t LeastStoredSize(const PlannedEntry& entry) {
  switch (entry.method) {
    case EntryMethod::Inline: return 0;
    case EntryMethod::Stored: return entry.size;
    case EntryMethod::Compressed: return FramedStreamSize(0);
    case EntryMethod::Smaller: break;
  }
  return std::min<uint64_t>(entry.size, FramedStreamSize(0));
}

uint64_t SetupProgramSize(const BuildPlan& plan, const std::vector<uint64_t>& storedSizes) {
  uint64_t data = 0;
  for (uint64_t size : storedSizes) data += size;
  return SetupProgramSize(plan, data, DirectoryRecords(plan));
}

uint64_t SetupProgramSize(const BuildPlan& plan, uint64_t entryBytes, uint64_t records) {
  return ArchiveFileSize(plan.imageSize + entryBytes + kChecksumTrailerSize, records);
}

uint64_t DirectoryRecords(const BuildPlan& plan) {
  return 1 + static_cast<uint64_t>(std::count_if(plan.entries.begin(), plan.entries.end(),
                                                 [](const PlannedEntry& entry) { return !entry.name.empty(); }));
}

std::string SizeLimitProblem(uint64_t size, bool exact, uint64_t limit) {
  if (size <= limit) return {};
  return std::string("the setup program would take ") + (exact ? "" : "at least ") + std::to_string(size) +
         " bytes; its archive holds at most " + std::to_string(limit);
}

uint32_t ProgressRange(const BuildPlan& plan, const std::vector<bool>& compressed) {
  uint64_t total = 0;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    if (plan.entries[i].movesProgressBar && compressed[i]) total += plan.entries[i].size;
  }
  if (total > std::numeric_limits<uint32_t>::max()) {
    throw std::runtime_error("the compressed files decode to " + std::to_string(total) +
                             " bytes in all; the progress bar's range (TotalBytes) holds at most " +
                             std::to_string(std::numeric_limits<uint32_t>::max()));
  }
  return static_cast<uint32_t>(total);
}
