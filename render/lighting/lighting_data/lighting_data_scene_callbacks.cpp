// The holder's part in scene loading: an additive load merges the loaded scene's holder into the
// active one, any other load makes the loaded scene's holder the active one's data, an unload
// cuts the scene's share out of the active holder, and a change of the active scene hands the
// lighting data on to the new scene's holder.
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/gi_module_interface.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/scenes/scene_registry.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"

namespace {

// Load modes whose per-scene managers do not replace the active ones.
constexpr int32_t kMergingLoadModes[2] = {1, 5};

SceneRecord* FindScene(int32_t handle) {
  SceneRegistry* registry = GetSceneRegistry();
  return registry != nullptr ? registry->FindSceneByHandle(handle) : nullptr;
}

// The table changed: the GI module, when one runs, brings its runtime in line (an empty path reloads
// from the folder it already reads).
void ReloadGiData() {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->ReloadLightingData("");
}

LightingDataHolder* HolderOf(const SceneRecord* scene) {
  if (scene == nullptr) return nullptr;
  const GlobalObjectId id = scene->GetPerSceneManagerId(kLightingDataHolderSlot - kFirstPerSceneManagerSlot);
  Object* object = id != 0 ? FindRegisteredObjectById(id) : nullptr;
  return object != nullptr && IsA(object, &LightingDataHolder::typeInfo) ? static_cast<LightingDataHolder*>(object)
                                                                         : nullptr;
}

void OnSceneLoaded(int32_t handle, LoadActivationQueue* queue, int32_t mode) {
  SceneRecord* scene = FindScene(handle);
  LightingDataHolder* active = GetActiveLightingDataHolder();
  if (scene == nullptr || active == nullptr) return;
  if (mode == kMergingLoadModes[0] || mode == kMergingLoadModes[1]) {
    if (queue == nullptr) return;
    DynamicArray<GlobalObjectId> loaded;
    loaded.tag = kMemoryTagThreadTemp;
    if (!loaded.ReserveElements(queue->Size())) {
      ENGINE_REPORT(kReportMemoryError, "Could not list the %zu loaded objects for their lighting data", queue->Size());
      return;
    }
    for (int32_t bucket = 0; bucket < kLoadActivationBucketCount; ++bucket) {
      for (const LoadActivationItem& item : queue->Bucket(bucket)) loaded.data[loaded.size++] = item.id;
    }
    const bool merged = active->MergeLoadedScene(scene, loaded.data, static_cast<int32_t>(loaded.size));
    loaded.FreeStorage();
    if (merged) ReloadGiData();
    return;
  }
  LightingDataTable& table = active->GetGiSceneData();
  table.ResetGroups(scene);
  active->ResetPairSceneRange(scene);
  active->Register();
}

void OnSceneUnloading(int32_t handle) {
  SceneRecord* scene = FindScene(handle);
  LightingDataHolder* active = GetActiveLightingDataHolder();
  if (scene == nullptr || active == nullptr) return;
  active->RemoveScene(scene);
  ReloadGiData();
}

void OnActiveSceneChanged(SceneRecord* previous, SceneRecord* scene) {
  LightingDataHolder* from = HolderOf(previous);
  LightingDataHolder* to = HolderOf(scene);
  if (from == nullptr || to == nullptr || from == to) return;
  to->TakeLightingDataOf(*from);
  to->Register();
}

}  // namespace

void SubscribeLightingDataSceneCallbacks() {
  AddCallbackOnce(GetEngineEventList(kEventListSceneLoaded), &OnSceneLoaded);
  AddCallbackOnce(GetEngineEventList(kEventListSceneUnloaded), &OnSceneUnloading);
  AddCallbackOnce(GetEngineEventList(kEventListActiveSceneChanged), &OnActiveSceneChanged);
}

void UnsubscribeLightingDataSceneCallbacks() {
  GetEngineEventList(kEventListSceneLoaded).Remove(&OnSceneLoaded);
  GetEngineEventList(kEventListSceneUnloaded).Remove(&OnSceneUnloading);
  GetEngineEventList(kEventListActiveSceneChanged).Remove(&OnActiveSceneChanged);
}
