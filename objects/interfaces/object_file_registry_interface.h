// What the object model asks of the object-file registry: loading objects of serialised files by id,
// forgetting an id, deferred resolution while reading, converting ids to file references, and the
// file-level loads that start-up runs for the global managers. The
// object-file layer installs its registry at start-up; until then the default answers that no id
// belongs to a file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"

class LoadActivationQueue;
class ChunkedItemQueue;
class Object;
struct TypeInfo;

// The progress record of a background load, passed to the loaders: after each object the loader
// calls CountLoadedObject, which advances the operation's progress towards endValue and calls the
// per-object callbacks (on the loading thread). A loader that passes over an entry without reading
// an object advances without calling the callbacks.
struct LoadProgress {
  using ObjectCallback = void (*)(Object* object, void* userData);
  struct Callback {
    ObjectCallback function;
    void* userData;
  };
  std::atomic<float>* progress;
  float endValue;
  float total;
  float loaded;
  DynamicArray<Callback> callbacks;

  void CountLoadedObject(Object* object);
  // loaded = min(loaded + step, total); the progress becomes endValue x loaded / total (endValue
  // when there is nothing to load).
  void Advance(float step);
  void CallCallbacks(Object* object);
};

class ObjectFileRegistryInterface {
 public:
  virtual ~ObjectFileRegistryInterface() = default;

  // The live object of a positive id, loaded from its file when needed; null when it cannot be.
  virtual Object* LoadObjectById(GlobalObjectId id);
  // Drops the id's file mapping (with markUnloaded, also marks the object unloaded in its file).
  virtual void ForgetObject(GlobalObjectId id, bool markUnloaded);
  // The registered object, else the one being loaded, else one created for loading; null otherwise.
  // The default answers with the registered object only.
  virtual Object* ResolveDeferred(GlobalObjectId id);
  // True when the id maps to an object of a concrete class in a file.
  virtual bool CanLoadObject(GlobalObjectId id);
  // The object of the id among those created for a load and not yet integrated; loads nothing.
  virtual Object* FindObjectBeingLoaded(GlobalObjectId id);
  // Conversions between ids and the (file index, local id) pairs of the file being read or written.
  virtual GlobalObjectId FileReferenceToId(const ObjectFileReference& reference);
  virtual ObjectFileReference IdToFileReference(GlobalObjectId id);
  // The id of the object with localId in the file at path (opened or found by path); 0 when none.
  virtual GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId);
  // Loads every listed object (ids of 0 are skipped).
  virtual void LoadObjectsById(const GlobalObjectId* ids, size_t count);
  // Loads every object of the file at path; non-zero means failure.
  virtual int32_t LoadFileByPath(const char* path);

  // What background scene and asset loading asks. The defaults stand for a registry that knows no
  // file: nothing loads, nothing awaits integration, no file is kept open.
  // The registry lock, held around look-ups and loads on the loading thread.
  virtual void LockRegistry();
  virtual void UnlockRegistry();
  // Loads each listed object (ids of 0 are skipped), counting each into the progress record.
  virtual void LoadObjectsById(const GlobalObjectId* ids, size_t count, LoadProgress& progress);
  // The local ids of a file's objects and each one's class (null when the class is not registered);
  // false when the file is unknown.
  virtual bool ListFileObjects(const char* fileName, DynamicArray<int64_t>& localIds, DynamicArray<TypeInfo*>& classes);
  // Loads the listed objects of a file (count -1: every object, whose number is added to the
  // progress total); with out given, the loaded objects are stored in it.
  virtual void LoadFileObjects(const char* fileName, const int64_t* localIds, int64_t count,
                               DynamicArray<Object*>* out, LoadProgress& progress);
  // Empty when the file can be loaded, else a message naming the file.
  virtual CoreString CheckFileLoadable(const char* fileName);
  // Under the integration lock, moves the ids of loaded objects that await main-thread integration
  // into a queue of 4-byte ids.
  virtual void FlushAwaitingIntegration(ChunkedItemQueue& objectQueue);
  // The main thread never waits for the integration lock; IntegrateLoadedObject is entered with it
  // held, registers the object, releases the lock and runs the object's post-load step. Null when
  // the id was not awaiting integration.
  virtual bool TryLockIntegration();
  virtual Object* IntegrateLoadedObject(GlobalObjectId id);
  // Sorts loaded objects into an activation queue's groups.
  virtual void QueueLoadedObjectsForActivation(Object* const* objects, size_t count, LoadActivationQueue& queue);
  virtual bool IsFileKeptOpen(const char* fileName);
  virtual void CloseFile(const char* fileName, int32_t flag);
  // Closes every file neither kept open nor holding objects that await integration.
  virtual void CloseUnreferencedFiles();
};

// The installed registry, or the default one when none is installed. Installing null restores the
// default. The registry is installed at start-up, before other threads use the object table.
void SetObjectFileRegistryInterface(ObjectFileRegistryInterface* registry);
ObjectFileRegistryInterface& GetObjectFileRegistryInterface();
