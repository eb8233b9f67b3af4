#include "uninstall/uninstall_texts.h"

#include "common/text_format.h"

bool FormatConfirmUninstallText(const ConfigRecord& record, char* out, uint32_t size) {
  char product[sizeof(ConfigRecord::ProductName)];
  CONFIG_TEXT(record, ProductName, product);
  return FormatTextTo(out, size,
                      "Welcome to the %s uninstall program.\n\nThis program will remove all of the files, "
                      "components and shortcuts that were installed on your computer by the %s setup program."
                      "\n\nIf you do not want to remove the software, then click on Cancel.",
                      product, product);
}

bool FormatUninstallDoneText(const ConfigRecord& record, char* out, uint32_t size) {
  char product[sizeof(ConfigRecord::ProductName)];
  char version[sizeof(ConfigRecord::ProductVersion)];
  CONFIG_TEXT(record, ProductName, product);
  CONFIG_TEXT(record, ProductVersion, version);
  return FormatTextTo(out, size,
                      "The uninstall program has successfully removed the %s %s software from your computer."
                      "\n\nIf you would like to use this software again, you will need to run the setup program "
                      "and re-install it.\n\nPress the OK button.",
                      product, version);
}
