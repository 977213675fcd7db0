/*
 * Decides whether one listed item is dropped from a folder listing: four bits select by hidden or
 * visible and file or folder, two more test the name, and the first match drops it.
 */
#include "foundation/files/file_list_filter.h"

#include <strings.h>

#include <cstring>

namespace {
// The name that kListSkipSystemNames removes, besides dot names and backup copies.
constexpr char kSystemName[] = "desktop";
constexpr char kBackupSuffix = '~';
}  // namespace

bool ExcludeFromFileList(const FileListItem& item, const char* name, uint32_t filter) {
  if (filter == 0) return false;
  bool folder = (item.handlerFields[1] & kFileListItemFolder) != 0;
  bool hidden = (item.handlerFields[1] & kFileListItemHidden) != 0;
  if ((filter & kListSkipHiddenFiles) != 0 && hidden && !folder) return true;
  if ((filter & kListSkipHiddenFolders) != 0 && hidden && folder) return true;
  if ((filter & kListSkipVisibleFiles) != 0 && !hidden && !folder) return true;
  if ((filter & kListSkipVisibleFolders) != 0 && !hidden && folder) return true;
  size_t length = std::strlen(name);
  if ((filter & kListSkipSystemNames) != 0 &&
      (name[0] == '.' || strcasecmp(name, kSystemName) == 0 || (length > 0 && name[length - 1] == kBackupSuffix))) {
    return true;
  }
  // The size counts the terminating zero, so 5 - 1 gives 4. For "a.TMP" the compared tail starts
  // at 5 - 4 = 1 and matches in either case; a shorter name fails the length test first.
  size_t extension = sizeof kPackTemporaryExtension - 1;
  return (filter & kListSkipTemporaryFiles) != 0 && !folder && length >= extension &&
         strcasecmp(name + length - extension, kPackTemporaryExtension) == 0;
}
