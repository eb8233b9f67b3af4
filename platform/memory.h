// Large working memory for the core (a decoder's dictionary), from the system rather
// than from a heap the program keeps: both back ends of platform/ implement it.
#pragma once
#include <cstdint>

// size bytes of zeroed memory, or nullptr when the system cannot give them.
void* MemoryAllocate(uint32_t size);
// Gives back what MemoryAllocate returned; nullptr is ignored.
void MemoryRelease(void* block);
