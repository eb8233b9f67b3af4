// The configuration record as "Field=value" lines, for quellpack info.
#pragma once
#include <string>

#include "config/config_block.h"

std::string DescribeConfigRecord(const ConfigRecord& record);

// A text field of the record, up to its NUL or the field's end (width bytes).
std::string RecordText(const char* field, size_t width);
#define RECORD_TEXT(record, field) RecordText((record).field, sizeof((record).field))
