// The scene registry and its scene records. The SceneRegistry is the single owner of the open scenes:
// each SceneRecord stands for one loaded or loading scene (its path, name and build index, its four
// per-scene managers of global slots 24 to 27 and the list of its root transforms). The registry knows
// the active scene, the scenes still loading and the root objects kept across single-mode loads; it
// starts scene loads and unloads, answers look-ups by handle, path, name and build index, and
// announces scene events through the engine event lists. Everything here runs on the main thread,
// without a lock.
//
// The work that belongs to modules built on this one (the scene load and unload operations, the
// transforms, the content manifest and the object collector, the sweep's marking, the managed
// scripts) is reached through SceneRegistryServices; until a module installs it, the default answers
// "absent" and every path still works.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "objects/core/object.h"
#include "objects/core/object_ids.h"

class BackgroundOperation;
class Entity;
class LoadActivationQueue;
class ObjectReferenceCollector;
class SceneRecord;

// Scene records and the registry itself; the registry's lists.
constexpr MemoryTag kMemoryTagScenes = 88;
constexpr MemoryTag kMemoryTagSceneLists = 68;

// Scene states.
constexpr int32_t kSceneNotLoaded = 0;
constexpr int32_t kSceneLoading = 1;
constexpr int32_t kSceneLoaded = 2;
constexpr int32_t kSceneUnloading = 3;

// Scene load modes.
constexpr int32_t kSceneLoadSingle = 0;
constexpr int32_t kSceneLoadAdditive = 1;
constexpr int32_t kSceneLoadFirst = 2;

// The per-scene managers live in global slots 24 to 27.
constexpr int32_t kFirstPerSceneManagerSlot = 24;
constexpr int32_t kPerSceneManagerCount = 4;

// The preload file of a scene found in the build's scene list is named from its build index; that of
// a scene found through the object collector is its object file name with a suffix.
constexpr char kScenePreloadFilePattern[] = "scene%d.preload";
constexpr char kCollectedScenePreloadSuffix[] = ".preload";

// 16 bytes given at creation; all zero for the scenes the registry creates.
struct SceneId {
  uint8_t bytes[16];
};

// The links of a root transform in its scene's root list. TransformComponent embeds one; a scene's
// list head is one too (an empty list points at itself). A transform in no list has null links and a
// null scene.
struct SceneRootLink {
  SceneRootLink* previous;
  SceneRootLink* next;
  SceneRecord* scene;
};

struct SceneRootList {
  // Appends the transform at the end of the scene's list (the list keeps the order of adding) and sets
  // its scene. A transform already in a list stays where it is, and its scene is not changed.
  static void Add(SceneRecord* scene, SceneRootLink* transform);
  // Unlinks the transform when it is linked; its scene is cleared in every case.
  static void Remove(SceneRootLink* transform);
};

// Filled by SceneRegistry::ResolveSceneKey.
struct SceneLoadKey {
  CoreString path;
  CoreString objectFile;
  CoreString preloadFile;
  int32_t buildIndex;
};

// One open scene. Reference counted: the scene list holds one reference, the loading list one while
// the scene loads and each load operation one while it runs.
class SceneRecord {
 public:
  // A record with one reference (the scene list's), a fresh run-time handle, state kSceneNotLoaded and
  // as name the path's last component without its extension. Null when memory runs out.
  static SceneRecord* Create(const CoreString& path, const CoreString& preloadFile, const SceneId& sceneId,
                             int32_t buildIndex);
  SceneRecord(const SceneRecord&) = delete;
  SceneRecord& operator=(const SceneRecord&) = delete;

  // Frees the strings and empties the root list.
  virtual ~SceneRecord();
  // Drops one reference; the last one destroys and frees the record.
  virtual void Release();
  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  int32_t GetReferenceCount() const { return referenceCount_.load(std::memory_order_relaxed); }

  int32_t GetHandle() const { return handle_; }
  const CoreString& GetPath() const { return path_; }
  const CoreString& GetName() const { return name_; }
  void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
  const CoreString& GetPreloadFile() const { return preloadFile_; }
  const SceneId& GetSceneId() const { return sceneId_; }
  int32_t GetBuildIndex() const { return buildIndex_; }
  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  // The manager of slot kFirstPerSceneManagerSlot + index; 0 when absent.
  GlobalObjectId GetPerSceneManagerId(int32_t index) const { return perSceneManagers_[index]; }

  // Root list. Iterate from GetRootListHead()->next until the head comes back.
  SceneRootLink* GetRootListHead() { return &rootList_; }
  bool HasRoots() const { return rootList_.next != &rootList_; }
  size_t CountRoots() const;
  // Unlinks every root and clears its scene.
  void DetachAllRoots();
  // While the list is not empty, destroys the Entity that owns its first transform (the earliest
  // added); that transform's destruction removes it from the list. A root whose destruction is
  // refused is reported and moves to keepIn, so that it stays reachable (to no scene without one).
  void DestroyAllRoots(SceneRecord* keepIn = nullptr);

  // Per-scene managers. For each manager class (the classes of global slots 24 to 27, in slot order)
  // takes the loaded object of exactly that class; a second one while the slot already holds a live
  // object is reported and ignored. A slot still without a live object gets a new object of its class.
  void AssignPerSceneManagers(Object* const* loadedObjects, size_t count);
  void CreateDefaultPerSceneManagers() { AssignPerSceneManagers(nullptr, 0); }
  // Puts each manager that resolves into its global slot; the others leave their slot untouched.
  void ActivatePerSceneManagers();
  void DestroyPerSceneManagers();
  // Passes the four ids to the sweep's marking step.
  void MarkPerSceneManagers(ObjectReferenceCollector* collector);

 private:
  SceneRecord(const CoreString& path, const CoreString& preloadFile, const SceneId& sceneId, int32_t buildIndex);

  std::atomic<int32_t> referenceCount_;
  int32_t handle_;
  CoreString path_;
  CoreString name_;
  CoreString preloadFile_;
  SceneId sceneId_;
  int32_t buildIndex_;
  int32_t state_;
  GlobalObjectId perSceneManagers_[kPerSceneManagerCount];
  SceneRootLink rootList_;
};

// What the registry asks of modules built on this one. The default object destroys through the guarded
// destruction (a root Entity with its whole hierarchy) and otherwise stands for "absent": no load or unload operations, no manifest, no collector, no sweep and no managed
// scripts; it finds root transforms through the Entity's TransformComponent.
// Modules install one object at start-up (main thread); installing null restores the default.
class SceneRegistryServices {
 public:
  virtual ~SceneRegistryServices() = default;

  // Destroys an object the registry owns (a per-scene manager). The default uses DestroyObject.
  virtual void DestroyObject(Object* object);
  // Transforms: destroys the Entity that owns a root transform (its destruction unlinks the
  // transform); the root link of an Entity's transform when that transform has no parent, else null.
  virtual void DestroyRootEntity(SceneRootLink* rootTransform);
  virtual SceneRootLink* GetParentlessRootLink(Entity* entity);
  // Adds the object and the objects it depends on to the set (each once). The default adds the
  // object itself.
  virtual void CollectObjectDependencies(Object* object, DynamicArray<Object*>& set);

  // Scene operations; null when none can be made. The default makes the background load and unload
  // operations of scene_load_operations.h. A load operation holds a
  // reference to its scene; the caller receives the creator's reference.
  virtual BackgroundOperation* CreateSceneLoadOperation(SceneRecord* scene, const CoreString& objectFile, int32_t mode,
                                                        bool synchronous);
  virtual BackgroundOperation* CreateSceneUnloadOperation(SceneRecord* scene);
  // Queues an operation on the background queue (the queue takes its own reference), and the sweep
  // that a single-mode load asks for.
  virtual void EnqueueOperation(BackgroundOperation* operation);
  virtual void EnqueueUnreferencedObjectSweep();

  // Content look-ups: the object collector's scene of a key (scene path and object file), whether the
  // object-file registry keeps an object file open, and the build's scene list of the content manifest.
  virtual bool ResolveCollectedScene(const CoreString& key, CoreString& scenePath, CoreString& objectFile);
  virtual bool IsObjectFileOpen(const CoreString& objectFile);
  virtual int32_t FindManifestSceneIndex(const CoreString& key);
  virtual uint32_t GetManifestSceneCount();
  virtual void GetManifestScene(uint32_t index, CoreString& scenePath, CoreString& generatedName);

  // The sweep's marking step.
  virtual void MarkObjectReference(ObjectReferenceCollector* collector, GlobalObjectId id);

  // Scene events for the managed scripts (scene handles; 0 for none).
  virtual void ForwardSceneLoaded(int32_t sceneHandle, int32_t mode);
  virtual void ForwardSceneUnloaded(int32_t sceneHandle);
  virtual void ForwardActiveSceneChanged(int32_t previousHandle, int32_t newHandle);
};

void SetSceneRegistryServices(SceneRegistryServices* services);
SceneRegistryServices& GetSceneRegistryServices();

class SceneRegistry {
 public:
  SceneRegistry();
  SceneRegistry(const SceneRegistry&) = delete;
  SceneRegistry& operator=(const SceneRegistry&) = delete;
  // Frees the four lists; the scene list's and the loading list's references are released.
  virtual ~SceneRegistry();

  // Look-ups: null when nothing matches; among several matches the first in the scene list wins.
  virtual SceneRecord* FindSceneByHandle(int32_t handle);
  // The path equals the key byte for byte.
  SceneRecord* FindSceneByPath(const CoreString& key);
  // A key without '/' matches the last path component of a scene's name, ignoring the case of A-Z;
  // any other key matches a name equal to the whole key, ignoring case.
  SceneRecord* FindScene(const CoreString& key);
  SceneRecord* FindSceneByBuildIndex(int32_t buildIndex);
  // The active scene; without one, the scene whose load is completing (top of the completing stack).
  SceneRecord* GetActiveScene();
  // The top of the completing stack; null when no load is completing. New root transforms join it
  // before the active scene.
  SceneRecord* GetCompletingScene() const;
  int32_t CountLoadedScenes();
  // Appends every scene whose state is not kSceneNotLoaded, in scene-list order.
  void CollectLoadedScenes(DynamicArray<SceneRecord*>& out);
  size_t GetSceneCount() const { return scenes_.size; }
  SceneRecord* GetScene(size_t index) const { return scenes_[index]; }
  size_t GetLoadingSceneCount() const { return loadingScenes_.size; }

  // False when the scene is not loaded or already active. Otherwise it becomes active, its managers go
  // into their global slots and list 47 is fired with (previous, new).
  bool SetActiveScene(SceneRecord* scene);

  // Loading.
  bool ResolveSceneKey(const CoreString& key, int32_t buildIndex, SceneLoadKey& out);
  // Null (and an error report) when the key or build index names no scene.
  BackgroundOperation* LoadSceneByKey(const CoreString& key, int32_t buildIndex, bool additive, bool synchronous);
  // Records a new scene (stored in *outScene) and starts its load; the caller receives the operation's
  // creator reference. When no operation can be made the scene is removed again and both are null.
  BackgroundOperation* LoadScene(const CoreString& path, const CoreString& objectFile, const CoreString& preloadFile,
                                 const SceneId& sceneId, int32_t buildIndex, int32_t mode, bool synchronous,
                                 SceneRecord** outScene);
  BackgroundOperation* StartSceneLoad(SceneRecord* scene, const CoreString& objectFile, int32_t mode, bool synchronous);
  // LoadScene, then the background queue is drained; returns the new scene.
  SceneRecord* LoadSceneNow(const CoreString& path, const CoreString& objectFile, const CoreString& preloadFile,
                            const SceneId& sceneId, int32_t buildIndex, int32_t mode);
  // The load operation's completion: BeginCompletingScene before the loaded objects wake,
  // FinishSceneLoad at the end.
  void BeginCompletingScene(SceneRecord* scene);
  void FinishSceneLoad(SceneRecord* scene);
  // A loaded scene without path, name or objects (build index -1), with default managers.
  SceneRecord* CreateEmptyScene();
  SceneRecord* ActivateNewEmptyScene();

  // Unloading.
  bool CanUnloadScene(SceneRecord* scene);
  // The unload operation (creator's reference) or null when the unload is refused.
  BackgroundOperation* UnloadSceneAsync(SceneRecord* scene);
  bool UnloadSceneNow(SceneRecord* scene);
  // Moves every root of source to the end of destination's list, then unloads source.
  bool AbsorbScene(SceneRecord* source, SceneRecord* destination);
  void UnloadSceneContent(SceneRecord* scene);
  bool RemoveScene(SceneRecord* scene);
  void RemoveFromLoadingList(SceneRecord* scene);
  // After the scene objects were destroyed (single-mode load, scene change): fires the scene-unloaded
  // list for every loaded scene, keeps only the scenes still loading, releases the others and clears
  // the active scene.
  void RemoveLoadedScenes();
  // Shutdown preparation: unloads every scene that is still loading.
  void AbortLoadingScenes();

  // Persistent objects: root Entities kept across single-mode loads.
  bool MakeObjectPersistent(Object* object);
  // Empties the set and fills it with the persistent objects and their dependencies; ids that no
  // longer resolve leave the list.
  void CollectPersistentObjects(DynamicArray<Object*>& set);
  void ClearPersistentObjects() { persistentObjects_.Clear(); }
  size_t GetPersistentObjectCount() const { return persistentObjects_.size; }

 private:
  void ChangeActiveScene(SceneRecord* scene);

  DynamicArray<SceneRecord*> scenes_;
  DynamicArray<SceneRecord*> loadingScenes_;
  SceneRecord* activeScene_;
  DynamicArray<SceneRecord*> completingScenes_;
  DynamicArray<GlobalObjectId> persistentObjects_;
};

// The registry: null before CreateSceneRegistry and after DestroySceneRegistry. Creating it adds the
// registry's callbacks to the engine event lists (sweep marking, scene loaded, scene unloaded, active
// scene changed) and gives the transforms its completing and active scenes for their root lists;
// destroying it undoes both.
SceneRegistry* GetSceneRegistry();
SceneRegistry* CreateSceneRegistry();
void DestroySceneRegistry();

// True when the object collector maps the key to a scene whose object file is kept open.
bool CanLoadSceneFromOpenFile(const CoreString& key);

// The registry's event-list callbacks.
void MarkAllScenesPerSceneManagers(ObjectReferenceCollector* collector);
void ForwardSceneLoadedToScripts(int32_t sceneHandle, LoadActivationQueue* queue, int32_t mode);
void ForwardSceneUnloadedToScripts(int32_t sceneHandle);
void ForwardActiveSceneChangedToScripts(SceneRecord* previous, SceneRecord* scene);
