// DataResult in test failure messages by its words ("damaged data"), not as a byte.
#pragma once
#include <ostream>

#include "stream/data_result.h"

inline std::ostream& operator<<(std::ostream& out, DataResult result) { return out << DataResultText(result); }
