// Asking a running copy of the product to quit before its files are replaced or
// removed (the rule of how often to ask is in common/product_closer.h).
#pragma once
#include "config/config_block.h"

// Asks every running window of the class ProductWindowClass to quit: up to 8
// windows, each at most 4 times, 200 ms apart. Returns at once when none runs or the
// record names no class.
void CloseRunningProduct(const ConfigRecord& record);
