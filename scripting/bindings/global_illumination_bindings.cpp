// GameEngine.GiManager, GiVisualiser and the environment refresh of SceneRenderSettings: the hand
// bodies of the global-illumination block. The module publishes its interface while it runs; every
// body asks for it and returns at once when it is absent.
#include "objects/core/object.h"
#include "objects/interfaces/gi_module_interface.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "scripting_bindings.gen.h"

// The two halves are independent: the ambient light is updated from the sky even when the module
// is absent, and the module is refreshed even without settings. The ambient update runs first.
void Body_SceneRenderSettings_RefreshEnvironmentLighting() {
  if (SceneRenderSettings* settings = GetGlobalSlot25()) settings->UpdateAmbientFromSky();
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->RefreshEnvironment();
}

// False means either that the full update is off or that no module is running; a script cannot
// tell the two apart.
bool Body_GiManager_GetFullUpdate() {
  GiModuleInterface* gi = GetGiModuleInterface();
  return gi != nullptr && gi->GetFullUpdate();
}

void Body_GiManager_SetFullUpdate(bool on) {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->SetFullUpdate(on);
}

// The module takes four plain floats, so the colour is unpacked in the order red, green, blue,
// alpha; the values are passed on unclamped.
void Body_GiManager_SetRendererColor(Renderer* renderer, const FloatColor& colour) {
  GiModuleInterface* gi = GetGiModuleInterface();
  if (gi == nullptr) return;
  const float values[4] = {colour.r, colour.g, colour.b, colour.a};
  gi->SetRendererEmission(renderer, values);
}

// The module knows the object by its id, not by its pointer. The target is read only while the
// module runs, and it must not be null then.
void Body_GiManager_UpdateObject(Object* target) {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->MarkRendererDirty(target->GetObjectId());
}

void Body_GiManager_UpdateObjectRegion(Object* target, const FloatRect& region) {
  GiModuleInterface* gi = GetGiModuleInterface();
  if (gi == nullptr) return;
  const float rectangle[4] = {region.x, region.y, region.width, region.height};
  gi->MarkRendererRegionDirty(target->GetObjectId(), rectangle);
}

void Body_GiManager_ResetSystems() {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->ResetSystems();
}

// False covers both a missing module and a module that turned the shape down. The id is the one
// RemoveShape takes later.
bool Body_GiManager_SetShape(int32_t id, int32_t kind, const Matrix44& transform, float level, const Float3& extent) {
  GiModuleInterface* gi = GetGiModuleInterface();
  const float size[3] = {extent.x, extent.y, extent.z};
  return gi != nullptr && gi->SetShape(id, kind, transform.m, level, size);
}

bool Body_GiManager_RemoveShape(int32_t id) {
  GiModuleInterface* gi = GetGiModuleInterface();
  return gi != nullptr && gi->RemoveShape(id);
}

void Body_GiVisualiser_Start() {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->ShowDebugView();
}

void Body_GiVisualiser_Pause() {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->PauseDebugView();
}

void Body_GiVisualiser_Stop() {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->HideDebugView();
}

// A missing module counts as a view that is not shown, so this and the paused query answer false.
bool Body_GiVisualiser_IsActive() {
  GiModuleInterface* gi = GetGiModuleInterface();
  return gi != nullptr && gi->IsDebugViewShown();
}

bool Body_GiVisualiser_IsPaused() {
  GiModuleInterface* gi = GetGiModuleInterface();
  return gi != nullptr && gi->IsDebugViewPaused();
}

// Without a module the answer is 0, the same as for a view whose kind is 0.
int32_t Body_GiVisualiser_GetMode() {
  GiModuleInterface* gi = GetGiModuleInterface();
  return gi != nullptr ? gi->GetDebugViewKind() : 0;
}

void Body_GiVisualiser_SetMode(int32_t mode) {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->SetDebugViewKind(mode);
}

// The offset is signed and relative to the current selection; it is handed over unchanged.
void Body_GiVisualiser_SelectByOffset(int32_t offset) {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->SelectDebugViewRelative(offset);
}

void Body_GiVisualiser_StepToDistinctSystem(int32_t steps) {
  if (GiModuleInterface* gi = GetGiModuleInterface()) gi->StepDebugViewToNextSystem(steps);
}
