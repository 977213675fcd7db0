// ContentPackageRegistry: the one index of the content packages loaded at run time and of the asset
// load requests running against them. Asset packages are found by their package name (dependency
// names resolve through it), scene packages by their scene paths and bare scene names; the unused-
// object sweep asks which ids finished requests hold. Any thread may call it; a reader-writer lock
// guards it, and it is never taken again by a call made under it. It holds raw pointers: owners
// unregister before they destroy.
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/read_write_lock.h"
#include "objects/core/object_ids.h"
#include "objects/core/shared_string.h"

class ContentPackage;
class ContentPackageLoadRequest;

// The fixed texts of the path operations.
extern const char* const kProjectPathPrefix;      // ends with '/'
extern const char* const kRegistrySceneFileSuffix;  // 6 characters
extern const char* const kSceneDataNamePrefix;
extern const char* const kPathSeparatorText;
extern const char* const kArchiveNamePrefixA;
extern const char* const kArchiveNamePrefixB;
extern const char* const kArchiveNamePrefixC;
extern const char* const kArchiveFileSystemRoot;

class ContentPackageRegistry {
 public:
  ContentPackageRegistry();
  ~ContentPackageRegistry();
  ContentPackageRegistry(const ContentPackageRegistry&) = delete;
  ContentPackageRegistry& operator=(const ContentPackageRegistry&) = delete;

  void RegisterPackage(ContentPackage* package);
  void UnregisterPackage(ContentPackage* package);
  void RegisterLoadRequest(ContentPackageLoadRequest* request);
  void UnregisterLoadRequest(ContentPackageLoadRequest* request);
  // The ids of every finished request, each once, ascending, appended to out.
  // entry point for callers outside the engine (the unused-object sweep's keep list): nothing in game calls it.
  void CollectRequestedObjectIds(DynamicArray<GlobalObjectId>& out);
  // The first of first and the packages named by dependencyNames whose entries hold the id; the
  // entry's references are appended to references. Null (nothing appended) when none does.
  // entry point for callers outside the engine that look an object up across packages: nothing in game calls it.
  ContentPackage* FindPackageHoldingObject(GlobalObjectId objectId, const ContentPackage* first,
                                           const DynamicArray<SharedString>& dependencyNames,
                                           DynamicArray<GlobalObjectId>& references);
  // The package registered under an asset package name; null when none.
  ContentPackage* FindPackageByName(const char* name);
  // The scene package of a scene path or bare scene name, and where the scene's data lies in its
  // archive. fullPath may be set also when the answer is false.
  // entry point for callers outside the engine that locate a scene's data in a package: nothing in game calls it.
  bool GetSceneDataPath(const CoreString& scenePath, CoreString& fullPath, CoreString& dataPath);

 private:
  // Callers hold the lock.
  void FindPackageByPath(const CoreString& path, ContentPackage*& package, CoreString& fullPath);
  size_t LowerBoundName(const char* name) const;
  // The index of the name's pair; names_.size() when absent.
  size_t FindNameIndex(const char* name) const;

  std::vector<std::pair<SharedString, ContentPackage*>> names_;  // sorted by unsigned bytes, unique
  std::unordered_set<ContentPackageLoadRequest*> requests_;
  std::atomic<size_t> requestCount_;  // read without the lock for the early exit
  std::unordered_map<std::string, ContentPackage*> scenePaths_;
  std::unordered_map<std::string, ContentPackage*> sceneNames_;
  ReadWriteLock lock_;
};

// Null before CreateContentPackageRegistry.
ContentPackageRegistry* GetContentPackageRegistry();
// Start-up and shutdown (main thread).
ContentPackageRegistry* CreateContentPackageRegistry();
void DestroyContentPackageRegistry();

// A case-blind prefix test that respects folder boundaries (prefix "ab" does not take "abc/x").
bool StartsWithPathIgnoreCase(const CoreString& text, const char* prefix);
// The name of an archive from the name of its first file; empty when it takes no prefix.
void DerivePackageArchiveName(CoreString& out, const CoreString& firstFileName);
// kArchiveFileSystemRoot followed by the archive name.
void DerivePackageFilePrefix(CoreString& out, const CoreString& firstFileName);
