/*
 * Builds the setup dialogs' sentences from the program's texts and the configuration record's
 * fields. Each record field is first copied into a buffer of its own width, through RecordTexts or
 * CONFIG_TEXT, before FormatTextTo fills the caller's buffer of the given size. Each function
 * returns what FormatTextTo returns.
 */
#include "setup_ui/setup_texts.h"

#include "common/program_texts.h"
#include "common/text_format.h"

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

bool FormatWelcomeText(const ConfigRecord& record, char* out, uint32_t size, const char* installedVersion,
                       bool pages) {
  RecordTexts texts(record);
  // One call for all four: the fresh installation's texts use the first three.
  const bool update = installedVersion[0] != '\0';
  const ProgramTextId text = update ? (pages ? kTextWelcomeUpdateToPages : kTextWelcomeUpdate)
                                    : (pages ? kTextWelcomeToPages : kTextWelcome);
  // The arguments keep one order: an update from 1.2 to 1.3 passes product, product, "1.2", "1.3";
  // a fresh installation passes product, product and the record's version twice, and its texts
  // read only the first three.
  return FormatTextTo(out, size, ProgramText(text), texts.product, texts.product,
                      update ? installedVersion : texts.version, texts.version);
}

bool FormatDowngradeRefusal(const ConfigRecord& record, const char* installedVersion, char* out, uint32_t size) {
  RecordTexts texts(record);
  // The arguments are the product, the installed version, then the record's version.
  return FormatTextTo(out, size, ProgramText(kTextDowngradeRefused), texts.product, installedVersion, texts.version);
}

bool FormatFinishText(const ConfigRecord& record, const char* installDir, char* out, uint32_t size) {
  RecordTexts texts(record);
  char recordLabel[sizeof(ConfigRecord::SamplesLabel)];
  CONFIG_TEXT(record, SamplesLabel, recordLabel);
  const char* label = ManifestSentence(kTextSamplesLabel, recordLabel);
  char samples[kSamplesSentenceSize];
  samples[0] = '\0';
  // The samples sentence appears only when a label is found, and one that cannot be formatted
  // whole is dropped rather than shown cut.
  if (label[0] != '\0' && !FormatText(samples, ProgramText(kTextSamplesPlace), label, installDir)) {
    samples[0] = '\0';
  }
  // The Start-menu place the links went to: the group folder, and its sub-folder.
  char group[sizeof(ConfigRecord::GroupFolder)];
  char sub[sizeof(ConfigRecord::SubFolder)];
  CONFIG_TEXT(record, GroupFolder, group);
  CONFIG_TEXT(record, SubFolder, sub);
  // Sized for both fields' characters, the backslash and the NUL, so either form always fits.
  char place[sizeof group + sizeof sub + 1];
  (void)(sub[0] == '\0' ? FormatText(place, "%s", group) : FormatText(place, "%s\\%s", group, sub));
  return FormatTextTo(out, size, ProgramText(kTextFinish), texts.product, texts.version, texts.product, place,
                      samples);
}

bool FormatRunCaption(const ConfigRecord& record, char* out, uint32_t size) {
  RecordTexts texts(record);
  return FormatTextTo(out, size, ProgramText(kTextRunProduct), texts.product);
}

bool FormatProgressCaption(const ConfigRecord& record, char* out, uint32_t size) {
  RecordTexts texts(record);
  char format[sizeof(ConfigRecord::ProgressFormat)];
  CONFIG_TEXT(record, ProgressFormat, format);
  // The format comes from ManifestSentence, given the program text and the record's field; the
  // product name is its one argument.
  return FormatTextTo(out, size, ManifestSentence(kTextProgressFormat, format), texts.product);
}

bool FormatInstallFailureText(const char* path, const char* reason, char* out, uint32_t size) {
  // An empty failed path is named by the kTextLinksAndEntry text instead.
  return FormatTextTo(out, size, ProgramText(kTextInstallFailure),
                      path[0] != '\0' ? path : ProgramText(kTextLinksAndEntry), reason);
}

bool FormatChosenDirRefusal(const char* path, char* out, uint32_t size) {
  return FormatTextTo(out, size, ProgramText(kTextChosenDirRefusal), path);
}
