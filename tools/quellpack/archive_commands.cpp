// quellpack list, extract, verify and info: they read setup programs through the same
// core code the setup program itself uses, so what they report is what it will see.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>

#include "archive/archive.h"
#include "archive/checksum.h"
#include "archive/program_signature.h"
#include "common/install_paths.h"
#include "common/link_path.h"
#include "config/config_block.h"
#include "install/registration.h"
#include "stream/decoder.h"
#include "tools/quellpack/commands.h"
#include "tools/quellpack/config_text.h"
#include "tools/quellpack/file_io.h"
#include "tools/quellpack/json_text.h"
#include "tools/quellpack/sha256.h"
#include "tools/quellpack/winget.h"
#include "tools/quellpack/manifest_tree.h"
#include "tools/quellpack/tree_listing.h"

namespace fs = std::filesystem;

namespace {

// Opens file as the input archive or explains why it is none.
void OpenArchiveOrThrow(const std::string& file) {
  if (!fs::is_regular_file(file)) throw std::runtime_error(file + ": no such file");
  if (OpenInputArchive(file.c_str()) == kInvalidFile) {
    throw std::runtime_error(file + ": holds no archive directory (not a setup program, or damaged or truncated)");
  }
}

struct ArchiveCloser {
  ~ArchiveCloser() { CloseArchive(ProcessArchiveState().input_handle); }
};

std::string EntryName(const ArchiveEntry& entry) {
  char name[kNameSize + 1];
  entry.CopyName(name);
  return name;
}

const char* KindName(const ArchiveEntry& entry) {
  if (entry.Kind() == ENTRY_LZMA) return "lzma";
  return entry.IsInline() ? "inline" : (entry.IsCompressed() ? "compressed" : "stored");
}

// Entry names become file names on this machine: only plain names are written.
bool IsSafeFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The deciphered record of the configuration block at block (available bytes: a
// record of the older, shorter length may end the file); false when the header or
// length is wrong.
bool RecordFromBlock(const uint8_t* block, size_t available, ConfigRecord& record) {
  ConfigBlockImage image{};
  std::memcpy(image.bytes, block, std::min<size_t>(available, kConfigBlockSize));
  if (!OpenConfigBlock(image.bytes)) return false;
  std::memcpy(&record, image.bytes + kConfigHeaderSize, kConfigRecordSize);
  return true;
}

// Where the configuration block lies in the open archive's file: the "MAIN" entry says
// where it was patched in. -1 when there is no plain "MAIN" with a patch position.
int64_t PatchedBlockOffset() {
  const ArchiveEntry* main = FindEntry("MAIN", FIND_REGULAR);
  if (main && main->PatchPosition() > 0 && main->DataOffset() >= 0 && !main->IsCompressed() && main->XorKey() == 0) {
    return static_cast<int64_t>(main->DataOffset()) + main->PatchPosition();
  }
  return -1;
}

bool ReadRecordAt(const std::string& file, int64_t at, ConfigRecord& record) {
  if (at < 0) return false;
  std::ifstream in(file, std::ios::binary);
  uint8_t block[kConfigBlockSize];
  in.seekg(at);
  in.read(reinterpret_cast<char*>(block), kConfigBlockSize);
  return RecordFromBlock(block, static_cast<size_t>(in.gcount()), record);
}

// One list position as the setup program installs it.
struct InstalledFile {
  uint32_t position = 0;
  std::string name;      // as listed; position 0 is the uninstaller
  std::string entry;     // "File<n>"; empty at position 0, which is built from "MAIN" and the panels
  std::string relative;  // below the install folder: "readme.txt", "Samples/sunset.bmp"
  bool plain = false;    // one plain file name: anything else is never written
};

// What a setup program installs, from its configuration record. isSetupProgram is
// false for an archive without a record, and for one whose record names files the
// archive does not hold (an uninstaller carries only "MAIN" and the panels).
struct InstalledLayout {
  bool isSetupProgram = false;
  bool tree = false;  // a tree product: TREE lists the files, files stays empty
  ConfigRecord record{};
  std::vector<InstalledFile> files;
  std::string problem;  // the list ends before FileCount says
};

// Reads the layout of the open input archive's file.
InstalledLayout LayoutOfOpenArchive(const std::string& file) {
  InstalledLayout layout;
  if (!ReadRecordAt(file, PatchedBlockOffset(), layout.record)) return layout;
  if (ConfigHasFlag(layout.record, kConfigFlagTree)) {
    layout.tree = true;
    layout.isSetupProgram = FindEntry(kTreeEntryName, FIND_REGULAR) != nullptr;
    return layout;
  }
  const uint32_t count = ConfigListCount(layout.record);
  bool holdsFiles = false;
  for (uint32_t i = 0; i < count; ++i) {
    char name[sizeof(ConfigRecord::FileNames)];
    if (!ConfigFileName(layout.record, i, name, sizeof name)) {
      layout.problem = "the file list ends at position " + std::to_string(i) + ", before the " +
                       std::to_string(layout.record.FileCount) + " names FileCount gives";
      break;
    }
    InstalledFile installed;
    installed.position = i;
    installed.name = name;
    installed.plain = IsBareFileName(name);
    installed.relative = (i >= kSamplesPosition ? "Samples/" : "") + installed.name;
    if (i > 0) {
      char entry[kEntryNameSize];
      FormatEntryName(i, entry, sizeof entry);
      installed.entry = entry;
      holdsFiles = holdsFiles || FindEntry(entry, FIND_REGULAR | FIND_INLINE) != nullptr;
    }
    layout.files.push_back(installed);
  }
  layout.isSetupProgram = holdsFiles;
  return layout;
}

// The path list of the open archive: a setup program's TREE, or the INSTALLED record of
// the uninstaller a tree product's setup program wrote; entry null for neither. Paths
// are checked against the longest install folder the record allows.
ListedPaths ListOfOpenArchive(const std::string& file) {
  ListedPaths listed;
  listed.entry = FindEntry(kTreeEntryName, FIND_REGULAR)        ? kTreeEntryName
               : FindEntry(kInstalledEntryName, FIND_REGULAR) ? kInstalledEntryName
                                                              : nullptr;
  ConfigRecord record;
  if (listed.entry != nullptr && ReadRecordAt(file, PatchedBlockOffset(), record)) {
    listed.rootLength =
        LongestInstallRoot(ConfigHasFlag(record, kConfigFlagPerUser), RECORD_TEXT(record, GroupFolder)).size();
  }
  return listed;
}

// A listed file's method, as info and list name it.
const char* ItemMethod(const TreeItem& item) {
  return item.type == kTreeLzmaFile ? "lzma" : item.type == kTreeCompressedFile ? "compressed"
                                             : item.xor_key                      ? "scrambled"
                                                                                 : "stored";
}

const char* ItemKind(const TreeItem& item) {
  if (item.type == kTreeFolder || item.type == kTreeMadeFile) return item.type == kTreeFolder ? "folder" : "made";
  return item.type == kTreeLzmaFile ? "lzma" : item.type == kTreeCompressedFile ? "compressed" : "stored";
}

const InstalledFile* InstalledFileNamed(const InstalledLayout& layout, const std::string& name) {
  for (const InstalledFile& installed : layout.files) {
    if (SameNameNoCase(installed.name, name)) return &installed;
  }
  return nullptr;
}

const InstalledFile* InstalledFileOfEntry(const InstalledLayout& layout, const std::string& entry) {
  for (const InstalledFile& installed : layout.files) {
    if (!installed.entry.empty() && SameNameNoCase(installed.entry, entry)) return &installed;
  }
  return nullptr;
}

// What went wrong with an entry written to target, for a line on stderr.
std::string ExtractionProblem(DataResult result, const std::string& target) {
  if (result == DataResult::kWriteFailed) return target + " cannot be written";
  return std::string(DataResultText(result)) + "; " + target + " holds what could be extracted";
}

// Writes one entry to directory/name. False, with a line on stderr, when it fails.
bool ExtractByEntryName(const std::string& file, const std::string& directory, const std::string& name) {
  if (!IsSafeFileName(name)) {
    std::cerr << "quellpack: " << file << ": entry name \"" << name << "\" is not a plain file name; skipped\n";
    return false;
  }
  const std::string target = (fs::path(directory) / name).string();
  const DataResult result = ExtractEntryToFile(name.c_str(), target.c_str());
  if (result != DataResult::kDone) {
    std::cerr << "quellpack: " << file << ": entry " << name << ": " << ExtractionProblem(result, target) << "\n";
    return false;
  }
  return true;
}

// Writes one list position where the setup program would: below directory, under its
// installed name. False, with a line on stderr, when it fails.
bool ExtractInstalledFile(const std::string& file, const std::string& directory, const InstalledFile& installed) {
  // A hand-patched record may list "..\x" or "/etc/x": such a name is never written.
  if (!installed.plain || !IsSafeFileName(installed.name)) {
    std::cerr << "quellpack: " << file << ": list position " << installed.position << ": \"" << installed.name
              << "\" is not a plain file name; skipped\n";
    return false;
  }
  const fs::path target = fs::path(directory) / installed.relative;
  std::error_code error;
  fs::create_directories(target.parent_path(), error);  // a failure shows when the file cannot be created
  if (installed.position == 0) {
    // The uninstaller, made exactly as the setup program makes it.
    const DataResult result = BuildUninstallerArchive(target.c_str());
    if (result != DataResult::kDone) {
      const std::string why = result == DataResult::kWriteFailed
                                  ? target.string() + " cannot be written"
                                  : "\"MAIN\" or a panel entry: " + std::string(DataResultText(result));
      std::cerr << "quellpack: " << file << ": the uninstaller " << installed.name << " could not be built (" << why
                << ")\n";
      return false;
    }
    return true;
  }
  if (!FindEntry(installed.entry.c_str(), FIND_REGULAR | FIND_INLINE)) {
    std::cerr << "quellpack: " << file << ": no entry " << installed.entry << " for " << installed.name << "\n";
    return false;
  }
  const DataResult result = ExtractEntryToFile(installed.entry.c_str(), target.c_str());
  if (result != DataResult::kDone) {
    std::cerr << "quellpack: " << file << ": entry " << installed.entry << " (" << installed.name
              << "): " << ExtractionProblem(result, target.string()) << "\n";
    return false;
  }
  return true;
}

// Writes a tree product's folders and files below directory as the setup program lays
// them out (not the uninstaller, which it makes with the record of an installation);
// with names, only the files whose installed paths are named ("/" or "\" between
// folders), and each name met is taken from wanted. False when anything fails, with a
// line on stderr.
bool ExtractTree(const std::string& file, const std::string& directory, std::set<std::string>* wanted) {
  ArchiveState& state = ProcessArchiveState();
  bool ok = true;
  ListedPaths listed = ListOfOpenArchive(file);
  listed.entry = kTreeEntryName;
  const std::string listProblem = ReadTreeList(state, [&](const TreeItem& item, const std::string& path,
                                                          const std::string& problem) {
    if (wanted != nullptr && (item.type == kTreeFolder || wanted->erase(path) == 0)) return;
    if (!problem.empty()) {
      std::cerr << "quellpack: " << file << ": " << path << ": " << problem << "; skipped\n";
      ok = false;
      return;
    }
    const fs::path target = fs::path(directory) / path;
    std::error_code error;
    if (item.type == kTreeFolder) {
      fs::create_directories(target, error);
      if (error) {
        std::cerr << "quellpack: " << file << ": " << target.string() << " cannot be made: " << error.message() << "\n";
        ok = false;
      }
      return;
    }
    fs::create_directories(target.parent_path(), error);  // a failure shows when the file cannot be created
    const DataResult result = ExtractItemToFile(state, item, target.c_str());
    if (result != DataResult::kDone) {
      std::cerr << "quellpack: " << file << ": " << path << ": " << ExtractionProblem(result, target.string()) << "\n";
      ok = false;
    }
  }, listed);
  if (!listProblem.empty()) {
    std::cerr << "quellpack: " << file << ": " << listProblem << "\n";
    ok = false;
  }
  return ok;
}

std::string ColorText(uint32_t colorRef) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
  return text;
}

// Where the setup program would install, and how to remove the product without a
// dialog, in the words of the Uninstall entry. Empty texts when the record names no
// usable install folder.
struct UnattendedUse {
  std::string installFolder;
  std::string uninstallString;
  std::string quietUninstall;
};

UnattendedUse UnattendedUseOf(const ConfigRecord& record) {
  UnattendedUse use;
  char installDir[kPathSize];
  UninstallValue quiet;
  const char* base = ConfigHasFlag(record, kConfigFlagPerUser) ? "<Local AppData>\\Programs" : "<Program Files>";
  if (FormatInstallDir(record, base, installDir, sizeof installDir)) {
    use.installFolder = installDir;
    if (UninstallValueAt(record, installDir, 0, kQuietUninstallValue, quiet)) use.quietUninstall = quiet.text;
    UninstallValue command;
    if (UninstallValueAt(record, installDir, 0, 1, command)) use.uninstallString = command.text;
  }
  return use;
}

std::string DescribeUnattendedUse(const ConfigRecord& record) {
  std::string text =
      "Unattended=/S: the setup program installs, the uninstaller removes, with no window or dialog and no "
      "product started; the setup program's exit code is 0 when installed, 2 when not\n";
  const UnattendedUse use = UnattendedUseOf(record);
  if (!use.uninstallString.empty()) text += "UninstallString=" + use.uninstallString + "\n";
  if (!use.quietUninstall.empty()) text += "QuietUninstallString=" + use.quietUninstall + "\n";
  return text;
}

// Whether the file carries an Authenticode signature, and whether it covers the archive.
struct SignatureState {
  bool isProgram = false;      // a Windows program at all
  bool isSigned = false;       // it carries a certificate table
  bool coversArchive = false;  // the table ends the file: the signature covers the archive
  std::string text;
};

SignatureState SignatureOf(const std::vector<uint8_t>& bytes) {
  SignatureState state;
  const ProgramSignature signature = ProgramSignatureOf(
      bytes.data(), static_cast<uint32_t>(std::min<size_t>(bytes.size(), kProgramHeadSize)),
      static_cast<int64_t>(bytes.size()));
  state.isProgram = signature.kind != kNotAProgram;
  state.isSigned = signature.kind == kSignedFile || signature.kind == kSignedOther;
  state.coversArchive = signature.kind == kSignedFile;
  const std::string size = std::to_string(signature.table_size);
  switch (signature.kind) {
    case kNotAProgram: state.text = "none (not a Windows program)"; break;
    case kUnsigned: state.text = "none"; break;
    case kSignedFile:
      state.text = "Authenticode certificate table of " + size + " bytes at " + std::to_string(signature.table_start);
      break;
    case kSignedOther:
      state.text = "a certificate table of " + size +
                   " bytes that does not end the file: it signed the program image alone, not this setup program "
                   "(sign the finished setup program instead, quellpack build --sign)";
      break;
  }
  return state;
}

}  // namespace

int CommandList(const std::string& file, const Output& output) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  if (!output.json) {
    if (output.columnHeader) std::printf("name\tkind\txor_key\tdata_offset\tstored_size\textracted_size\tpatch_position\n");
    for (int slot = 0; slot < InputEntryCount(); ++slot) {
      const ArchiveEntry& e = *InputEntryAt(slot);
      if (e.IsInline()) {
        std::printf("%s\tinline\t0\t0\t%u\t%u\t-1\n", EntryName(e).c_str(), e.InlineDataLength(),
                    e.InlineDataLength());
      } else {
        std::printf("%s\t%s\t%u\t%d\t%d\t%d\t%d\n", EntryName(e).c_str(), KindName(e), e.XorKey(), e.DataOffset(),
                    e.StoredSize(), e.ExtractedSize(), e.PatchPosition());
      }
    }
    const ListedPaths listed = ListOfOpenArchive(file);
    if (listed.entry == nullptr) return 0;
    // A tree product's folders and files (or those its installation made), under their
    // installed paths.
    const std::string problem = ReadTreeList(
        ProcessArchiveState(),
        [](const TreeItem& item, const std::string& path, const std::string&) {
          if (TreeItemHasData(item.type)) {
            std::printf("%s\tfile-%s\t%u\t%d\t%d\t%d\t-1\n", path.c_str(), ItemKind(item), item.xor_key,
                        item.data_offset, item.stored_size, item.extracted_size);
          } else {
            std::printf("%s\t%s\t0\t0\t0\t0\t-1\n", path.c_str(), item.type == kTreeFolder ? "folder" : "made-file");
          }
        },
        listed);
    if (problem.empty()) return 0;
    std::cerr << "quellpack: " << file << ": " << problem << "\n";
    return 1;
  }
  const InstalledLayout layout = LayoutOfOpenArchive(file);
  std::string out = "{\n  \"file\": " + JsonString(file) + ",\n  \"entries\": [";
  for (int slot = 0; slot < InputEntryCount(); ++slot) {
    const ArchiveEntry& e = *InputEntryAt(slot);
    const std::string name = EntryName(e);
    const InstalledFile* installed = layout.isSetupProgram ? InstalledFileOfEntry(layout, name) : nullptr;
    const bool isInline = e.IsInline();
    out += std::string(slot ? "," : "") + "\n    {\"name\": " + JsonString(name) + ", \"kind\": \"" + KindName(e) +
           "\", \"xor_key\": " + JsonNumber(isInline ? 0 : e.XorKey()) +
           ", \"data_offset\": " + JsonNumber(isInline ? 0 : e.DataOffset()) +
           ", \"stored_size\": " + JsonNumber(isInline ? e.InlineDataLength() : e.StoredSize()) +
           ", \"extracted_size\": " + JsonNumber(isInline ? e.InlineDataLength() : e.ExtractedSize()) +
           ", \"patch_position\": " + JsonNumber(isInline ? -1 : e.PatchPosition()) +
           ", \"installed_as\": " + JsonStringOrNull(installed != nullptr, installed ? installed->relative : "") + "}";
  }
  out += "\n  ],\n  \"tree\": ";
  std::string problem;
  const ListedPaths listed = ListOfOpenArchive(file);
  if (listed.entry == nullptr) {
    out += "null";
  } else {
    out += "[";
    bool first = true;
    problem = ReadTreeList(
        ProcessArchiveState(),
        [&](const TreeItem& item, const std::string& path, const std::string&) {
          out += std::string(first ? "" : ",") + "\n    {\"path\": " + JsonString(path) + ", \"kind\": \"" +
                 ItemKind(item) + "\", \"xor_key\": " + JsonNumber(item.xor_key) +
                 ", \"data_offset\": " + JsonNumber(item.data_offset) +
                 ", \"stored_size\": " + JsonNumber(item.stored_size) +
                 ", \"extracted_size\": " + JsonNumber(item.extracted_size) + "}";
          first = false;
        },
        listed);
    out += "\n  ]";
  }
  if (!problem.empty()) {
    std::cerr << "quellpack: " << file << ": " << problem << "\n";
    return 1;
  }
  out += "\n}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int CommandExtract(const std::string& file, const std::string& directory, const std::vector<std::string>& names,
                   bool byEntryName) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  const InstalledLayout layout = LayoutOfOpenArchive(file);
  std::error_code error;
  fs::create_directories(directory, error);
  int status = 0;
  if (names.empty() && layout.tree && layout.isSetupProgram && !byEntryName) {
    return ExtractTree(file, directory, nullptr) ? 0 : 1;
  }
  if (layout.tree && layout.isSetupProgram && !names.empty()) {
    // Entry names first; the rest are installed paths.
    std::set<std::string> paths;
    for (const std::string& name : names) {
      if (FindEntry(name.c_str(), FIND_REGULAR | FIND_INLINE)) {
        if (!ExtractByEntryName(file, directory, name)) status = 1;
      } else {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        paths.insert(path);
      }
    }
    if (!paths.empty() && !ExtractTree(file, directory, &paths)) status = 1;
    for (const std::string& path : paths) {
      std::cerr << "quellpack: " << file << ": no entry or installed file named " << path << "\n";
      status = 1;
    }
    return status;
  }
  if (names.empty() && layout.isSetupProgram && !byEntryName) {
    for (const InstalledFile& installed : layout.files) {
      if (!ExtractInstalledFile(file, directory, installed)) status = 1;
    }
    if (!layout.problem.empty()) {
      std::cerr << "quellpack: " << file << ": " << layout.problem << "\n";
      status = 1;
    }
    return status;
  }
  if (names.empty()) {
    for (int slot = 0; slot < InputEntryCount(); ++slot) {
      if (!ExtractByEntryName(file, directory, EntryName(*InputEntryAt(slot)))) status = 1;
    }
    return status;
  }
  for (const std::string& name : names) {
    const InstalledFile* installed = layout.isSetupProgram ? InstalledFileNamed(layout, name) : nullptr;
    bool ok = false;
    if (FindEntry(name.c_str(), FIND_REGULAR | FIND_INLINE)) {
      ok = ExtractByEntryName(file, directory, name);
    } else if (installed != nullptr) {
      ok = ExtractInstalledFile(file, directory, *installed);
    } else {
      std::cerr << "quellpack: " << file << ": no entry "
                << (layout.isSetupProgram ? "or installed file " : "") << "named " << name << "\n";
    }
    if (!ok) status = 1;
  }
  return status;
}

namespace {

enum class WholeFileChecksum { kNone, kIntact, kDamaged };

// The whole-file checksum of the open archive, in whichever form it carries one: the
// trailer (every setup program quellpack builds now), the "CHECKSUM" entry (setup
// programs built before), or none (an uninstaller, or a full directory built before).
// *problem says what is wrong when damaged. A trailer the directory does not flag
// also counts as damage: the one changed byte is then the flag itself.
WholeFileChecksum CheckWholeFile(ArchiveState& state, std::string* problem) {
  const bool flagged = (InputEntryAt(state, 0)->InlineLength() & kChecksumTrailerFlag) != 0;
  const bool entry = FindEntry(state, kChecksumEntryName, FIND_INLINE) != nullptr;
  if (flagged || entry) {
    if (VerifyArchiveChecksum(state)) return WholeFileChecksum::kIntact;
    *problem = flagged ? "the whole-file checksum does not match: a byte before the directory or in it changed"
                       : "the bytes before the directory do not match this checksum";
    return WholeFileChecksum::kDamaged;
  }
  const int64_t trailerAt = InputDirectoryStart(state) - kChecksumTrailerSize;
  uint8_t trailer[kChecksumTrailerSize];
  if (trailerAt > 0 && FileSeek(state.input_handle, static_cast<uint32_t>(trailerAt)) &&
      FileRead(state.input_handle, trailer, sizeof trailer) == sizeof trailer &&
      GetU32(trailer + 4) == static_cast<uint64_t>(trailerAt)) {
    *problem = "a checksum trailer lies before the directory, but the directory does not say so: its flag changed";
    return WholeFileChecksum::kDamaged;
  }
  return WholeFileChecksum::kNone;
}

}  // namespace

int CommandVerify(const std::string& file, const Output& output) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  ArchiveState& state = ProcessArchiveState();
  const int64_t directoryStart = InputDirectoryStart(state);  // before a signed program's certificate table
  FileHandle sink = FileCreate("/dev/null");
  if (sink == kInvalidFile) throw std::runtime_error("cannot open /dev/null");
  int damaged = 0;
  std::string json;
  // Every entry may decode and the file still be damaged elsewhere: in the program
  // image, in stored bytes or in the directory, which no frame checksum covers.
  std::string wholeFileProblem;
  const WholeFileChecksum wholeFile = CheckWholeFile(state, &wholeFileProblem);
  ConfigRecord record;
  const bool lzmaProduct = ReadRecordAt(file, PatchedBlockOffset(), record) && ConfigHasFlag(record, kConfigFlagLzma);
  for (int slot = 0; slot < InputEntryCount(); ++slot) {
    const ArchiveEntry& e = *InputEntryAt(slot);
    const std::string name = EntryName(e);
    std::string problem;
    if (e.IsInline()) {
      // The entry of setup programs built before the trailer carries the verdict.
      if (name == kChecksumEntryName && wholeFile == WholeFileChecksum::kDamaged) problem = wholeFileProblem;
    } else if (e.DataOffset() < 0 || e.StoredSize() < 0 || e.ExtractedSize() < 0 ||
               static_cast<int64_t>(e.DataOffset()) + e.StoredSize() > directoryStart) {
      problem = "its data lies outside the file";
    } else {
      const uint8_t kind = e.Kind() == ENTRY_LZMA || !e.IsCompressed() ? e.Kind() : ENTRY_COMPRESSED;
      problem = DataProblem(state, sink, e.DataOffset(), e.StoredSize(), e.ExtractedSize(), kind, e.XorKey(),
                            lzmaProduct);
    }
    if (!problem.empty()) {
      std::cerr << "quellpack: " << file << ": entry " << name << ": " << problem << "\n";
      ++damaged;
    } else if (!output.quiet && !output.json) {
      std::printf("%-16s ok\n", name.c_str());
    }
    json += std::string(slot ? "," : "") + "\n    {\"name\": " + JsonString(name) +
            ", \"intact\": " + JsonBool(problem.empty()) + ", \"problem\": " + JsonStringOrNull(!problem.empty(), problem) +
            "}";
  }
  // A tree product's files: every one decoded, its place and path checked.
  std::string treeJson = "null";
  uint64_t folders = 0, files = 0;
  const ListedPaths listed = ListOfOpenArchive(file);
  if (listed.entry != nullptr) {
    std::string itemsJson;
    const std::string listProblem = ReadTreeList(state, [&](const TreeItem& item, const std::string& path,
                                                            const std::string& itemProblem) {
      std::string problem = itemProblem;
      if (item.type == kTreeFolder) {
        ++folders;
      } else {
        ++files;
        if (problem.empty() && TreeItemHasData(item.type)) {
          problem = DataProblem(state, sink, item.data_offset, item.stored_size, item.extracted_size, item.type,
                                item.xor_key, lzmaProduct);
        }
      }
      if (problem.empty()) return;
      std::cerr << "quellpack: " << file << ": " << path << ": " << problem << "\n";
      ++damaged;
      itemsJson += std::string(itemsJson.empty() ? "" : ",") + "\n      {\"path\": " + JsonString(path) +
                   ", \"problem\": " + JsonString(problem) + "}";
    }, listed);
    if (!listProblem.empty()) {
      std::cerr << "quellpack: " << file << ": " << listProblem << "\n";
      ++damaged;
    } else if (!output.quiet && !output.json) {
      std::printf("%-16s %llu folders, %llu files ok\n", listed.entry == kTreeEntryName ? "(tree)" : "(installed)",
                  static_cast<unsigned long long>(folders), static_cast<unsigned long long>(files));
    }
    treeJson = "{\"entry\": " + JsonString(listed.entry) + ", \"folders\": " + JsonNumber(folders) +
               ", \"files\": " + JsonNumber(files) +
               ", \"problem\": " + JsonStringOrNull(!listProblem.empty(), listProblem) + ", \"damaged\": [" +
               itemsJson + (itemsJson.empty() ? "]}" : "\n    ]}");
  }
  FileClose(sink);
  const bool inEntry = FindEntry(kChecksumEntryName, FIND_INLINE) != nullptr;
  if (wholeFile == WholeFileChecksum::kDamaged && !inEntry) {
    std::cerr << "quellpack: " << file << ": " << wholeFileProblem << "\n";
    ++damaged;
  } else if (wholeFile == WholeFileChecksum::kNone && !output.quiet) {
    std::cerr << "quellpack: note: " << file << " carries no whole-file checksum (an uninstaller, or a setup "
                 "program built before every one carried it): bytes outside compressed entries are not checked\n";
  }
  const char* checksum = wholeFile == WholeFileChecksum::kIntact  ? "intact"
                         : wholeFile == WholeFileChecksum::kDamaged ? "damaged"
                                                                    : "none";
  if (output.json) {
    std::printf("{\n  \"file\": %s,\n  \"intact\": %s,\n  \"damaged\": %d,\n  \"checksum\": \"%s\",\n"
                "  \"entries\": [%s\n  ],\n  \"tree\": %s\n}\n",
                JsonString(file).c_str(), JsonBool(damaged == 0).c_str(), damaged, checksum, json.c_str(),
                treeJson.c_str());
    return damaged ? 1 : 0;
  }
  if (damaged) return 1;
  if (!output.quiet) {
    if (wholeFile == WholeFileChecksum::kIntact && !inEntry) std::printf("%-16s ok\n", "(whole file)");
    std::printf("%s: %d entries, all intact\n", file.c_str(), InputEntryCount());
  }
  return 0;
}

namespace {

// What a tree product's lists hold, for info.
struct TreeContents {
  bool tree = false;
  std::vector<std::string> folders;
  struct File {
    std::string path;
    const char* method;
    int32_t size, stored;
  };
  std::vector<File> files;
  std::vector<ListedLink> links;
  std::string problem;  // the lists cannot be read whole
  const char* entry = kTreeEntryName;  // TREE, or an uninstaller's INSTALLED
};

TreeContents ReadTreeContents(ArchiveState& state, const ListedPaths& listed) {
  TreeContents contents;
  contents.tree = true;
  contents.entry = listed.entry;
  contents.problem = ReadTreeList(state, [&](const TreeItem& item, const std::string& path, const std::string&) {
    if (item.type == kTreeFolder) {
      contents.folders.push_back(path);
    } else if (item.type == kTreeMadeFile) {
      contents.files.push_back({path, "made", -1, -1});
    } else {
      contents.files.push_back({path, ItemMethod(item), item.extracted_size, item.stored_size});
    }
  }, listed);
  const std::string links = ReadLinks(state, contents.links);
  if (contents.problem.empty()) contents.problem = links;
  return contents;
}

std::string DescribeTree(const TreeContents& tree) {
  std::string out = "Layout=tree\nList=" + std::string(tree.entry) + "\nFolders=" +
                    std::to_string(tree.folders.size()) + "\nFiles=" + std::to_string(tree.files.size()) + "\n";
  for (const TreeContents::File& f : tree.files) {
    // An uninstaller's record knows the files it made by their paths alone.
    out += "File=" + f.path +
           (f.size < 0 ? std::string()
                       : "|" + std::to_string(f.size) + "|" + std::to_string(f.stored) + "|" + f.method) +
           "\n";
  }
  for (const ListedLink& link : tree.links) {
    out += std::string("Shortcut=") + (link.startup ? "startup" : "programs") + "|" + link.name + "|" + link.target +
           "|" + link.args + "\n";
  }
  return out;
}

std::string TreeJson(const TreeContents& tree) {
  std::string out = "\n  \"list\": " + JsonString(tree.entry) + ",\n  \"folders\": [";
  for (size_t i = 0; i < tree.folders.size(); ++i) out += (i ? ", " : "") + JsonString(tree.folders[i]);
  out += "],\n  \"shortcuts\": [";
  for (size_t i = 0; i < tree.links.size(); ++i) {
    const ListedLink& link = tree.links[i];
    out += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(link.name) + ", \"target\": " +
           JsonString(link.target) + ", \"args\": " + JsonString(link.args) + ", \"startup\": " +
           JsonBool(link.startup) + "}";
  }
  out += std::string(tree.links.empty() ? "" : "\n  ") + "],\n  \"files\": [";
  for (size_t i = 0; i < tree.files.size(); ++i) {
    const TreeContents::File& f = tree.files[i];
    out += std::string(i ? "," : "") + "\n    {\"installed_as\": " + JsonString(f.path) +
           (f.size < 0 ? std::string()
                       : ", \"size\": " + JsonNumber(f.size) + ", \"stored_size\": " + JsonNumber(f.stored) +
                             ", \"method\": \"" + f.method + "\"") +
           "}";
  }
  return out;
}

std::string InfoJson(const std::string& file, const ConfigRecord& record, const SignatureState& signature,
                     const TreeContents& tree) {
  char uninstaller[sizeof(ConfigRecord::FileNames)] = "";
  const bool hasUninstaller = ConfigFileName(record, 0, uninstaller, sizeof uninstaller);
  std::string out = "{\n  \"file\": " + JsonString(file) + ",\n  \"product\": {";
  auto text = [&](const char* key, const std::string& value, bool last = false) {
    out += std::string("\n    \"") + key + "\": " + JsonString(value) + (last ? "" : ",");
  };
  text("name", RECORD_TEXT(record, ProductName));
  text("id", IdentityText(record));
  text("version", VersionText(record));
  text("group_folder", RECORD_TEXT(record, GroupFolder));
  text("sub_folder", RECORD_TEXT(record, SubFolder));
  text("window_class", RECORD_TEXT(record, ProductWindowClass));
  text("samples_label", RECORD_TEXT(record, SamplesLabel));
  text("startup_args", RECORD_TEXT(record, StartupArgs));
  text("uninstall_link", RECORD_TEXT(record, UninstallLinkFormat));
  text("progress_text", RECORD_TEXT(record, ProgressFormat));
  text("back_color", ColorText(record.BackColor));
  text("publisher", RECORD_TEXT(record, TitleText));
  text("url", RECORD_TEXT(record, SubtitleText));
  text("scope", ScopeText(record));
  text("architecture", ArchitectureText(record));
  text("compression", CompressionText(record));
  out += "\n    \"uninstaller\": " + JsonStringOrNull(hasUninstaller, uninstaller) + "\n  },\n  \"layout\": \"" +
         (tree.tree ? "tree" : "classic") + "\",";
  if (tree.tree) {
    char program[sizeof(ConfigRecord::FileNames)] = "";
    const bool hasProgram = ConfigFileName(record, 1, program, sizeof program);
    std::replace(program, program + std::strlen(program), '\\', '/');
    out += "\n  \"program\": " + JsonStringOrNull(hasProgram, program) + "," + TreeJson(tree);
  } else {
    out += "\n  \"files\": [";
  }
  const uint32_t count = tree.tree ? 0 : ConfigListCount(record);
  for (uint32_t i = 1; i < count; ++i) {
    char name[sizeof(ConfigRecord::FileNames)];
    if (!ConfigFileName(record, i, name, sizeof name)) break;
    char entry[kEntryNameSize];
    FormatEntryName(i, entry, sizeof entry);
    out += std::string(i > 1 ? "," : "") + "\n    {\"position\": " + JsonNumber(i) + ", \"name\": " +
           JsonString(name) + ", \"entry\": " + JsonString(entry) + ", \"installed_as\": " +
           JsonString((i >= kSamplesPosition ? "Samples/" : "") + std::string(name)) + "}";
  }
  const UnattendedUse use = UnattendedUseOf(record);
  out += "\n  ],\n  \"file_count\": " + JsonNumber(record.FileCount) +
         ",\n  \"total_bytes\": " + JsonNumber(record.TotalBytes) +
         ",\n  \"install_folder\": " + JsonStringOrNull(!use.installFolder.empty(), use.installFolder) +
         ",\n  \"uninstall_string\": " + JsonStringOrNull(!use.uninstallString.empty(), use.uninstallString) +
         ",\n  \"quiet_uninstall_string\": " + JsonStringOrNull(!use.quietUninstall.empty(), use.quietUninstall) +
         ",\n  \"signature\": {\"signed\": " + JsonBool(signature.isSigned) +
         ", \"covers_archive\": " + JsonBool(signature.coversArchive) +
         ", \"description\": " + JsonString(signature.text) + "}\n}\n";
  return out;
}

}  // namespace

ConfigRecord SetupProgramRecord(const std::string& file) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  const InstalledLayout layout = LayoutOfOpenArchive(file);
  if (!layout.isSetupProgram) {
    throw std::runtime_error(file + ": not a setup program (an uninstaller, or a file without its product's files)");
  }
  if (!layout.problem.empty()) throw std::runtime_error(file + ": " + layout.problem);
  // A package's hash vouches for the file: a damaged one must not be published.
  if (!VerifyArchiveChecksum()) {
    throw std::runtime_error(file + ": its whole-file checksum is missing or does not match (quellpack verify says more)");
  }
  return layout.record;
}

int CommandWinget(const std::string& setup, const WingetRequest& request, const std::string& directory,
                  const Output& output) {
  const ConfigRecord record = SetupProgramRecord(setup);
  const WingetManifests manifests = MakeWingetManifests(record, FileSha256(setup), request);
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) throw std::runtime_error(directory + ": cannot create the folder: " + error.message());
  for (const auto& [name, text] : {std::pair<const std::string&, const std::string&>{manifests.versionFile, manifests.versionText},
                                   {manifests.installerFile, manifests.installerText},
                                   {manifests.localeFile, manifests.localeText}}) {
    const std::string path = (fs::path(directory) / name).string();
    WriteWholeFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()));
    if (!output.quiet) std::printf("%s\n", path.c_str());
  }
  for (const std::string& key : manifests.toFillIn) {
    std::cerr << "quellpack: note: " << key << " in " << manifests.localeFile << " is to be filled in (or pass "
              << (key == "License" ? "--license" : "--description") << ")\n";
  }
  return 0;
}

int CommandInfo(const std::string& file, const Output& output) {
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  // The archive's "MAIN" entry says where the block was patched in; a bare program
  // image has no archive, and then the block is found by its header.
  int64_t at = -1;
  std::unique_ptr<ArchiveCloser> closer;
  if (OpenInputArchive(file.c_str()) != kInvalidFile) {
    closer = std::make_unique<ArchiveCloser>();
    at = PatchedBlockOffset();
  }
  // A program made before the record grew holds it at its older length.
  for (const uint32_t length : {kConfigRecordSize, kConfigRecordSizeWithoutId}) {
    if (at >= 0) break;
    uint8_t header[kConfigHeaderSize];
    PutU32(header, kConfigMagic);
    PutU32(header + 4, length);
    auto found = std::search(bytes.begin(), bytes.end(), header, header + kConfigHeaderSize);
    if (found != bytes.end()) at = found - bytes.begin();
  }
  if (at < 0 || at + static_cast<int64_t>(kConfigHeaderSize) > static_cast<int64_t>(bytes.size())) {
    throw std::runtime_error(file + ": no configuration block found");
  }
  ConfigRecord record;
  if (!RecordFromBlock(bytes.data() + at, bytes.size() - static_cast<size_t>(at), record)) {
    throw std::runtime_error(file + ": the configuration block is damaged");
  }
  const SignatureState signature = SignatureOf(bytes);
  TreeContents tree;
  if (ConfigHasFlag(record, kConfigFlagTree)) {
    const ListedPaths listed = closer ? ListOfOpenArchive(file) : ListedPaths{nullptr, 0};
    if (listed.entry != nullptr) {
      tree = ReadTreeContents(ProcessArchiveState(), listed);
    } else {
      tree.tree = true;
      tree.problem = "a tree product's file without a TREE or INSTALLED entry";
    }
    if (!tree.problem.empty()) {
      std::cerr << "quellpack: " << file << ": " << tree.problem << "\n";
      return 1;
    }
  }
  if (output.json) {
    std::fputs(InfoJson(file, record, signature, tree).c_str(), stdout);
    return 0;
  }
  std::fputs(DescribeConfigRecord(record).c_str(), stdout);
  if (tree.tree) std::fputs(DescribeTree(tree).c_str(), stdout);
  std::fputs(DescribeUnattendedUse(record).c_str(), stdout);
  std::printf("Signature=%s\n", signature.text.c_str());
  return 0;
}
