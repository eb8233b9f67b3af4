#include "tools/quellpack/build_plan.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "stream/lzhuf_writer.h"
#include "tools/quellpack/bitmap_check.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/file_io.h"

namespace {

// The product's files, list positions 1, 2, ..., each as its entry "File<n>".
void PlanFiles(const Manifest& manifest, BuildPlan& plan) {
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestFile& file = manifest.files[i];
    PlannedEntry entry;
    entry.name = "File" + std::to_string(i + 1);
    entry.origin = entry.label = file.name;
    entry.source = file.source;
    entry.size = FileSizeOf(file.source);
    // An entry's sizes are signed 32-bit, its extracted size too.
    if (entry.size > kArchiveSizeLimit) {
      throw std::runtime_error(manifest.path + ":" + std::to_string(file.line) + ": " + file.name + " has " +
                               std::to_string(entry.size) + " bytes; an archive entry holds at most " +
                               std::to_string(kArchiveSizeLimit));
    }
    entry.xorKey = file.xorKey;
    entry.movesProgressBar = true;
    if (file.compress == CompressMode::Auto && file.xorKey == 0 && entry.size <= kInlineCapacity) {
      entry.method = EntryMethod::Inline;
      entry.bytes = ReadWholeFile(file.source);
      if (entry.bytes.size() != entry.size) {
        throw std::runtime_error(file.source + ": changed while quellpack read it");
      }
    } else if (file.compress == CompressMode::Never) {
      entry.method = EntryMethod::Stored;
    } else {
      entry.method = file.compress == CompressMode::Always ? EntryMethod::Compressed : EntryMethod::Smaller;
    }
    plan.entries.push_back(std::move(entry));
  }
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
      for (int k = 0; k < kEmbeddedFileCount; ++k) {
        if (std::string(kEmbeddedFiles[k].name) == name) {
          panel.bytes.assign(kEmbeddedFiles[k].data, kEmbeddedFiles[k].data + kEmbeddedFiles[k].size);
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

}  // namespace

BuildPlan PlanBuild(const Manifest& manifest, const PatchableImage& image) {
  BuildPlan plan;
  plan.imageSize = image.bytes.size();
  PlanFiles(manifest, plan);
  for (PanelBitmap& panel : ReadPanels(manifest)) {
    PlannedEntry entry;
    entry.name = entry.label = panel.name;
    entry.origin = panel.origin;
    entry.size = panel.bytes.size();
    entry.bytes = std::move(panel.bytes);
    entry.method = EntryMethod::Smaller;
    plan.entries.push_back(std::move(entry));
  }
  return plan;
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
  uint64_t data = plan.imageSize;
  for (uint64_t size : storedSizes) data += size;
  return ArchiveFileSize(data + kChecksumTrailerSize, 1 + plan.entries.size());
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
