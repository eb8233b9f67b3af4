// quellpack build: manifest + setup program image -> a finished setup program.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "archive/archive_writer.h"
#include "archive/panel_entries.h"
#include "archive/program_signature.h"
#include "stream/encoder.h"
#include "tools/quellpack/bitmap_check.h"
#include "tools/quellpack/commands.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/file_io.h"
#include "tools/quellpack/manifest.h"
#include "tools/quellpack/program_image.h"

namespace fs = std::filesystem;

namespace {

// Where the configuration block lies in the program image: the one place where the
// magic is followed by the record's length.
size_t FindConfigBlock(const std::vector<uint8_t>& image, const std::string& stubPath) {
  uint8_t pattern[kConfigHeaderSize];
  PutU32(pattern, kConfigMagic);
  PutU32(pattern + 4, kConfigRecordSize);
  std::vector<size_t> found;
  for (size_t at = 0; at + kConfigBlockSize <= image.size(); ++at) {
    if (std::equal(pattern, pattern + kConfigHeaderSize, image.begin() + static_cast<std::ptrdiff_t>(at))) {
      found.push_back(at);
    }
  }
  if (found.empty()) {
    throw std::runtime_error(stubPath + ": no configuration block found; is this a quellsetup setup program?");
  }
  if (found.size() > 1) {
    throw std::runtime_error(stubPath + ": " + std::to_string(found.size()) +
                             " configuration blocks found; a setup program image holds exactly one");
  }
  return found[0];
}

struct PlannedEntry {
  std::string name;
  std::string origin;  // file name shown in the summary
  uint8_t kind = ENTRY_STORED;
  uint8_t xorKey = 0;
  std::vector<uint8_t> plain;
  std::vector<uint8_t> stored;  // the bytes as they go into the archive
};

class Progress {
 public:
  explicit Progress(const Output& output) : show_(output.terminal && !output.quiet) {}
  void Show(const std::string& what, size_t done, size_t total) {
    if (!show_) return;
    int percent = total ? static_cast<int>(done * 100 / total) : 100;
    std::fprintf(stderr, "\r  %-40.40s %3d%%", what.c_str(), percent);
    std::fflush(stderr);
  }
  void Clear() {
    if (show_) std::fprintf(stderr, "\r%60s\r", "");
  }

 private:
  bool show_;
};

void PrintSummary(const std::vector<PlannedEntry>& entries, const std::vector<uint8_t>& image,
                  const std::string& outPath, size_t outSize) {
  std::printf("%-12s %-10s %12s %12s %7s  %s\n", "entry", "kind", "stored", "extracted", "ratio", "source");
  auto row = [](const std::string& name, const char* kind, size_t stored, size_t plain, const std::string& origin) {
    double ratio = plain ? 100.0 * static_cast<double>(stored) / static_cast<double>(plain) : 100.0;
    std::printf("%-12s %-10s %12zu %12zu %6.1f%%  %s\n", name.c_str(), kind, stored, plain, ratio, origin.c_str());
  };
  row("MAIN", "stored", image.size(), image.size(), "setup program image");
  size_t stored = image.size(), plain = image.size();
  for (const PlannedEntry& e : entries) {
    const char* kind = e.kind == ENTRY_COMPRESSED ? "compressed"
                       : e.kind == ENTRY_INLINE ? "inline"
                       : e.xorKey ? "scrambled" : "stored";
    row(e.name, kind, e.stored.size(), e.plain.size(), e.origin);
    stored += e.stored.size();
    plain += e.plain.size();
  }
  row("total", "", stored, plain, "");
  std::printf("wrote %s (%zu bytes)\n", outPath.c_str(), outSize);
}

// The program image quellpack patches: a Windows program, unsigned, holding one
// configuration block.
struct PatchableImage {
  std::vector<uint8_t> bytes;
  size_t blockOffset = 0;
};

PatchableImage ReadProgramImage(const std::string& stubPath) {
  ProgramImage program = LoadProgramImage(stubPath);
  const std::string& stubName = program.origin;
  PatchableImage image;
  image.bytes = std::move(program.bytes);
  if (image.bytes.size() < 2 || image.bytes[0] != 'M' || image.bytes[1] != 'Z') {
    throw std::runtime_error(stubName + ": not a Windows program");
  }
  // A signature covers the bytes before it only: the archive appended after a signed
  // image would make every copy of the setup program carry a broken signature.
  SigningFields signingFields;
  if (FindSigningFields(image.bytes.data(),
                        static_cast<uint32_t>(std::min<size_t>(image.bytes.size(), kProgramHeadSize)),
                        signingFields) &&
      GetU32(image.bytes.data() + signingFields.certificate_entry_at + 4) != 0) {
    throw std::runtime_error(stubName + ": the program image is signed, and its signature cannot cover the archive "
                                        "added after it; use the unsigned image and quellpack build --sign");
  }
  image.blockOffset = FindConfigBlock(image.bytes, stubName);
  return image;
}

// The product's files, list positions 1, 2, ..., each as its entry "File<n>": a few
// bytes inline, compressed when that is asked for or (auto) when it saves room, else
// stored. Returns the bytes that decoding the compressed ones gives, the progress
// bar's range.
uint64_t PlanFileEntries(const Manifest& manifest, Progress& progress, std::vector<PlannedEntry>& entries) {
  uint64_t compressedBytes = 0;
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestFile& file = manifest.files[i];
    PlannedEntry entry;
    entry.name = "File" + std::to_string(i + 1);
    entry.origin = file.name;
    entry.plain = ReadWholeFile(file.source);
    if (entry.plain.size() > 0x7FFFFFFFu) {
      throw std::runtime_error(manifest.path + ":" + std::to_string(file.line) + ": " + file.name +
                               " is larger than 2 GB");
    }
    entry.stored = entry.plain;
    entry.xorKey = file.xorKey;
    if (file.compress == CompressMode::Auto && file.xorKey == 0 && entry.plain.size() <= kInlineCapacity) {
      entry.kind = ENTRY_INLINE;  // a few bytes live in the directory record itself
    } else if (file.compress != CompressMode::Never) {
      std::vector<uint8_t> packed = EncodeStream(entry.plain.data(), entry.plain.size(), [&](size_t done) {
        progress.Show("compressing " + file.name, done, entry.plain.size());
      });
      if (file.compress == CompressMode::Always || packed.size() < entry.plain.size()) {
        entry.stored = std::move(packed);
        entry.kind = ENTRY_COMPRESSED;
        compressedBytes += entry.plain.size();
      }
    }
    entries.push_back(std::move(entry));
  }
  progress.Clear();
  return compressedBytes;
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

// Panels decode while the window is drawn, before the progress bar exists, so they
// never count towards TotalBytes: compressed when that is smaller, else stored.
void PlanPanelEntries(const std::vector<PanelBitmap>& panels, std::vector<PlannedEntry>& entries) {
  for (const PanelBitmap& panel : panels) {
    PlannedEntry entry;
    entry.name = panel.name;
    entry.origin = panel.origin;
    entry.plain = panel.bytes;
    entry.stored = EncodeStream(panel.bytes.data(), panel.bytes.size());
    entry.kind = ENTRY_COMPRESSED;
    if (entry.stored.size() >= entry.plain.size()) {
      entry.stored = entry.plain;
      entry.kind = ENTRY_STORED;
    }
    entries.push_back(std::move(entry));
  }
}

// The whole setup program: the image with its sealed configuration block, every
// entry, the whole-file checksum, the directory.
std::vector<uint8_t> WriteSetupProgram(const Manifest& manifest, PatchableImage& image, uint64_t compressedBytes,
                                       const std::vector<PlannedEntry>& entries, const Output& output) {
  // The progress bar's range: only decoding moves it, so only compressed bytes count.
  if (compressedBytes > 0xFFFFFFFFu) throw std::runtime_error("the compressed files exceed 4 GB in all");
  ConfigBuilder config = manifest.config;
  config.SetNumber(offsetof(ConfigRecord, TotalBytes), static_cast<uint32_t>(compressedBytes));
  auto block = config.Seal();
  std::copy(block.begin(), block.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.blockOffset));

  InstallArchiveWriter writer(image.bytes, static_cast<int32_t>(image.blockOffset));
  for (const PlannedEntry& entry : entries) {
    std::string problem;
    switch (entry.kind) {
      case ENTRY_COMPRESSED: problem = writer.AddCompressedStream(entry.name, entry.stored, entry.plain.size()); break;
      case ENTRY_INLINE: problem = writer.AddInline(entry.name, entry.plain); break;
      default: problem = writer.AddStored(entry.name, entry.plain, entry.xorKey); break;
    }
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  // The setup program checks this at its start and reports a damaged download instead
  // of installing damaged files. With every record taken, the program relies on the
  // frame checksums of its compressed entries alone.
  if (writer.Entries().size() < kMaxWrittenRecords) {
    std::string problem = writer.AddChecksum();
    if (!problem.empty()) throw std::runtime_error(problem);
  } else if (!output.quiet) {
    std::fprintf(stderr, "quellpack: note: %zu files fill the archive directory; no room is left for the "
                         "whole-file checksum\n", kMaxFileCount);
  }
  return writer.Finish();
}

// Writes the setup program under outPath, signed when asked. Either way a failure
// leaves nothing under outPath that was not there before. Returns the size written.
size_t PublishSetupProgram(const std::vector<uint8_t>& file, const std::string& outPath, const SigningOptions& signing,
                           const std::string& productName) {
  if (!signing.sign) {
    WriteWholeFileAtomically(outPath, file);
    return file.size();
  }
  const std::string unsignedPath = outPath + ".unsigned.part";
  WriteWholeFileAtomically(unsignedPath, file);
  std::error_code ignored;
  try {
    SignSetupProgram(unsignedPath, outPath, signing, productName);
  } catch (...) {
    fs::remove(unsignedPath, ignored);
    throw;
  }
  fs::remove(unsignedPath, ignored);
  return static_cast<size_t>(fs::file_size(outPath));
}

}  // namespace

int CommandBuild(const std::string& manifestPath, const std::string& outPath, const std::string& stubPath,
                 const Output& output, const SigningOptions& signing) {
  const Manifest manifest = LoadManifest(manifestPath);
  PatchableImage image = ReadProgramImage(stubPath);
  Progress progress(output);
  std::vector<PlannedEntry> entries;
  const uint64_t compressedBytes = PlanFileEntries(manifest, progress, entries);
  PlanPanelEntries(ReadPanels(manifest), entries);
  const std::vector<uint8_t> file = WriteSetupProgram(manifest, image, compressedBytes, entries, output);
  const size_t written = PublishSetupProgram(file, outPath, signing, manifest.productName);
  if (!output.quiet) {
    PrintSummary(entries, image.bytes, outPath, written);
    if (signing.sign) std::printf("signed with %s\n", signing.cert.c_str());
  }
  return 0;
}
