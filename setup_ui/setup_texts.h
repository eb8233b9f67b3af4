// Texts and paths of the setup program, built from the configuration record. Each
// function writes into out (size bytes, always NUL-terminated when size > 0) and
// reads the record only through its bounded accessors.
//
// Texts that do not fit are cut and reported with false; the caller may still show
// them. Paths that do not fit are refused (false): the caller skips the operation
// rather than act on a different, cut path.
#pragma once
#include <cstdint>

#include "startup/config_block.h"

constexpr uint32_t kPathSize = 256;          // paths and most captions
constexpr uint32_t kDialogTextSize = 512;    // the long dialog texts
constexpr uint32_t kSamplesSentenceSize = 192;
constexpr uint32_t kProgressCaptionSize = 128;
constexpr uint32_t kEntryNameSize = 32;
constexpr uint32_t kSamplesPosition = 4;     // list positions from here on go into "Samples"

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

// The folder of list position `position`: the install folder, or its "Samples"
// sub-folder from position 4 on.
bool FormatInstallFolder(const char* installDir, uint32_t position, char* out, uint32_t size);

// The full path of list position `position`: its folder, "\" and its name. False
// when the list has no name there, the name is not a plain file name
// (IsBareFileName: no "\", "/" or ":", not "." or "..", no device name), or the path
// does not fit.
bool FormatInstallPath(const ConfigRecord& record, const char* installDir, uint32_t position, char* out,
                       uint32_t size);

// How many list positions to walk: FileCount, but never more than the 512-byte
// name list can hold (a name and its NUL take at least 2 bytes), so that a
// hand-patched count cannot keep the worker or the rollback busy for ages.
uint32_t ConfigListCount(const ConfigRecord& record);

// The archive entry that holds list position `position` (1 and up): "File<n>".
bool FormatEntryName(uint32_t position, char* out, uint32_t size);

// The install folder: programFiles, then "\" and GroupFolder unless that is empty.
// When programFiles is empty or the result would not fit, "C:\Program Files" is
// taken in its place. False (out emptied) when GroupFolder is not one plain folder
// name (IsBareFileName): there is then no install folder.
bool FormatInstallDir(const ConfigRecord& record, const char* programFiles, char* out, uint32_t size);

// The default Program Files folder, used when the registry gives none.
constexpr char kDefaultProgramFiles[] = "C:\\Program Files";
