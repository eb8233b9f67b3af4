// The configuration record as "Field=value" lines, for quellpack info.
#pragma once
#include <string>

#include "startup/config_block.h"

std::string DescribeConfigRecord(const ConfigRecord& record);
