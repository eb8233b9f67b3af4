#include "install/created_folders.h"

namespace {

constexpr uint32_t kLevelsMask = 0xFF;
constexpr uint32_t kSamplesBit = 0x100;
constexpr uint32_t kLinksShift = 9;

}  // namespace

uint32_t EncodeCreatedFolders(const CreatedFolders& created) {
  const uint32_t levels = created.levels < kLevelsMask ? created.levels : kLevelsMask;
  return levels | (created.samples ? kSamplesBit : 0) | (static_cast<uint32_t>(created.links & 3) << kLinksShift);
}

CreatedFolders DecodeCreatedFolders(uint32_t value) {
  CreatedFolders created;
  created.levels = value & kLevelsMask;
  created.samples = (value & kSamplesBit) != 0;
  created.links = static_cast<uint8_t>((value >> kLinksShift) & 3);
  return created;
}

CreatedFolders MergeCreatedFolders(const CreatedFolders& earlier, const CreatedFolders& now) {
  CreatedFolders merged;
  merged.unrecorded = earlier.unrecorded || now.unrecorded;
  merged.levels = earlier.levels > now.levels ? earlier.levels : now.levels;
  merged.samples = earlier.samples || now.samples;
  merged.links = now.links;
  return merged;
}

uint32_t InstallFolderLevelsToRemove(const CreatedFolders& created) {
  if (created.unrecorded) return 1;
  return created.levels < kMaxRemovedLevels ? created.levels : kMaxRemovedLevels;
}
