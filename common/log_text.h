// The texts of the /LOG file that are computed rather than written at a call site:
// the time in front of every line, and the first lines' account of the run.
#pragma once
#include <cstdint>

#include "config/config_block.h"

// "YYYY-MM-DD HH:MM:SS " (20 characters) of the local time parts, into out
// (kLogTimeSize bytes with the NUL).
constexpr uint32_t kLogTimeSize = 21;
void FormatLogTime(char (&out)[kLogTimeSize], uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                   uint32_t minute, uint32_t second);

// The run's account: the product, its identity, its versions and where its
// Uninstall entry lives. installedVersion is the entry's DisplayVersion ("" when there
// is no entry or it has none):
//   "Product Demo Paint, identity Demo Paint, version 1.0 -> 1.1, registry HKLM 32-bit"
// with "(none) -> 1.1" when nothing is installed; the uninstaller (removing) names
// the version it removes: "version 1.0 -> (removed)", the record's own version when
// there is no entry to read. False when it had to be cut.
bool FormatLogHeader(const ConfigRecord& record, const char* installedVersion, bool removing, char* out,
                     uint32_t size);
