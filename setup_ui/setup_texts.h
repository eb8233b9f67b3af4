// The setup dialogs' texts, built from the configuration record. Each function
// writes into out (size bytes, always NUL-terminated when size > 0) and reads the
// record only through its bounded accessors. Texts that do not fit are cut and
// reported with false; the caller may still show them.
#pragma once
#include <cstdint>

#include "common/install_paths.h"
#include "config/config_block.h"

constexpr uint32_t kDialogTextSize = 1024;   // the long dialog texts, translations in UTF-8 included
constexpr uint32_t kSamplesSentenceSize = 384;
constexpr uint32_t kProgressCaptionSize = 128;

// Item 108 of the welcome dialog.
bool FormatWelcomeText(const ConfigRecord& record, char* out, uint32_t size);

// Item 108 of the finish dialog, with the sentence about the samples folder when
// SamplesLabel is not empty. A samples sentence that would not fit its own buffer
// is left out whole rather than shown with a cut path.
bool FormatFinishText(const ConfigRecord& record, const char* installDir, char* out, uint32_t size);

// The finish dialog's check box: "Run <product>".
bool FormatRunCaption(const ConfigRecord& record, char* out, uint32_t size);

// Item 105 of the progress dialog: ProgressFormat applied to ProductName.
bool FormatProgressCaption(const ConfigRecord& record, char* out, uint32_t size);

// The message of an installation that could not write everything: what could not be
// made (a file or folder path; empty: the links and the Uninstall entry) and why, in
// the system's words (reason, may be empty), and that nothing stays installed.
bool FormatInstallFailureText(const char* path, const char* reason, char* out, uint32_t size);

// The message for an install folder given with /D= that cannot be used.
bool FormatChosenDirRefusal(const char* path, char* out, uint32_t size);
