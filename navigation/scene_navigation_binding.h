// SceneNavigationBinding (class 196, a per-scene manager in global slot 27): names the navigation mesh
// asset of one scene. The class also owns the navigation module's scene hooks: its class start-up
// makes the navigation manager and subscribes to the scene-unloaded, scene-activating and sweep-marking
// event lists; its class clean-up takes them away again and destroys the manager. Through them a
// scene's asset enters the manager when the scene's objects are loaded, leaves it when the scene is
// unloaded, and every asset the manager holds survives the unused-object sweep.
#pragma once

#include <cstdint>

#include "objects/core/manager_object.h"

class LoadActivationQueue;
class ObjectReferenceCollector;

constexpr ClassId kClassIdSceneNavigationBinding = 196;
constexpr int32_t kSlotSceneNavigationBinding = 27;
extern const char* const kSceneNavigationBindingTypeName;

class SceneNavigationBinding : public PerSceneManager {
 public:
  SceneNavigationBinding(MemoryTag memoryTag, int32_t creationMode);
  ~SceneNavigationBinding() override = default;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Whether the reference names an object that can be found or loaded.
  // entry point for tests' checks: whether the scene's reference resolves; game has no reader.
  bool HasMeshAsset() const;

  static void RegisterClass();
  static TypeInfo typeInfo;

  GlobalObjectId meshAsset = 0;  // the scene's NavigationMeshAsset; 0 = none
};

// The class start-up and clean-up.
void InitializeNavigationSceneHooks();
void ShutdownNavigationSceneHooks();

// The three event-list callbacks.
void OnSceneUnloadedForNavigation(int32_t scene);
// Mode 1 (additive) and 5 take the binding among the loaded objects; any other mode the one in slot 27.
void OnSceneLoadedForNavigation(int32_t scene, LoadActivationQueue* loadedObjects, int32_t loadMode);
void MarkNavigationAssetsInUse(ObjectReferenceCollector* sweep);

// The first loaded object of class 196 (or a class derived from it), looked up in the object table
// and loaded from its file when absent; null when none.
SceneNavigationBinding* FindSceneNavigationBinding(const LoadActivationQueue* loadedObjects);
