#include "program/visibility_kit_log.h"

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "program/detail_level_log.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/camera_kit_culls.h"
#include "render/pipeline/nodes/scene_renderer_set.h"

void LogVisibilityKit(uint64_t frame) {
  if (frame != 1 && frame != 3 && frame % kDetailLevelLogInterval != 0) return;
  const CameraKitCull* culls = GetCameraKitCulls();
  for (int32_t k = 0; k < kCameraKitCullSlots && culls[k].camera != 0; ++k) {
    Object* object = FindRegisteredObjectById(culls[k].camera);
    if (object == nullptr || !IsA(object, &Camera::typeInfo)) continue;
    const Entity* entity = static_cast<Camera*>(object)->GetOwner();
    const char* name = entity != nullptr ? entity->GetName() : "(no entity)";
    if (culls[k].state != kCameraKitCullUsed) {
      LogFormatted("visibility kit: %s: not used\n", name);
      continue;
    }
    const SceneRendererSet* scene = GetSceneRendererSetInstance();
    const int32_t statics = scene != nullptr ? scene->GetStaticCount() : 0;
    const uint8_t* bytes = scene != nullptr ? scene->GetVisibility() : nullptr;
    int32_t visible = 0;
    for (int32_t i = 0; i < statics; ++i) visible += (bytes[i] & kSceneVisibleNow) != 0 ? 1 : 0;
    LogFormatted("visibility kit: %s: %d of %d static objects visible\n", name, visible, statics);
  }
}
