/*
 * Gives each object file path a small, lasting index and opens, maps and closes the files behind
 * these indices. A path is lower-cased to find its index, redirected or resolved to a real path
 * and then opened; a successful open rebuilds the translation between the file's own reference
 * numbers and the global indices. The path list, the entries and both map tables grow together, so
 * closing a file leaves its index good for opening it again. One re-entrant lock guards these
 * tables, which lets methods that hold it call each other, while the explicitly opened paths have
 * a lock of their own.
 */
#include "files/objectfiles/object_file_registry.h"

#include <algorithm>

#include "files/async_file_worker.h"
#include "objects/core/object_table.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "foundation/files/file_system.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/names/path_names.h"
#include "serialization/streams/file_block_source.h"

const char* const kSideFileSuffixes[kSideStreamCount] = {"bulk", "media", "lock"};

namespace {
ObjectFileRegistry* gRegistry = nullptr;
}  // namespace

bool IsBuiltinFileName(const CoreString& path) {
  return CompareStringsIgnoreCase(path.CStr(), kBuiltinResourcesName) == 0 ||
         CompareStringsIgnoreCase(path.CStr(), kSecondBuiltinResourcesName) == 0;
}

// The search finds the first pair whose key is not less than the given one: the key itself, or the
// place where it belongs. With keys 2 and 5 held, setting 4 inserts before 5 and setting 5
// overwrites, so keys stay sorted and unique, as the search in Get needs.
void FileIndexMap::Set(int32_t key, int32_t value) {
  auto at = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                             [](const std::pair<int32_t, int32_t>& pair, int32_t k) { return pair.first < k; });
  if (at != pairs_.end() && at->first == key) {
    at->second = value;
  } else {
    pairs_.insert(at, {key, value});
  }
}

int32_t FileIndexMap::Get(int32_t key) const {
  auto at = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                             [](const std::pair<int32_t, int32_t>& pair, int32_t k) { return pair.first < k; });
  // The search can stop at a larger key: asking for 4 among 2 and 5 lands on 5, so the key is
  // compared again.
  return at != pairs_.end() && at->first == key ? at->second : -1;
}

ObjectFileRegistry::ObjectFileRegistry() { RegisterStandardTypeConverters(); }

ObjectFileRegistry::~ObjectFileRegistry() {
  // Objects created for a load that never finished were never registered.
  pending_.ForEach([](PendingObject& entry) { FinishObjectDestruction(entry.object); });
  pending_.Clear();
  // The entries hold plain pointers, so the files and the excluded lists are freed by hand;
  // deleting a null list does nothing.
  for (size_t i = 0; i < entries_.size(); ++i) {
    ReleaseEntryFile(static_cast<int32_t>(i));
    delete entries_[i].excludedIds;
  }
  // The whole table goes, converters that other code registered included.
  ClearTypeConverters();
}

int32_t ObjectFileRegistry::FileIndexForIdentifier(const ExternalFileReference& reference, bool create) {
  return FileIndexForPath(reference.path, create);
}

int32_t ObjectFileRegistry::FileIndexForPath(const CoreString& path, bool create) {
  MutexLock hold(lock_);
  // The lower-cased text is only the lookup key. "Dir/A" followed by "dir/a" gives one index, and
  // PathOfFile answers "Dir/A" for it.
  CoreString key = ToLowerAscii(path);
  auto found = indexOfPath_.find(key);
  if (found != indexOfPath_.end()) return found->second;
  if (!create) return -1;
  // The new index is the old table size, so with three paths known the next one gets 3. All five
  // containers must gain their element in this same step, or an index would point at different
  // files in different tables.
  int32_t index = static_cast<int32_t>(pathOfIndex_.size());
  indexOfPath_.emplace(key, index);
  pathOfIndex_.push_back(path);
  entries_.emplace_back();
  globalToLocal_.emplace_back();
  localToGlobal_.emplace_back();
  return index;
}

CoreString ObjectFileRegistry::PathOfFile(int32_t index) {
  MutexLock hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= pathOfIndex_.size()) return CoreString();
  return pathOfIndex_[static_cast<size_t>(index)];
}

ExternalFileReference ObjectFileRegistry::IdentifierOfFile(int32_t index) {
  ExternalFileReference reference;
  reference.path = PathOfFile(index);
  return reference;
}

int32_t ObjectFileRegistry::GetFileCount() {
  MutexLock hold(lock_);
  return static_cast<int32_t>(entries_.size());
}

// A failed open still returns the entry; callers see a null file and find the reason in
// openResult. Failure is not final, since the next call tries again. The pointer leads into a
// vector and holds only until a new path is registered, hence the lock that callers must keep.
ObjectFileEntry* ObjectFileRegistry::OpenFile(int32_t index) {
  MutexLock hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  if (entries_[static_cast<size_t>(index)].file != nullptr) return &entries_[static_cast<size_t>(index)];
  CoreString path = PathOfFile(index);
  if (path.Size() == 0) return &entries_[static_cast<size_t>(index)];
  CoreString real = ResolveRemappedPath(path);
  // For a path that is no file, openResult keeps its earlier value. In a new entry that is the
  // valid result, so OpenErrorText stays empty for a missing file.
  if (!IsFilePath(real)) return &entries_[static_cast<size_t>(index)];
  // The registered path decides this flag, not the redirected one, so a built-in name keeps it
  // wherever it is sent.
  ArchiveFlags flags = IsBuiltinFileName(path) ? kObjectFileBuiltin : 0;

  ObjectFile* file = NewObjectFile();
  SideStream* sides[kSideStreamCount] = {nullptr, nullptr, nullptr};
  for (int s = 0; s < kSideStreamCount; ++s) {
    CoreString sidePath = AppendPathNameWithSeparator(real, CoreString(kSideFileSuffixes[s]));
    if (!IsFilePath(sidePath) || s == 2) continue;
    sides[s] = new SideStream();
    sides[s]->Construct(sidePath);  // a failed read is reported; the open goes on
  }
  int32_t result = file->Open(real, sides, kObjectFileBlockSize, flags, 0, -1);
  ObjectFileEntry& entry = entries_[static_cast<size_t>(index)];
  entry.openResult = result;
  if (result != kObjectFileValid) {
    file->Release();
    return &entry;
  }
  entry.file = file;
  BuildFileIndexMaps(index);
  // Building the maps can register new paths and move the entries, so the reference taken above
  // must not be used any more and the element is looked up again.
  return &entries_[static_cast<size_t>(index)];
}

// Unlike OpenFile, this passes no side streams, applies no redirection and leaves the built-in
// flag to the caller. The path keeps its new index even when the open fails.
bool ObjectFileRegistry::OpenFileAt(const CoreString& path, const CoreString& realPath, ArchiveFlags flags,
                                    uint32_t start, int64_t size) {
  MutexLock hold(lock_);
  int32_t index = FileIndexForPath(path, true);
  if (entries_[static_cast<size_t>(index)].file != nullptr) {
    ENGINE_ERROR("The object file '%s' is open already", path.CStr());
    return false;
  }
  if (!IsFilePath(realPath)) return false;
  ObjectFile* file = NewObjectFile();
  int32_t result = file->Open(realPath, nullptr, kObjectFileBlockSize, flags, start, size);
  ObjectFileEntry& entry = entries_[static_cast<size_t>(index)];
  entry.openResult = result;
  if (result != kObjectFileValid) {
    file->Release();
    return false;
  }
  // This mark makes CloseFilesExcept pass over the file, so sweeps for unused files leave it open.
  file->openedExplicitly = 1;
  entry.file = file;
  BuildFileIndexMaps(index);
  // Taken while the registry lock is held, so code that holds this lock must not ask for the
  // registry lock, or two threads could block each other.
  MutexLock holdPaths(explicitPathLock_);
  explicitPaths_.insert(path);
  return true;
}

// For file 5 whose references resolve to indices 2 and 7, local 0, 1, 2 map to global 5, 2, 7, and
// back. If two references name the same path, both local numbers lead to its index, and that index
// leads back to the later one.
void ObjectFileRegistry::BuildFileIndexMaps(int32_t index) {
  ObjectFile* file = entries_[static_cast<size_t>(index)].file;
  globalToLocal_[static_cast<size_t>(index)].Clear();
  localToGlobal_[static_cast<size_t>(index)].Clear();
  int32_t local = 1;
  for (const ExternalFileReference& reference : file->GetExternalReferences()) {
    // Registering a path can reallocate both map tables, so each use below indexes them afresh;
    // the file pointer itself does not move.
    int32_t global = FileIndexForIdentifier(reference, true);  // may grow the tables
    globalToLocal_[static_cast<size_t>(index)].Set(global, local);
    localToGlobal_[static_cast<size_t>(index)].Set(local, global);
    ++local;
  }
  // Written after the references, so the file's own index gives 0 even when one of its references
  // names the file itself.
  globalToLocal_[static_cast<size_t>(index)].Set(index, 0);
  localToGlobal_[static_cast<size_t>(index)].Set(0, index);
}

ObjectFile* ObjectFileRegistry::FileForPath(const CoreString& path) {
  MutexLock hold(lock_);
  ObjectFileEntry* entry = OpenFile(FileIndexForPath(path, true));
  return entry != nullptr ? entry->file : nullptr;
}

bool ObjectFileRegistry::IsFileOpen(const CoreString& path) {
  MutexLock hold(lock_);
  // Only looks the path up, so asking about an unknown file does not register it.
  int32_t index = FileIndexForPath(path, false);
  return index >= 0 && entries_[static_cast<size_t>(index)].file != nullptr;
}

// Index, path, openResult and excluded ids all stay; only the file and its two maps go. The maps
// are built again by the next successful open.
void ObjectFileRegistry::ReleaseEntryFile(int32_t index) {
  ObjectFileEntry& entry = entries_[static_cast<size_t>(index)];
  if (entry.file == nullptr) return;
  entry.file->Release();
  entry.file = nullptr;
  globalToLocal_[static_cast<size_t>(index)].Clear();
  localToGlobal_[static_cast<size_t>(index)].Clear();
}

void ObjectFileRegistry::RemoveExplicitPath(const CoreString& path) {
  MutexLock holdPaths(explicitPathLock_);
  explicitPaths_.erase(path);
}

// With freeExcluded false the excluded ids outlive the close, so they still apply when the file is
// opened again. A path that is unknown or not open is ignored.
void ObjectFileRegistry::CloseFile(const CoreString& path, bool freeExcluded) {
  MutexLock hold(lock_);
  int32_t index = FileIndexForPath(path, false);
  if (index < 0 || entries_[static_cast<size_t>(index)].file == nullptr) return;
  ObjectFileEntry& entry = entries_[static_cast<size_t>(index)];
  if (freeExcluded) {
    delete entry.excludedIds;
    entry.excludedIds = nullptr;
  }
  ReleaseEntryFile(index);
  RemoveExplicitPath(path);
}

void ObjectFileRegistry::CloseUnusedFiles() { CloseFilesExcept({}); }

void ObjectFileRegistry::CloseFilesExcept(const std::set<int32_t>& held) {
  MutexLock hold(lock_);
  int closed = 0;
  int kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    ObjectFileEntry& entry = entries_[i];
    if (entry.file == nullptr) continue;
    // Any one of the three reasons keeps a file: opened explicitly, at least one excluded id, or
    // an index in held. An empty excluded list does not count, so the list deleted below never
    // loses an id.
    if (entry.file->openedExplicitly != 0 || (entry.excludedIds != nullptr && !entry.excludedIds->empty()) ||
        held.count(static_cast<int32_t>(i)) != 0) {
      ++kept;
      continue;
    }
    delete entry.excludedIds;
    entry.excludedIds = nullptr;
    ReleaseEntryFile(static_cast<int32_t>(i));
    ++closed;
  }
  LogFormatted("Closed %d unused object files, kept %d\n", closed, kept);
}

// Files that pending objects belong to must stay open. Their indices are gathered through the id
// map, ids it does not know are skipped, and the registry lock is held from gathering to closing
// so that the set still fits when it is used.
void ObjectFileRegistry::CloseUnreferencedFiles() {
  MutexLock hold(lock_);
  std::vector<GlobalObjectId> ids;
  CollectPendingIds(ids);
  std::set<int32_t> held;
  for (GlobalObjectId id : ids) {
    int32_t fileIndex = -1;
    int64_t localId = 0;
    if (idMap_.Lookup(id, &fileIndex, &localId)) held.insert(fileIndex);
  }
  CloseFilesExcept(held);
}

bool ObjectFileRegistry::IsFileKeptOpen(const char* fileName) {
  return fileName != nullptr && IsOpenedOnceAtPath(CoreString(fileName));
}

void ObjectFileRegistry::CloseFile(const char* fileName, int32_t flag) {
  if (fileName != nullptr) CloseFile(CoreString(fileName), flag != 0);
}

// Asking registers the path and tries the open again if the file is not open, so the text
// describes the latest attempt that reached the file.
CoreString ObjectFileRegistry::OpenErrorText(const CoreString& path) {
  MutexLock hold(lock_);
  ObjectFileEntry* entry = OpenFile(FileIndexForPath(path, true));
  CoreString text;
  if (entry == nullptr) return text;
  if (entry->openResult == kObjectFileTooNew) {
    text = "The object file '";
    text.Append(path);
    text.Append("' is of a newer format than this program reads");
  } else if (entry->openResult == kObjectFileInvalid) {
    text = "The object file '";
    text.Append(path);
    text.Append("' could not be read: it is damaged or not an object file");
  }
  return text;
}

// Needs only the path lock, so a caller does not wait for a file being opened under the registry
// lock.
bool ObjectFileRegistry::IsOpenedOnceAtPath(const CoreString& path) {
  MutexLock holdPaths(explicitPathLock_);
  return explicitPaths_.count(path) == 1;
}

// The first target wins: a second non-empty target for the same name is ignored, and changing one
// takes a call with an empty target first. Inserting at the found position keeps the list sorted
// for the search in ResolveRemappedPath.
void ObjectFileRegistry::SetPathRemap(const CoreString& name, const CoreString& target) {
  MutexLock hold(lock_);
  auto at = std::lower_bound(remaps_.begin(), remaps_.end(), name,
                             [](const std::pair<CoreString, CoreString>& remap, const CoreString& key) {
                               return CompareStringsIgnoreCase(remap.first.CStr(), key.CStr()) < 0;
                             });
  bool exists = at != remaps_.end() && CompareStringsIgnoreCase(at->first.CStr(), name.CStr()) == 0;
  if (target.Size() == 0) {
    if (exists) remaps_.erase(at);
  } else if (!exists) {
    remaps_.insert(at, {name, target});
  }
}

CoreString ObjectFileRegistry::ResolveRemappedPath(const CoreString& path) {
  MutexLock hold(lock_);
  auto at = std::lower_bound(remaps_.begin(), remaps_.end(), path,
                             [](const std::pair<CoreString, CoreString>& remap, const CoreString& key) {
                               return CompareStringsIgnoreCase(remap.first.CStr(), key.CStr()) < 0;
                             });
  // A redirected target is returned as it stands; only other paths go through ResolveFilePath.
  // Targets are not looked up again, so redirections do not chain.
  if (at != remaps_.end() && CompareStringsIgnoreCase(at->first.CStr(), path.CStr()) == 0) return at->second;
  return ResolveFilePath(path);
}

// The file need not be open. The list is not checked for duplicates, and its first id is enough to
// keep the file open in later sweeps.
void ObjectFileRegistry::ExcludeLocalId(int32_t fileIndex, int64_t localId) {
  MutexLock hold(lock_);
  if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= entries_.size()) return;
  ObjectFileEntry& entry = entries_[static_cast<size_t>(fileIndex)];
  if (entry.excludedIds == nullptr) entry.excludedIds = new std::vector<int64_t>();
  entry.excludedIds->push_back(localId);
}

// Also -1 while the file is closed, because closing clears its maps.
int32_t ObjectFileRegistry::GlobalToLocal(int32_t fileIndex, int32_t globalIndex) {
  MutexLock hold(lock_);
  if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= globalToLocal_.size()) return -1;
  return globalToLocal_[static_cast<size_t>(fileIndex)].Get(globalIndex);
}

int32_t ObjectFileRegistry::LocalToGlobal(int32_t fileIndex, int32_t localIndex) {
  MutexLock hold(lock_);
  if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= localToGlobal_.size()) return -1;
  return localToGlobal_[static_cast<size_t>(fileIndex)].Get(localIndex);
}

// Calling this again returns the existing registry. The file service must be running before the
// registry exists, and the object model is given the registry only once it is fully constructed.
ObjectFileRegistry* CreateObjectFileRegistry() {
  if (gRegistry != nullptr) return gRegistry;
  CreateAsyncFileIO();
  gRegistry = new ObjectFileRegistry();
  SetObjectFileRegistryInterface(gRegistry);
  return gRegistry;
}

ObjectFileRegistry* GetObjectFileRegistry() { return gRegistry; }

// Undoes creation in reverse: the object model loses the registry before it is deleted, and the
// file service stops last because open files are released by the destructor.
void DestroyObjectFileRegistry() {
  if (gRegistry == nullptr) return;
  SetObjectFileRegistryInterface(nullptr);
  delete gRegistry;
  gRegistry = nullptr;
  DestroyAsyncFileIO();
}
