// Whole-file reading and writing for quellpack, with errors as exceptions that name
// the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Writes to a temporary file beside path and renames it, so that a failed build
// never leaves a half-written setup program under the final name.
void WriteWholeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
