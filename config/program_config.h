// The program's own configuration block, in initialised writable data. The build
// leaves a valid default in it (enciphered at compile time); quellpack replaces it
// with the product's. After start-up has deciphered it, every part of the program
// reads the record through ProgramConfig().
#pragma once
#include "config/config_block.h"

extern ConfigBlockImage ProgramConfigBlock;

inline const ConfigRecord& ProgramConfig() {
  return *reinterpret_cast<const ConfigRecord*>(ProgramConfigBlock.bytes + kConfigHeaderSize);
}
