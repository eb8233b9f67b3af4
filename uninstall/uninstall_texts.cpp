/*
 * Fills the uninstaller's text formats with the product's name and version from the configuration
 * record and with optional extra sentences. The farewell text may add a sentence on kept files;
 * the incomplete text adds the named leftovers and a count of the rest.
 */
#include "uninstall/uninstall_texts.h"

#include "common/program_texts.h"
#include "common/install_paths.h"
#include "common/text_format.h"

bool FormatConfirmUninstallText(const ConfigRecord& record, char* out, uint32_t size) {
  char product[sizeof(ConfigRecord::ProductName)];
  CONFIG_TEXT(record, ProductName, product);
  // The name fills two conversions of the format.
  return FormatTextTo(out, size, ProgramText(kTextConfirmUninstall), product, product);
}

namespace {

// A text that names the product and its version first, then up to two more texts.
bool FormatWithProduct(const ConfigRecord& record, char* out, uint32_t size, const char* format,
                       const char* first = nullptr, const char* second = nullptr) {
  char product[sizeof(ConfigRecord::ProductName)];
  char version[sizeof(ConfigRecord::ProductVersion)];
  CONFIG_TEXT(record, ProductName, product);
  CONFIG_TEXT(record, ProductVersion, version);
  return FormatTextTo(out, size, format, product, version, first, second);
}

}  // namespace

bool FormatUninstallDoneText(const ConfigRecord& record, uint32_t kept, const char* folder, char* out, uint32_t size) {
  char sentence[kPathSize + 192];
  // Stays empty when kept is 0; a kept of 1 takes the singular text, more the plural.
  sentence[0] = '\0';
  // A sentence that does not fit names no folder cut short: it is left out.
  if (kept != 0 && !FormatText(sentence, ProgramText(kept == 1 ? kTextKeptFile : kTextKeptFiles),
                               static_cast<int32_t>(kept), folder)) {
    sentence[0] = '\0';
  }
  return FormatWithProduct(record, out, size, ProgramText(kTextUninstallDone), sentence);
}

bool FormatIncompleteUninstallText(const ConfigRecord& record, const Leftovers& leftovers, char* out, uint32_t size) {
  char more[96];
  more[0] = '\0';
  // Only paths beyond the named ones are counted: with a count of kNamedLeftovers plus 3, the
  // sentence gets 3.
  if (leftovers.count > kNamedLeftovers) {
    (void)FormatText(more, ProgramText(kTextMoreLeftovers), static_cast<int32_t>(leftovers.count - kNamedLeftovers));
  }
  return FormatWithProduct(record, out, size, ProgramText(kTextUninstallIncomplete), leftovers.named, more);
}
