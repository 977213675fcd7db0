// What content packages need of the layers above serialization: the pack archives and their mount
// (files/archives), the object-file registry's file-level operations (files/objectfiles), the
// content cache, and the managed runtime's class queries. Each is an interface whose default
// answers "absent" (no archive opens, no file registers, no managed class exists); the files layer
// and the script bridge install their implementations at start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"

class Object;
struct TypeInfo;

// Flag of a directory entry that is a serialized (object) file; the pack format's own flag.
constexpr uint32_t kPackageFileSerialized = 0x4;

// The directory of a package archive, in stored order.
class PackageDirectory {
 public:
  virtual ~PackageDirectory() = default;
  virtual size_t GetFileCount() = 0;
  // Null for an index at or past the count.
  virtual const char* GetFileName(size_t index) = 0;
  virtual uint32_t GetFileFlags(size_t index) = 0;
};

// An opened package archive. Destroyed with delete by its owner (the load operation, then the
// package).
class PackageArchive : public PackageDirectory {
 public:
  // False while the directory has not been read (a streamed archive assembles it while reading).
  virtual bool HasDirectory() = 0;
  // True when a block is compressed as one stream: the archive must be decompressed first.
  virtual bool HasStreamedBlocks() = 0;
  virtual uint64_t GetTotalUncompressedSize() = 0;
  // Bytes of the uncompressed space from position; count receives what was read.
  virtual bool ReadUncompressed(uint64_t position, uint64_t size, void* buffer, uint64_t* count) = 0;
  // Drops decoded blocks kept from the CRC pass.
  virtual void ReleaseReadCaches() {}
};

// Told by a stream writer once the streamed archive's directory is known (from the feeding thread
// or the writer's own).
class PackageStreamClient {
 public:
  // False stops the stream (the client has set its error).
  virtual bool CheckDirectory(PackageDirectory& directory) = 0;
  // Prepares the storage and creates the output through the writer; false stops the stream.
  virtual bool OpenOutput() = 0;

 protected:
  ~PackageStreamClient() = default;
};

// Decompresses a package that arrives as one compressed stream into a stored archive file.
class PackageStreamWriter {
 public:
  virtual ~PackageStreamWriter() = default;
  // Negative on failure.
  virtual int Feed(const void* bytes, uint64_t count) = 0;
  // Ends the stream. hasCrc tells whether crc holds the CRC-32 of the package data.
  virtual bool Finish(uint32_t* crc, bool* hasCrc) = 0;
  virtual float GetProgress() = 0;
  // What the stored archive will take, once the directory is known (else 0).
  virtual uint64_t GetExpectedSize() = 0;
  virtual uint64_t GetArchiveSize() = 0;
  virtual void SetPriority(int32_t priority) = 0;
  virtual bool CreateOutput(const CoreString& path) = 0;
};

// One stored type of a serialized file's type table.
struct StoredTypeHashRecord {
  TypeInfo* type;
  Hash128 scriptHash;  // for script component types
  Hash128 layoutHash;  // the stored layout's hash
};

class ContentPackageFileServices {
 public:
  virtual ~ContentPackageFileServices() = default;

  // Archives. OpenArchive reports its own failures; null when the path is no valid archive.
  virtual PackageArchive* OpenArchive(const CoreString& path, uint64_t offset);
  // Mounted archives are reached under the archive file-system root with their archive name.
  virtual bool MountArchive(PackageArchive* archive, const CoreString& archiveName);
  virtual void UnmountArchive(PackageArchive* archive);
  virtual PackageStreamWriter* CreateStreamWriter(PackageStreamClient* client, bool decompressOnOwnThread);

  // The object-file registry. Its lock is re-entrant and ordered before the archive mount's.
  virtual void LockFileRegistry() {}
  virtual void UnlockFileRegistry() {}
  virtual bool IsFileKnown(const CoreString& path);
  virtual bool AddSerializedFile(const CoreString& path);
  virtual void CloseFileByPath(const CoreString& path);
  virtual TypeInfo* GetStoredType(const CoreString& path, int64_t localId);
  virtual GlobalObjectId GetObjectId(const CoreString& path, int64_t localId);
  virtual bool StoresTypeTrees(const CoreString& path);
  virtual bool ListStoredTypes(const CoreString& path, std::vector<StoredTypeHashRecord>& out);
  // The class of the stored object of an id without loading it; null when no file holds it.
  virtual TypeInfo* GetStoredObjectType(GlobalObjectId id);
  // False (-1 and 0 stored) when the registry has no location for the id.
  virtual bool GetObjectLocation(GlobalObjectId id, int32_t* fileIndex, int64_t* localId);
  // What the running program expects; zero when it does not know the type.
  virtual Hash128 FindRuntimeTypeHash(const TypeInfo* type);
  virtual Hash128 FindScriptTypeHash(const Hash128& scriptHash);

  // The content cache. entryPath names an entry (MakeCacheEntryPath); folders are real folders.
  virtual CoreString MakeCacheEntryPath(const CoreString& url, const Hash128& cacheKey);
  // An empty folder to write a new entry into, with room for size bytes.
  virtual bool PrepareCacheFolder(const CoreString& entryPath, uint64_t size, CoreString& folderOut);
  // Moves folder into the entry; entryFolderOut receives where it now lies.
  virtual bool CommitCacheFolder(const CoreString& entryPath, const CoreString& folder, uint64_t size,
                                 CoreString& entryFolderOut);
  // The folder of a complete entry, marked in use.
  virtual bool OpenCachedEntry(const CoreString& entryPath, CoreString& entryFolderOut);
  virtual void RemoveCacheEntry(const CoreString& entryPath);
  virtual void ReleaseCacheEntry(const CoreString& entryFolder);
};

class ContentPackageManagedServices {
 public:
  virtual ~ContentPackageManagedServices() = default;
  // Managed classes are opaque handles; null is no class.
  virtual void* GetClassOfType(void* managedType);
  // The managed class registered for a stored native class.
  virtual void* GetClassOfStoredType(const TypeInfo* type);
  // The class of the object's managed wrapper (created when missing).
  virtual void* GetWrapperClass(Object* object);
  virtual bool IsClassOrSubclass(void* managedClass, void* baseClass);
};

// Installing null restores the default.
void SetContentPackageFileServices(ContentPackageFileServices* services);
ContentPackageFileServices& GetContentPackageFileServices();
void SetContentPackageManagedServices(ContentPackageManagedServices* services);
ContentPackageManagedServices& GetContentPackageManagedServices();

// The folder that holds the temporary storage of streamed packages: packages/ under the per-user
// cache folder ($XDG_CACHE_HOME, else ~/.cache, else the system's temporary folder).
CoreString GetPackageStorageRoot();
