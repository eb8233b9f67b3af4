// The program's own configuration block. The build leaves a valid default in the
// image (enciphered at compile time); quellpack replaces it with the product's. The
// image is a constant: start-up deciphers a copy of it, and from then on every part
// of the program reads the record through ProgramConfig().
#pragma once
#include "config/config_block.h"

extern const ConfigBlockImage ProgramConfigImage;
extern ConfigBlockImage ProgramConfigBlock;  // zeros until start-up copies ProgramConfigImage

inline const ConfigRecord& ProgramConfig() {
  return *reinterpret_cast<const ConfigRecord*>(ProgramConfigBlock.bytes + kConfigHeaderSize);
}
