// The configuration block and everything the program derives from it, on arbitrary
// records. The first input byte chooses the form of the rest:
//   bit 0 set    a whole block as it lies in the program (header and enciphered
//                payload), deciphered in place in a buffer of exactly its size;
//   bit 0 clear  a plain record (cut or zero-filled to 1044 bytes) that the target
//                seals and deciphers first, so that mutations reach the fields.
// A record that deciphers is then walked the way the setup program and the
// uninstaller walk it: the file-name list, the install folder and every path under
// it, the dialog texts, the links and the Uninstall key, the removal plan and the
// clean-up script. Every path must lie in the install folder (or "Samples" below it),
// every link in its shell folder, every text within its buffer; the paths are judged
// by a rule of the target's own, not by the functions under test.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "common/link_path.h"
#include "common/log_text.h"
#include "common/product_closer.h"
#include "install/registration.h"
#include "setup_ui/setup_texts.h"
#include "config/config_block.h"
#include "uninstall/cleanup_script.h"
#include "uninstall/removal_plan.h"
#include "uninstall/uninstall_texts.h"

namespace {

// One name that cannot lead out of its folder or to a device.
bool SafeName(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  if (name.find_first_not_of(". ") == std::string::npos) return false;
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return false;
  }
  return !(base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9');
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// path is folder "\" name, or folder "\Samples\" name when samplesAllowed.
void CheckInsideFolder(const std::string& path, const std::string& folder, bool samplesAllowed) {
  FUZZ_CHECK(!folder.empty() && StartsWith(path, folder + "\\"));
  std::string rest = path.substr(folder.size() + 1);
  if (samplesAllowed && StartsWith(rest, "Samples\\")) rest = rest.substr(8);
  FUZZ_CHECK(SafeName(rest));
}

void CheckFolder(const std::string& path, const std::string& folder) {
  FUZZ_CHECK(path == folder || path == folder + "\\Samples");
}

// A buffer of exactly size bytes, so that a text written past it is caught.
template <typename Format>
void CheckText(Format format, uint32_t size) {
  std::unique_ptr<char[]> out(new char[size]);
  (void)format(out.get(), size);
  FUZZ_CHECK(size == 0 || std::strlen(out.get()) < size);
}

void CheckLink(const char* product, const char* format, int folder, const ConfigRecord& record) {
  char linkName[kLinkNameSize];
  if (!FormatLinkName(product, format, linkName, sizeof linkName)) return;
  FUZZ_CHECK(SafeName(linkName));
  char group[sizeof(ConfigRecord::GroupFolder)];
  char sub[sizeof(ConfigRecord::SubFolder)];
  CONFIG_TEXT(record, GroupFolder, group);
  CONFIG_TEXT(record, SubFolder, sub);
  const std::string shellFolder = "C:\\Users\\user\\Start Menu\\Programs";
  std::unique_ptr<LinkPath> link(new LinkPath);
  if (!BuildLinkPath(folder, shellFolder.c_str(), group, sub, linkName, *link)) return;
  const std::string path = link->path;
  FUZZ_CHECK(path.size() < kLinkPathLimit && StartsWith(path, shellFolder + "\\"));
  FUZZ_CHECK(path.size() > 4 && path.compare(path.size() - 4, 4, ".lnk") == 0);
  std::string rest = path.substr(shellFolder.size() + 1, path.size() - shellFolder.size() - 5);
  for (size_t at; (at = rest.find('\\')) != std::string::npos; rest = rest.substr(at + 1)) {
    FUZZ_CHECK(SafeName(rest.substr(0, at)));
  }
  FUZZ_CHECK(rest == linkName);
  for (uint32_t end : {link->group_end, link->sub_end}) {
    FUZZ_CHECK(end == 0 || (end < path.size() && path[end] == '\\'));
  }
}

void WalkRecord(const ConfigRecord& record, uint32_t hash) {
  const uint32_t positions = ConfigListCount(record);
  FUZZ_CHECK(positions <= sizeof(ConfigRecord::FileNames) / 2);

  const std::string longFolder(250, 'p');
  const char* programFilesChoices[] = {"C:\\Program Files", "", longFolder.c_str(), "D:\\Apps"};
  char installDirBuffer[kPathSize];
  std::string installDir;
  if (FormatInstallDir(record, programFilesChoices[hash % 4], installDirBuffer, sizeof installDirBuffer)) {
    installDir = installDirBuffer;
    // Below the folder given, or below the default one when that is empty or too long.
    bool below = false;
    for (std::string base : {std::string(programFilesChoices[hash % 4]), std::string(kDefaultProgramFiles)}) {
      below |= !base.empty() && (installDir == base || (StartsWith(installDir, base + "\\") &&
                                                        SafeName(installDir.substr(base.size() + 1))));
    }
    FUZZ_CHECK(below);
  } else {
    FUZZ_CHECK(installDirBuffer[0] == '\0');
  }

  // The identity's texts: the lock's name never holds a backslash past its namespace.
  char lock[kPathSize];
  if (FormatRunLockName(record, lock, sizeof lock)) {
    const char* derived = std::strchr(lock, '\\');
    FUZZ_CHECK(derived != nullptr && std::strchr(derived + 1, '\\') == nullptr);
  }
  char header[kPathSize + 64];
  (void)FormatLogHeader(record, "", (hash & 2) != 0, header, sizeof header);

  // The worker's and the rollback's paths, and the registration's.
  for (uint32_t i = 0; i < positions; ++i) {
    char name[sizeof(ConfigRecord::FileNames)];
    char path[kPathSize];
    const bool named = ConfigFileName(record, i, name, sizeof name);
    if (FormatInstallPath(record, installDir.c_str(), i, path, sizeof path)) {
      FUZZ_CHECK(named);
      CheckInsideFolder(path, installDir, i >= kSamplesPosition);
    }
    if (InstalledFilePath(record, installDir.c_str(), i, path, sizeof path)) CheckInsideFolder(path, installDir, true);
    ProductLink link;
    if (ProductLinkAt(record, installDir.c_str(), i, link)) CheckInsideFolder(link.target, installDir, true);
  }
  char args[kStartupArgsSize];
  char target[kPathSize];
  if (StartupLinkOf(record, installDir.c_str(), args, target)) CheckInsideFolder(target, installDir, false);
  char text[kUninstallTextSize];
  if (FormatUninstallerPath(record, installDir.c_str(), text, sizeof text)) CheckInsideFolder(text, installDir, false);
  if (FormatUninstallString(record, installDir.c_str(), text, sizeof text)) {
    const std::string command = text;
    FUZZ_CHECK(command.size() >= 2 && command.front() == '"' && command.back() == '"');
    CheckInsideFolder(command.substr(1, command.size() - 2).c_str(), installDir, false);
  }
  const std::string keyPrefix = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
  if (FormatUninstallKeyPath(record, text, sizeof text)) {
    const std::string key = text;
    FUZZ_CHECK(StartsWith(key, keyPrefix) && key.size() > keyPrefix.size());
    FUZZ_CHECK(key.find('\\', keyPrefix.size()) == std::string::npos);
  }

  // The removal, step by step: files and folders inside the install folder only, and
  // a plan that ends. Some files stay (by the input's hash); then there is no
  // clean-up script and the Uninstall key stays.
  char product[sizeof(ConfigRecord::ProductName)];
  const bool named = ProductNameOf(record, product);
  RemovalPlan plan;
  std::unique_ptr<RemovalStep> step(new RemovalStep);
  uint32_t steps = 0;
  bool stayed = false;
  while (NextRemovalStep(record, installDir.c_str(), plan, *step)) {
    FUZZ_CHECK(++steps <= 4 * positions + 5);
    switch (step->action) {
      case kDeleteFile:
        CheckInsideFolder(step->path, installDir, true);
        FUZZ_CHECK(step->position < positions);
        if (((hash >> (step->position % 32)) & 1) != 0 && (hash & 0x80000000u) != 0) {
          NoteFileStays(plan, step->position);
          stayed = true;
        }
        break;
      case kRemoveFolder: CheckFolder(step->path, installDir); break;
      case kPrepareCleanupScript: FUZZ_CHECK(!stayed); break;
      case kDeleteUninstallKey:
        FUZZ_CHECK(!stayed);
        FUZZ_CHECK(StartsWith(step->path, keyPrefix));
        break;
      case kRemoveLink:
        if (named) CheckLink(product, step->link_format, step->folder, record);
        break;
    }
  }
  FUZZ_CHECK(AnyFileStays(plan) == stayed);

  // Texts, each into a buffer of exactly the size given.
  const uint32_t size = 1 + hash % 600;
  CheckText([&](char* out, uint32_t n) { return FormatWelcomeText(record, out, n); }, size);
  CheckText([&](char* out, uint32_t n) { return FormatFinishText(record, installDir.c_str(), out, n); }, size);
  CheckText([&](char* out, uint32_t n) { return FormatRunCaption(record, out, n); }, size);
  CheckText([&](char* out, uint32_t n) { return FormatProgressCaption(record, out, n); }, size);
  CheckText([&](char* out, uint32_t n) { return FormatConfirmUninstallText(record, out, n); }, size);
  CheckText([&](char* out, uint32_t n) { return FormatUninstallDoneText(record, hash % 3, installDir.c_str(), out, n); },
            size);
  CheckText([&](char* out, uint32_t n) { return FormatEntryName(hash, out, n); }, size % 16);
  std::unique_ptr<Leftovers> leftovers(new Leftovers);
  for (uint32_t i = 0; i < hash % 9; ++i) AddLeftover(*leftovers, installDir.c_str());
  CheckText([&](char* out, uint32_t n) { return FormatIncompleteUninstallText(record, *leftovers, out, n); },
            size + (hash & 0x400));

  // The clean-up script of an uninstaller in the install folder.
  char uninstaller[kPathSize];
  if (FormatUninstallerPath(record, installDir.c_str(), uninstaller, sizeof uninstaller)) {
    std::unique_ptr<char[]> script(new char[kCleanupScriptSize]);
    uint32_t length = 0;
    const uint32_t levels = hash % (kMaxRemovedLevels + 2);  // one past the most is refused
    if (FormatCleanupScript(uninstaller, installDir.c_str(), levels, uninstaller, script.get(), kCleanupScriptSize,
                            &length)) {
      FUZZ_CHECK(levels <= kMaxRemovedLevels);
      FUZZ_CHECK(length == std::strlen(script.get()) && length < kCleanupScriptSize);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t hash = fuzz::InputHash(data, size);
  if (data[0] & 1) {
    // The block as stored; its capacity is exactly the bytes given.
    const size_t capacity = size - 1;
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity == 0 ? 1 : capacity]);
    std::memcpy(block.get(), data + 1, capacity);
    const int valid = DecipherConfigBlock(block.get(), static_cast<uint32_t>(capacity));
    if (!valid) {
      FUZZ_CHECK(std::memcmp(block.get(), data + 1, capacity) == 0);  // left as stored
      return 0;
    }
    const int32_t length = GetI32(block.get() + 4);
    FUZZ_CHECK(length > 0 && length < kConfigLengthLimit && kConfigHeaderSize + length <= capacity);
    // The program runs on only a whole record, of today's length or the older one
    // (whose missing end OpenConfigBlock zeroes).
    std::unique_ptr<ConfigBlockImage> image(new ConfigBlockImage{});
    std::memcpy(image->bytes, data + 1, std::min<size_t>(capacity, kConfigBlockSize));
    const bool known = length == static_cast<int32_t>(kConfigRecordSize) ||
                       length == static_cast<int32_t>(kConfigRecordSizeWithoutId);
    FUZZ_CHECK(OpenConfigBlock(image->bytes) == (known && kConfigHeaderSize + length <= kConfigBlockSize));
    if (known) {
      const auto& record = *reinterpret_cast<const ConfigRecord*>(image->bytes + kConfigHeaderSize);
      FUZZ_CHECK(std::memcmp(&record, block.get() + kConfigHeaderSize, length) == 0);
      WalkRecord(record, hash);
    }
    return 0;
  }

  std::vector<uint8_t> plain(kConfigRecordSize, 0);
  std::memcpy(plain.data(), data + 1, std::min(size - 1, plain.size()));
  std::unique_ptr<ConfigBlockImage> block(new ConfigBlockImage);
  std::memcpy(block->bytes + kConfigHeaderSize, plain.data(), kConfigRecordSize);
  SealConfigBlock(block->bytes, kConfigRecordSize);
  FUZZ_CHECK(DecipherConfigBlock(block->bytes, kConfigBlockSize) == 1);
  FUZZ_CHECK(std::memcmp(block->bytes + kConfigHeaderSize, plain.data(), kConfigRecordSize) == 0);
  WalkRecord(*reinterpret_cast<const ConfigRecord*>(block->bytes + kConfigHeaderSize), hash);
  return 0;
}
