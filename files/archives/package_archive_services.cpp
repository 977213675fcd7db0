/*
 * Implements the file services that content packages need on top of pack archives, the object file
 * registry and the content cache. A package arrives either as a finished file through OpenArchive
 * or as a stream through CreateStreamWriter, and can then be mounted so that its members are found
 * by path. For caching, a package goes from PrepareCacheFolder to CommitCacheFolder, or comes back
 * through OpenCachedEntry; both of the latter lock the entry until ReleaseCacheEntry. Registry
 * lookups tolerate a missing registry, and cache methods a missing store, by answering with null,
 * false or an empty value.
 */
#include "files/archives/package_archive_services.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files/archives/archive_mount_point.h"
#include "files/archives/pack_archive.h"
#include "files/archives/pack_import_job.h"
#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/manifest/content_manifest.h"
#include "serialization/content/content_package_load_operation.h"

// PackDirectoryView hands pack entry flags on unchanged as package file flags, so the two
// constants must be the same bit.
static_assert(kPackageFileSerialized == kPackEntryObjectFile, "package directories are pack directories");

namespace {

// Uncompressed bytes per block, 131072, in the archive that a streamed package is written to.
constexpr uint32_t kStoredBlockSize = 0x20000;

// Shows a pack's entries as a package directory without owning or copying them, so the view and
// the names it returns last no longer than the entries. A null table reads as an empty directory,
// and an index past the end gives null or 0.
class PackDirectoryView : public PackageDirectory {
 public:
  explicit PackDirectoryView(const DynamicArray<PackEntry>* entries) : entries_(entries) {}
  size_t GetFileCount() override { return entries_ != nullptr ? entries_->size : 0; }
  const char* GetFileName(size_t index) override {
    return index < GetFileCount() ? (*entries_)[index].path.CStr() : nullptr;
  }
  uint32_t GetFileFlags(size_t index) override { return index < GetFileCount() ? (*entries_)[index].flags : 0; }

 private:
  const DynamicArray<PackEntry>* entries_;
};

// An opened pack archive. The open leaves its file acquired; the first release of the read caches
// gives that back, and the mount's readers acquire it again as they need it.
class PackPackageArchive final : public PackageArchive {
 public:
  // Takes over the caller's reference to the pack and the file hold left by a successful open; the
  // destructor gives back both.
  explicit PackPackageArchive(PackArchive* pack) : pack_(pack), fileHeld_(true) {}
  ~PackPackageArchive() override {
    // The file hold goes before the reference, since dropping the reference may end the pack.
    if (fileHeld_) pack_->ReleaseFile();
    pack_->ReleaseOwn();
  }
  bool HasDirectory() override { return pack_->GetDirectory() != nullptr; }
  bool HasStreamedBlocks() override { return pack_->HasCompressedStreamedBlock(); }
  uint64_t GetTotalUncompressedSize() override { return pack_->GetTotalUncompressedSize(); }
  bool ReadUncompressed(uint64_t position, uint64_t size, void* buffer, uint64_t* count) override {
    *count = 0;
    // Reading at or past the end is a success with a count of 0: with 100 bytes in total, position
    // 100 returns true and no data.
    if (position >= pack_->GetTotalUncompressedSize()) return true;
    return pack_->ReadData(position, size, buffer, count);
  }
  size_t GetFileCount() override { return PackDirectoryView(pack_->GetDirectory()).GetFileCount(); }
  const char* GetFileName(size_t index) override { return PackDirectoryView(pack_->GetDirectory()).GetFileName(index); }
  uint32_t GetFileFlags(size_t index) override { return PackDirectoryView(pack_->GetDirectory()).GetFileFlags(index); }
  void ReleaseReadCaches() override {
    if (!fileHeld_) return;
    // The flag makes repeated calls harmless and keeps the destructor from releasing the same hold
    // a second time.
    fileHeld_ = false;
    pack_->ReleaseFile();
  }
  PackArchive* Pack() { return pack_; }

 private:
  PackArchive* pack_;
  bool fileHeld_;
};

// Decompresses a streamed package through a pack import job, which tells the client once the
// directory is known.
class PackImportStreamWriter final : public PackageStreamWriter, public PackImportListener {
 public:
  PackImportStreamWriter(PackageStreamClient* client, bool ownThread) : client_(client), job_(this, ownThread) {}
  int Feed(const void* bytes, uint64_t count) override { return job_.Feed(bytes, count); }
  bool Finish(uint32_t* crc, bool* hasCrc) override {
    *crc = 0;
    // The job must finish and an output must have been configured; a stream that ended before
    // CreateOutput succeeded does not count as finished. A CRC of 0 is reported as having none.
    const bool finished = job_.Finish(crc) && outputCreated_;
    *hasCrc = finished && *crc != 0;
    return finished;
  }
  float GetProgress() override { return job_.GetProgress(); }
  uint64_t GetExpectedSize() override { return job_.EstimateStoredSize(); }
  uint64_t GetArchiveSize() override { return outputCreated_ ? job_.EstimateStoredSize() : 0; }
  void SetPriority(int32_t priority) override { job_.SetWorkerPriority(priority); }
  bool CreateOutput(const CoreString& path) override {
    ContentCache* cache = FindContentCache();
    // The cache setting decides how the stream is stored again: LZ4 blocks when compression is on,
    // else plain ones.
    const uint32_t kind = cache->compressionEnabled != 0 ? kCompressionLz4 : kCompressionNone;
    outputCreated_ = job_.ConfigureOutput(path.CStr(), kind, kStoredBlockSize);
    return outputCreated_;
  }

  bool OnHeaderRead(PackImportJob&, PackArchive&) override { return true; }
  bool OnDirectoryRead(PackImportJob&, PackArchive& archive) override {
    PackDirectoryView directory(archive.GetDirectory());
    // The client sees the directory before an output is opened, so a package it refuses creates
    // none. False from either step is returned to the job.
    return client_->CheckDirectory(directory) && client_->OpenOutput();
  }

 private:
  PackageStreamClient* client_;
  PackImportJob job_;
  bool outputCreated_ = false;
};

// The store to use for new cache work, or null when the cache is not initialised, caching is off
// or no store is set. The cache methods treat null as having no cache.
ContentStore* CurrentStore() {
  ContentCache* cache = FindContentCache();
  return cache->IsInitialized() && cache->cachingEnabled != 0 ? cache->store : nullptr;
}

class PackFileServices final : public ContentPackageFileServices {
 public:
  PackageArchive* OpenArchive(const CoreString& path, uint64_t offset) override {
    auto* pack = NewTagged<PackArchive>(kMemoryTagArchiveStream);
    if (pack == nullptr) {
      ENGINE_ERROR("Could not open the content package '%s': out of memory", path.CStr());
      return nullptr;
    }
    if (pack->Open(path.CStr(), offset) != kPackOk) {
      // The failed pack is dropped through its own reference count, as in the destructor of
      // PackPackageArchive.
      pack->ReleaseOwn();
      return nullptr;
    }
    return new PackPackageArchive(pack);
  }
  bool MountArchive(PackageArchive* archive, const CoreString& archiveName) override {
    PackArchive* pack = GetPackArchiveOf(archive);
    if (pack == nullptr) return false;
    // Mounted members are keyed by the archive's name followed by their path, so the name must be
    // set before mounting.
    pack->SetName(archiveName);
    return GetArchiveMountPoint()->MountArchive(pack);
  }
  void UnmountArchive(PackageArchive* archive) override {
    if (PackArchive* pack = GetPackArchiveOf(archive)) GetArchiveMountPoint()->UnmountArchive(pack);
  }
  PackageStreamWriter* CreateStreamWriter(PackageStreamClient* client, bool decompressOnOwnThread) override {
    return new PackImportStreamWriter(client, decompressOnOwnThread);
  }

  void LockFileRegistry() override {
    if (ObjectFileRegistry* registry = GetObjectFileRegistry()) registry->Lock();
  }
  void UnlockFileRegistry() override {
    if (ObjectFileRegistry* registry = GetObjectFileRegistry()) registry->Unlock();
  }
  bool IsFileKnown(const CoreString& path) override {
    ObjectFileRegistry* registry = GetObjectFileRegistry();
    return registry != nullptr && registry->IsFileOpen(path);
  }
  bool AddSerializedFile(const CoreString& path) override { return OpenFile(path) != nullptr; }
  void CloseFileByPath(const CoreString& path) override {
    ObjectFileRegistry* registry = GetObjectFileRegistry();
    if (registry != nullptr && registry->IsFileOpen(path)) registry->CloseFile(path, true);
  }
  // Null when the file cannot be had, or when the file itself gives no type for the id.
  TypeInfo* GetStoredType(const CoreString& path, int64_t localId) override {
    ObjectFile* file = OpenFile(path);
    return file != nullptr ? file->GetObjectType(localId) : nullptr;
  }
  TypeInfo* GetStoredObjectType(GlobalObjectId id) override {
    ObjectFileRegistry* registry = GetObjectFileRegistry();
    if (registry == nullptr) return nullptr;
    // The lock is held from the lookup until the type is read, so that the file index and the
    // entry still belong together when they are used.
    registry->Lock();
    int32_t fileIndex = -1;
    int64_t localId = 0;
    TypeInfo* type = nullptr;
    // A lookup can succeed and still give a negative index, which names no file.
    if (registry->LookupObjectId(id, &fileIndex, &localId) && fileIndex >= 0) {
      ObjectFileEntry* entry = registry->OpenFile(fileIndex);
      if (entry != nullptr && entry->file != nullptr) type = entry->file->GetObjectType(localId);
    }
    registry->Unlock();
    return type;
  }
  bool GetObjectLocation(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) override {
    ObjectFileRegistry* registry = GetObjectFileRegistry();
    if (registry == nullptr) return false;
    registry->Lock();
    const bool found = registry->LookupObjectId(id, fileIndex, localId) && *fileIndex >= 0;
    registry->Unlock();
    // After a failed lookup the outputs are set to -1 and 0, so no half-filled location reaches
    // the caller.
    if (!found) {
      *fileIndex = -1;
      *localId = 0;
    }
    return found;
  }
  GlobalObjectId GetObjectId(const CoreString& path, int64_t localId) override {
    return GetObjectFileRegistryInterface().GetIdOfFileObject(path.CStr(), localId);
  }
  bool StoresTypeTrees(const CoreString& path) override {
    ObjectFile* file = OpenFile(path);
    return file != nullptr && file->AreTreesPresent();
  }
  bool ListStoredTypes(const CoreString& path, std::vector<StoredTypeHashRecord>& out) override {
    // Cleared first, so that a file that cannot be opened leaves an empty list and not the records
    // of an earlier call.
    out.clear();
    ObjectFile* file = OpenFile(path);
    if (file == nullptr) return false;
    for (const ObjectFileTypeEntry& type : file->GetTypes()) {
      StoredTypeHashRecord record{type.type, {}, {}};
      // Both hashes are copied as 16 raw bytes, in the order in which the file keeps them.
      std::memcpy(record.scriptHash.bytes, type.scriptHash, 16);
      std::memcpy(record.layoutHash.bytes, type.typeHash, 16);
      out.push_back(record);
    }
    return true;
  }

  // The layout hashes the built content records for the running program's classes.
  Hash128 FindRuntimeTypeHash(const TypeInfo* type) override {
    // Without a manifest or a type the answer is a default Hash128, the same as for a script class
    // when there is no manifest.
    ContentManifest* manifest = GetContentManifest();
    return manifest != nullptr && type != nullptr ? manifest->FindClassHash(type) : Hash128{};
  }
  Hash128 FindScriptTypeHash(const Hash128& scriptHash) override {
    ContentManifest* manifest = GetContentManifest();
    return manifest != nullptr ? manifest->FindScriptTypeHash(scriptHash) : Hash128{};
  }

  // The content cache's current store keeps the entries; without an initialised cache (or with
  // caching off) nothing is cached and packages go to temporary storage.
  CoreString MakeCacheEntryPath(const CoreString& url, const Hash128& cacheKey) override {
    ContentStore* store = CurrentStore();
    // The empty string means that there is no cache; the methods below that take an entry path
    // refuse it.
    return store != nullptr ? store->GetContentEntryName(url, cacheKey) : CoreString();
  }
  bool PrepareCacheFolder(const CoreString& entryPath, uint64_t size, CoreString& folderOut) override {
    ContentStore* store = CurrentStore();
    if (store == nullptr || entryPath.Empty()) return false;
    // Room is made before anything is created, so a package that does not fit leaves no folder
    // behind.
    if (!store->MakeRoom(size)) {
      ENGINE_WARNING("The content cache has no room for %llu more bytes", static_cast<unsigned long long>(size));
      return false;
    }
    // The package is first collected in a temporary folder under the store's root and becomes an
    // entry in CommitCacheFolder. folderOut is set on success alone.
    CoreString folder = MakeTemporaryDownloadPath(store->root);
    if (folder.Empty() || !CreateDirectoryAtPath(folder)) {
      ENGINE_WARNING("Could not create the content cache folder '%s'", folder.CStr());
      return false;
    }
    folderOut = folder;
    return true;
  }
  // Turns the prepared folder into a cache entry. The result is locked, and the caller gives the
  // lock back through ReleaseCacheEntry.
  bool CommitCacheFolder(const CoreString& entryPath, const CoreString& folder, uint64_t,
                         CoreString& entryFolderOut) override {
    ContentStore* store = CurrentStore();
    if (store == nullptr || entryPath.Empty()) return false;
    const CoreString storeFolder = store->GetFolder();
    if (!IsDirectoryPath(storeFolder) && !CreateDirectoryRecursive(storeFolder)) return false;
    const CoreString entry = AppendPathName(storeFolder, entryPath);
    // An entry already at that path is removed before the move; if it cannot be removed, the
    // commit fails and the new folder stays where it is.
    if (PathExists(entry) && !store->RemoveEntry(entry)) return false;
    // The info is written before the move, so the entry appears at its final path complete with
    // it.
    if (WriteEntryInfo(folder, {CoreString(kPackageArchiveFileName)}, GetContentCacheTime()) == 0) return false;
    if (!MoveIntoCache(folder, entry)) return false;
    // The size is summed at the final path, after the move, and the entry is known to the store
    // before it is locked.
    store->AddEntryFolder(entry, SumFolderFileSizes(entry.CStr()));
    store->LockEntry(entry);
    entryFolderOut = entry;
    return true;
  }
  bool OpenCachedEntry(const CoreString& entryPath, CoreString& entryFolderOut) override {
    ContentStore* store = CurrentStore();
    if (store == nullptr || entryPath.Empty()) return false;
    const CoreString entry = AppendPathName(store->GetFolder(), entryPath);
    std::vector<CoreString> names;
    // An entry counts as present when its info can be read and the archive file is there; a folder
    // with just one of the two is treated as not cached.
    if (!ReadEntryInfo(entry, nullptr, &names) ||
        !IsFilePath(AppendPathName(entry, CoreString(kPackageArchiveFileName)))) {
      return false;
    }
    // The lock comes before the entry is touched or handed out, since the store may evict entries
    // that are not in use.
    if (!store->LockEntry(entry)) return false;
    const int64_t now = GetContentCacheTime();
    // The same names are written back with the current time, so the use is recorded on disk as
    // well as in the store.
    WriteEntryInfo(entry, names, now);
    if (store->HasEntry(entry)) {
      store->MarkEntryUsed(entry, now);
    } else {
      store->AddEntryFolder(entry, SumFolderFileSizes(entry.CStr()));  // the scan has not reached it yet
    }
    entryFolderOut = entry;
    return true;
  }
  void RemoveCacheEntry(const CoreString& entryPath) override {
    ContentStore* store = CurrentStore();
    if (store != nullptr && !entryPath.Empty()) store->RemoveEntry(AppendPathName(store->GetFolder(), entryPath));
  }
  // Entries stay in the cache for later loads; the store may evict them again.
  void ReleaseCacheEntry(const CoreString& entryFolder) override {
    // Takes the store directly and not through CurrentStore, so an entry locked earlier is still
    // unlocked after caching has been turned off.
    ContentCache* cache = FindContentCache();
    if (cache->store != nullptr) cache->store->UnlockEntry(entryFolder);
  }

 private:
  // Shared by the methods that need the file itself. The registry lock covers the path lookup;
  // null means that there is no registry or that it gave no file.
  static ObjectFile* OpenFile(const CoreString& path) {
    ObjectFileRegistry* registry = GetObjectFileRegistry();
    if (registry == nullptr) return nullptr;
    registry->Lock();
    ObjectFile* file = registry->FileForPath(path);
    registry->Unlock();
    return file;
  }
};

PackFileServices gPackFileServices;

}  // namespace

PackArchive* GetPackArchiveOf(PackageArchive* archive) {
  // The cast gives null for a null archive and for one of another class, so MountArchive and
  // UnmountArchive can take either.
  auto* pack = dynamic_cast<PackPackageArchive*>(archive);
  return pack != nullptr ? pack->Pack() : nullptr;
}

ContentPackageFileServices& GetPackFileServices() { return gPackFileServices; }
// Installs a pointer to the static object above, so nothing is allocated and uninstalling just
// clears the pointer.
void InstallContentPackageFileServices() { SetContentPackageFileServices(&gPackFileServices); }
void UninstallContentPackageFileServices() { SetContentPackageFileServices(nullptr); }
