// The texts of the uninstaller's dialogs, built from the configuration record, and the
// message of a removal that could not remove everything. Each writes into out (size
// bytes, always NUL-terminated when size > 0) and returns false when the text had to
// be cut; the dialog still shows what fit.
#pragma once
#include <cstdint>

#include "config/config_block.h"
#include "uninstall/removal_plan.h"

// Room for the confirmation and farewell texts.
constexpr uint32_t kUninstallDialogTextSize = 1024;  // room for a translation in UTF-8

// Item 108 of the confirmation dialog (301).
bool FormatConfirmUninstallText(const ConfigRecord& record, char* out, uint32_t size);

// Item 108 of the farewell dialog (302), with one sentence on the user's own files
// kept in folder when kept is not 0.
bool FormatUninstallDoneText(const ConfigRecord& record, uint32_t kept, const char* folder, char* out, uint32_t size);

// Room for the longest text: kNamedLeftovers paths of kPathSize bytes and the
// sentences around them.
constexpr uint32_t kIncompleteTextSize = kNamedLeftovers * kPathSize + 512;

// What the user is told when files stay: that the product was not removed whole,
// the kept paths one a line, "and N more" for the files not named, and to close the
// program that uses them and run the uninstaller again. A buffer of
// kIncompleteTextSize bytes always holds the whole text.
bool FormatIncompleteUninstallText(const ConfigRecord& record, const Leftovers& leftovers, char* out, uint32_t size);
