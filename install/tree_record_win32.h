// What a tree product's setup program and its uninstaller share: the paths of its
// lists as the system takes them, its links (the "LINKS" entry), and the removal of
// what the record of an installation ("INSTALLED", archive/tree_table.h) names, for
// the rollback of an installation and for the uninstaller alike.
#pragma once
#include <cstdint>

#include "archive/archive.h"
#include "archive/tree_table.h"
#include "common/install_paths.h"
#include "common/product_closer.h"
#include "config/config_block.h"

// "<installDir>\<relative>" for a path of a list (UTF-8), in the system's code page.
// False when it is no tree path (IsTreePath), does not convert exactly, or the whole
// does not fit kPathSize.
bool SystemTreePath(const char* installDir, const char* relative, char (&out)[kPathSize]);

// The first folder between installDir and the file at path (installDir itself
// excluded: the uninstaller runs from it) that is a link or a junction, copied into
// link; false when there is none.
bool LinkOnTheWay(const char* installDir, const char* path, char (&link)[kPathSize]);

// A link or junction on the way of files that stay (LinkOnTheWay), logged once: true,
// with told now naming it, when it is not the one told names already.
bool TellLinkOnce(const char* link, char (&told)[kPathSize]);

// Calls each(context, link) for every link of the archive's "LINKS" entry, in order,
// its texts as stored (UTF-8). True when every link was walked (also when there is
// no such entry); false at the first link each refuses (returns false), or when the
// entry is damaged: longer than kLinksLimit, placed nowhere, or not whole links.
bool ForEachTreeLink(ArchiveState& archive, bool (*each)(void* context, const TreeLink& link), void* context);

// Makes (make) or removes every link of "LINKS" below the install folder's product:
// in the Programs group folder, or the Startup folder (kLinkToStartup), under its
// name (as it stands), to its target with its arguments; the Startup folder's links
// not when links declines them (kChoiceNoStartupLink). Making stops at the first link that cannot be saved (false). Removing
// goes on past one that cannot be deleted, logs it and hands its path to stays (when
// not null), and returns false at the end.
bool MakeTreeLinks(ArchiveState& archive, const ConfigRecord& record, const char* installDir, bool make,
                   void (*stays)(void* context, const char* path) = nullptr, void* context = nullptr,
                   uint8_t links = 0);

// Logs that path could not be deleted, with the last error as the reason.
void LogNotDeleted(const char* path);

// Deletes the file at path (keepIn not null: keeps it aside, install/keep_aside_win32.h,
// keepIn being its install folder); one that another program holds is named through ask
// (null: none), whose Retry tries again. False, with the system's error kept, when it stays.
bool RemoveFileOrAsk(const char* path, RetryQuestion ask, void* context, const char* keepIn = nullptr);

// How the items of a record are removed, and who hears of a file that stays.
struct RecordRemoval {
  // Every default is zero, so that making one takes no initialised data.
  const char* install_dir = nullptr;
  const char* self = nullptr;  // never deleted: the running uninstaller (the clean-up script's); may be null
  bool rollback = false;  // the log's lines for what goes say "Rollback: " first
  // A file that stays, told once it is logged: path is the file that could not be
  // deleted, or the link or junction on the way of files (told once for them). May be
  // null.
  void (*Stays)(void* context, const char* path) = nullptr;
  void* context = nullptr;
  void (*ShowPath)(void* context, const char* path) = nullptr;  // each file before it goes
  void* show_context = nullptr;
  RetryQuestion ask = nullptr;  // a file another program holds (RemoveFileOrAsk)
  void* ask_context = nullptr;
  // An upgrade's two steps with an earlier installation's record: its files kept aside
  // (no folder touched), and once the new version is complete its folders left empty.
  bool keep_files_aside = false;
  bool folders_only = false;
};

// Removes what the record in [offset, offset + size) of file names below the install
// folder: every file, then every folder once it is empty, deepest first (passes over
// the record until none goes), never one through a link or junction, never a folder
// that is one. False when the record is damaged or cut short; what it named before
// that point is removed all the same.
bool RemoveRecordedItems(FileHandle file, uint32_t offset, uint32_t size, const RecordRemoval& removal);

// RemoveRecordedItems with the record of the tree product's uninstaller at path. False
// when that has no record that reads whole.
bool RemoveItemsRecordedIn(const char* uninstaller, const RecordRemoval& removal);
