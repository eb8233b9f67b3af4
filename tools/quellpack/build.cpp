// quellpack build: manifest + setup program image -> a finished setup program.
//
// The steps: read and check the manifest and the image; plan the entries; encode the
// compressed ones, several at once, each into a stream that waits in a Spill; then
// write the setup program front to back under a temporary name and rename it (or
// sign it) at the end. Memory stays flat whatever the product's size, and every
// limit of the format is checked before the output is begun.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "archive/archive_writer.h"
#include "archive/program_signature.h"
#include "tools/quellpack/build_plan.h"
#include "tools/quellpack/commands.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/entry_encoder.h"
#include "tools/quellpack/file_io.h"
#include "tools/quellpack/manifest.h"
#include "tools/quellpack/languages.h"
#include "tools/quellpack/program_image.h"
#include "tools/quellpack/progress.h"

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
  const ProgramSignature signature = ProgramSignatureOf(
      image.bytes.data(), static_cast<uint32_t>(std::min<size_t>(image.bytes.size(), kProgramHeadSize)),
      static_cast<int64_t>(image.bytes.size()));
  if (signature.kind == kSignedFile || signature.kind == kSignedOther) {
    throw std::runtime_error(stubName + ": the program image is signed, and its signature cannot cover the archive "
                                        "added after it; use the unsigned image and quellpack build --sign");
  }
  image.blockOffset = FindConfigBlock(image.bytes, stubName);
  return image;
}

// The output must not be any file the build reads: the rename at the end would put the
// setup program in its place. Files are compared as the system knows them (device
// and inode, through links and hard links), not by the text of their paths.
void RefuseOutputOverInput(const std::string& outPath, const Manifest& manifest, const std::string& stubPath,
                           const SigningOptions& signing) {
  struct stat out {};
  if (stat(outPath.c_str(), &out) != 0) {
    if (errno == ENOENT) return;  // a new file (or a link to nothing, which the rename replaces)
    throw std::runtime_error(outPath + ": cannot look at the output: " + std::strerror(errno));
  }
  if (S_ISDIR(out.st_mode)) throw std::runtime_error(outPath + ": the output is a folder; name a file with -o");
  std::vector<std::pair<std::string, std::string>> inputs = {{"the manifest", manifest.path}};
  if (!stubPath.empty()) inputs.push_back({"the --stub program image", stubPath});
  if (!manifest.icon.empty()) inputs.push_back({"the icon", manifest.icon});
  for (const ManifestFile& file : manifest.files) inputs.push_back({"the source of \"" + file.name + "\"", file.source});
  for (const ManifestTreeItem& item : manifest.items) {
    if (!item.folder) inputs.push_back({"the source of \"" + item.path + "\"", item.source});
  }
  for (const auto& [panel, source] : manifest.panels) inputs.push_back({"the " + panel + " panel", source.source});
  if (signing.sign) {
    inputs.push_back({"the signing key", signing.key});
    inputs.push_back({"the certificate", signing.cert});
  }
  for (const auto& [what, path] : inputs) {
    struct stat input {};
    if (stat(path.c_str(), &input) == 0 && input.st_dev == out.st_dev && input.st_ino == out.st_ino) {
      throw std::runtime_error(outPath + ": the output is " + what + " (" + path +
                               "); quellpack never writes over a file it reads: name another output with -o");
    }
  }
}

// The setup icon, which the uninstaller, a copy of the image, shares: the publisher's
// own .ico file when the manifest names one; with a named publisher otherwise the
// built-in carton without the emblem (an image without the icon, which shows no mark,
// stays as it is); else the image's own.
void PutSetupIcon(const Manifest& manifest, std::vector<uint8_t>& image, const std::string& origin) {
  if (!manifest.icon.empty()) {
    const std::string problem = ReplaceIconImages(image, origin, kSetupIconGroup, ReadWholeFile(manifest.icon));
    if (!problem.empty()) {
      throw std::runtime_error(manifest.path + ":" + std::to_string(manifest.iconLine) + ": product.icon (" +
                               manifest.icon + ") " + problem);
    }
  } else if (!manifest.publisher.empty() && HoldsIconGroup(image, origin, kSetupIconGroup)) {
    const EmbeddedFile* plain = nullptr;
    for (int k = 0; k < kEmbeddedFileCount; ++k) {
      if (std::string(kEmbeddedFiles[k].name) == kPlainSetupIconName) plain = &kEmbeddedFiles[k];
    }
    if (plain == nullptr) throw std::runtime_error("this quellpack was built without its plain setup icon");
    const std::string problem =
        ReplaceIconImages(image, origin, kSetupIconGroup, std::vector<uint8_t>(plain->data, plain->data + plain->size));
    if (!problem.empty()) {
      throw std::runtime_error(origin + ": the plain setup icon quellpack puts in for a named publisher does not fit "
                                        "its icon: it " + problem + "; name one that does with product.icon");
    }
  }
}

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// The folder the setup program goes to, where encoded streams too large for memory
// wait too: the same disk, and no memory-backed /tmp.
std::string OutputFolder(const std::string& outPath) {
  const fs::path folder = fs::absolute(outPath).parent_path();
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a failure shows when the first file is made there
  return folder.string();
}

// The record with TotalBytes, sealed into the image.
void SealConfiguration(const Manifest& manifest, uint32_t totalBytes, uint32_t languagesPlace,
                       PatchableImage& image) {
  ConfigBuilder config = manifest.config;
  config.SetLanguagesPlace(languagesPlace);
  config.SetNumber(offsetof(ConfigRecord, TotalBytes), totalBytes);
  const auto block = config.Seal();
  std::copy(block.begin(), block.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.blockOffset));
}

// The whole setup program through output: the image, every entry's data (read again
// from its file when stored, from its Spill when compressed), the whole-file checksum
// and the directory. A tree product's TREE is made here, once its files are placed.
void WriteSetupProgram(const Manifest& manifest, const PatchableImage& image, const BuildPlan& plan,
                       std::vector<EncodedEntry>& encoded, uint64_t sizeLimit, PartialOutput& output,
                       ProgressDisplay& progress) {
  uint64_t total = plan.imageSize, written = 0;
  for (const EncodedEntry& entry : encoded) total += entry.storedSize;
  std::vector<std::string> current;
  progress.Begin("writing");
  ArchiveStreamWriter writer(image.bytes, static_cast<int32_t>(image.blockOffset),
                             [&](const uint8_t* data, size_t size) {
                               output.Write(data, size);
                               written += size;
                               progress.Show(written, total, current);
                             },
                             sizeLimit);
  auto check = [](const std::string& problem) {
    if (!problem.empty()) throw std::runtime_error(problem);
  };
  std::vector<PlacedFile> placed;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const PlannedEntry& entry = plan.entries[i];
    EncodedEntry& result = encoded[i];
    current = {entry.label};
    if (entry.method == EntryMethod::Inline) {
      check(writer.AddInline(entry.name, entry.bytes));
      continue;
    }
    if (entry.name.empty()) {
      const uint8_t key = result.compressed ? 0 : entry.xorKey;
      placed.push_back({result.compressed, key, writer.DataSize(), result.storedSize, entry.size, plan.lzma});
      check(writer.BeginUnlisted(key, result.storedSize));
    } else {
      const uint8_t kind = !result.compressed ? ENTRY_STORED : plan.lzma ? ENTRY_LZMA : ENTRY_COMPRESSED;
      check(writer.BeginEntry(entry.name, kind, entry.xorKey, result.storedSize, entry.size));
    }
    if (plan.tree && i == plan.treeEntry) {
      const std::vector<uint8_t> tree = EncodeTreeEntry(manifest, placed);
      if (tree.size() != entry.size) throw std::logic_error("the TREE entry changed its size");
      writer.Data(tree.data(), tree.size());
    } else if (result.compressed) {
      result.stream->ReadBack([&](const uint8_t* data, size_t size) { writer.Data(data, size); });
      result.stream.reset();
    } else if (entry.source.empty()) {
      writer.Data(entry.bytes.data(), entry.bytes.size());
    } else {
      ReadFileInBlocks(entry.source, entry.size, [&](const uint8_t* data, size_t size) {
        writer.Data(data, size);
        return true;
      });
    }
    check(writer.EndEntry());
  }
  // The setup program checks this at its start and reports a damaged download instead
  // of installing damaged files.
  check(writer.AddChecksum());
  writer.Finish();
}

void PrintSummary(const BuildPlan& plan, const std::vector<EncodedEntry>& encoded, const std::string& outPath,
                  uint64_t outSize) {
  std::printf("%-12s %-10s %12s %12s %7s  %s\n", "entry", "kind", "stored", "extracted", "ratio", "source");
  auto row = [](const std::string& name, const char* kind, uint64_t stored, uint64_t plain, const std::string& origin) {
    double ratio = plain ? 100.0 * static_cast<double>(stored) / static_cast<double>(plain) : 100.0;
    std::printf("%-12s %-10s %12llu %12llu %6.1f%%  %s\n", name.c_str(), kind, static_cast<unsigned long long>(stored),
                static_cast<unsigned long long>(plain), ratio, origin.c_str());
  };
  row("MAIN", "stored", plan.imageSize, plan.imageSize, "setup program image");
  uint64_t stored = plan.imageSize, plain = plan.imageSize;
  // A tree product's files: one line for them all.
  uint64_t files = 0, filesStored = 0, filesPlain = 0;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    if (!plan.entries[i].name.empty()) continue;
    ++files;
    filesStored += encoded[i].storedSize;
    filesPlain += plan.entries[i].size;
  }
  if (plan.tree) {
    row("(files)", "tree", filesStored, filesPlain, std::to_string(files) + " files listed in TREE");
    stored += filesStored;
    plain += filesPlain;
  }
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const PlannedEntry& e = plan.entries[i];
    if (e.name.empty()) continue;
    const char* kind = e.method == EntryMethod::Inline ? "inline"
                       : encoded[i].compressed         ? (plan.lzma ? "lzma" : "compressed")
                       : e.xorKey                      ? "scrambled"
                                                       : "stored";
    // Inline bytes live in the directory record.
    const uint64_t size = e.method == EntryMethod::Inline ? e.size : encoded[i].storedSize;
    row(e.name, kind, size, e.size, e.origin);
    stored += size;
    plain += e.size;
  }
  row("total", "", stored, plain, "");
  std::printf("wrote %s (%llu bytes)\n", outPath.c_str(), static_cast<unsigned long long>(outSize));
}

}  // namespace

int CommandBuild(const std::string& manifestPath, const std::string& outPath, const std::string& stubPath,
                 const Output& output, const SigningOptions& signing, const BuildOptions& buildOptions) {
  const Manifest manifest = LoadManifest(manifestPath);
  for (const std::string& warning : manifest.warnings) std::cerr << "quellpack: warning: " << warning << "\n";
  RefuseOutputOverInput(outPath, manifest, stubPath, signing);
  PatchableImage image = ReadProgramImage(stubPath);
  // Before anything is written: the whole-file checksum covers the image as patched.
  const std::string imageOrigin = stubPath.empty() ? "the built-in setup program image" : stubPath;
  if (manifest.perUser) RequestNoElevation(image.bytes, imageOrigin);
  PutSetupIcon(manifest, image.bytes, imageOrigin);
  // The carried languages end the image, so that the uninstaller, a copy of it, has them.
  const uint32_t languagesPlace = AppendLanguages(manifest, image.bytes);
  const BuildPlan plan = PlanBuild(manifest, image);

  ProgressDisplay progress(output);
  progress.Begin("compressing");
  EncodeOptions options;
  options.jobs = buildOptions.jobs > 0 ? buildOptions.jobs : DefaultJobs();
  options.spillFolder = OutputFolder(outPath);
  options.sizeLimit = buildOptions.sizeLimit;
  std::vector<EncodedEntry> encoded = EncodeEntries(plan, options, [&](const EncodeStatus& status) {
    progress.Show(status.done, status.total, status.current);
  });

  std::vector<bool> compressed;
  std::vector<uint64_t> storedSizes;
  for (const EncodedEntry& entry : encoded) {
    compressed.push_back(entry.compressed);
    storedSizes.push_back(entry.storedSize);
  }
  const uint64_t fileSize = SetupProgramSize(plan, storedSizes);
  const std::string tooLarge = SizeLimitProblem(fileSize, true, buildOptions.sizeLimit);
  if (!tooLarge.empty()) throw std::runtime_error(tooLarge);
  SealConfiguration(manifest, ProgressRange(plan, compressed), languagesPlace, image);

  // Signed: the unsigned program waits beside the output under its temporary name, and
  // a failed signing leaves nothing under the output's name.
  PartialOutput file(outPath);
  WriteSetupProgram(manifest, image, plan, encoded, buildOptions.sizeLimit, file, progress);
  progress.Clear();
  uint64_t written = fileSize;
  if (signing.sign) {
    file.Close();
    SignSetupProgram(file.temporaryPath(), outPath, signing, manifest.productName);
    written = fs::file_size(outPath);
  } else {
    file.Commit();
  }
  if (!output.quiet) {
    PrintSummary(plan, encoded, outPath, written);
    if (signing.sign) std::printf("signed with %s\n", signing.cert.c_str());
  }
  return 0;
}
