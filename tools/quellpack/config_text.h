// The configuration record as "Field=value" lines, for quellpack info.
#pragma once
#include <string>

#include "config/config_block.h"

std::string DescribeConfigRecord(const ConfigRecord& record);
