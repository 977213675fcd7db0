/*
 * Sweeps the unkept entities out when a single-mode scene load replaces the current scenes. The
 * sweep gathers ids first, destroys in two passes over them, then empties the scene registry and
 * fires the unloaded event. A small services object routes the scene loader's calls into this
 * sweep and into the frame clock.
 */
#include "app/content/scene_unloading.h"

#include "app/frame_clock.h"

#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/scenes/scene_load_operations.h"
#include "objects/scenes/scene_registry.h"
#include "objects/transforms/transform.h"

namespace {

// Null when the id's object is gone or is not an Entity; collected ids go stale while hierarchies
// are being destroyed.
Entity* FindLiveEntity(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr && IsA(object, &Entity::typeInfo) ? static_cast<Entity*>(object) : nullptr;
}

}  // namespace

void CollectUnkeptEntityIds(DynamicArray<GlobalObjectId>& out) {
  constexpr uint32_t kUnkeptMask = (kPerObjectKeepAcrossSingleLoad << kObjectFlagsPerObjectShift) | kObjectFlagsFileIdentity;
  DynamicArray<Object*> entities;
  CollectObjectsOfClass(&Entity::typeInfo, entities, 0);
  for (Object* entity : entities) {
    // Either bit alone keeps the entity; only a masked value of 0 is collected.
    if ((entity->GetObjectFlags() & kUnkeptMask) == 0) {
      out.PushBack(entity->GetObjectId());
    }
  }
  entities.FreeStorage();
}

void DestroyUnkeptSceneEntities() {
  const uint64_t start = GetTimeTicks();
  // Ids, not pointers: destroying one root can take away entities that stand later in the list.
  DynamicArray<GlobalObjectId> ids;
  CollectUnkeptEntityIds(ids);
  // A root takes its whole hierarchy with it, so the second pass only meets what had no root.
  for (GlobalObjectId id : ids) {
    Entity* entity = FindLiveEntity(id);
    if (entity == nullptr) continue;
    auto* transform = static_cast<TransformComponent*>(FindComponentOfType(entity, &TransformComponent::typeInfo));
    if (transform != nullptr && transform->GetParent() == nullptr) DestroyObject(entity, false);
  }
  // An unkept child under a kept parent is no root, so the first pass skips it and it goes here.
  for (GlobalObjectId id : ids) DestroyObject(FindRegisteredObjectById(id), false);
  ids.FreeStorage();
  if (SceneRegistry* registry = GetSceneRegistry()) registry->RemoveLoadedScenes();
  GetEngineEventList(kEventListSceneObjectsUnloaded).InvokeAll();
  LogFormatted("Unloaded the scene objects in %.3f ms\n",
               static_cast<double>(TicksToNanoseconds(GetTimeTicks() - start)) / 1e6);
}

namespace {

class SingleLoadSceneUnloading final : public SceneLoadServices {
 public:
  void DestroySceneObjectsForSingleLoad() override { DestroyUnkeptSceneEntities(); }
  // The time since the scene was loaded starts again, and the first frames after the load take the
  // clock's after-load steps.
  void ResetFrameClockAfterLoad() override {
    if (FrameClock* clock = GetFrameClock()) clock->MarkLevelLoaded();
  }
};

}  // namespace

void InstallSceneUnloadingForSingleLoads() {
  // Static because the scene loader is handed its address and calls it after this function has
  // returned.
  static SingleLoadSceneUnloading services;
  SetSceneLoadServices(&services);
}
