/*
 * Serves files from mounted pack archives through one array, entryMap_, sorted by key: the
 * archive's name followed directly by the entry's path. AddArchive sorts an archive's directory
 * and merges it in, and RemoveArchive compacts the array. Lookups strip the mount prefix and
 * search by halves; Open then creates a reader for the entry found, and ListFolder walks the
 * neighbours of the folder's key. Records point into the directories of their archives, so an
 * archive must outlive its records. lock_ guards the arrays, and a record found is valid only
 * while it is held.
 */
#include "files/archives/pack_mount_handler.h"

#include <algorithm>
#include <cstring>

#include "files/archives/pack_entry_reader.h"
#include "foundation/files/platform_file_handler.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

// Orders by unsigned bytes, and a key before its own extensions: "data", then "data.txt", then
// "data/a", because '.' is smaller than '/'. LowerBound and ListFolder rely on exactly this order.
int CompareKeys(const char* a, size_t aLength, const char* b, size_t bLength) {
  int order = std::memcmp(a, b, aLength < bLength ? aLength : bLength);
  if (order != 0) return order;
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

bool KeyLess(const PackMountKey& a, const PackMountKey& b) {
  return CompareKeys(a.key.CStr(), a.key.Size(), b.key.CStr(), b.key.Size()) < 0;
}

// The key strings are destroyed by hand before the storage that holds them is freed.
void FreeKeys(DynamicArray<PackMountKey>& keys) {
  for (PackMountKey& record : keys) record.key.~CoreString();
  keys.size = 0;
  keys.FreeStorage();
}


}  // namespace

PackMountHandler::PackMountHandler(const CoreString& mountName) : prefix_(mountName) {
  // "game:/" becomes "game:". KeyOf skips the slash after the prefix and listings put one back, so
  // the prefix must not end with its own.
  if (!prefix_.Empty() && prefix_[prefix_.Size() - 1] == '/') prefix_.Resize(prefix_.Size() - 1);
  archives_.tag = kMemoryTagFileListItems;
  archivesByFile_.tag = kMemoryTagFileSystem;
  entryMap_.tag = kMemoryTagFileSystem;
}

// Releases only the archives opened by MountArchiveFile; those in archives_ are plain pointers,
// and one passed to AddArchive directly stays with its caller.
PackMountHandler::~PackMountHandler() {
  FreeKeys(entryMap_);
  for (OpenedArchive& opened : archivesByFile_) {
    opened.archive->ReleaseOwn();
    opened.path.~CoreString();
  }
  archivesByFile_.FreeStorage();
  archives_.FreeStorage();
}

bool PackMountHandler::MountArchiveFile(const char* path, const char* name) {
  auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  if (archive == nullptr) {
    ENGINE_ERROR("Pack archive '%s' not mounted: out of memory", path);
    return false;
  }
  if (archive->Open(path, 0) != kPackOk) {
    archive->ReleaseOwn();
    return false;
  }
  // Must come before AddArchive, which builds the keys from the name. Nothing is put between name
  // and path: "mods/" and "a.txt" give "mods/a.txt".
  archive->SetName(name != nullptr ? name : "");
  // AddArchive locks lock_ again while it is held here, so the mutex must allow the same thread to
  // lock it twice.
  MutexLock hold(lock_);
  for (const OpenedArchive& opened : archivesByFile_) {
    // The opening above runs without the lock, so a path already mounted is noticed only here, and
    // the new archive is given up again.
    if (opened.path == path) {
      archive->ReleaseFile();
      archive->ReleaseOwn();
      return false;
    }
  }
  if (archivesByFile_.PushBack(OpenedArchive{CoreString(path), archive}) == nullptr || !AddArchive(archive)) {
    // Either step may have failed. The last record is taken back only if it belongs to this
    // archive, that is, if the first step had succeeded.
    if (archivesByFile_.size > 0 && archivesByFile_[archivesByFile_.size - 1].archive == archive) {
      archivesByFile_[--archivesByFile_.size].path.~CoreString();
    }
    ENGINE_ERROR("Pack archive '%s' not mounted: out of memory", path);
    archive->ReleaseFile();
    archive->ReleaseOwn();
    return false;
  }
  archive->ReleaseFile();  // closed until a member is opened
  return true;
}

// On equal keys the archive added last replaces the older record.
bool PackMountHandler::AddArchive(PackArchive* archive) {
  MutexLock hold(lock_);
  const DynamicArray<PackEntry>* directory = archive->GetDirectory();
  size_t added = directory != nullptr ? directory->size : 0;
  DynamicArray<PackMountKey> fresh;
  fresh.tag = kMemoryTagFileSystem;
  DynamicArray<PackMountKey> merged;
  merged.tag = kMemoryTagFileSystem;
  // All memory is obtained before anything is changed, and the archive is listed last, so a
  // failure leaves the mount as it was and the merge has no failing step.
  if (!fresh.ReserveElements(added) || !merged.ReserveElements(entryMap_.size + added) ||
      archives_.PushBack(archive) == nullptr) {
    fresh.FreeStorage();
    merged.FreeStorage();
    return false;
  }
  for (size_t i = 0; i < added; ++i) {
    const PackEntry& entry = directory->data[i];
    PackMountKey* record = new (fresh.data + fresh.size++) PackMountKey{archive->GetName(), archive, &entry};
    record->key.Append(entry.path);
  }
  // Of equal keys within one archive the later entry wins, as it would by overwriting.
  std::stable_sort(fresh.begin(), fresh.end(), KeyLess);
  // Entries a(1), a(2), b(3) become a(2), b(3). The stable sort keeps equal keys in directory
  // order, so the record overwritten is the earlier one; its string is destroyed first, since the
  // bitwise copy would otherwise leak it.
  size_t unique = 0;
  for (size_t i = 0; i < fresh.size; ++i) {
    if (unique > 0 && !KeyLess(fresh[unique - 1], fresh[i])) {
      fresh[unique - 1].key.~CoreString();
      std::memcpy(static_cast<void*>(&fresh[unique - 1]), &fresh[i], sizeof(PackMountKey));
      continue;
    }
    if (unique != i) std::memcpy(static_cast<void*>(&fresh[unique]), &fresh[i], sizeof(PackMountKey));
    ++unique;
  }
  fresh.size = unique;
  // Merge; records move bitwise (strings may), and a replaced old record frees its key.
  size_t a = 0;
  // Old keys a, c and fresh keys b, c give a, b and the fresh c. Both inputs are sorted and free
  // of duplicates, so one pass keeps the result so.
  size_t b = 0;
  while (a < entryMap_.size || b < fresh.size) {
    PackMountKey* next;
    if (b == fresh.size || (a < entryMap_.size && KeyLess(entryMap_[a], fresh[b]))) {
      next = &entryMap_[a++];
    } else {
      if (a < entryMap_.size && !KeyLess(fresh[b], entryMap_[a])) entryMap_[a++].key.~CoreString();
      next = &fresh[b++];
    }
    std::memcpy(static_cast<void*>(merged.data + merged.size++), next, sizeof(PackMountKey));
  }
  // Only raw storage is freed: the strings were moved into merged bit by bit, and destroying them
  // here would free text that merged still uses.
  entryMap_.FreeStorage();
  fresh.FreeStorage();
  entryMap_ = merged;
  return true;
}

// Returns true for an archive that isn't listed as well. Keys are built again from the archive's
// name, so the name must not change while it is mounted. The archive itself is not released here.
bool PackMountHandler::RemoveArchive(PackArchive* archive) {
  MutexLock hold(lock_);
  size_t position = 0;
  while (position < archives_.size && archives_[position] != archive) ++position;
  if (position == archives_.size) return true;
  const DynamicArray<PackEntry>* directory = archive->GetDirectory();
  if (directory != nullptr) {
    for (const PackEntry& entry : *directory) {
      CoreString key = archive->GetName();
      key.Append(entry.path);
      bool found = false;
      // Marked records keep their place and key during this loop, so the search still works; the
      // compaction after it keeps the order.
      size_t index = LowerBound(key.CStr(), key.Size(), &found);
      if (found) entryMap_[index].archive = nullptr;  // erased below
    }
    size_t kept = 0;
    for (size_t i = 0; i < entryMap_.size; ++i) {
      if (entryMap_[i].archive == nullptr) {
        entryMap_[i].key.~CoreString();
        continue;
      }
      if (kept != i) std::memcpy(static_cast<void*>(&entryMap_[kept]), &entryMap_[i], sizeof(PackMountKey));
      ++kept;
    }
    entryMap_.size = kept;
  }
  std::memmove(static_cast<void*>(archives_.data + position), archives_.data + position + 1,
               (archives_.size - position - 1) * sizeof(PackArchive*));
  --archives_.size;
  return true;
}

bool PackMountHandler::HasArchives() {
  MutexLock hold(lock_);
  return archives_.size > 0;
}

// With prefix "game:", both "game:/data/x" and "/data/x" give "data/x". The result points into
// path and lives no longer than it.
const char* PackMountHandler::KeyOf(const char* path) const {
  if (std::strncmp(path, prefix_.CStr(), prefix_.Size()) == 0) path += prefix_.Size();
  if (*path == '/') ++path;
  return path;
}

// Returns the first index whose key is not smaller than the one asked for, which is the size of
// the map when there is none. Among "a", "c", "e", "c" gives 1 and found, "d" gives 2 and not
// found.
size_t PackMountHandler::LowerBound(const char* key, size_t length, bool* found) const {
  size_t low = 0;
  size_t high = entryMap_.size;
  while (low < high) {
    size_t middle = (low + high) / 2;
    const CoreString& at = entryMap_[middle].key;
    if (CompareKeys(at.CStr(), at.Size(), key, length) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *found = low < entryMap_.size && CompareKeys(entryMap_[low].key.CStr(), entryMap_[low].key.Size(), key, length) == 0;
  return low;
}

// Call with lock_ held and drop the pointer before releasing it, as AddArchive replaces the whole
// storage.
const PackMountKey* PackMountHandler::Find(const char* path) const {
  const char* key = KeyOf(path);
  bool found = false;
  size_t index = LowerBound(key, std::strlen(key), &found);
  return found ? &entryMap_[index] : nullptr;
}

// A path that isn't in the map fails without touching errorCode; only a reader that could not be
// made or opened sets it.
bool PackMountHandler::Open(FileEntry& entry, int32_t mode, uint32_t) {
  if (mode != kFileOpenRead) return false;
  PackEntryReader* reader = nullptr;
  {
    MutexLock hold(lock_);
    const PackMountKey* found = Find(entry.path);
    if (found == nullptr) return false;
    // Made under the lock, because found points into entryMap_.
    reader = NewTagged<PackEntryReader>(kMemoryTagFileSystem, found->archive, found->entry);
  }
  if (reader == nullptr || !reader->IsOpen()) {
    DeleteTagged(reader, kMemoryTagFileSystem);
    entry.errorCode = kFileErrorOther;
    return false;
  }
  entry.pathHandler = this;
  entry.ioHandler = this;
  SetOpenFileObject(entry, reader);
  return true;
}

bool PackMountHandler::Close(FileEntry& entry) {
  OpenFileObject* reader = GetOpenFileObject(entry);
  if (reader == nullptr) return false;
  DeleteTagged(reader, kMemoryTagFileSystem);
  entry.errorCode = kFileErrorNone;
  SetOpenFileObject(entry, nullptr);
  return true;
}

// An open reader answers without the lock. Otherwise the directory does, and 0 can mean an empty
// entry or a missing one.
uint64_t PackMountHandler::GetLength(FileEntry& entry) {
  if (OpenFileObject* reader = GetOpenFileObject(entry)) return reader->GetLength();
  MutexLock hold(lock_);
  const PackMountKey* found = Find(entry.path);
  return found != nullptr ? found->entry->size : 0;
}

bool PackMountHandler::Serves(const char* path) { return std::strstr(path, prefix_.CStr()) != nullptr; }

bool PackMountHandler::OwnsPath(const char* path) { return std::strncmp(path, prefix_.CStr(), prefix_.Size()) == 0; }

void PackMountHandler::ResolvePath(CoreString& out, const char* path) { out = AppendPathName(prefix_, path); }

// Folders are known only through entries of their own; one that merely appears inside the paths of
// other entries is not found.
bool PackMountHandler::IsFolder(FileEntry& entry) {
  MutexLock hold(lock_);
  const PackMountKey* found = Find(entry.path);
  return found != nullptr && (found->entry->flags & kPackEntryFolder) != 0;
}

bool PackMountHandler::Exists(FileEntry& entry) {
  MutexLock hold(lock_);
  return Find(entry.path) != nullptr;
}

// parentOut is filled in even when the result is false.
bool PackMountHandler::ParentFolderExists(const char* path, CoreString& parentOut) {
  parentOut = DeleteLastPathComponent(path);
  MutexLock hold(lock_);
  return Find(parentOut.CStr()) != nullptr;
}

// A nonzero argument asks for the whole tree below the folder. An empty folder path lists from the
// root; any other must have an entry, or the result is false with a count of 0.
bool PackMountHandler::ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count,
                                  uint32_t flags) {
  if (count != nullptr) *count = 0;
  bool recursive = argument != 0;
  bool ownsQueriedPath = OwnsPath(entry.path);
  const char* folder = KeyOf(entry.path);
  size_t folderLength = std::strlen(folder);
  while (folderLength > 0 && (folder[folderLength - 1] == '/' || folder[folderLength - 1] == '\\')) --folderLength;
  MutexLock hold(lock_);
  size_t index = 0;
  if (folderLength > 0) {
    bool found = false;
    index = LowerBound(folder, folderLength, &found);
    if (!found) return false;
    ++index;
  }
  size_t added = 0;
  for (; index < entryMap_.size; ++index) {
    const PackMountKey& record = entryMap_[index];
    const char* key = record.key.CStr();
    size_t keyLength = record.key.Size();
    // Keys sharing the folder's text are neighbours in the sorted map, so the first without it
    // ends the listing.
    if (keyLength < folderLength || std::memcmp(key, folder, folderLength) != 0) break;
    // Skips rather than stops: for "data", the key "data.txt" sorts between the folder and
    // "data/a".
    if (folderLength > 0 && (keyLength == folderLength || key[folderLength] != '/')) continue;
    size_t rest = folderLength > 0 ? folderLength + 1 : 0;
    // For "data", "data/sub/x" leaves "sub/x", whose slash shows that it lies deeper than one
    // level.
    if (!recursive && std::memchr(key + rest, '/', keyLength - rest) != nullptr) continue;
    int appended = AppendFileListItem(items, ownsQueriedPath ? &prefix_ : nullptr, key, keyLength,
                                      (record.entry->flags & kPackEntryFolder) != 0, FileModificationTime{}, flags,
                                      entry.path);
    // Running out of memory ends the listing early, yet the items so far stay and are counted.
    if (appended < 0) break;
    if (appended == 0) continue;
    ++added;
  }
  if (count != nullptr) *count = added;
  return true;
}

// Returns 1 for an added item, 0 for one left out because its path is too long or the filter
// excludes it, and -1 when the list cannot grow.
int AppendFileListItem(FileList& items, const CoreString* prefix, const char* key, size_t keyLength, bool folder,
                       const FileModificationTime& time, uint32_t filter, const char* listedFolder) {
  size_t length = prefix != nullptr ? prefix->Size() + 1 + keyLength : keyLength;
  if (length > kFilePathMaxLength) return 0;
  FileListItem item;
  char* at = item.path;
  if (prefix != nullptr) {
    std::memcpy(at, prefix->CStr(), prefix->Size());
    at += prefix->Size();
    *at++ = '/';
  }
  std::memcpy(at, key, keyLength);
  at[keyLength] = '\0';
  static_assert(sizeof(FileModificationTime) <= sizeof(uintptr_t));
  // The time may be smaller than the field, so the field is cleared first to leave no undefined
  // bytes.
  item.handlerFields[0] = 0;
  std::memcpy(&item.handlerFields[0], &time, sizeof time);
  item.handlerFields[1] = folder ? kFileListItemFolder : 0;
  const char* slash = std::strrchr(item.path, '/');
  if (ExcludeFromFileList(item, slash != nullptr ? slash + 1 : item.path, filter)) return 0;
  if (items.PushBack(item) == nullptr) {
    ENGINE_ERROR("Listing of '%s' stopped: out of memory for its items", listedFolder);
    return -1;
  }
  return 1;
}

// The result is null when memory runs out.
PackFileHandler* CreatePackMountHandler(const CoreString& mountPoint) {
  return NewTagged<PackMountHandler>(kMemoryTagFileSystem, mountPoint);
}
