#include "program/visibility_kit_log.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/loop/main_loop.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/rendering/renderable.h"
#include "program/detail_level_log.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/camera_kit_culls.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {

// The caster lines of each camera's last cull, in the order the cameras were first seen.
struct CameraCasterLines {
  GlobalObjectId camera = 0;
  std::string lines;
};
CameraCasterLines gCasterLines[kCameraKitCullSlots];

const char* EntityNameOf(Object* object) {
  if (object == nullptr) return "(none)";
  if (IsA(object, &Entity::typeInfo)) return static_cast<Entity*>(object)->GetName();
  if (IsA(object, &Component::typeInfo)) {
    const Entity* owner = static_cast<Component*>(object)->GetOwner();
    if (owner != nullptr) return owner->GetName();
  }
  return "(no entity)";
}

void KeepShadowCasters(const CullingOutput& output) {
  // Names are looked up, sorted and formatted only on the frames that print them: an output freed
  // during a logged frame is the one its lines come from, so other frames need not keep anything.
  if (!IsSceneLogFrame(GetRunFrameCount() + 1)) return;
  CameraCasterLines* slot = nullptr;
  for (CameraCasterLines& lines : gCasterLines) {
    if (lines.camera == output.cameraId || lines.camera == 0) {
      slot = &lines;
      break;
    }
  }
  if (slot == nullptr || output.cameraId == 0) return;
  slot->camera = output.cameraId;
  slot->lines.clear();
  const char* camera = EntityNameOf(FindRegisteredObjectById(output.cameraId));
  for (int32_t r = 0; r < output.lightCulling.count; ++r) {
    const LightCullingRecord& record = output.lightCulling.records[r];
    if (record.visibleLightIndex < 0 || static_cast<size_t>(record.visibleLightIndex) >= output.lights.records.size) {
      continue;
    }
    const LightRenderData* light = output.lights.records[static_cast<size_t>(record.visibleLightIndex)].lightData;
    const char* lightName = light != nullptr ? EntityNameOf(FindRegisteredObjectById(light->ownerId)) : "(none)";
    std::vector<std::string> names;
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      const RendererList& input = record.parameters.lists[list];
      for (uint32_t k = 0; k < record.lists[list].count; ++k) {
        const uint32_t index = record.lists[list].indices[k];
        const Renderable* drawable = index < input.count ? input.entries[index].drawable : nullptr;
        if (drawable == nullptr) continue;
        names.emplace_back(EntityNameOf(FindRegisteredObjectById(drawable->GetRendererId())));
      }
    }
    std::sort(names.begin(), names.end());
    std::string line = std::string("shadow casters: ") + camera + ": '" + lightName + "' by the " +
                       (record.kitContext != nullptr ? "kit" : "planes") + ": " + std::to_string(names.size()) +
                       " casters:";
    for (size_t n = 0; n < names.size(); ++n) line += (n == 0 ? " " : ", ") + names[n];
    slot->lines += line + "\n";
  }
}

}  // namespace

void InstallShadowCasterLog() { SetShadowCasterObserver(&KeepShadowCasters); }

void UninstallShadowCasterLog() {
  SetShadowCasterObserver(nullptr);
  for (CameraCasterLines& lines : gCasterLines) lines = CameraCasterLines{};
}

void LogVisibilityKit(uint64_t frame) {
  if (!IsSceneLogFrame(frame)) return;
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
  for (const CameraCasterLines& lines : gCasterLines) {
    if (lines.camera != 0 && !lines.lines.empty()) LogFormatted("%s", lines.lines.c_str());
  }
}
