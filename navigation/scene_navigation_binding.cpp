/*
 * Ties the navigation manager's life and contents to the engine's class start-up and scene events.
 * Registration hands the type registry a start-up and a clean-up function; start-up makes the
 * manager and subscribes the callbacks, and clean-up undoes this. When a scene activates, its
 * binding is found, the binding's reference is resolved to a mesh asset and the asset is given to
 * the manager under the scene's number, the same number that removes it on unload. The callbacks
 * share no state but the global manager, which they fetch anew on each call and do without when it
 * is null.
 */
#include "navigation/scene_navigation_binding.h"

#include "navigation/navigation_manager.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/scenes/scene_registry.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "serialization/archives/archives.h"

TypeInfo SceneNavigationBinding::typeInfo;
const char* const kSceneNavigationBindingTypeName = "SceneNavigationBinding";

namespace {

constexpr char kMeshAssetReferenceType[] = "Ref<NavigationMeshAsset>";
// The load mode beside the additive one whose binding is among the loaded objects (no sender yet).
constexpr int32_t kSceneLoadModeWithOwnBinding = 5;

// The type check must precede the static_cast, because the stored id may name an object of another
// class. A null binding, an unresolved id and a wrong type all end as null.
NavigationMeshAsset* ResolveMeshAsset(const SceneNavigationBinding* binding) {
  if (binding == nullptr) return nullptr;
  Object* object = ResolveObjectReference(&binding->meshAsset);
  return object != nullptr && IsA(object, &NavigationMeshAsset::typeInfo) ? static_cast<NavigationMeshAsset*>(object)
                                                                           : nullptr;
}

}  // namespace

SceneNavigationBinding::SceneNavigationBinding(MemoryTag memoryTag, int32_t creationMode)
    : PerSceneManager(memoryTag, creationMode) {}

// Looser than ResolveMeshAsset: an object of another type also counts here.
bool SceneNavigationBinding::HasMeshAsset() const { return ResolveObjectReference(&meshAsset) != nullptr; }

template <class Archive>
void SceneNavigationBinding::Transfer(Archive& archive) {
  archive.TransferReference(meshAsset, "meshAsset", 0, kMeshAssetReferenceType);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SceneNavigationBinding, kSceneNavigationBindingTypeName)
ENGINE_INSTANTIATE_TRANSFERS(SceneNavigationBinding);

void SceneNavigationBinding::RegisterClass() {
  // A second call does nothing, since the class id is then already taken; nor is a finalized
  // registry added to.
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdSceneNavigationBinding) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<SceneNavigationBinding>(
      kClassIdSceneNavigationBinding, kSceneNavigationBindingTypeName, &PerSceneManager::typeInfo, &typeInfo);
  registration.initializeClass = &InitializeNavigationSceneHooks;
  registration.cleanupClass = &ShutdownNavigationSceneHooks;
  RegisterType(registration);
}

void InitializeNavigationSceneHooks() {
  // The manager comes first, so that it is there for the first event after subscribing.
  CreateNavigationManager();
  GetEngineEventList(kEventListSceneUnloaded).Add(ToCallbackFunction(&OnSceneUnloadedForNavigation), nullptr, nullptr);
  GetEngineEventList(kEventListSceneActivating).Add(ToCallbackFunction(&OnSceneLoadedForNavigation), nullptr, nullptr);
  GetEngineEventList(kEventListSweepMarking).Add(ToCallbackFunction(&MarkNavigationAssetsInUse), nullptr, nullptr);
  // An asset about to go first leaves the manager, so nothing points into its arrays.
  SetNavigationAssetDestroyedFunction([](NavigationMeshAsset* asset) {
    // The manager is looked up at call time, as a lambda that captures nothing can serve as a
    // plain function.
    if (NavigationManager* manager = GetNavigationManager()) manager->UnloadAsset(asset);
  });
}

void ShutdownNavigationSceneHooks() {
  // Callbacks go before the manager does, so no event or dying asset reaches one being destroyed.
  GetEngineEventList(kEventListSceneUnloaded).Remove(&OnSceneUnloadedForNavigation);
  GetEngineEventList(kEventListSceneActivating).Remove(&OnSceneLoadedForNavigation);
  GetEngineEventList(kEventListSweepMarking).Remove(&MarkNavigationAssetsInUse);
  SetNavigationAssetDestroyedFunction(nullptr);
  DestroyNavigationManager();
}

void OnSceneUnloadedForNavigation(int32_t scene) {
  if (NavigationManager* manager = GetNavigationManager()) manager->RemoveSceneData(scene);
}

void OnSceneLoadedForNavigation(int32_t scene, LoadActivationQueue* loadedObjects, int32_t loadMode) {
  const SceneNavigationBinding* binding = nullptr;
  if (loadMode == kSceneLoadAdditive || loadMode == kSceneLoadModeWithOwnBinding) {
    binding = FindSceneNavigationBinding(loadedObjects);
    // The two branches treat a missing binding differently: here the manager is not told of the
    // scene at all, while an empty slot 27 still leads to AddSceneData with a null asset.
    if (binding == nullptr) return;
  } else {
    Object* slot = GetGlobalSlot(kSlotSceneNavigationBinding);
    if (slot != nullptr && IsA(slot, &SceneNavigationBinding::typeInfo)) {
      binding = static_cast<const SceneNavigationBinding*>(slot);
    }
  }
  NavigationManager* manager = GetNavigationManager();
  if (manager != nullptr) manager->AddSceneData(scene, ResolveMeshAsset(binding));
}

SceneNavigationBinding* FindSceneNavigationBinding(const LoadActivationQueue* loadedObjects) {
  if (loadedObjects == nullptr) return nullptr;
  for (int32_t bucket = 0; bucket < kLoadActivationBucketCount; ++bucket) {
    for (const LoadActivationItem& item : loadedObjects->Bucket(bucket)) {
      if (item.id == 0) continue;
      // The object table is asked first, so an object already present is not loaded again. Absent
      // objects ahead of the match are loaded just to test their type, and the search ends at the
      // first match.
      Object* object = FindRegisteredObjectById(item.id);
      if (object == nullptr) object = LoadObjectFromFile(item.id);
      if (object != nullptr && IsA(object, &SceneNavigationBinding::typeInfo)) {
        return static_cast<SceneNavigationBinding*>(object);
      }
    }
  }
  return nullptr;
}

void MarkNavigationAssetsInUse(ObjectReferenceCollector* sweep) {
  NavigationManager* manager = GetNavigationManager();
  if (manager == nullptr || sweep == nullptr) return;
  for (size_t i = 0; i < manager->GetSurfaceCount(); ++i) sweep->AddReference(manager->GetSurfaceAssetId(i));
}
