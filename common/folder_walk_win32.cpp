/*
 * Lists a folder's entries by appending a "\*" pattern to the caller's path buffer. For each
 * entry, its name is written over that tail, the visitor is called, and the counts are added up.
 * The buffer's original text is put back before returning.
 */
#include "common/folder_walk_win32.h"

#include "common/text_format.h"

uint32_t WalkFolder(char (&path)[kPathSize], FolderVisit visit, void* context) {
  uint32_t length = 0;
  while (path[length] != '\0') ++length;
  uint32_t sum = 0;
  WIN32_FIND_DATAA found;
  // If even "\*" does not fit, no search is opened and the walk returns 0.
  HANDLE search = FormatTextTo(path + length, kPathSize - length, "\\*") ? FindFirstFileA(path, &found)
                                                                          : INVALID_HANDLE_VALUE;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const char* name = found.cFileName;
      // A continue inside this do-while jumps to the FindNextFileA test, so skipping "." and ".."
      // still moves to the next entry.
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      sum += FormatTextTo(path + length, kPathSize - length, "\\%s", name) ? visit(context, path, found) : 1;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  path[length] = '\0';
  return sum;
}
