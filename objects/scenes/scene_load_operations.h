// Scene loading and unloading as background operations. On the background worker a load reads the
// objects of its files through the object-file registry; objects that must be finished on the main
// thread (textures, meshes, clips, objects whose texture data is still uploading) are handed over
// through two single-producer queues and integrated on the main thread within each frame's budget.
// Completion, on the main thread, tears down the scenes a single-mode load replaces (persistent
// objects survive), wakes the loaded objects, assigns the scene's per-scene managers and announces
// the scene. The services of the application layer that completion calls (input, post-load step,
// frame clock, audio, texture uploads) are reached through SceneLoadServices, whose default stands
// for "absent".
#pragma once

#include <cstdint>

#include "foundation/containers/chunked_item_queue.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object.h"
#include "objects/core/load_activation_queue.h"
#include "objects/interfaces/object_file_registry_interface.h"

class SceneRecord;

constexpr MemoryTag kMemoryTagLoadIntegration = 37;
// The share of an operation's progress that the worker's loading reaches; integration and
// completion take the rest.
constexpr float kLoadingPhaseShare = 0.9f;
// The keep mark a single-mode load puts on persistent objects while it tears the old scenes down:
// ObjectFlags bit 15, per-object bit value 4.
constexpr uint32_t kPerObjectKeepAcrossSingleLoad = 0x4;

// True for the class families finished on the main thread: Material (21), Texture (27), Mesh (43),
// the clip asset (74) and class 213.
bool NeedsMainThreadIntegration(const TypeInfo* type);

// A texture's pending upload: the upload slot and the sequence number it carries; second word 0
// when there is none.
struct TextureUploadHandle {
  uint32_t slot;
  uint32_t sequence;
};

// The application-layer services completion calls. The default: no audio module, a teardown of the
// replaced scenes' roots (see DestroySceneObjectsForSingleLoad), no input to reset, a post-load step
// that runs the after-load timed calls and list 8, no frame clock, no texture uploads.
class SceneLoadServices {
 public:
  virtual ~SceneLoadServices() = default;
  // The audio module's notification before a single-mode load tears the old scenes down.
  virtual void NotifyAudioBeforeSingleLoad();
  // Destroys every root Entity of the loaded scenes that carries neither the keep mark nor file
  // identity (the others leave their scene's list), releases the replaced scenes and fires list 3.
  virtual void DestroySceneObjectsForSingleLoad();
  virtual void ResetInputAfterSceneLoad();
  virtual void RunPostLoadStep();
  virtual void ResetFrameClockAfterLoad();
  // The texture-upload queue: an object's pending upload and whether an upload has finished.
  virtual TextureUploadHandle GetPendingUpload(Object* object);
  virtual bool IsUploadFinished(TextureUploadHandle handle);
  // The procedural-texture generator's load counter (its pending work is asked of the background
  // queue's services).
  virtual void IncrementGeneratorLoadCounter();
};
// Installing null restores the default.
void SetSceneLoadServices(SceneLoadServices* services);
SceneLoadServices& GetSceneLoadServices();

// The hand-over from the worker (producer) to the main thread (consumer).
class LoadIntegrationQueues {
 public:
  LoadIntegrationQueues();

  // The loaders' per-object callback (worker): uploads and main-thread classes are queued.
  static void OnObjectLoaded(Object* object, void* queues);
  // Main thread: integrates queued objects until the budget is spent; true when both queues are empty.
  bool IntegrateWithinBudget(int32_t budgetMilliseconds);
  bool IsEmpty() const { return objectQueue.GetBytesInUse() == 0 && uploadQueue.GetBytesInUse() == 0; }

  ChunkedItemQueue objectQueue;  // GlobalObjectIds
  ChunkedItemQueue uploadQueue;  // UploadRecords

  struct UploadRecord {
    TextureUploadHandle handle;
    GlobalObjectId id;
  };
};

// Loads a list of objects by id; the base of scene loading.
class ObjectListLoadOperation : public BackgroundOperation {
 public:
  ObjectListLoadOperation();
  ~ObjectListLoadOperation() override;

  void Execute() override;
  bool IntegrateStep(int32_t budgetMilliseconds) override;

  DynamicArray<GlobalObjectId> ids;

 protected:
  // A progress record whose callback feeds the integration queues.
  void BeginProgress(LoadProgress& progress, float total);
  void DestroyIntegrationQueues();

  LoadIntegrationQueues* queues_;
  CoreString text_;
};

class SceneLoadOperation : public ObjectListLoadOperation {
 public:
  // Holds a reference to the scene until completion.
  SceneLoadOperation(SceneRecord* scene, const CoreString& objectFile, int32_t mode, bool synchronous);
  ~SceneLoadOperation() override;

  bool GetAllowCompletion() override { return allowActivation_ != 0; }
  void SetAllowCompletion(bool allow) override { allowActivation_ = allow ? 1 : 0; }
  bool RequiresDrain() override { return synchronous_ != 0; }
  void Execute() override;
  // The first update that finds everything ready only arms activation; completion can follow from
  // the next update on.
  bool IntegrateStep(int32_t budgetMilliseconds) override;
  void Complete() override;
  void Describe(CoreString& out) override;

  SceneRecord* GetScene() const { return scene_; }
  int32_t GetMode() const { return mode_; }
  bool IsActivationStarted() const { return activationStarted_ != 0; }

 private:
  void ActivateSceneReplacingOthers();
  void FinishSceneActivation();

  SceneRecord* scene_;
  CoreString objectFile_;
  LoadActivationQueue activationQueue_;
  // The objects queued for activation, for the per-scene manager assignment.
  DynamicArray<Object*> loadedObjects_;
  int32_t mode_;
  uint8_t allowActivation_;
  uint8_t activationStarted_;
  uint8_t synchronous_;
};

class SceneUnloadOperation : public BackgroundOperation {
 public:
  // No reference of its own: the scene list keeps the scene alive until the removal.
  explicit SceneUnloadOperation(SceneRecord* scene) : scene_(scene) {}
  void Complete() override;

 private:
  SceneRecord* scene_;
};

// Asks the object-file registry to close the files that nothing needs any more.
void CloseUnreferencedObjectFiles();
