/*
 * Performs file and folder operations on operating system paths through the Os* calls, turning
 * each outcome into an engine error code. Open puts a descriptor into the entry, the reading,
 * writing, seeking and locking methods depend on it, and Close clears it; methods that work on
 * entry.path need no open file. Listing, deleting and in-use checks walk folders by handing
 * OsListFolder a callback that calls back into the walk for subfolders, with a context pointer
 * carrying state between levels. Removals and native moves share one retry loop. The cached
 * standard folder and executable path are filled on first use under cacheLock_.
 */
#include "foundation/files/platform_file_handler.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/file_entry.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/threads/thread.h"
#include "platform/files/os_files.h"

namespace {

// Counts the first try as well, so a path that stays inaccessible costs five attempts and four
// pauses, about 0.2 seconds at the default pause.
constexpr int kMoveAndDeleteAttempts = 5;
// One value for the whole process, shared by all handler instances; cacheLock_ does not guard it.
double gRetryPauseSeconds = 0.05;

// The subfolder of the user's folders that holds this program's files, and the names of the
// folders built on them.
constexpr char kStandardSubfolder[] = "games";
constexpr char kLibrarySubfolder[] = "Library";
constexpr char kLogSubfolder[] = "Logs";

// 369 years with 89 leap days are 134774 days, times 86400 seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Undoes the plus one added in Open: a stored 1 is descriptor 0. Check HoldsFile first, because an
// entry without a file would give -1.
int FileOf(const FileEntry& entry) { return static_cast<int>(entry.handlerData) - 1; }
bool HoldsFile(const FileEntry& entry) { return entry.handlerData != 0; }

// code is read only after the call that fills it, which may be another argument of the same call.
bool Store(FileEntry& entry, bool success, const int32_t& code) {
  // On success the code is ignored, so a value left by an earlier failed attempt in
  // RetryWhileInUse does not reach the entry.
  entry.errorCode = success ? kFileErrorNone : code;
  return success;
}

// Outcome of an operation that needs an open file when the entry has none. GetPosition returns it
// as well, where false turns into position 0.
bool NoFile(FileEntry& entry) {
  entry.errorCode = kFileErrorOther;
  return false;
}

// Context of one folder level, handed to AddListItem as its user pointer. Each level has its own
// state but appends to the same items list. The folder text is borrowed and must outlive the
// listing.
struct ListState {
  const char* folder;
  size_t folderLength;
  bool needsSeparator;
  FileList* items;
  // Includes the items of the folders below, because the nested ListInto adds its total here.
  size_t added;
  bool recursive;
  uint32_t filter;
  int32_t code;  // of a listing below this one that failed
};

bool ListInto(const char* folder, FileList* items, bool recursive, uint32_t filter, size_t* added, int32_t* code);

// A failed attribute query counts as not hidden.
bool HasHiddenAttribute(const char* path) {
  uint32_t bits = 0;
  return OsGetAttributeBits(path, &bits, nullptr) && (bits & kFileAttributeHidden) != 0;
}

// Callback for one item of a folder: builds its full path, fills the handler fields, applies the
// filter, appends the item and descends if asked. Returning false ends the listing, and through
// ListInto also the listings of the folders above.
bool AddListItem(void* user, const char* name, bool isFolder, bool isLink) {
  auto* state = static_cast<ListState*>(user);
  size_t nameLength = std::strlen(name);
  // Folder "/a/b" with item "c.txt" gives 4 + 1 + 5 = 10 characters; the terminator is not
  // counted.
  size_t length = state->folderLength + (state->needsSeparator ? 1 : 0) + nameLength;
  // Must come before the copies below, which have no bound of their own.
  if (length > kFilePathMaxLength) {
    ENGINE_ERROR("Listing of '%s' stopped: the path of '%s' is longer than %zu characters", state->folder, name,
                 kFilePathMaxLength);
    return false;
  }
  FileListItem item;
  std::memcpy(item.path, state->folder, state->folderLength);
  size_t at = state->folderLength;
  if (state->needsSeparator) item.path[at++] = '/';
  // The extra byte copies the terminating null of the name.
  std::memcpy(item.path + at, name, nameLength + 1);
  OsPathInfo info;
  FileModificationTime time{};
  // If the item cannot be queried, for instance because it vanished during the listing, it is
  // still listed, with a zero time.
  if (OsGetPathInfo(item.path, &info, nullptr)) time = UnixTimeToFileTime(info.modifiedSeconds, info.modifiedNanoseconds);
  static_assert(sizeof time <= sizeof(uintptr_t));
  // Cleared first so that no stray bytes remain when the time record is smaller than the field.
  item.handlerFields[0] = 0;
  std::memcpy(&item.handlerFields[0], &time, sizeof time);
  bool hidden = name[0] == '.' || HasHiddenAttribute(item.path);
  item.handlerFields[1] = (isFolder ? kFileListItemFolder : 0) | (isLink ? kFileListItemLink : 0) |
                          (hidden ? kFileListItemHidden : 0);
  // Returning true skips just this item. An excluded folder is also not descended into, since this
  // return comes before the recursion.
  if (ExcludeFromFileList(item, name, state->filter)) return true;
  if (state->items->PushBack(item) == nullptr) {
    ENGINE_ERROR("Listing of '%s' stopped: out of memory for its items", state->folder);
    return false;
  }
  ++state->added;
  // Links are listed, never descended into.
  if (!state->recursive || !isFolder || isLink) return true;
  // The path comes from the local item, not from the copy in the list, so growth of the list
  // during the recursion cannot invalidate it.
  return ListInto(item.path, state->items, true, state->filter, &state->added, &state->code);
}

// Lists one folder and, through AddListItem, those below it. Adds to *added rather than setting
// it, even on failure, so items appended before an error stay in the list and are counted.
bool ListInto(const char* folder, FileList* items, bool recursive, uint32_t filter, size_t* added, int32_t* code) {
  size_t length = std::strlen(folder);
  // A separator is left out after "/" to avoid "//name", and after an empty folder so that a
  // relative name does not become absolute.
  ListState state{folder, length, length > 0 && folder[length - 1] != '/', items, 0, recursive, filter,
                  kFileErrorNone};
  bool listed = OsListFolder(folder, &AddListItem, &state, code);
  *added += state.added;
  // The code of a failed subfolder replaces whatever this level's listing reported, because it is
  // the actual cause of the stop.
  if (state.code != kFileErrorNone) *code = state.code;
  // AddListItem can stop without a code, for an overlong path or lack of memory; the failure must
  // still carry an error.
  if (!listed && *code == kFileErrorNone) *code = kFileErrorOther;
  return listed;
}

// Runs a removal or a move up to kMoveAndDeleteAttempts times while it fails with kFileErrorAccess,
// making the path writable and pausing between the attempts.
template <typename Attempt>
bool RetryWhileInUse(const char* path, int32_t* code, Attempt attempt) {
  // The loop has no condition of its own: it ends by success, by a different error, or at the
  // attempt limit. On failure *code is the one from the last attempt.
  for (int i = 0;; ++i) {
    if (attempt(code)) return true;
    // Tested before the pause, so the final failure returns without sleeping again.
    if (*code != kFileErrorAccess || i + 1 == kMoveAndDeleteAttempts) return false;
    OsSetWritable(path, true, nullptr);
    SleepSeconds(gRetryPauseSeconds);
  }
}

bool DeletePath(const char* path, bool recursive, int32_t* code);

// Carries the first failure out of the listing. The separate flag lets DeletePath tell a child
// that could not be deleted from a listing that failed by itself.
struct DeleteState {
  const char* folder;
  bool failed;
  int32_t code;
};

// The type flags are ignored because DeletePath queries the child itself.
bool DeleteListedItem(void* user, const char* name, bool, bool) {
  auto* state = static_cast<DeleteState*>(user);
  char child[kFilePathBufferSize];
  int length = std::snprintf(child, sizeof child, "%s/%s", state->folder, name);
  // snprintf returns the length the full text would have, which reveals a cut path. Such a path
  // must not be deleted, as it could name a different item.
  if (length < 0 || static_cast<size_t>(length) > kFilePathMaxLength) {
    state->code = kFileErrorOther;
    state->failed = true;
    return false;
  }
  if (!DeletePath(child, true, &state->code)) {
    state->failed = true;
    return false;
  }
  return true;
}

// Deletes depth first: contents, then the folder. The first failure stops the walk, and whatever
// was removed by then stays removed. A missing path is a failure, with the code of the query.
bool DeletePath(const char* path, bool recursive, int32_t* code) {
  OsPathInfo info;
  if (!OsGetPathInfo(path, &info, code)) return false;
  // The link test matters because a link to a folder may report isFolder too; treating it as a
  // folder would empty its target.
  if (info.isLink || !info.isFolder) {
    return RetryWhileInUse(path, code, [path](int32_t* c) { return OsRemoveFile(path, c); });
  }
  if (recursive) {
    DeleteState state{path, false, kFileErrorNone};
    bool listed = OsListFolder(path, &DeleteListedItem, &state, code);
    // Checked before the listing's own result, since a failed child also ends the listing and its
    // code names the real cause.
    if (state.failed) {
      *code = state.code;
      return false;
    }
    if (!listed) return false;
  }
  // Without recursive this is reached directly, so a folder that still has contents makes the
  // removal fail.
  return RetryWhileInUse(path, code, [path](int32_t* c) { return OsRemoveFolder(path, c); });
}

bool FolderInUse(const char* path);

// The result tells the listing whether to go on, so it is the opposite of in use. Links and
// children with overlong paths are passed over.
bool ItemInUse(void* user, const char* name, bool isFolder, bool isLink) {
  const char* folder = static_cast<const char*>(user);
  char child[kFilePathBufferSize];
  int length = std::snprintf(child, sizeof child, "%s/%s", folder, name);
  if (length < 0 || static_cast<size_t>(length) > kFilePathMaxLength) return true;
  if (isLink) return true;
  bool inUse = isFolder ? FolderInUse(child) : OsIsFileLocked(child);
  return !inUse;  // stops the listing at the first file in use
}

// Inverts the listing result: ItemInUse stops it with false at a locked file, which becomes true
// here and travels up through the enclosing folders.
bool FolderInUse(const char* path) { return !OsListFolder(path, &ItemInUse, const_cast<char*>(path), nullptr); }

// Creates the folder when it is absent; the path either way.
void EnsureFolder(CoreString& folder) {
  OsPathInfo info;
  if (!folder.Empty() && !OsGetPathInfo(folder.CStr(), &info, nullptr)) OsCreateFolder(folder.CStr(), nullptr);
}

}  // namespace

FileModificationTime UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
  // Counts steps of 100 nanoseconds since 1601. Zero seconds and 250 nanoseconds give 11644473600
  // * 10000000 + 2 = 116444736000000002; the remaining 50 nanoseconds are dropped. Seconds before
  // 1601 would wrap in the unsigned cast.
  uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u + nanoseconds / 100;
  return FileTimeToUnixTime(ticks);
}

void PlatformFileHandler::SetRetryPause(double seconds) { gRetryPauseSeconds = seconds; }

bool PlatformFileHandler::Open(FileEntry& entry, int32_t mode, uint32_t) {
  if (HoldsFile(entry)) return Store(entry, true, 0);
  // The entry reports success but gets no descriptor, so a later Read or Write on it fails through
  // NoFile.
  if (mode < kOsOpenRead || mode > kOsOpenAppend) return Store(entry, true, 0);
  int32_t code = 0;
  int file = OsOpenFile(entry.path, mode, &code);
  if (file < 0) return Store(entry, false, code);
  // Descriptor 0 is valid, hence the offset: it is stored as 1, leaving 0 free to mean no file.
  entry.handlerData = static_cast<uintptr_t>(file) + 1;
  entry.ioHandler = this;
  return Store(entry, true, 0);
}

bool PlatformFileHandler::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) {
  if (count != nullptr) *count = 0;
  if (!HoldsFile(entry)) return NoFile(entry);
  int32_t code = 0;
  int64_t got = OsReadFile(FileOf(entry), buffer, size, &code);
  if (got > 0 && count != nullptr) *count = static_cast<uint64_t>(got);
  // Zero bytes, as at the end of the file, is a failure without a system code, so it gets
  // kFileErrorOther. Callers looping over Read see false at the end.
  return Store(entry, got > 0, got < 0 ? code : kFileErrorOther);
}

bool PlatformFileHandler::ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* count) {
  if (count != nullptr) *count = 0;
  if (!HoldsFile(entry)) return NoFile(entry);
  int32_t code = 0;
  int64_t got = OsReadFileAt(FileOf(entry), offset, buffer, size, &code);
  if (got > 0 && count != nullptr) *count = static_cast<uint64_t>(got);
  return Store(entry, got > 0, got < 0 ? code : kFileErrorOther);
}

bool PlatformFileHandler::Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* count) {
  if (count != nullptr) *count = 0;
  if (!HoldsFile(entry)) return NoFile(entry);
  int32_t code = 0;
  int64_t put = OsWriteFile(FileOf(entry), data, size, &code);
  if (put > 0 && count != nullptr) *count = static_cast<uint64_t>(put);
  // A short write can come without a system code; kFileErrorOther then marks it. *count still
  // tells how much was written.
  return Store(entry, put >= 0 && static_cast<uint64_t>(put) == size, code != 0 ? code : kFileErrorOther);
}

bool PlatformFileHandler::WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data,
                                  uint64_t* count) {
  if (count != nullptr) *count = 0;
  if (!HoldsFile(entry)) return NoFile(entry);
  int32_t code = 0;
  int64_t put = OsWriteFileAt(FileOf(entry), offset, data, size, &code);
  if (put > 0 && count != nullptr) *count = static_cast<uint64_t>(put);
  return Store(entry, put >= 0 && static_cast<uint64_t>(put) == size, code != 0 ? code : kFileErrorOther);
}

bool PlatformFileHandler::Close(FileEntry& entry) {
  if (!HoldsFile(entry)) return Store(entry, true, 0);
  int32_t code = 0;
  bool closed = OsCloseFile(FileOf(entry), &code);
  // Cleared even when closing failed, so the descriptor number, which the system may hand out
  // again, is not used or closed a second time.
  entry.handlerData = 0;
  return Store(entry, closed, code);
}

bool PlatformFileHandler::Seek(FileEntry& entry, uint64_t offset, int32_t origin) {
  if (!HoldsFile(entry)) return NoFile(entry);
  int whence = origin == kFileSeekFromCurrent ? SEEK_CUR : origin == kFileSeekFromEnd ? SEEK_END : SEEK_SET;
  int32_t code = 0;
  // The signed cast permits backward moves: an offset of 2^64 - 1 arrives as -1, one byte back
  // from the current position.
  return Store(entry, OsSeekFile(FileOf(entry), static_cast<int64_t>(offset), whence, nullptr, &code), code);
}

// Seeks by 0 from the current position, which moves nothing but reports where it is. As 0 is also
// a real position, errorCode distinguishes a failure.
uint64_t PlatformFileHandler::GetPosition(FileEntry& entry) {
  if (!HoldsFile(entry)) return NoFile(entry);
  uint64_t position = 0;
  int32_t code = 0;
  if (!Store(entry, OsSeekFile(FileOf(entry), 0, SEEK_CUR, &position, &code), code)) return 0;
  return position;
}

bool PlatformFileHandler::SetLength(FileEntry& entry, uint64_t length) {
  if (!HoldsFile(entry)) return NoFile(entry);
  int32_t code = 0;
  return Store(entry, OsSetFileLength(FileOf(entry), length, &code), code);
}

uint64_t PlatformFileHandler::GetLength(FileEntry& entry) {
  int32_t code = 0;
  if (HoldsFile(entry)) {
    uint64_t length = 0;
    return Store(entry, OsGetFileLength(FileOf(entry), &length, &code), code) ? length : 0;
  }
  OsPathInfo info;
  return Store(entry, OsGetPathInfo(entry.path, &info, &code), code) ? info.size : 0;
}

bool PlatformFileHandler::Exists(FileEntry& entry) {
  OsPathInfo info;
  int32_t code = 0;
  return Store(entry, OsGetPathInfo(entry.path, &info, &code), code);
}

bool PlatformFileHandler::IsFolder(FileEntry& entry) {
  OsPathInfo info;
  int32_t code = 0;
  // False has two meanings: with kFileErrorNone the path exists but is no folder, otherwise the
  // query failed.
  return Store(entry, OsGetPathInfo(entry.path, &info, &code), code) && info.isFolder;
}

bool PlatformFileHandler::IsHidden(FileEntry& entry) {
  // Exists also sets the error code, so a missing path yields false with its reason.
  if (!Exists(entry)) return false;
  const char* name = FindLastPathComponent(entry.path, std::strlen(entry.path));
  return name[0] == '.' || HasHiddenAttribute(entry.path);
}

bool PlatformFileHandler::IsLink(FileEntry& entry) {
  OsPathInfo info;
  int32_t code = 0;
  return Store(entry, OsGetPathInfo(entry.path, &info, &code), code) && info.isLink;
}

void PlatformFileHandler::GetModificationTime(FileModificationTime& out, FileEntry& entry) {
  OsPathInfo info;
  int32_t code = 0;
  out = Store(entry, OsGetPathInfo(entry.path, &info, &code), code)
            ? UnixTimeToFileTime(info.modifiedSeconds, info.modifiedNanoseconds)
            : FileModificationTime{};
}

bool PlatformFileHandler::IsInUse(FileEntry& entry) {
  OsPathInfo info;
  if (!OsGetPathInfo(entry.path, &info, &entry.errorCode)) return false;
  if (info.isLink) return false;
  return info.isFolder ? FolderInUse(entry.path) : OsIsFileLocked(entry.path);
}

bool PlatformFileHandler::SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask) {
  OsPathInfo info;
  int32_t code = 0;
  if (!OsGetPathInfo(entry.path, &info, &code)) return Store(entry, false, code);
  // Folders cannot take the temporary attribute; it is dropped from value and mask, leaving the
  // folder's stored bit untouched.
  uint32_t kept = kFileAttributesAll & ~(info.isFolder ? kFileAttributeTemporary : 0);
  value &= kept;
  mask &= kept;
  uint32_t current = 0;
  if (!OsGetAttributeBits(entry.path, &current, &code)) return Store(entry, false, code);
  // Bits under the mask are cleared, then value is added: current 0110, mask 0011 and value 0001
  // give 0100 | 0001 = 0101.
  uint32_t wanted = (current & ~mask) | value;
  if (wanted == current) return Store(entry, true, 0);
  return Store(entry, OsSetAttributeBits(entry.path, wanted, &code), code);
}

// Inode numbers are unique only within a device, so both are compared. If either path cannot be
// queried the answer is false; the error codes of the entries are left alone.
bool PlatformFileHandler::IsSameItem(FileEntry& first, FileEntry& second) {
  OsPathInfo a;
  OsPathInfo b;
  return OsGetPathInfo(first.path, &a, nullptr) && OsGetPathInfo(second.path, &b, nullptr) && a.device == b.device &&
         a.inode == b.inode;
}

bool PlatformFileHandler::CreateFile(FileEntry& entry) {
  int32_t code = 0;
  return Store(entry, OsCreateNewFile(entry.path, &code), code);
}

bool PlatformFileHandler::CreateFolder(FileEntry& entry) {
  OsPathInfo info;
  // Only an existing folder passes here. A file at the path goes on to OsCreateFolder, which
  // reports the conflict.
  if (OsGetPathInfo(entry.path, &info, nullptr) && info.isFolder) return Store(entry, true, 0);
  int32_t code = 0;
  return Store(entry, OsCreateFolder(entry.path, &code), code);
}

bool PlatformFileHandler::Delete(FileEntry& entry, bool recursive) {
  int32_t code = 0;
  return Store(entry, DeletePath(entry.path, recursive, &code), code);
}

bool PlatformFileHandler::Lock(FileEntry& entry, int32_t operation) {
  if (!HoldsFile(entry)) return NoFile(entry);
  if (operation != kFileLockExclusive && operation != kFileLockRelease) return Store(entry, false, kFileErrorNotSupported);
  int32_t code = 0;
  return Store(entry, OsLockOpenFile(FileOf(entry), operation == kFileLockExclusive, &code), code);
}

bool PlatformFileHandler::CopyNative(FileEntry& source, FileEntry& target) {
  int32_t code = 0;
  bool copied = OsCopyFile(source.path, target.path, &code);
  // Both entries receive the same outcome, so a caller can inspect either.
  Store(target, copied, code);
  return Store(source, copied, code);
}

bool PlatformFileHandler::MoveNative(FileEntry& source, FileEntry& target) {
  int32_t code = 0;
  const char* to = target.path;
  // Between attempts it is the source that is made writable, not the target.
  bool moved = RetryWhileInUse(source.path, &code, [&](int32_t* c) { return OsMovePath(source.path, to, false, c); });
  Store(target, moved, code);
  return Store(source, moved, code);
}

bool PlatformFileHandler::ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count,
                                     uint32_t flags) {
  int32_t code = 0;
  size_t added = 0;
  bool listed = ListInto(entry.path, &items, argument != 0, flags, &added, &code);
  // Set on failure too, to the number of items appended before the stop.
  if (count != nullptr) *count = added;
  return Store(entry, listed, code);
}

void PlatformFileHandler::GetStandardFolder(CoreString& out) {
  MutexLock hold(cacheLock_);
  // Folder creation happens only when the cache is filled; later calls return the stored path
  // without checking the disk. An empty result is not kept as cached and is computed again.
  if (roamingDataFolder_.Empty()) {
    std::string base = OsGetXdgFolder("XDG_CONFIG_HOME", ".config");
    roamingDataFolder_ = AppendPathName(CoreString(base.c_str()), CoreString(kStandardSubfolder));
    EnsureFolder(roamingDataFolder_);
  }
  out = roamingDataFolder_;
}

// Neither cached nor created, so it touches no shared state and needs no lock.
void PlatformFileHandler::GetStandardFolderB(CoreString& out) {
  std::string base = OsGetXdgFolder("XDG_DATA_HOME", ".local/share");
  out = AppendPathName(AppendPathName(CoreString(base.c_str()), CoreString(kStandardSubfolder)),
                       CoreString(kLibrarySubfolder));
}

void PlatformFileHandler::GetStandardFolderC(CoreString& out) {
  CoreString parent;
  // Takes cacheLock_ inside, so this method must not hold it around the call.
  GetStandardFolder(parent);
  out = AppendPathName(parent, CoreString(kLogSubfolder));
  if (!parent.Empty()) EnsureFolder(out);
}

// bytes must not be null, since a failure writes 0 through it.
bool PlatformFileHandler::GetFreeSpace(const char* path, uint64_t* bytes) {
  int32_t code = 0;
  if (OsGetFreeSpace(path, bytes, &code)) return true;
  *bytes = 0;
  LogFormatted("Free space of '%s' unknown (error %d)", path, code);
  return false;
}

CoreString PlatformFileHandler::GetExecutablePath() {
  MutexLock hold(cacheLock_);
  if (executablePath_.Empty()) executablePath_ = OsGetExecutablePath().c_str();
  return executablePath_;
}

// Leaves locking to GetExecutablePath and works on the returned string.
CoreString PlatformFileHandler::GetExecutableFolder() { return DeleteLastPathComponent(GetExecutablePath()); }

bool PlatformFileHandler::Touch(FileEntry& entry) {
  int32_t code = 0;
  return Store(entry, OsTouchPath(entry.path, &code), code);
}

bool PlatformFileHandler::Reopen(FileEntry& entry, int32_t mode) {
  // Has to come first: Open leaves an entry that already holds a file as it is. Close clears the
  // descriptor even on failure, so Open really opens.
  bool closed = Close(entry);
  if (mode == 8) return closed;
  return Open(entry, kOsOpenWrite, 1);
}

bool PlatformFileHandler::MoveAllowingCopy(FileEntry& source, FileEntry& target) {
  int32_t code = 0;
  if (OsMovePath(source.path, target.path, true, &code)) {
    Store(target, true, 0);
    return Store(source, true, 0);
  }
  // Only a move between devices is worth copying; other errors are final and go to both entries.
  if (code != kFileErrorCrossDevice) {
    Store(target, false, code);
    return Store(source, false, code);
  }
  OsPathInfo info;
  // The copy does not replace an existing target, so a file or link there is removed first. A
  // folder is left in place.
  if (OsGetPathInfo(target.path, &info, nullptr) && !info.isFolder) OsRemoveFile(target.path, nullptr);
  if (!OsCopyFile(source.path, target.path, &code)) return Store(source, false, code);
  // The source goes only after a successful copy. If its removal fails, both copies exist and the
  // result is false.
  return Store(source, OsRemoveFile(source.path, &code), code);
}

bool PlatformFileHandler::MoveToRecycleBin(FileEntry& entry) {
  OsPathInfo info;
  if (!OsGetPathInfo(entry.path, &info, &entry.errorCode)) return false;
  std::string dataHome = OsGetXdgFolder("XDG_DATA_HOME", ".local/share");
  std::string trash = dataHome + "/Trash";
  std::string files = trash + "/files";
  std::string infos = trash + "/info";
  // Created from the outside in, one level per call. Results are ignored, since the folders
  // usually exist already and a real failure shows up when the info file is created.
  OsCreateFolder(dataHome.c_str(), nullptr);
  OsCreateFolder(trash.c_str(), nullptr);
  OsCreateFolder(files.c_str(), nullptr);
  OsCreateFolder(infos.c_str(), nullptr);
  const char* name = GetFileName(entry.path);
  // A name of its own in the trash: the info file is created exclusively, so two deletes of the
  // same name never share one.
  for (int attempt = 0; attempt < 100 && IsAbsolutePath(entry.path); ++attempt) {
    // Tries "a.txt", then "a.txt.1", "a.txt.2" and so on up to ".99".
    std::string unique = attempt == 0 ? std::string(name) : std::string(name) + "." + std::to_string(attempt);
    std::string infoPath = infos + "/" + unique + ".trashinfo";
    int32_t code = 0;
    if (!OsCreateNewFile(infoPath.c_str(), &code)) {
      if (code == kFileErrorOther) continue;  // taken
      break;
    }
    std::string record = "[Trash Info]\nPath=" + std::string(entry.path) + "\n";
    int file = OsOpenFile(infoPath.c_str(), kOsOpenWrite, nullptr);
    if (file >= 0) {
      OsWriteFile(file, record.data(), record.size(), nullptr);
      OsCloseFile(file, nullptr);
    }
    // The info file is written before the move and taken away again if the move fails, so that no
    // record remains without its item.
    if (OsMovePath(entry.path, (files + "/" + unique).c_str(), false, &code)) break;
    OsRemoveFile(infoPath.c_str(), nullptr);
    break;
  }
  // Catches the cases in which the trash did not take the item: no free name, no info file, or a
  // failed move. It then removes the item for good.
  if (OsGetPathInfo(entry.path, &info, nullptr)) Delete(entry, true);
  bool gone = !OsGetPathInfo(entry.path, &info, nullptr);
  // When the path is still there, the code stored by Delete stays.
  entry.errorCode = gone ? kFileErrorNone : entry.errorCode;
  return gone;
}

bool PlatformFileHandler::Canonicalize(const char* path, FileEntry& out) {
  size_t length = std::strlen(path);
  // One check is enough for the buffer: each step keeps or drops input characters, so the result
  // is never longer than the path.
  if (length > kFilePathMaxLength) return false;
  // Built apart from out, so out.path stays unchanged on failure and path may even point into it.
  char result[kFilePathBufferSize];
  size_t size = 0;
  bool absolute = path[0] == '/';
  if (absolute) result[size++] = '/';
  // Marks the part that ".." may not remove: 1 after a leading slash, 0 for a relative path.
  size_t base = size;
  for (size_t i = 0; i < length;) {
    while (i < length && path[i] == '/') ++i;
    size_t start = i;
    while (i < length && path[i] != '/') ++i;
    size_t part = i - start;
    if (part == 0 || (part == 1 && path[start] == '.')) continue;
    if (part == 2 && path[start] == '.' && path[start + 1] == '.') {
      // Both "/.." and "../a" fail here, whereas "a/.." succeeds with an empty result.
      if (size == base) return false;  // above the root or the start of a relative path
      while (size > base && result[size - 1] != '/') --size;
      // Drops the separator as well, but keeps the root slash. For "/a/b/../c", "/a/b" shrinks to
      // "/a/" and then "/a", and "c" makes it "/a/c".
      if (size > base) --size;
      continue;
    }
    if (size > base) result[size++] = '/';
    std::memcpy(result + size, path + start, part);
    size += part;
  }
  result[size] = '\0';
  std::memcpy(out.path, result, size + 1);
  return true;
}

// Returns a pointer into path, valid as long as path is. A trailing slash gives an empty name, and
// a backslash counts only when there is no '/': "d/a\b" yields "a\b".
const char* PlatformFileHandler::GetFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash != nullptr) return slash + 1;
  const char* backslash = std::strrchr(path, '\\');
  return backslash != nullptr ? backslash + 1 : path;
}

bool PlatformFileHandler::IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }
