// Where an installation's files go, built from the configuration record: the install
// folder, each list position's folder and path, and the archive entry behind it. The
// install worker, the rollback, the registration and the uninstaller all build their
// paths here, so they always agree. Each function writes into out (size bytes, always
// NUL-terminated when size > 0). Paths that do not fit are refused (false): the caller
// skips the operation rather than act on a different, cut path.
#pragma once
#include <cstdint>

#include "config/config_block.h"

constexpr uint32_t kPathSize = 256;          // paths and most captions
constexpr uint32_t kEntryNameSize = 32;
constexpr uint32_t kSamplesPosition = 4;     // list positions from here on go into "Samples"

// The folder of list position `position`: the install folder, or its "Samples"
// sub-folder from position 4 on.
bool FormatInstallFolder(const char* installDir, uint32_t position, char* out, uint32_t size);

// The full path of list position `position`: its folder, "\" and its name. False
// when the list has no name there, the name is not a plain file name
// (IsBareFileName: no "\", "/" or ":", not "." or "..", no device name), or the path
// does not fit.
bool FormatInstallPath(const ConfigRecord& record, const char* installDir, uint32_t position, char* out,
                       uint32_t size);

// How many list positions to walk: FileCount, but never more than the 512-byte
// name list can hold (a name and its NUL take at least 2 bytes), so that a
// hand-patched count cannot keep the worker or the rollback busy for ages.
uint32_t ConfigListCount(const ConfigRecord& record);

// The list positions placed in the install folder by their name: ConfigListCount, but
// of a tree product (kConfigFlagTree) only the uninstaller, since its second name is a
// path, the program to run, and its files are placed by its "TREE" list.
uint32_t PlacedPositions(const ConfigRecord& record);

// Whether path is one a tree product may name below its install folder: names joined
// by single "\", each a plain file name (IsBareFileName) that ends in neither a dot
// nor a blank (Windows would drop those and name another file).
bool IsTreePath(const char* path);

// "<installDir>\<relative>" for a relative path that IsTreePath accepts. False (out
// emptied) when it does not, installDir is empty, or the result does not fit.
bool FormatTreePath(const char* installDir, const char* relative, char* out, uint32_t size);

// The program the finish dialog offers to start: list position 1, below the install
// folder as a path for a tree product. False when there is none or it is refused.
bool FormatRunPath(const ConfigRecord& record, const char* installDir, char* out, uint32_t size);

// Whether a list position can be written, decided before anything is written.
enum PlacementVerdict : int32_t {
  kPlaceable = 0,    // it has a name, and its path fits
  kNoSuchFile = 1,   // the list ends before it: nothing to write (never for position 0)
  kNameRefused = 2,  // its name is not a plain file name, or the uninstaller has none
  kPathTooLong = 3,  // its path does not fit kPathSize
};
PlacementVerdict PlacementOf(const ConfigRecord& record, const char* installDir, uint32_t position);

// The first list position that cannot be written (kNameRefused or kPathTooLong),
// with its verdict, or -1 when every position can: an installation checks this
// before it writes anything, so that a path that cannot be made never leaves half an
// installation behind.
int32_t FirstUnplaceablePosition(const ConfigRecord& record, const char* installDir, PlacementVerdict& verdict);

// Tells whether a byte starts a two-byte character in the ANSI code page.
using LeadBytePredicate = bool (*)(unsigned char byte);

// Copies path into out (size bytes) cut at its last backslash, the folder without a
// trailing backslash. The search walks character by character: the second byte of a
// two-byte character is never taken for a backslash (isLeadByte may be null for a
// single-byte code page). A drive's root keeps its backslash ("C:\"), since "C:"
// alone names the current folder of that drive. False (out emptied) when path has
// no backslash or the folder does not fit.
bool FolderOfPath(const char* path, LeadBytePredicate isLeadByte, char* out, uint32_t size);

// The archive entry that holds list position `position` (1 and up): "File<n>".
bool FormatEntryName(uint32_t position, char* out, uint32_t size);

// The install folder: programFiles, then "\" and GroupFolder unless that is empty.
// When programFiles is empty or the result would not fit, "C:\Program Files" is
// taken in its place. False (out emptied) when GroupFolder is not one plain folder
// name (IsBareFileName): there is then no install folder.
bool FormatInstallDir(const ConfigRecord& record, const char* programFiles, char* out, uint32_t size);

// True when path is folder or lies inside it, ASCII letters compared without case.
bool IsWithin(const char* path, const char* folder);

// Whether a folder given on the command line (/D=) can be resolved by the system
// without guessing: it starts with a drive ("X:\" or "X:/"; anything else would be
// taken relative to the current folder or name another machine) and holds none of
// the characters Windows forbids in names ("<>|*? and the control characters), which
// some calls drop or treat as wildcards. Such a folder is refused, never adjusted.
bool CanResolveChosenDir(const char* path);

// An install folder chosen on the command line (/D=), after the system resolved it
// (trailing dots and blanks, "." and "..", short names and links are gone): an
// absolute path on a drive ("X:\..." with at least one folder below the root), every
// folder a plain name (no device names, no "." or "..", none ending in a dot or a
// blank: those the system would drop, so the text is not what it uses), not the
// Windows folder or inside it (windowsDir, resolved the same way, compared without
// case; empty: not known), and short enough for every file of the list
// (FirstUnplaceablePosition). On success out holds it without a trailing backslash;
// false (out emptied) otherwise: such a folder is refused, never adjusted.
bool AcceptChosenInstallDir(const ConfigRecord& record, const char* path, const char* windowsDir, char* out,
                            uint32_t size);

// Whether the program runs as the uninstaller. The uninstaller the setup program writes
// is the same program image, saved under a name that contains "uninst", and its
// archive holds only the program and its panels; a setup program carries the
// product's files ("File1" on). So a program that carries product files is a setup
// program wherever it lies (a user's "Uninstall helpers" folder must not turn it into
// an uninstaller of the real installation), and any other decides by its path, folder
// names included.
bool RunsAsUninstaller(const char* modulePath, bool carriesProductFiles);

// The default Program Files folder, used when the registry gives none.
inline constexpr char kDefaultProgramFiles[] = "C:\\Program Files";
// The longest Program Files folder a 32-bit setup program is given on the Windows it
// supports: on 64-bit Windows it gets the 32-bit one. quellpack checks path lengths
// against it, so that a product that builds fits wherever it is installed as usual.
inline constexpr char kLongestProgramFiles[] = "C:\\Program Files (x86)";
