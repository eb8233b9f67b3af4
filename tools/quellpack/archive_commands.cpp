// quellpack list, extract, verify and info: they read setup programs through the same
// core code the setup program itself uses, so what they report is what it will see.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "archive/archive.h"
#include "archive/checksum.h"
#include "archive/program_signature.h"
#include "install/registration.h"
#include "setup_ui/setup_texts.h"
#include "config/config_block.h"
#include "stream/decoder.h"
#include "tools/quellpack/commands.h"
#include "tools/quellpack/config_text.h"
#include "tools/quellpack/file_io.h"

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
  return entry.IsInline() ? "inline" : (entry.IsCompressed() ? "compressed" : "stored");
}

// Entry names become file names on this machine: only plain names are written.
bool IsSafeFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// How to run the program without dialogs, in the words of the Uninstall entry.
std::string DescribeUnattendedUse(const ConfigRecord& record) {
  std::string text =
      "Unattended=/S: the setup program installs, the uninstaller removes, with no window or dialog and no "
      "product started; the setup program's exit code is 0 when installed, 2 when not\n";
  char installDir[kPathSize];
  UninstallValue quiet;
  if (FormatInstallDir(record, "<Program Files>", installDir, sizeof installDir) &&
      UninstallValueAt(record, installDir, 0, kUninstallValueCount - 1, quiet)) {
    text += std::string(quiet.name) + "=" + quiet.text + "\n";
  }
  return text;
}

// Whether the file carries an Authenticode signature, and whether it covers the archive.
std::string DescribeSignature(const std::vector<uint8_t>& bytes) {
  const uint32_t head = static_cast<uint32_t>(std::min<size_t>(bytes.size(), kProgramHeadSize));
  SigningFields fields;
  if (!FindSigningFields(bytes.data(), head, fields)) return "none (not a Windows program)";
  const uint32_t size = GetU32(bytes.data() + fields.certificate_entry_at + 4);
  uint32_t tableStart = 0;
  if (size == 0) return "none";
  if (CertificateTableEndsFile(bytes.data(), head, static_cast<int64_t>(bytes.size()), tableStart)) {
    return "Authenticode certificate table of " + std::to_string(size) + " bytes at " + std::to_string(tableStart);
  }
  return "a certificate table of " + std::to_string(size) +
         " bytes that does not end the file: it signed the program image alone, not this setup program "
         "(sign the finished setup program instead, quellpack build --sign)";
}

}  // namespace

int CommandList(const std::string& file) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  for (int slot = 0; slot < InputEntryCount(); ++slot) {
    const ArchiveEntry& e = *InputEntryAt(slot);
    if (e.IsInline()) {
      std::printf("%s\tinline\t0\t0\t%u\t%u\t-1\n", EntryName(e).c_str(), e.InlineDataLength(), e.InlineDataLength());
    } else {
      std::printf("%s\t%s\t%u\t%d\t%d\t%d\t%d\n", EntryName(e).c_str(), KindName(e), e.XorKey(), e.DataOffset(),
                  e.StoredSize(), e.ExtractedSize(), e.PatchPosition());
    }
  }
  return 0;
}

int CommandExtract(const std::string& file, const std::string& directory, const std::vector<std::string>& names) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  std::vector<std::string> wanted = names;
  if (wanted.empty()) {
    for (int slot = 0; slot < InputEntryCount(); ++slot) wanted.push_back(EntryName(*InputEntryAt(slot)));
  }
  std::error_code error;
  fs::create_directories(directory, error);
  int status = 0;
  for (const std::string& name : wanted) {
    if (!FindEntry(name.c_str(), FIND_REGULAR | FIND_INLINE)) {
      std::cerr << "quellpack: " << file << ": no entry named " << name << "\n";
      status = 1;
      continue;
    }
    if (!IsSafeFileName(name)) {
      std::cerr << "quellpack: " << file << ": entry name \"" << name << "\" is not a plain file name; skipped\n";
      status = 1;
      continue;
    }
    std::string target = (fs::path(directory) / name).string();
    if (!ExtractEntryToFile(name.c_str(), target.c_str())) {
      std::cerr << "quellpack: " << file << ": entry " << name << " is damaged; " << target
                << " holds what could be extracted\n";
      status = 1;
    }
  }
  return status;
}

int CommandVerify(const std::string& file, const Output& output) {
  OpenArchiveOrThrow(file);
  ArchiveCloser closer;
  ArchiveState& state = ProcessArchiveState();
  const int64_t directoryStart = InputDirectoryStart(state);  // before a signed program's certificate table
  FileHandle sink = FileCreate("/dev/null");
  if (sink == kInvalidFile) throw std::runtime_error("cannot open /dev/null");
  int damaged = 0;
  for (int slot = 0; slot < InputEntryCount(); ++slot) {
    const ArchiveEntry& e = *InputEntryAt(slot);
    const std::string name = EntryName(e);
    std::string problem;
    if (e.IsInline()) {
      // Every entry may decode and the file still be damaged elsewhere: in the program
      // image, or in stored bytes that no frame checksum covers.
      if (name == kChecksumEntryName && !VerifyArchiveChecksum()) {
        problem = "the bytes before the directory do not match this checksum";
      }
    } else {
      int32_t count = e.StoredSize();
      if (e.DataOffset() < 0 || e.StoredSize() < 0 || e.ExtractedSize() < 0 ||
          static_cast<int64_t>(e.DataOffset()) + e.StoredSize() > directoryStart) {
        problem = "its data lies outside the file";
      } else if (!FileSeek(state.input_handle, static_cast<uint32_t>(e.DataOffset()))) {
        problem = "cannot seek to its data";
      } else if (e.IsCompressed()) {
        if (!TransferEntryData(state.input_handle, FileSink(sink), count, XFER_DECOMPRESS)) {
          problem = "its compressed stream is damaged";
        } else if (count != e.ExtractedSize()) {
          problem = "decodes to " + std::to_string(count) + " bytes, not " + std::to_string(e.ExtractedSize());
        }
      } else if (e.StoredSize() != e.ExtractedSize()) {
        problem = "its stored and extracted sizes differ";
      } else if (!TransferEntryData(state.input_handle, FileSink(sink), count, e.XorKey())) {
        problem = "its data is cut short";
      }
    }
    if (!problem.empty()) {
      std::cerr << "quellpack: " << file << ": entry " << name << ": " << problem << "\n";
      ++damaged;
    } else if (!output.quiet) {
      std::printf("%-16s ok\n", name.c_str());
    }
  }
  FileClose(sink);
  if (damaged) return 1;
  if (!output.quiet) std::printf("%s: %d entries, all intact\n", file.c_str(), InputEntryCount());
  return 0;
}

int CommandInfo(const std::string& file) {
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  // The archive's "MAIN" entry says where the block was patched in; a bare program
  // image has no archive, and then the block is found by its header.
  int64_t at = -1;
  if (OpenInputArchive(file.c_str()) != kInvalidFile) {
    const ArchiveEntry* main = FindEntry("MAIN", FIND_REGULAR);
    if (main && main->PatchPosition() > 0 && main->DataOffset() >= 0 && !main->IsCompressed() &&
        main->XorKey() == 0) {
      at = static_cast<int64_t>(main->DataOffset()) + main->PatchPosition();
    }
    CloseArchive(ProcessArchiveState().input_handle);
  }
  if (at < 0) {
    uint8_t header[kConfigHeaderSize];
    PutU32(header, kConfigMagic);
    PutU32(header + 4, kConfigRecordSize);
    auto found = std::search(bytes.begin(), bytes.end(), header, header + kConfigHeaderSize);
    if (found != bytes.end()) at = found - bytes.begin();
  }
  if (at < 0 || at + static_cast<int64_t>(kConfigBlockSize) > static_cast<int64_t>(bytes.size())) {
    throw std::runtime_error(file + ": no configuration block found");
  }
  ConfigBlockImage block;
  std::copy(bytes.begin() + at, bytes.begin() + at + kConfigBlockSize, block.bytes);
  if (!DecipherConfigBlock(block.bytes, kConfigBlockSize) || GetI32(block.bytes + 4) != static_cast<int32_t>(kConfigRecordSize)) {
    throw std::runtime_error(file + ": the configuration block is damaged");
  }
  const ConfigRecord& record = *reinterpret_cast<const ConfigRecord*>(block.bytes + kConfigHeaderSize);
  std::fputs(DescribeConfigRecord(record).c_str(), stdout);
  std::fputs(DescribeUnattendedUse(record).c_str(), stdout);
  std::printf("Signature=%s\n", DescribeSignature(bytes).c_str());
  return 0;
}
