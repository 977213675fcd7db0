/*
 * Walks the engine's light list to gather the active lights whose bake mode a mask admits, and
 * looks up single lights by id. The mask test takes modes from GiLightBakeMode, so area lights
 * count as mode 2 whatever they store.
 */
#include "gi/integration/gi_light_collection.h"

#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_list.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {
// Area lights (type 3) only ever bake.
constexpr int32_t kGiAreaLightType = 3;
constexpr int32_t kGiAreaLightBakeMode = 2;
}  // namespace

int32_t GiLightBakeMode(const Light& light) {
  const LightRenderData* data = light.GetRenderData();
  if (data->type == kGiAreaLightType) return kGiAreaLightBakeMode;
  return data->bakingMode;
}

int32_t CollectLightsByBakeMask(DynamicArray<Light*>& lights, int32_t mask, bool takeAll) {
  int32_t appended = 0;
  LightListNode& sentinel = GetLightList();
  // The list is circular, so coming back to the sentinel ends the walk.
  for (LightListNode* node = sentinel.next; node != nullptr && node != &sentinel; node = node->next) {
    Light* light = node->light;
    if (light == nullptr || light->HasFileIdentity() || !light->GetEnabled()) continue;
    Entity* owner = light->GetOwner();
    if (owner == nullptr || !owner->IsEffectivelyActive()) continue;
    const int32_t mode = GiLightBakeMode(*light);
    // Every bit of the mode must be in the mask: mask 4 admits mode 4 but not 2, and mode 0 passes
    // any mask.
    if (!takeAll && (mode & mask) != mode) continue;
    // Without memory the walk stops, keeping the lights already appended.
    if (lights.PushBack(light) == nullptr) break;
    ++appended;
  }
  return appended;
}

int32_t CollectLightsMatchingMask(DynamicArray<Light*>& lights, int32_t mask) {
  return CollectLightsByBakeMask(lights, mask, false);
}

Light* FindLightById(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  // The type must be exactly Light; a derived type gives null.
  if (object == nullptr || object->GetTypeInfo() != &Light::typeInfo) return nullptr;
  return static_cast<Light*>(object);
}
