/*
 * Gathers detail-level masks and fades from each manager a camera uses and packs them into one
 * frame-memory block for the cull and node extraction. CaptureCameraDetailLevels builds that block
 * and ReleaseCameraDetailLevels frees it, so the two calls must pair up. Managers keep per-camera
 * state between captures under the camera's object id, and DropCameraDetailLevels removes it.
 * StartDetailLevels and StopDetailLevels tie the global manager to the render presets through a
 * static target.
 */
#include "render/lighting/cameras/culling/camera_detail_levels.h"

#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/detail/detail_level_manager.h"

namespace {

// Extraction hands the active mask over as a float; masks are bytes, so it is exact.
float WeighNode(uint32_t rendererMask, float activeMask, float fade) {
  return ComputeDetailLevelFade(rendererMask, static_cast<uint32_t>(activeMask), fade);
}

// Looks the manager up on every call, so the static target holds no pointer that could go stale; a
// value set while there is no manager is dropped.
class GlobalDetailLevelTarget : public DetailLevelSettingsTarget {
 public:
  void SetDetailBias(float bias) override {
    if (DetailLevelManager* manager = GetDetailLevelManager()) manager->lodBias = bias;
  }
  void SetDetailLevelLimit(int32_t limit) override {
    if (DetailLevelManager* manager = GetDetailLevelManager()) manager->maximumLevel = limit;
  }
};

GlobalDetailLevelTarget gPresetTarget;

uint32_t CameraKey(const Camera& camera) { return static_cast<uint32_t>(camera.GetObjectId()); }

}  // namespace

void CaptureCameraDetailLevels(Camera& camera, CameraDetailLevels& levels) {
  // Overwrites the old contents without freeing them, so a block from an earlier capture must be
  // released first.
  levels = CameraDetailLevels{};
  DynamicArray<DetailLevelManager*> managers;
  managers.tag = kMemoryTagFrame;
  if (!CollectDetailLevelManagers(&camera, managers, false) || managers.size == 0) {
    managers.FreeStorage();
    return;
  }
  const size_t count = managers.size;
  size_t groupCount = 0;
  for (DetailLevelManager* manager : managers) {
    // Null managers keep their slot in the array, because a manager's index is its id in the
    // tables.
    if (manager != nullptr) groupCount += manager->entries.size;
  }
  // One allocation holds three arrays in a row: tables, group pointers, fade groups. Two managers
  // with 3 and 4 entries need 2 tables, 2 pointers and 7 groups, and one free releases them all.
  const size_t tableBytes = sizeof(GroupVisibilityTable) * count;
  const size_t pointerBytes = sizeof(DetailFadeGroup*) * count;
  const size_t bytes = tableBytes + pointerBytes + sizeof(DetailFadeGroup) * groupCount;
  void* block = AllocateTagged(bytes, 16, kMemoryTagFrame, 0, __FILE__, __LINE__);
  if (block == nullptr) {
    ENGINE_ERROR("No room for the detail levels of camera '%s'", camera.GetName());
    managers.FreeStorage();
    return;
  }
  auto* tables = static_cast<GroupVisibilityTable*>(block);
  auto* groupsByManager = reinterpret_cast<DetailFadeGroup**>(static_cast<char*>(block) + tableBytes);
  auto* groups = reinterpret_cast<DetailFadeGroup*>(static_cast<char*>(block) + tableBytes + pointerBytes);

  DetailLevelCameraParams params{};
  params.orthographic = camera.IsOrthographic() ? 1 : 0;
  params.position = camera.GetCameraToWorldMatrix().GetTranslation();
  params.fieldOfView = camera.GetFieldOfView();
  params.orthographicSize = camera.GetOrthographicSize();
  const uint32_t key = CameraKey(camera);
  const double now = GetElapsedRealTime();
  for (size_t id = 0; id < count; ++id) {
    DetailLevelManager* manager = managers[id];
    // The slot is emptied first, so a null manager or one without masks still leaves a readable
    // entry with count 0.
    tables[id] = GroupVisibilityTable{nullptr, 0, 0};
    groupsByManager[id] = nullptr;
    if (manager == nullptr) continue;
    // Timed fades advance by the time since this camera's previous computation.
    const DetailLevelCameraState* state = manager->FindCamera(key);
    // The subtraction is done in double and only the small difference is narrowed. A last
    // computation at 10.0 and now at 10.25 give 0.25; a camera seen for the first time gets 0.
    const float deltaTime = state != nullptr ? static_cast<float>(now - state->lastComputeTime) : 0.0f;
    const DetailLevelResult result = manager->GetLevelsForCamera(params, key, deltaTime);
    manager->PurgeStaleCameras();
    if (result.masks == nullptr) continue;
    // The table points at the manager's own mask array, while the fade groups below are copies in
    // the block.
    tables[id] = GroupVisibilityTable{result.masks, result.count, 0};
    groupsByManager[id] = groups;
    for (int32_t i = 0; i < result.count; ++i) {
      groups[i] = DetailFadeGroup{static_cast<float>(result.masks[i]), result.fades[i]};
    }
    // Each manager's groups follow the previous one's: after a first result of 3, the next
    // manager's start at index 3. Every count must stay within the entries summed above.
    groups += result.count;
  }
  managers.FreeStorage();
  // The output is filled in only here, so each early return leaves it empty.
  levels.block = block;
  levels.tables = tables;
  levels.fade = DetailFadeData{groupsByManager, static_cast<int32_t>(count), WeighNode};
}

void ReleaseCameraDetailLevels(CameraDetailLevels& levels) {
  if (levels.block != nullptr) FreeTagged(levels.block, kMemoryTagFrame);
  // Clearing the block pointer makes a second release harmless.
  levels = CameraDetailLevels{};
}

void DropCameraDetailLevels(Camera& camera) {
  DynamicArray<DetailLevelManager*> managers;
  managers.tag = kMemoryTagFrame;
  if (CollectDetailLevelManagers(&camera, managers, false)) {
    for (DetailLevelManager* manager : managers) {
      if (manager != nullptr) manager->RemoveCamera(CameraKey(camera));
    }
  }
  managers.FreeStorage();
}

bool StartDetailLevels() {
  if (!CreateDetailLevelManager()) return false;
  SetDetailLevelSettingsTarget(&gPresetTarget);
  return true;
}

void StopDetailLevels() {
  // Detaches only its own target, so one installed by other code in the meantime stays.
  if (GetDetailLevelSettingsTarget() == &gPresetTarget) SetDetailLevelSettingsTarget(nullptr);
  DestroyDetailLevelManager();
}
