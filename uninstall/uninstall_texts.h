// The texts of the uninstaller's two dialogs, built from the configuration record.
// Each writes into out (size bytes, always NUL-terminated when size > 0) and returns
// false when the text had to be cut; the dialog still shows what fit.
#pragma once
#include <cstdint>

#include "config/config_block.h"

// Item 108 of the confirmation dialog (301).
bool FormatConfirmUninstallText(const ConfigRecord& record, char* out, uint32_t size);

// Item 108 of the farewell dialog (302).
bool FormatUninstallDoneText(const ConfigRecord& record, char* out, uint32_t size);
