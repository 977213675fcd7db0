// The one table of object files: every file path gets a small file index, the file of an index is
// opened on first use by path through the file-system front end (a file inside a mounted pack
// archive opens like one on disk), and per file the translation between its own local file indices
// (0 itself, k + 1 its external reference k) and the global indices is kept. A few fixed names can be
// redirected to real paths. Constructing the registry registers the field type converters the
// named-field reader uses; destroying it clears them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "files/objectfiles/object_file.h"
#include "files/objectfiles/object_id_map.h"
#include "files/objectfiles/pending_object_set.h"
#include "foundation/files/path_operations.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/object_file_registry_interface.h"

constexpr MemoryTag kMemoryTagObjectFileRegistry = 12;

// Suffixes of the side files read with an object file (the third is looked for, never read).
extern const char* const kSideFileSuffixes[kSideStreamCount];

// The whole path equals one of the two built-in names, ASCII case ignored.
bool IsBuiltinFileName(const CoreString& path);

struct ObjectFileEntry {
  ObjectFile* file = nullptr;
  std::vector<int64_t>* excludedIds = nullptr;  // created on first use
  int32_t openResult = kObjectFileValid;
};

// {key, value} pairs sorted by key.
class FileIndexMap {
 public:
  void Set(int32_t key, int32_t value);
  // -1 when the key is absent.
  int32_t Get(int32_t key) const;
  void Clear() { pairs_.clear(); }
  size_t Size() const { return pairs_.size(); }

 private:
  std::vector<std::pair<int32_t, int32_t>> pairs_;
};

class LoadActivationQueue;

class ObjectFileRegistry : public ObjectFileRegistryInterface {
 public:
  ObjectFileRegistry();
  ~ObjectFileRegistry() override;
  ObjectFileRegistry(const ObjectFileRegistry&) = delete;
  ObjectFileRegistry& operator=(const ObjectFileRegistry&) = delete;

  // The registry lock, for callers that make several calls as one step; it is re-entrant.
  void Lock() { lock_.Lock(); }
  void Unlock() { lock_.Unlock(); }

  // File-index resolution: by the reference's path only; by path (ASCII case ignored), -1 when the
  // path is new and create is false; the path as first given; that path as a reference.
  virtual int32_t FileIndexForIdentifier(const ExternalFileReference& reference, bool create);
  virtual int32_t FileIndexForPath(const CoreString& path, bool create);
  virtual CoreString PathOfFile(int32_t index);
  virtual ExternalFileReference IdentifierOfFile(int32_t index);

  // The entry of the index with its file opened on first use; null for an index that has none.
  // Callers hold the lock.
  ObjectFileEntry* OpenFile(int32_t index);
  // Registers path and opens the object file at realPath from byte start for size bytes (-1: to
  // the end) with the given read flags. False when the path's file is open already (reported),
  // when realPath is no file, or when the file is not valid.
  // entry point for callers outside the engine that open an object file at an explicit path: nothing in game calls it.
  bool OpenFileAt(const CoreString& path, const CoreString& realPath, ArchiveFlags flags, uint32_t start,
                  int64_t size);
  // The open file of path (its index created when new); null when it cannot be opened. Callers
  // hold the lock.
  ObjectFile* FileForPath(const CoreString& path);
  bool IsFileOpen(const CoreString& path);
  // Creates and reads the object of localId of the file at path at once, outside the pending loads
  // (the global managers): its references into other files resolve through that file's externals.
  // Null when the file cannot be opened or holds no such object.
  Object* CreateAndReadObjectOfFile(const CoreString& path, int64_t localId);
  void CloseFile(const CoreString& path, bool freeExcluded);
  // Closes every file that was not opened at an explicit path and has no excluded object.
  // entry point for tests' checks of closing every unused file; game closes files through CloseFilesExcept.
  void CloseUnusedFiles();
  // Empty when the file opened or does not exist; else why it could not be opened.
  CoreString OpenErrorText(const CoreString& path);
  bool IsOpenedOnceAtPath(const CoreString& path);
  // A non-empty target adds the redirection unless the name has one; an empty target removes it.
  void SetPathRemap(const CoreString& name, const CoreString& target);
  CoreString ResolveRemappedPath(const CoreString& path);
  // Marks an object of the file as destroyed after loading, so that it is not loaded again.
  void ExcludeLocalId(int32_t fileIndex, int64_t localId);

  // The file-index maps of file index; -1 when absent.
  // entry point for tests' checks: a file's map from global to local index; game has no reader.
  int32_t GlobalToLocal(int32_t fileIndex, int32_t globalIndex);
  // entry point for tests' checks: a file's map from local to global index; game has no reader.
  int32_t LocalToGlobal(int32_t fileIndex, int32_t localIndex);
  int32_t GetFileCount();

  // ---- Ids of file objects and the references files store -------------------------------------
  bool LookupObjectId(GlobalObjectId id, int32_t* fileIndex, int64_t* localId);
  // The id of object localId of the file at path (its index created when new).
  GlobalObjectId ObjectIdForPath(const CoreString& path, int64_t localId);
  // The registered objects of the file's ids; nothing when the path has no index.
  void CollectLiveObjectsOfFile(const CoreString& path, std::set<Object*>& objects);
  // Drops every id of the file; false when the path has no index.
  bool ForgetFileIds(const CoreString& path);
  // A reference stored in file fileIndex as an id (0 for no object or an unknown file); the object
  // is neither opened nor loaded.
  GlobalObjectId LocalReferenceToId(int32_t fileIndex, const ObjectFileReference& reference);
  GlobalObjectId LocalReferenceToIdInLoadingFile(const ObjectFileReference& reference);
  // The stored form of a reference to id in the writing file, which gains an external reference to
  // the object's file on first need; {0, 0} without a writing file or for an unknown id.
  ObjectFileReference IdToLocalReference(GlobalObjectId id);
  // With exclude, an object destroyed after loading is never loaded again from its file.
  void ForgetObject(GlobalObjectId id, bool excludeFromFile) override;
  void SetWritingFile(int32_t fileIndex);
  int32_t GetLoadingFile();
  // The identity map, for callers that hold the lock.
  ObjectIdMap& GetIdMap() { return idMap_; }

  // ---- Loading objects ---------------------------------------------------------------------------
  // The live object of the id, loaded with everything that its load creates; null when it cannot be.
  Object* LoadObjectById(GlobalObjectId id) override;
  // Reads one object without integrating it.
  Object* LoadObjectLocked(GlobalObjectId id);
  // The live object, else a pending one, else a new pending one whose data is not read yet.
  Object* FindOrCreateObject(GlobalObjectId id);
  Object* PendingObjectIfRead(GlobalObjectId id);
  Object* PendingObjectFor(GlobalObjectId id);
  // Reads the listed objects (they stay pending; ids of 0, pending or live objects are skipped).
  void LoadObjects(const GlobalObjectId* ids, int32_t count, LoadProgress* progress);
  // Reads objects of the file; count -1 reads every loadable one (localIds and outIds are then
  // ignored). outIds receives the ids. 0 done, 1 the file could not be opened. With reserveRange
  // the file's ids are a block of consecutive ids (when its local ids allow one) and its objects
  // carry no file identity.
  int32_t LoadFile(const CoreString& path, const int64_t* localIds, GlobalObjectId* outIds, int32_t count,
                   bool reserveRange, LoadProgress* progress);
  int32_t LoadFileAndIntegrate(const CoreString& path);
  // Reads a file-backed object's data again and finishes it.
  bool ReloadObject(Object* object);
  // Reads every object created meanwhile and integrates all pending objects, round after round.
  void IntegratePendingObjects();
  // Integrates the pending objects once, without reading the unrequested ones first.
  void IntegrateAllPending();
  // Moves the listed pending objects into the queue and out of the table.
  void QueuePendingObjects(const GlobalObjectId* ids, int32_t count, LoadActivationQueue& queue);
  void CollectPendingIds(std::vector<GlobalObjectId>& ids);
  size_t GetPendingCount();

  // Its file opens, holds it, has not excluded it, and its class is registered and concrete.
  bool IsLoadableObjectId(GlobalObjectId id);
  TypeInfo* ObjectTypeOfId(GlobalObjectId id);
  TypeInfo* ObjectTypeAt(const CoreString& path, int64_t localId);
  void ListLoadableLocalIds(const CoreString& path, std::vector<int64_t>& out);
  void ListObjectsAndTypes(const CoreString& path, std::vector<int64_t>& localIds, std::vector<TypeInfo*>& types);

  // ---- What the object model asks through its interface ------------------------------------------
  Object* ResolveDeferred(GlobalObjectId id) override { return FindOrCreateObject(id); }
  bool CanLoadObject(GlobalObjectId id) override { return IsLoadableObjectId(id); }
  Object* FindObjectBeingLoaded(GlobalObjectId id) override { return PendingObjectFor(id); }
  GlobalObjectId FileReferenceToId(const ObjectFileReference& reference) override {
    return LocalReferenceToIdInLoadingFile(reference);
  }
  ObjectFileReference IdToFileReference(GlobalObjectId id) override { return IdToLocalReference(id); }
  GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId) override;
  void LoadObjectsById(const GlobalObjectId* ids, size_t count) override;
  int32_t LoadFileByPath(const char* path) override;

  // ---- What background scene and asset loading asks -----------------------------------------------
  // The pending lock is the integration lock: what the worker reads stays pending until the main
  // thread integrates it or a scene load moves it into its activation queue.
  void LockRegistry() override { lock_.Lock(); }
  void UnlockRegistry() override { lock_.Unlock(); }
  void LoadObjectsById(const GlobalObjectId* ids, size_t count, LoadProgress& progress) override;
  bool ListFileObjects(const char* fileName, DynamicArray<int64_t>& localIds, DynamicArray<TypeInfo*>& classes) override;
  // Listed objects (count >= 0) are a scene's instances: they take one block of ids and carry no
  // file identity. Every object (count -1) loads with file identity.
  void LoadFileObjects(const char* fileName, const int64_t* localIds, int64_t count, DynamicArray<Object*>* out,
                       LoadProgress& progress) override;
  CoreString CheckFileLoadable(const char* fileName) override;
  void FlushAwaitingIntegration(ChunkedItemQueue& objectQueue) override;
  bool TryLockIntegration() override { return pendingLock_.TryLock(); }
  Object* IntegrateLoadedObject(GlobalObjectId id) override;
  void QueueLoadedObjectsForActivation(Object* const* objects, size_t count, LoadActivationQueue& queue) override;
  bool IsFileKeptOpen(const char* fileName) override;
  void CloseFile(const char* fileName, int32_t flag) override;
  void CloseUnreferencedFiles() override;

 private:
  enum class PendingTake { kNone, kRegistered, kRefused };
  // Takes a pending object whose data is read out of the pending set and registers it; the caller
  // finishes a registered one. A refused one (its id is taken) is destroyed.
  PendingTake TakeReadPending(GlobalObjectId id, Object** object);
  // Closes every file that was not opened at an explicit path, has no excluded object and whose
  // index is not among those held.
  void CloseFilesExcept(const std::set<int32_t>& held);
  // The open file holding the id's object, or null (unknown id, no file, excluded object).
  ObjectFile* FileWithObject(GlobalObjectId id, int32_t* fileIndex, int64_t* localId);
  bool IsExcluded(int32_t fileIndex, int64_t localId) const;
  // The entries of the file's table that a whole-file load creates, in table order, with their
  // local ids; entries may be null when only the ids are wanted.
  void ListLoadableEntries(int32_t fileIndex, const ObjectFile& file, std::vector<int64_t>& localIds,
                           std::vector<const ObjectFileObjectEntry*>* entries) const;
  PendingObject* GetOrCreatePending(ObjectFile* file, int32_t fileIndex, int64_t localId, GlobalObjectId id,
                                    bool loadRequested);
  // The same with the pending lock held by the caller. stored: the file's entry of the object when
  // the caller found it already (null: looked up).
  PendingObject* GetOrCreatePendingLocked(ObjectFile* file, int32_t fileIndex, int64_t localId, GlobalObjectId id,
                                          bool loadRequested, const ObjectFileObjectEntry* stored = nullptr);
  Object* CreateObjectForFileEntry(ObjectFile* file, int32_t fileIndex, int64_t localId, GlobalObjectId id,
                                   bool* emptySetup, const ObjectFileObjectEntry* stored);
  // A pending object's data read, and what its record is told once the read is over.
  struct PendingRead {
    PendingObject* entry;  // null: nothing to publish
    LayoutTree* tree;
    bool byName;
  };
  // Reads the data without the pending lock (a read may create the objects it refers to).
  PendingRead ReadPendingData(ObjectFile* file, int32_t fileIndex, int64_t localId, PendingObject* entry,
                              bool fileIdentity, const ObjectFileObjectEntry* stored = nullptr);
  // With the pending lock held: the object's after-read step, and the record marked read.
  void PublishRead(const PendingRead& read);
  // Reads, then publishes under its own hold of the pending lock.
  void ReadPending(ObjectFile* file, int32_t fileIndex, int64_t localId, PendingObject* entry, bool fileIdentity);
  void ReadUnrequestedPending();
  void FilterIdsToLoad(GlobalObjectId* ids, int32_t count);
  void IntegrateOnce();

 private:
  void BuildFileIndexMaps(int32_t index);
  void ReleaseEntryFile(int32_t index);
  void RemoveExplicitPath(const CoreString& path);

  std::vector<ObjectFileEntry> entries_;
  std::vector<FileIndexMap> globalToLocal_;
  std::vector<FileIndexMap> localToGlobal_;
  std::vector<std::pair<CoreString, CoreString>> remaps_;  // sorted by name, ASCII case ignored
  std::multiset<CoreString, CoreStringLess> explicitPaths_;
  Mutex lock_;              // re-entrant: files, paths, maps
  Mutex explicitPathLock_;  // the explicit paths only; taken briefly, holding no other
  std::map<CoreString, int32_t, CoreStringLess> indexOfPath_;  // lower-cased paths
  std::vector<CoreString> pathOfIndex_;
  ObjectIdMap idMap_;
  int32_t loadingFile_ = -1;
  int32_t writingFile_ = -1;
  Mutex pendingLock_;  // the pending objects; taken after the registry lock, before the table's
  PendingObjectSet pending_{kMemoryTagObjectFileRegistry};
};

// The process's registry: created (with the file service it reads through) by start-up, installed
// as the object model's registry, destroyed at quit with the file service.
ObjectFileRegistry* CreateObjectFileRegistry();
ObjectFileRegistry* GetObjectFileRegistry();
void DestroyObjectFileRegistry();
