#include "uninstall/uninstall_texts.h"

#include "common/program_texts.h"
#include "common/text_format.h"

bool FormatConfirmUninstallText(const ConfigRecord& record, char* out, uint32_t size) {
  char product[sizeof(ConfigRecord::ProductName)];
  CONFIG_TEXT(record, ProductName, product);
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

bool FormatUninstallDoneText(const ConfigRecord& record, char* out, uint32_t size) {
  return FormatWithProduct(record, out, size, ProgramText(kTextUninstallDone));
}

bool FormatIncompleteUninstallText(const ConfigRecord& record, const Leftovers& leftovers, char* out, uint32_t size) {
  char more[24] = "";
  if (leftovers.count > kNamedLeftovers) {
    (void)FormatText(more, "and %d more\n", static_cast<int32_t>(leftovers.count - kNamedLeftovers));
  }
  return FormatWithProduct(record, out, size, ProgramText(kTextUninstallIncomplete), leftovers.named, more);
}
