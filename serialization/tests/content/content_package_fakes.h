// Test doubles for the content package tests: an asset class, an archive over bytes with a
// directory, file services that record mounts and registered files and know where each id is
// stored, managed services that take native classes for managed ones, and an object-file
// registry that creates assets on demand.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"

// Has a typeInfo of its own, so class filters can tell it from other assets.
class PackageTestAsset : public AssetObject {
 public:
  using AssetObject::AssetObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
// Its parent type is PackageTestAsset, so a request for the base class accepts it, while a request
// for this class refuses a plain PackageTestAsset.
class PackageDerivedAsset : public PackageTestAsset {
 public:
  using PackageTestAsset::PackageTestAsset;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
constexpr ClassId kPackageTestAssetClassId = 9001;
constexpr ClassId kPackageDerivedAssetClassId = 9002;

// With kPackageFileSerialized in flags the file is one a load registers; with 0, as for
// "pkg-main.resource", it is only listed.
struct FakeDirectoryEntry {
  std::string name;
  uint32_t flags;
};

// An archive held wholly in memory. It is copyable, so one prepared archive can supply the
// contents of several opened ones.
class FakeArchive : public PackageArchive {
 public:
  FakeArchive(std::vector<uint8_t> bytes, std::vector<FakeDirectoryEntry> files, bool streamed = false)
      : data(std::move(bytes)), directory(std::move(files)), streamedBlocks(streamed) {}
  // Counts the destruction of temporaries and map entries as well as opened archives, so a test
  // that checks the count resets it just before the load.
  ~FakeArchive() override { ++destroyed; }
  bool HasDirectory() override { return true; }
  bool HasStreamedBlocks() override { return streamedBlocks; }
  uint64_t GetTotalUncompressedSize() override { return data.size(); }
  // Reading past the end succeeds with a short count. With 12 bytes of data, 8 bytes asked at
  // position 10 give 2, and position 12 gives 0. The position is compared first because the
  // unsigned subtraction would wrap for one beyond the end.
  bool ReadUncompressed(uint64_t position, uint64_t size, void* buffer, uint64_t* count) override {
    *count = position >= data.size() ? 0 : std::min<uint64_t>(size, data.size() - position);
    if (*count > 0) std::memcpy(buffer, data.data() + position, *count);
    return true;
  }
  size_t GetFileCount() override { return directory.size(); }
  const char* GetFileName(size_t index) override {
    return index < directory.size() ? directory[index].name.c_str() : nullptr;
  }
  uint32_t GetFileFlags(size_t index) override { return index < directory.size() ? directory[index].flags : 0; }

  std::vector<uint8_t> data;
  std::vector<FakeDirectoryEntry> directory;
  bool streamedBlocks;
  static inline int destroyed = 0;
};

// What the file services report for an object id: the type stored in the file and where it lies.
// The type may differ from the class FakeObjectFiles creates for the same id.
struct StoredLocation {
  TypeInfo* type;
  int32_t fileIndex;
  int64_t localId;
};

// Tests fill some members as input (archives, rejectedFiles, treeFiles, storedTypes,
// runtimeHashes, fileObjects, locations) and read others as the record of what a load did
// (mounted, mountNames, registered, lockDepth).
class FakeFileServices : public ContentPackageFileServices {
 public:
  // Hands out a new archive on each call, which the caller has to delete; the entry in the map
  // stays, so the same path can be opened again. An unknown path gives null.
  PackageArchive* OpenArchive(const CoreString& path, uint64_t) override {
    auto found = archives.find(path.CStr());
    if (found == archives.end()) return nullptr;
    return new FakeArchive(found->second.data, found->second.directory, found->second.streamedBlocks);
  }
  // Unmounting removes the archive from mounted but not its name from mountNames, which is a log
  // of the mounts in order.
  bool MountArchive(PackageArchive* archive, const CoreString& name) override {
    mounted.insert(archive);
    mountNames.push_back(name.CStr());
    return true;
  }
  void UnmountArchive(PackageArchive* archive) override { mounted.erase(archive); }
  // Locks nothing and only counts, so a test can see from a depth of 0 that each lock was matched
  // by an unlock, also on failing paths.
  void LockFileRegistry() override { ++lockDepth; }
  void UnlockFileRegistry() override { --lockDepth; }
  bool IsFileKnown(const CoreString& path) override { return registered.count(path.CStr()) > 0; }
  // A path in rejectedFiles is refused and leaves no trace in registered, which lets a test make
  // one chosen file of a package fail.
  bool AddSerializedFile(const CoreString& path) override {
    if (rejectedFiles.count(path.CStr()) > 0) return false;
    registered.insert(path.CStr());
    return true;
  }
  void CloseFileByPath(const CoreString& path) override { registered.erase(path.CStr()); }
  // Answers from the pair of path and local id, the same key GetObjectId uses; a null type means
  // nothing is stored there.
  TypeInfo* GetStoredType(const CoreString& path, int64_t localId) override {
    auto found = fileObjects.find({path.CStr(), localId});
    return found != fileObjects.end() ? found->second.first : nullptr;
  }
  GlobalObjectId GetObjectId(const CoreString& path, int64_t localId) override {
    auto found = fileObjects.find({path.CStr(), localId});
    return found != fileObjects.end() ? found->second.second : 0;
  }
  bool StoresTypeTrees(const CoreString& path) override { return treeFiles.count(path.CStr()) > 0; }
  // Replaces whatever out held. A path without prepared types succeeds with an empty list, so
  // there is nothing to compare for it.
  bool ListStoredTypes(const CoreString& path, std::vector<StoredTypeHashRecord>& out) override {
    auto found = storedTypes.find(path.CStr());
    out = found != storedTypes.end() ? found->second : std::vector<StoredTypeHashRecord>{};
    return true;
  }
  // The locations map has a lock because asset requests can also run on the background worker.
  // Tests fill the map without the lock, so that has to happen before a request is created.
  TypeInfo* GetStoredObjectType(GlobalObjectId id) override {
    std::lock_guard<std::mutex> lock(locationLock);
    auto found = locations.find(id);
    return found != locations.end() ? found->second.type : nullptr;
  }
  bool GetObjectLocation(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) override {
    std::lock_guard<std::mutex> lock(locationLock);
    auto found = locations.find(id);
    // An id without a prepared location gets the base class's answer, so the fake adds no failure
    // behaviour of its own.
    if (found == locations.end()) return ContentPackageFileServices::GetObjectLocation(id, fileIndex, localId);
    *fileIndex = found->second.fileIndex;
    *localId = found->second.localId;
    return true;
  }
  // A type without a prepared hash yields the zero hash, which stands for an unknown type.
  Hash128 FindRuntimeTypeHash(const TypeInfo* type) override {
    auto found = runtimeHashes.find(type);
    return found != runtimeHashes.end() ? found->second : Hash128{};
  }

  std::map<std::string, FakeArchive> archives;
  std::set<PackageArchive*> mounted;
  std::vector<std::string> mountNames;
  std::set<std::string> registered;
  std::set<std::string> rejectedFiles;
  std::set<std::string> treeFiles;
  std::map<std::string, std::vector<StoredTypeHashRecord>> storedTypes;
  std::map<const TypeInfo*, Hash128> runtimeHashes;
  std::map<std::pair<std::string, int64_t>, std::pair<TypeInfo*, GlobalObjectId>> fileObjects;
  std::mutex locationLock;
  std::map<GlobalObjectId, StoredLocation> locations;
  int lockDepth = 0;
};

// Managed classes are the native TypeInfos; a requested type is a TypeInfo too.
class FakeManagedServices : public ContentPackageManagedServices {
 public:
  void* GetClassOfType(void* managedType) override { return managedType; }
  // The interface passes classes as plain void pointers, hence the cast; the methods here only
  // compare the type and follow its parents.
  void* GetClassOfStoredType(const TypeInfo* type) override { return const_cast<TypeInfo*>(type); }
  void* GetWrapperClass(Object* object) override { return object->GetTypeInfo(); }
  // Walks from the class up through its parents, so a class counts as a subclass of itself.
  // PackageDerivedAsset reaches PackageTestAsset on the second step; the other way round the walk
  // ends at null and the answer is false. A null on either side is also false.
  bool IsClassOrSubclass(void* managedClass, void* baseClass) override {
    if (managedClass == nullptr || baseClass == nullptr) return false;
    for (const TypeInfo* type = static_cast<TypeInfo*>(managedClass); type != nullptr; type = type->parent) {
      if (type == baseClass) return true;
    }
    return false;
  }
};

// Creates a PackageTestAsset for every id listed in storedIds when it is asked to load it.
class FakeObjectFiles : public ObjectFileRegistryInterface {
 public:
  // The lock covers both the lookup and the creation, so two threads asking for the same id cannot
  // both create it: the second finds the first one's object.
  Object* LoadObjectById(GlobalObjectId id) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (Object* existing = FindRegisteredObjectById(id)) return existing;
    auto found = storedIds.find(id);
    if (found == storedIds.end()) return nullptr;
    Object* object = CreateObjectOfType(found->second, id, kMemoryTagDefault, kCreateRegisterLocked);
    // Only real creations are recorded, not requests answered with an existing object, so tests
    // can count how often an id was loaded.
    if (object != nullptr) loads.push_back(id);
    return object;
  }
  std::mutex mutex;
  std::map<GlobalObjectId, TypeInfo*> storedIds;
  std::vector<GlobalObjectId> loads;
};

// A derived fixture that overrides SetUp must call this one first, since creating packages needs
// the running object system.
class ContentPackageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A registered package with the given entries (path, first reference, count, asset).
  ContentPackage* NewPackage(const char* name, const std::vector<std::pair<const char*, ContentEntry>>& entries,
                             const std::vector<GlobalObjectId>& references = {},
                             const std::vector<const char*>& dependencies = {}, bool scenes = false);
  static void Destroy(Object* object);

  FakeFileServices files;
  FakeManagedServices managed;
  FakeObjectFiles objectFiles;
};
