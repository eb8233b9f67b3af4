#include "install/shell_links_win32.h"

#include <objidl.h>
#include <shlobj.h>

#include "common/install_paths.h"
#include "common/log_win32.h"
#include "common/registry_text_win32.h"
#include "common/text_format.h"
#include "common/system_library_win32.h"
#include "platform/file.h"

namespace {

const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The ShellLink object and the two interfaces it is used through.
const CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kShellLinkInterface = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kPersistFileInterface = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Releases a COM interface when it goes out of scope.
template <typename Interface>
struct ComHolder {
  Interface* pointer = nullptr;
  ComHolder() = default;
  ComHolder(const ComHolder&) = delete;
  ComHolder& operator=(const ComHolder&) = delete;
  ~ComHolder() {
    if (pointer != nullptr) pointer->Release();
  }
  void** out() { return reinterpret_cast<void**>(&pointer); }
};

// The three COM calls a link needs. COM is taken from the system folder at run time,
// not through the import table: imported libraries load before the program can
// restrict where libraries come from, and COM is not among the libraries the system
// always takes from its own folder.
struct ComCalls {
  HRESULT(WINAPI* initialize)(void*);
  HRESULT(WINAPI* create)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
  void(WINAPI* uninitialize)();
};

// False when COM or one of the calls is missing: no link can be made then.
bool LoadComCalls(ComCalls& com) {
  HMODULE library = LoadSystemLibrary("ole32.dll");  // never freed: the shell's objects live on in it
  if (library == nullptr) return false;
  const char* const names[] = {"CoInitialize", "CoCreateInstance", "CoUninitialize"};
  FARPROC* const slots[] = {reinterpret_cast<FARPROC*>(&com.initialize), reinterpret_cast<FARPROC*>(&com.create),
                            reinterpret_cast<FARPROC*>(&com.uninitialize)};
  for (int i = 0; i < 3; ++i) {
    *slots[i] = GetProcAddress(library, names[i]);
    if (*slots[i] == nullptr) return false;
  }
  return true;
}

// The folder named by the Shell Folders value for `folder`, into out. False when the
// key or value is missing, is not a text, or does not fit: no link is made or
// removed then, since no other place is known for it.
bool ReadShellFolder(int folder, char (&out)[kShellFolderSize]) {
  return ReadRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, ShellFolderValueName(folder), out, sizeof out);
}

// Makes (make true; one that exists already is fine) or removes (only an empty one
// goes; one that still holds links stays) the folder whose path is the first `end`
// characters of path (0: none).
void FolderPrefix(const char* path, uint32_t end, bool make) {
  if (end == 0) return;
  char folder[kLinkPathSize];
  for (uint32_t i = 0; i < end; ++i) folder[i] = path[i];
  folder[end] = '\0';
  (void)(make ? CreateDirectoryA(folder, nullptr) : RemoveDirectoryA(folder));
}

}  // namespace

bool LocateProductLink(const ConfigRecord& record, const char* productName, const char* nameFormat, int folder,
                       LinkPath& link, char (&linkName)[kLinkNameSize]) {
  char group[sizeof(ConfigRecord::GroupFolder)];
  char sub[sizeof(ConfigRecord::SubFolder)];
  char shellFolder[kShellFolderSize];
  const bool ok = FormatLinkName(productName, nameFormat, linkName, sizeof linkName) &&
                  CONFIG_TEXT(record, GroupFolder, group) && CONFIG_TEXT(record, SubFolder, sub) &&
                  ReadShellFolder(folder, shellFolder) &&
                  BuildLinkPath(folder, shellFolder, group, sub, linkName, link);
  if (!ok) {
    link.path[0] = '\0';
    link.group_end = 0;
    link.sub_end = 0;
  }
  return ok;
}

HRESULT SaveShellLink(const char* target, const char* linkPath, const char* description, const char* arguments,
                      bool uninstallIcon) {
  ComCalls com;
  if (!LoadComCalls(com)) return E_NOTIMPL;
  HRESULT result = com.initialize(nullptr);
  if (FAILED(result)) return result;
  {
    ComHolder<IShellLinkA> shellLink;
    result = com.create(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkInterface, shellLink.out());
    if (SUCCEEDED(result) && target != nullptr) {
      // A link that misses its description or icon is still a working link, so these
      // results are not examined; the save decides.
      (void)shellLink.pointer->SetPath(target);
      (void)shellLink.pointer->SetDescription(description);
      if (arguments != nullptr) (void)shellLink.pointer->SetArguments(arguments);
      if (uninstallIcon) (void)shellLink.pointer->SetIconLocation(target, 1);

      ComHolder<IPersistFile> file;
      result = shellLink.pointer->QueryInterface(kPersistFileInterface, file.out());
      if (SUCCEEDED(result)) {
        WCHAR widePath[kLinkPathLimit];
        if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, kLinkPathLimit) == 0) {
          result = E_INVALIDARG;  // a path that does not convert whole is not saved under another name
        } else {
          result = file.pointer->Save(widePath, TRUE);
        }
      }
    }
  }  // the interfaces are released before COM goes away
  com.uninitialize();
  return result;
}

DWORD WINAPI PrepareShellLinks(LPVOID) {
  (void)SaveShellLink(nullptr, nullptr, nullptr, nullptr, false);
  return 0;
}

int CreateProductShortcut(const ConfigRecord& record, const char* target, const char* productName,
                          const char* nameFormat, const char* arguments, int folder, bool uninstallIcon) {
  int result = kLinkNoPlace;
  LinkPath link;
  char linkName[kLinkNameSize];
  if (LocateProductLink(record, productName, nameFormat, folder, link, linkName)) {
    if (arguments != nullptr && arguments[0] == '\0') arguments = nullptr;
    if (folder == kProgramsFolder) {
      // The group folder, then the sub-folder.
      FolderPrefix(link.path, link.group_end, true);
      FolderPrefix(link.path, link.sub_end, true);
    }
    result = SUCCEEDED(SaveShellLink(target, link.path, linkName, arguments, uninstallIcon)) ? kLinkSaved : kLinkFailed;
    LogAction("Link %s to %s: %s", link.path, target, result == kLinkSaved ? "ok" : "failed");
  }
  return result;
}

LinkHandling g_link_handling = kLinkDelete;

bool RemoveProductShortcut(const ConfigRecord& record, const char* productName, const char* nameFormat, int folder,
                           LinkPath& link) {
  static const char* const kHandled[] = {"Deleted link %s", "Kept aside link %s", "Deleted link %s",
                                         "Put back link %s", "Deleted link %s"};
  char linkName[kLinkNameSize];
  if (!LocateProductLink(record, productName, nameFormat, folder, link, linkName)) return true;  // none was made
  const LinkHandling handling = g_link_handling;
  char kept[kLinkPathSize + 1];
  (void)FormatText(kept, "%s~", link.path);  // it fits: one more than any link path
  const char* from = handling <= kLinkDeleteOnly ? link.path : kept;
  // A link a run ended by force kept aside is the installed copy's: it comes back first.
  if (handling <= kLinkKeepAside) (void)MoveFileExA(kept, link.path, MOVEFILE_REPLACE_EXISTING);
  const bool done = (handling | kLinkDeleteOnly) == kLinkDeleteOnly ? FileRemove(from)  // either deletion
                    : handling == kLinkLetGo ? DeleteFileA(from) != 0
                                             : MoveFileExA(from, handling == kLinkKeepAside ? kept : link.path,
                                                           MOVEFILE_REPLACE_EXISTING) != 0;
  if (done) LogAction(kHandled[handling], from);
  if (folder == kProgramsFolder) {
    FolderPrefix(link.path, link.sub_end, false);
    FolderPrefix(link.path, link.group_end, false);
  }
  return done || GetFileAttributesA(from) == INVALID_FILE_ATTRIBUTES;
}
