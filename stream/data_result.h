// What moving one piece of data ended with: the stream decoder's result, and that of
// the archive's transfers, extraction and copies built on it. Each failure names its
// cause, so that the caller can tell a damaged download from a full disk or an abort
// and say the right thing to the user.
#pragma once
#include <cstdint>

enum class DataResult : uint8_t {
  kDone,         // every byte decoded (or copied) reached its destination
  kDamaged,      // the data is not what it claims to be: a frame fails its check, a
                 // stream decodes past the length its header states, a directory
                 // record places the data nowhere
  kCutShort,     // the source ended, or could not be read, before the data did
  kAborted,      // stopped by AbortStream
  kWriteFailed,  // the destination file could not be made or took fewer bytes than
                 // it was given: the system's last error says why
  kNoRoom,       // the memory block (or the output directory) is too small; nothing
                 // is written past it
  kMissing,      // no archive is open, or it holds no entry of that name and kind (the last:
                 // DataResultText has a text for each)
};

// The data the setup program carries is damaged (or a part of it is missing): what a
// broken download looks like, as opposed to a fault of the machine it runs on.
constexpr bool IsDamagedData(DataResult result) {
  return result == DataResult::kDamaged || result == DataResult::kCutShort || result == DataResult::kMissing;
}

// A few words for a log line or a message: "damaged data", "write failed", ...
const char* DataResultText(DataResult result);
