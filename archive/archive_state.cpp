#include "archive/archive.h"

namespace {
// The process-wide state is built on first use in zero-filled storage: an object with
// non-zero initial values (the "no file" handles) would be stored whole, all 19 KB of
// it, in the setup program's file.
alignas(ArchiveState) uint8_t ProcessArchiveStorage[sizeof(ArchiveState)];
alignas(ArchiveState) uint8_t SpareArchiveStorage[sizeof(ArchiveState)];
}  // namespace

ArchiveState& SpareArchiveState() {
  // Its zeroed storage is what a new state holds but for the handles (a second
  // placement new here trips the cross compiler's link-time optimiser).
  ArchiveState& spare = *reinterpret_cast<ArchiveState*>(SpareArchiveStorage);
  spare.input_handle = kInvalidFile;  // the only handle it is used with
  return spare;
}

ArchiveState& ProcessArchiveState() {
  // As the spare's: the zeroed storage is a new state but for the handles, and its
  // decoder names the first use (nothing sets it back to null).
  ArchiveState& state = *reinterpret_cast<ArchiveState*>(ProcessArchiveStorage);
  if (state.stream == nullptr) {
    state.stream = &ProcessStreamState();
    state.input_handle = kInvalidFile;
    state.output_handle = kInvalidFile;
  }
  return state;
}
