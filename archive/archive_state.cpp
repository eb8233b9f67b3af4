#include <new>

#include "archive/archive.h"

namespace {
// The process-wide state is built on first use in zero-filled storage: an object with
// non-zero initial values (the "no file" handles) would be stored whole, all 19 KB of
// it, in the setup program's file.
alignas(ArchiveState) uint8_t ProcessArchiveStorage[sizeof(ArchiveState)];
ArchiveState* ProcessArchive = nullptr;
}  // namespace

ArchiveState& ProcessArchiveState() {
  if (ProcessArchive == nullptr) {
    ProcessArchive = new (ProcessArchiveStorage) ArchiveState;
    ProcessArchive->stream = &ProcessStreamState();
  }
  return *ProcessArchive;
}
