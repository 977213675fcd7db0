/*
 * Keeps a store folder's entries in memory in two maps that must change together: a multimap
 * ordered by last use, and an index by path that holds iterators into it. Open starts a scan
 * thread that passes each entry folder to AddEntryFolder, and callers may add, touch, lock or
 * evict entries meanwhile under the same mutex. Methods that hold the mutex call others that take
 * it again, so it must be recursive. Whoever waits for the scan must not hold it, since the scan
 * needs it to finish.
 */
#include "files/cache/content_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/cache/content_cache_files.h"
#include "foundation/files/file.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "foundation/system/application_info.h"
#include "foundation/text/path_text.h"
#include "platform/files/os_files.h"

namespace {

constexpr MemoryTag kMemoryTagLockFile = kMemoryTagArchiveStream;  // 54, the entries' lock files

// Folder names end in '@' and a number for versioned entries.
int32_t VersionOfName(const CoreString& name) {
  // The last '@' counts: "a@1@12" gives 12, while "a@" and "a@x" give 0 because strtol finds no
  // digits.
  const char* text = name.CStr();
  const char* at = std::strrchr(text, '@');
  if (at == nullptr) return 0;
  return static_cast<int32_t>(std::strtol(at + 1, nullptr, 10));
}

// The store folder's entry folders, and its links apart: the cache makes no links.
struct FolderNames {
  std::vector<std::string> folders;
  std::vector<std::string> links;
  static bool Visit(void* user, const char* name, bool isFolder, bool isLink) {
    auto* names = static_cast<FolderNames*>(user);
    // Tested before isFolder, so that a link to a folder is never taken for an entry. Plain files
    // land in neither list.
    if (isLink) {
      names->links.push_back(name);
    } else if (isFolder) {
      names->folders.push_back(name);
    }
    return true;
  }
};

}  // namespace

ContentStore::ContentStore() { scanThread.name = "Content store scan"; }

ContentStore::~ContentStore() { Shut(); }

void ContentStore::Shut() {
  // Must come before the lock: the scan thread takes the same lock, and joining it while holding
  // that lock would deadlock.
  WaitForScan();
  MutexLock guard(lock);
  for (auto& item : locked) {
    // Null stands for an entry locked without an open lock file, so there is no file of this
    // store's to close or remove.
    if (item.second == nullptr) continue;
    item.second->Close();
    DeleteTagged(item.second, kMemoryTagLockFile);
    OsRemoveFile(AppendPathName(item.first, CoreString(kContentLockFileName)).CStr(), nullptr);
  }
  locked.clear();
  ClearEntries();
}

void ContentStore::InsertEntry(ContentEntryRecord record) {
  auto known = entryIndex.find(record.path);
  // Takes the old size off first, so an entry of 100 bytes stored again with 120 raises the total
  // by 20.
  if (known != entryIndex.end()) EraseEntry(known->second);  // a stored entry replaces its record
  totalSize += record.size;
  const int64_t lastUse = record.lastUse;
  auto inserted = entries.emplace(lastUse, std::move(record));
  // Holding the iterator is sound because a multimap's iterators survive inserts and erases of
  // other elements.
  entryIndex.emplace(inserted->second.path, inserted);
}

// The index goes first, because its key is looked up through the path inside the record that the
// second erase destroys. The total stops at 0 instead of wrapping.
void ContentStore::EraseEntry(EntryMap::iterator entry) {
  totalSize = totalSize > entry->second.size ? totalSize - entry->second.size : 0;
  entryIndex.erase(entry->second.path);
  entries.erase(entry);
}

void ContentStore::ClearEntries() {
  entryIndex.clear();
  entries.clear();
  totalSize = 0;
}

CoreString ContentStore::GetFolder() const { return AppendPathName(root, path); }

void ContentStore::WaitForScan() {
  if (scanThread.handle != 0) scanThread.WaitForExit(true);
}

bool ContentStore::Open(const CoreString& cacheRoot, const CoreString& name, bool startScan) {
  // A scan from an earlier Open reads root and path without the lock, so it must end before they
  // change.
  WaitForScan();
  root = cacheRoot;
  path = name;
  OsPathInfo folderInfo{};
  // A missing folder is not read-only; the flag needs an existing folder without write permission.
  readOnly = OsGetPathInfo(GetFolder().CStr(), &folderInfo, nullptr) && folderInfo.isFolder && !folderInfo.isWritable ? 1 : 0;
  expiryTime = GetContentCacheTime() + expirationDelay;
  ContentStoreInfo info;
  if (ReadStoreInfo(GetFolder(), info)) expiryTime = info.expiryTime;
  if (!startScan) {
    scanDone.store(1, std::memory_order_release);
    return true;
  }
  {
    MutexLock guard(lock);
    ClearEntries();
  }
  // Cleared before the thread starts: done afterwards, it could overwrite the 1 of a scan that had
  // already finished.
  scanDone.store(0, std::memory_order_release);
  if (!scanThread.Run(&ScanEntry, this)) {
    scanDone.store(1, std::memory_order_release);
    return false;
  }
  return true;
}

uint32_t ContentStore::ScanEntry(void* store) {
  static_cast<ContentStore*>(store)->Scan();
  return 0;
}

void ContentStore::Scan() {
  const CoreString folder = GetFolder();
  FolderNames listed;
  OsListFolder(folder.CStr(), &FolderNames::Visit, &listed, nullptr);
  // A link to a folder would bring what it points at into the store: the link goes, never its target.
  for (const std::string& name : listed.links) {
    const CoreString link = AppendPathName(folder, CoreString(name.c_str()));
    OsPathInfo info;
    if (OsGetPathInfo(link.CStr(), &info, nullptr) && info.isLink && info.isFolder) OsRemoveFile(link.CStr(), nullptr);
  }
  std::vector<std::string>& names = listed.folders;
  // Entries with equal last use keep their insertion order in the multimap, so sorting makes them
  // follow in name order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A stopped scan still writes the info file and sets the done flag, with just the entries
    // added so far.
    if (scanThread.IsQuitRequested()) break;
    const CoreString entry = AppendPathName(folder, CoreString(name.c_str()));
    // The sizes are summed without the lock, so other threads can use the store during the slow
    // disk reads.
    AddEntryFolder(entry, SumFolderFileSizes(entry.CStr()));
  }
  MutexLock guard(lock);
  WriteInfo();
  scanDone.store(1, std::memory_order_release);
}

// Never creates the store folder: with none on disk it writes nothing and returns false.
bool ContentStore::WriteInfo() {
  MutexLock guard(lock);
  OsPathInfo info;
  if (!OsGetPathInfo(GetFolder().CStr(), &info, nullptr) || !info.isFolder) return false;
  ContentStoreInfo record;
  record.expiryTime = expiryTime;
  // The first key is the oldest use. One entry that was never used has key 0, sorts first and
  // makes this 0.
  record.oldestUse = entries.empty() ? 0 : entries.begin()->first;
  return WriteStoreInfo(GetFolder(), record);
}

void ContentStore::SetExpirationDelay(int64_t seconds) {
  if (seconds > kMaximumContentExpirationDelay || seconds < 0) {
    ENGINE_ERROR("The content cache's expiration delay must lie between 0 and %u seconds (150 days)",
                 kMaximumContentExpirationDelay);
    // 20000000 becomes 12960000 and -5 becomes 0; the call then goes on with the clamped value.
    seconds = seconds < 0 ? 0 : kMaximumContentExpirationDelay;
  }
  MutexLock guard(lock);
  expirationDelay = static_cast<uint32_t>(seconds);
  // Moves the store's own expiry. Entries already listed are not checked again here; the new delay
  // applies when AddEntryFolder next runs.
  expiryTime = GetContentCacheTime() + expirationDelay;
  WriteInfo();
}

uint64_t ContentStore::GetSpaceAvailable() {
  MutexLock guard(lock);
  const uint64_t room = RoomUnderMaximum();
  uint64_t free = 0;
  if (!OsGetFreeSpace(root.CStr(), &free, nullptr)) return 0;
  // With a maximum of 100, 70 used and 50 free on the volume, the result is 30. Unreadable free
  // space counts as 0.
  return room < free ? room : free;
}

bool ContentStore::MakeRoom(uint64_t bytes) { return Evict(bytes, false); }
bool ContentStore::MakeRoomWithinMaximum(uint64_t bytes) { return Evict(bytes, true); }

// Measures the room once, then adds the size of each deleted entry. Asked for 50 with 10 available
// and entries of 30, 20 and 40, it deletes the first two (40, then 60) and stops. Entries deleted
// before a false result stay deleted.
bool ContentStore::Evict(uint64_t bytes, bool withinMaximum) {
  MutexLock guard(lock);
  uint64_t available = withinMaximum ? RoomUnderMaximum() : GetSpaceAvailable();
  for (auto it = entries.begin(); it != entries.end() && available < bytes;) {
    const ContentEntryRecord& entry = it->second;
    OsPathInfo info;
    // A skipped entry keeps its record and its place in the order; the walk goes on to more
    // recently used ones.
    if (!OsGetPathInfo(entry.path.CStr(), &info, nullptr) || !info.isFolder || locked.count(entry.path) != 0 ||
        IsPathInUse(entry.path)) {
      ++it;
      continue;
    }
    if (!DeleteCacheFolder(entry.path, root)) {
      ++it;
      continue;
    }
    available += entry.size;
    // The iterator moves on before the erase invalidates the old position. The size above is read
    // first, as entry refers to the erased record.
    EraseEntry(it++);
  }
  return available >= bytes;
}

void ContentStore::AddEntryFolder(const CoreString& entryPath, uint64_t size) {
  int64_t lastUse = 0;
  if (!ReadEntryInfo(entryPath, &lastUse, nullptr)) lastUse = 0;  // never used: never expires
  // With a delay of 12960000 and the time at 13000000, a last use of 40000 or earlier has expired,
  // 40001 has not.
  if (lastUse > 0 && GetContentCacheTime() - static_cast<int64_t>(expirationDelay) >= lastUse) {
    DeleteCacheFolder(entryPath, root);
    return;
  }
  ContentEntryRecord record{entryPath, size, VersionOfName(GetLastPathComponent(entryPath)), lastUse};
  MutexLock guard(lock);
  InsertEntry(std::move(record));
}

void ContentStore::MarkEntryUsed(const CoreString& entryPath, int64_t lastUse) {
  MutexLock guard(lock);
  auto known = entryIndex.find(entryPath);
  if (known == entryIndex.end()) return;
  // A copy, because last use is the multimap's key and cannot change in place: InsertEntry erases
  // the old record and files the copy anew, leaving the total as it was. The info file on disk is
  // the caller's to write.
  ContentEntryRecord record = known->second->second;
  record.lastUse = lastUse;
  InsertEntry(std::move(record));
}

bool ContentStore::LockEntry(const CoreString& entryPath) {
  MutexLock guard(lock);
  // Locks are not counted: a second call changes nothing, and one UnlockEntry releases the entry.
  if (locked.count(entryPath) != 0) return true;
  auto* file = NewTagged<FileAccessor>(kMemoryTagLockFile);
  if (file == nullptr) {
    ENGINE_ERROR("Could not lock the content cache entry '%s': out of memory", entryPath.CStr());
    return false;
  }
  // Held open for writing: the handler keeps an exclusive lock on it, which other processes see.
  if (!file->Open(AppendPathName(entryPath, CoreString(kContentLockFileName)), kFileOpenWrite, kFileOpenRetry)) {
    DeleteTagged(file, kMemoryTagLockFile);
    file = nullptr;
  }
  // Also recorded with a null file when the open failed, so this process still refuses to evict or
  // remove the entry.
  locked.emplace(entryPath, file);
  return true;
}

void ContentStore::UnlockEntry(const CoreString& entryPath) {
  MutexLock guard(lock);
  auto it = locked.find(entryPath);
  if (it == locked.end()) return;
  if (it->second != nullptr) {
    it->second->Close();
    DeleteTagged(it->second, kMemoryTagLockFile);
    OsRemoveFile(AppendPathName(entryPath, CoreString(kContentLockFileName)).CStr(), nullptr);
  }
  locked.erase(it);
}

bool ContentStore::IsEntryLocked(const CoreString& entryPath) {
  MutexLock guard(lock);
  return locked.count(entryPath) != 0;
}

bool ContentStore::HasEntry(const CoreString& entryPath) {
  MutexLock guard(lock);
  return entryIndex.count(entryPath) != 0;
}

bool ContentStore::RemoveEntry(const CoreString& entryPath) {
  MutexLock guard(lock);
  if (locked.count(entryPath) != 0) return false;
  OsPathInfo info;
  // A folder already gone counts as removed and its record is dropped. If the delete fails, the
  // record stays and its size still counts.
  if (OsGetPathInfo(entryPath.CStr(), &info, nullptr) && !DeleteCacheFolder(entryPath, root)) return false;
  auto known = entryIndex.find(entryPath);
  if (known != entryIndex.end()) EraseEntry(known->second);
  return true;
}

std::vector<ContentEntryRecord> ContentStore::ListEntries() {
  MutexLock guard(lock);
  std::vector<ContentEntryRecord> out;
  for (const auto& item : entries) out.push_back(item.second);
  return out;
}

bool ContentStore::ClearCache() {
  // Waits before locking, as the scan needs the lock to finish.
  WaitForScan();
  MutexLock guard(lock);
  if (!locked.empty()) return false;
  OsPathInfo info;
  if (OsGetPathInfo(GetFolder().CStr(), &info, nullptr) && !DeleteCacheFolder(GetFolder(), root)) return false;
  ClearEntries();
  return true;
}

CoreString ContentStore::GetContentEntryName(const CoreString& url, const Hash128& versionHash) const {
  // A null identifier leaves the application out of the hashed name. Switching the flag changes
  // the names, so entries stored under the other setting are no longer found.
  const char* identifier = includeApplicationId != 0 ? GetApplicationSettingsText(kApplicationIdentifier) : nullptr;
  return MakeContentEntryName(url, versionHash, identifier != nullptr ? identifier : (includeApplicationId ? "" : nullptr));
}
