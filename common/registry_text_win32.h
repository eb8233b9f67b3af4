// Reading a text value from the registry, as the program reads the Program Files
// folder and the Shell Folders.
#pragma once
#include <windows.h>

#include <cstdint>

// The REG_SZ or REG_EXPAND_SZ value `name` of root\keyPath into out (size bytes),
// NUL-terminated; a REG_EXPAND_SZ value has its environment references expanded. False
// (out emptied) when the key or value is missing, is not a text, is empty, or does not
// fit (expanded): a folder that does not fit is never used cut. view: 0, or
// KEY_WOW64_64KEY for the native registry of 64-bit Windows.
bool ReadRegistryText(HKEY root, const char* keyPath, const char* name, char* out, uint32_t size,
                      REGSAM view = 0);
