#include "setup_ui/setup_texts.h"

#include "install/link_path.h"
#include "setup_ui/text_format.h"

namespace {

// Bounded copies of the record's fields, each in a buffer of the field's width: a
// field patched without its NUL is cut at its end, never read past it.
struct RecordTexts {
  char product[sizeof(ConfigRecord::ProductName)];
  char version[sizeof(ConfigRecord::ProductVersion)];
  explicit RecordTexts(const ConfigRecord& record) {
    CONFIG_TEXT(record, ProductName, product);
    CONFIG_TEXT(record, ProductVersion, version);
  }
};

}  // namespace

bool FormatWelcomeText(const ConfigRecord& record, char* out, uint32_t size) {
  RecordTexts texts(record);
  return FormatTextTo(out, size,
                    "Welcome to the %s setup program.\n\nThis setup will install %s V%s on your computer.\n\n"
                    "When you are ready to start installing the program, click Finish.",
                    texts.product, texts.product, texts.version);
}

bool FormatFinishText(const ConfigRecord& record, const char* installDir, char* out, uint32_t size) {
  RecordTexts texts(record);
  char label[sizeof(ConfigRecord::SamplesLabel)];
  CONFIG_TEXT(record, SamplesLabel, label);
  char samples[kSamplesSentenceSize] = "";
  if (label[0] != '\0' && !FormatText(samples, "Some %s can be found in %s\\Samples\n\n", label, installDir)) {
    samples[0] = '\0';
  }
  return FormatTextTo(out, size,
                    "Setup is complete and %s V%s is now installed on your computer!\n\n"
                    "%s is accessible through the Start Menu, under Quellmark.\n\n%sClick Finish.",
                    texts.product, texts.version, texts.product, samples);
}

bool FormatRunCaption(const ConfigRecord& record, char* out, uint32_t size) {
  RecordTexts texts(record);
  return FormatTextTo(out, size, "Run %s", texts.product);
}

bool FormatProgressCaption(const ConfigRecord& record, char* out, uint32_t size) {
  RecordTexts texts(record);
  char format[sizeof(ConfigRecord::ProgressFormat)];
  CONFIG_TEXT(record, ProgressFormat, format);
  return FormatTextTo(out, size, format, texts.product);
}

bool FormatInstallFolder(const char* installDir, uint32_t position, char* out, uint32_t size) {
  // An empty install folder would turn every path into one at the root of the drive.
  if (installDir == nullptr || installDir[0] == '\0') {
    if (size > 0) out[0] = '\0';
    return false;
  }
  if (position >= kSamplesPosition) return FormatTextTo(out, size, "%s\\Samples", installDir);
  return FormatTextTo(out, size, "%s", installDir);
}

bool FormatInstallPath(const ConfigRecord& record, const char* installDir, uint32_t position, char* out,
                       uint32_t size) {
  char name[sizeof(ConfigRecord::FileNames)];
  char folder[kPathSize];
  // A list name must name a file inside its folder (IsBareFileName). quellpack refuses
  // other names; a hand-patched record could still carry one.
  const bool ok = ConfigFileName(record, position, name, sizeof name) && IsBareFileName(name) &&
                  FormatInstallFolder(installDir, position, folder, sizeof folder) &&
                  FormatTextTo(out, size, "%s\\%s", folder, name);
  if (!ok && size > 0) out[0] = '\0';
  return ok;
}

uint32_t ConfigListCount(const ConfigRecord& record) {
  constexpr uint32_t kMostNames = sizeof(ConfigRecord::FileNames) / 2;
  return record.FileCount < kMostNames ? record.FileCount : kMostNames;
}

bool FormatEntryName(uint32_t position, char* out, uint32_t size) {
  return FormatTextTo(out, size, "File%d", static_cast<int32_t>(position));
}

bool FormatInstallDir(const ConfigRecord& record, const char* programFiles, char* out, uint32_t size) {
  char group[sizeof(ConfigRecord::GroupFolder)];
  CONFIG_TEXT(record, GroupFolder, group);
  // "..\Windows" or "C:\" would put the install folder anywhere: a group that is not
  // one plain folder name gives no install folder at all.
  if (group[0] != '\0' && !IsBareFileName(group)) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  const char* base = programFiles != nullptr && programFiles[0] != '\0' ? programFiles : kDefaultProgramFiles;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool ok = group[0] == '\0' ? FormatTextTo(out, size, "%s", base)
                                     : FormatTextTo(out, size, "%s\\%s", base, group);
    if (ok) return true;
    base = kDefaultProgramFiles;
  }
  if (size > 0) out[0] = '\0';
  return false;
}
