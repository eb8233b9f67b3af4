// The configuration record as "Field=value" lines, for quellpack info.
#pragma once
#include <string>

#include "config/config_block.h"

std::string DescribeConfigRecord(const ConfigRecord& record);

// The manifest's words for the install flags: "machine" or "user", "x86" or "x64".
const char* ScopeText(const ConfigRecord& record);
const char* ArchitectureText(const ConfigRecord& record);
// "classic" or "lzma": the method the product's compressed entries use.
const char* CompressionText(const ConfigRecord& record);

// The product's whole version: FooterText when the version is longer than
// ProductVersion's 7 bytes, else ProductVersion.
std::string VersionText(const ConfigRecord& record);

// A text field of the record, up to its NUL or the field's end (width bytes).
std::string RecordText(const char* field, size_t width);
#define RECORD_TEXT(record, field) RecordText((record).field, sizeof((record).field))

// The product's identity as the setup program uses it: ProductId, or the name.
std::string IdentityText(const ConfigRecord& record);
