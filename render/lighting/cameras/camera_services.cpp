#include "render/lighting/cameras/camera_services.h"

#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/textures/targets/render_target.h"

namespace {
CameraServices gAbsentServices;
CameraServices* gServices = &gAbsentServices;
}  // namespace

namespace {
RenderTarget* ResolveRenderTarget(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && object->GetTypeInfo() == &RenderTarget::typeInfo ? static_cast<RenderTarget*>(object)
                                                                              : nullptr;
}
}  // namespace

// A render target resolves with its surfaces, made when it has none yet.
bool CameraServices::ResolveTargetTexture(GlobalObjectId id, CameraTargetTexture* out) {
  *out = CameraTargetTexture{};
  RenderTarget* target = ResolveRenderTarget(id);
  if (target == nullptr) return false;
  target->CreateSurfaces();
  out->target = target;
  out->colorSurface = target->colorSurface;
  out->depthSurface = target->depthSurface;
  out->width = target->width;
  out->height = target->height;
  return true;
}
void CameraServices::ReleaseTargetSurfaces(GlobalObjectId id) {
  if (RenderTarget* target = ResolveRenderTarget(id)) target->Release();
}
// The registry while it exists (between the graphics configuration's class callbacks).
void CameraServices::AddCamera(Camera& camera) {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->AddCamera(camera);
}
void CameraServices::RemoveCamera(Camera& camera) {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->RemoveCamera(&camera);
}
Camera* CameraServices::GetCurrentCamera() {
  CameraRegistry* registry = GetCameraRegistry();
  return registry != nullptr ? registry->GetCurrentCamera() : nullptr;
}
void CameraServices::SetCurrentCamera(Camera* camera) {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->SetCurrentCamera(camera);
}
CameraRenderLoop* CameraServices::CreateRenderLoop(Camera&) { return CameraRenderLoop::Create(); }
void CameraServices::DestroyRenderLoop(CameraRenderLoop* loop) { CameraRenderLoop::Destroy(loop); }
void CameraServices::EndCommandBufferUse(Camera& camera) { ReleaseCameraCommandBufferResources(camera); }
void CameraServices::ReleaseLightShadowTargets(LightShadowTable* table) { LightShadowTable::ReleaseAll(table); }
LightShadowTable* CameraServices::CreateLightShadowTable() { return LightShadowTable::Create(); }
void CameraServices::DestroyLightShadowTable(LightShadowTable* table) { LightShadowTable::Destroy(table); }
CommandBufferEventTable* CameraServices::CreateCommandBufferEvents(int32_t eventCount) {
  return NewCommandBufferEventTable(eventCount);
}
void CameraServices::DestroyCommandBufferEvents(CommandBufferEventTable* table) { DeleteCommandBufferEventTable(table); }
void CameraServices::ReleaseAllCommandBuffers(CommandBufferEventTable* table) {
  if (table != nullptr) table->ReleaseAll();
}
TemporaryRendererList* CameraServices::CreateTemporaryRendererList(MemoryTag) { return nullptr; }
void CameraServices::DestroyTemporaryRendererList(TemporaryRendererList*, MemoryTag) {}
void CameraServices::TruncateTemporaryRenderers(TemporaryRendererList*, int32_t) {}
void CameraServices::AddImageEffect(CameraRenderLoop*, const ImageEffectEntry&) {}
void CameraServices::RemoveImageEffect(CameraRenderLoop*, const ImageEffectEntry&) {}
void CameraServices::EndRender(Camera&) {}
void CameraServices::DropDetailRecords(Camera&) {}
void CameraServices::StorePreviousWorldToClip(Camera& camera) { camera.StorePreviousWorldToClip(); }

CameraServices& GetCameraServices() { return *gServices; }
void SetCameraServices(CameraServices* services) { gServices = services != nullptr ? services : &gAbsentServices; }

ImageEffectChain* CameraServices::GetImageEffectChain(CameraRenderLoop* loop) {
  (void)loop;
  return nullptr;
}

bool CameraServices::DeviceWantsFullClears() { return false; }
bool CameraServices::DeviceBindsBlitTargets() { return false; }
int32_t CameraServices::SinglePassStereoMode() { return 2; }
