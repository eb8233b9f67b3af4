#include "install/tree_record_win32.h"

#include "install/created_folders.h"

#include <windows.h>

#include "common/log_win32.h"
#include "common/system_path_win32.h"
#include "install/keep_aside_win32.h"
#include "install/registration.h"
#include "install/shell_links_win32.h"
#include "platform/file.h"

bool SystemTreePath(const char* installDir, const char* relative, char (&out)[kPathSize]) {
  char converted[kPathSize];
  return TextForSystem(relative, converted, sizeof converted) && FormatTreePath(installDir, converted, out, kPathSize);
}

bool LinkOnTheWay(const char* installDir, const char* path, char (&link)[kPathSize]) {
  uint32_t start = 0;
  while (installDir[start] != '\0') ++start;
  if (!CopyText(link, path)) return false;
  for (uint32_t i = start + 1; link[i] != '\0'; ++i) {
    if (link[i] != '\\') continue;
    link[i] = '\0';
    if (IsLinkOrJunction(link)) return true;
    link[i] = '\\';
  }
  return false;
}

bool TellLinkOnce(const char* link, char (&told)[kPathSize]) {
  if (lstrcmpiA(link, told) == 0) return false;
  LogAction("Not followed: %s is a link or a junction", link);
  return CopyText(told, link);  // it fits: both are kPathSize
}

bool ForEachTreeLink(ArchiveState& archive, bool (*each)(void* context, const TreeLink& link), void* context) {
  // Read whole, once per walk: the links of a product are few, and their texts are
  // used in place. Static: the block is in no program's way between two walks.
  static char block[kLinksLimit];
  const ArchiveEntry* entry = FindEntry(archive, kLinksEntryName, FIND_REGULAR);
  if (entry == nullptr) return true;
  const int32_t size = entry->ExtractedSize();
  if (size < 0 || static_cast<uint32_t>(size) > kLinksLimit ||
      ExtractEntryToMemory(archive, kLinksEntryName, reinterpret_cast<uint8_t*>(block), size) != DataResult::kDone) {
    return false;
  }
  uint32_t at = 0;
  TreeLink link;
  LinkRead read;
  while ((read = NextTreeLink(block, static_cast<uint32_t>(size), at, link)) == LinkRead::kLink) {
    if (!each(context, link)) return false;
  }
  return read == LinkRead::kEnd;
}

namespace {

struct LinkWalk {
  const ConfigRecord* record;
  const char* install_dir;
  bool make;
  bool all_gone;
  void (*stays)(void* context, const char* path);
  void* context;
  uint8_t links;
};

bool MakeOrRemoveLink(void* context, const TreeLink& link) {
  LinkWalk& walk = *static_cast<LinkWalk*>(context);
  char target[kPathSize];
  char name[kPathSize];
  char args[kPathSize];
  // A link whose texts this system cannot name is not made, and so has none to remove.
  if (!SystemTreePath(walk.install_dir, link.target, target) || !TextForSystem(link.name, name, sizeof name) ||
      !TextForSystem(link.args, args, sizeof args)) {
    return !walk.make;
  }
  const int folder = (link.flags & kLinkToStartup) != 0 ? kStartupFolder : kProgramsFolder;
  // A declined Startup link is neither made nor, being none of the product's, removed.
  if (folder == kStartupFolder && (walk.links & kChoiceNoStartupLink) != 0) return true;
  // The name as it stands, given as the "product" of the format "%s": a "%" in it is no directive.
  if (walk.make) {
    return CreateProductShortcut(*walk.record, target, name, kProductLinkFormat, args, folder, false) != kLinkFailed;
  }
  LinkPath removed;
  if (!RemoveProductShortcut(*walk.record, name, kProductLinkFormat, folder, removed)) {
    LogNotDeleted(removed.path);
    if (walk.stays != nullptr) walk.stays(walk.context, removed.path);
    walk.all_gone = false;
  }
  return true;
}

}  // namespace

bool MakeTreeLinks(ArchiveState& archive, const ConfigRecord& record, const char* installDir, bool make,
                   void (*stays)(void* context, const char* path), void* context, uint8_t links) {
  LinkWalk walk = {&record, installDir, make, true, stays, context, links};
  return ForEachTreeLink(archive, MakeOrRemoveLink, &walk) && walk.all_gone;
}

void LogNotDeleted(const char* path) {
  LogAction("Could not delete %s: error %d", path, static_cast<int32_t>(GetLastError()));
}

bool RemoveFileOrAsk(const char* path, RetryQuestion ask, void* context, const char* keepIn) {
  while (!(keepIn != nullptr ? KeepAside(keepIn, path, false) : FileRemove(path))) {
    const DWORD error = GetLastError();
    if (ask == nullptr || !IsHeldByAnotherProgram(error) || !ask(context, kTextFileHeld, path)) {
      SetLastError(error);  // for the log line of what stays
      return false;
    }
  }
  return true;
}

bool RemoveRecordedItems(FileHandle file, uint32_t offset, uint32_t size, const RecordRemoval& removal) {
  const char* installDir = removal.install_dir;
  // The last folder found free of links: a record lists the files of a folder one
  // after another, so most files need no look at the folders on their way. And the
  // last link told, so that the files behind one tell it once.
  char clearFolder[kPathSize], toldLink[kPathSize];
  clearFolder[0] = toldLink[0] = '\0';
  TreeReader reader;
  TreeItem item;
  item.path_length = 0;  // no path before the first item's
  // Pass 0 takes the files; each pass after it the folders that are empty by then, the
  // deepest first, until one takes none.
  for (uint32_t pass = 0, removed = 0; pass < (removal.keep_files_aside ? 1u : 2u) || removed != 0; ++pass) {
    removed = 0;
    StartTreeReader(reader, file, offset, size);
    for (;;) {
      const TreeRead read = NextTreeItem(reader, item);
      if (read == TreeRead::kEnd) break;
      if (read != TreeRead::kItem || TreeItemHasData(item.type)) return false;
      const bool folder = item.type == kTreeFolder;
      char path[kPathSize];
      char parent[kPathSize];
      char link[kPathSize];
      // A path this system cannot name was never made here; nor are folders made in pass 0.
      if (folder != (pass != 0) || removal.folders_only > folder || !SystemTreePath(installDir, item.path, path) || (removal.self != nullptr && lstrcmpiA(path, removal.self) == 0) ||
          (folder && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)) {
        continue;
      }
      const bool known = FolderOfPath(path, AnsiLeadByte, parent, sizeof parent) && lstrcmpiA(parent, clearFolder) == 0;
      if (!known && LinkOnTheWay(installDir, path, link)) {
        // The files behind it stay, and tell it; the folders they keep say nothing more.
        if (!folder && TellLinkOnce(link, toldLink) && removal.Stays != nullptr) removal.Stays(removal.context, link);
        continue;
      }
      (void)CopyText(clearFolder, parent);  // it fits: both are kPathSize
      if (folder) {
        if (!IsLinkOrJunction(path) && RemoveDirectoryA(path)) {
          LogAction(removal.rollback ? "Rollback: removed folder %s" : "Removed folder %s", path);
          ++removed;
        }
        continue;
      }
      if (removal.ShowPath != nullptr) removal.ShowPath(removal.show_context, path);
      if (RemoveFileOrAsk(path, removal.ask, removal.ask_context, removal.keep_files_aside ? installDir : nullptr)) {
        // A file kept aside is not gone: the rollback that puts it back logs it.
        if (!removal.keep_files_aside) LogAction(removal.rollback ? "Rollback: deleted %s" : "Deleted %s", path);
      } else {
        LogNotDeleted(path);
        if (removal.Stays != nullptr) removal.Stays(removal.context, path);
      }
    }
  }
  return true;
}

bool RemoveItemsRecordedIn(const char* uninstaller, const RecordRemoval& removal) {
  ArchiveState& earlier = SpareArchiveState();  // the program's own is in use
  const FileHandle file = OpenInputArchive(earlier, uninstaller);
  const ArchiveEntry* entry = file == kInvalidFile ? nullptr : FindEntry(earlier, kInstalledEntryName, FIND_REGULAR);
  // A negative place or size, which only damage gives, fails the reading.
  const bool whole = entry != nullptr && RemoveRecordedItems(file, static_cast<uint32_t>(entry->DataOffset()),
                                                             static_cast<uint32_t>(entry->StoredSize()), removal);
  CloseInputArchive(earlier);
  return whole;
}
