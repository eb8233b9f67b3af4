// Which folders an installation made, so that the uninstaller (and a rollback)
// removes those and no others: a folder that was there before (an empty folder
// chosen with /D=, or one above it) belongs to someone else and stays.
//
// The install folder is made with every folder above it that is missing, from the
// top down, so the folders made always form one chain ending at the install folder:
// "levels" counts them from the install folder up (0: the install folder was there;
// 1: the install folder only; 3: it and the two folders above it). "Samples" is
// counted apart.
//
// The record is kept as the REG_DWORD value "CreatedFolders" of the product's
// Uninstall entry: bits 0-7 the levels, bit 8 set when "Samples" was made, bits 9-10
// the choice of links (kChoice... shifted by 9), the other bits 0. An installation over an earlier one keeps what the earlier one made. An
// entry without the value (made by a setup program that kept no record) leaves the
// uninstaller as it always was: "Samples" and the install folder go when empty, no
// folder above them.
#pragma once
#include <cstdint>

inline constexpr char kCreatedFoldersValue[] = "CreatedFolders";

// The user's choice of links, kept with the folders so that the uninstaller removes
// the links that were made and no other. 0 (and an entry without the value): no
// desktop link, and the Startup link as the record says.
constexpr uint8_t kChoiceDesktopLink = 0x01;    // a desktop link to the product's program
constexpr uint8_t kChoiceNoStartupLink = 0x02;  // the Startup link was declined

// The uninstaller's clean-up script removes at most this many folders from the
// install folder up; folders made above those stay.
constexpr uint32_t kMaxRemovedLevels = 8;

struct CreatedFolders {
  bool unrecorded = false;  // an installation without a record; see above
  uint32_t levels = 0;   // the chain from the install folder up
  bool samples = false;  // "Samples" was made
  uint8_t links = 0;     // kChoice... bits
};

// The value stored, and what a stored value says (any other bits are ignored).
uint32_t EncodeCreatedFolders(const CreatedFolders& created);
CreatedFolders DecodeCreatedFolders(uint32_t value);

// What an installation over an earlier one records: the folders either made, and the
// links of the new one (the earlier one's that it did not make again are gone).
CreatedFolders MergeCreatedFolders(const CreatedFolders& earlier, const CreatedFolders& now);

// How many folders to remove from the install folder up, at most kMaxRemovedLevels:
// as many as were made, or 1 (the install folder) without a record.
uint32_t InstallFolderLevelsToRemove(const CreatedFolders& created);

// Whether "Samples" may go (when empty): when it was made, or without a record.
inline bool SamplesToRemove(const CreatedFolders& created) { return created.unrecorded || created.samples; }
