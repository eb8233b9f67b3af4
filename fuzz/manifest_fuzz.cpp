// quellpack's manifest reader on arbitrary text. The input is written as a manifest
// into a folder that also holds a few source files (bin/app.exe, readme.txt, art.bmp),
// so that file entries can name real files. LoadManifest must either accept it or
// throw ManifestError; any other exception, or a crash, is a finding. A manifest it
// accepts must give a configuration record the setup program can hold: every name
// in the list, every path under the install folder, every text and link name whole.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "common/link_path.h"
#include "install/registration.h"
#include "setup_ui/setup_texts.h"
#include "tools/quellpack/manifest.h"

namespace fs = std::filesystem;

namespace {

std::string MakeFolder() {
  char pattern[] = "/tmp/quell-manifest-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern) != nullptr);
  const std::string folder = pattern;
  fs::create_directories(folder + "/bin");
  std::ofstream(folder + "/bin/app.exe") << "MZ program";
  std::ofstream(folder + "/readme.txt") << "read me";
  std::ofstream(folder + "/art.bmp") << "BM not really a bitmap";
  return folder;
}

void CheckRecord(const Manifest& manifest) {
  ConfigRecord record;
  std::memcpy(&record, manifest.config.Record(), sizeof record);
  FUZZ_CHECK(record.FileCount == manifest.files.size() + 1 && record.FileCount <= 23);

  char installDir[kPathSize];
  FUZZ_CHECK(FormatInstallDir(record, kDefaultProgramFiles, installDir, sizeof installDir));
  for (uint32_t i = 0; i < record.FileCount; ++i) {
    char path[kPathSize];
    FUZZ_CHECK(FormatInstallPath(record, installDir, i, path, sizeof path));
    ProductLink link;
    bool uninstallIcon = false;
    char format[kLinkFormatSize];
    if (LinkFormatAt(record, i, format, &uninstallIcon)) {
      char linkName[kLinkNameSize];
      FUZZ_CHECK(FormatLinkName(manifest.productName.c_str(), format, linkName, sizeof linkName));
      FUZZ_CHECK(ProductLinkAt(record, installDir, i, link));
    }
  }
  char text[kUninstallTextSize];
  FUZZ_CHECK(FormatUninstallKeyPath(record, text, sizeof text));
  FUZZ_CHECK(FormatUninstallString(record, installDir, text, sizeof text));
  char caption[kProgressCaptionSize];
  FUZZ_CHECK(FormatProgressCaption(record, caption, sizeof caption));
  char dialog[kDialogTextSize];
  FUZZ_CHECK(FormatWelcomeText(record, dialog, sizeof dialog));
  FUZZ_CHECK(FormatFinishText(record, installDir, dialog, sizeof dialog));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = MakeFolder();
  static const std::string path = folder + "/quellpack.toml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const Manifest manifest = LoadManifest(path);
    CheckRecord(manifest);
  } catch (const ManifestError&) {
    // The expected way to refuse a manifest.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "not a ManifestError: %s\n", e.what());
    std::abort();
  }
  return 0;
}
