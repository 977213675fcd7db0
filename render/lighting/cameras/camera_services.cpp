#include "render/lighting/cameras/camera_services.h"

namespace {
CameraServices gAbsentServices;
CameraServices* gServices = &gAbsentServices;
}  // namespace

bool CameraServices::ResolveTargetTexture(GlobalObjectId, CameraTargetTexture* out) {
  *out = CameraTargetTexture{};
  return false;
}
void CameraServices::ReleaseTargetSurfaces(GlobalObjectId) {}
void CameraServices::AddCamera(Camera&) {}
void CameraServices::RemoveCamera(Camera&) {}
Camera* CameraServices::GetCurrentCamera() { return nullptr; }
void CameraServices::SetCurrentCamera(Camera*) {}
CameraRenderLoop* CameraServices::CreateRenderLoop(Camera&) { return nullptr; }
void CameraServices::DestroyRenderLoop(CameraRenderLoop*) {}
LightShadowTable* CameraServices::CreateLightShadowTable() { return nullptr; }
void CameraServices::DestroyLightShadowTable(LightShadowTable*) {}
CommandBufferEventTable* CameraServices::CreateCommandBufferEvents(int32_t) { return nullptr; }
void CameraServices::DestroyCommandBufferEvents(CommandBufferEventTable*) {}
void CameraServices::ReleaseAllCommandBuffers(CommandBufferEventTable*) {}
TemporaryRendererList* CameraServices::CreateTemporaryRendererList(MemoryTag) { return nullptr; }
void CameraServices::DestroyTemporaryRendererList(TemporaryRendererList*, MemoryTag) {}
void CameraServices::TruncateTemporaryRenderers(TemporaryRendererList*, int32_t) {}
void CameraServices::AddImageEffect(CameraRenderLoop*, const ImageEffectEntry&) {}
void CameraServices::RemoveImageEffect(CameraRenderLoop*, const ImageEffectEntry&) {}
void CameraServices::EndRender(Camera&) {}
void CameraServices::DropDetailRecords(Camera&) {}
void CameraServices::StorePreviousWorldToClip(Camera&) {}

CameraServices& GetCameraServices() { return *gServices; }
void SetCameraServices(CameraServices* services) { gServices = services != nullptr ? services : &gAbsentServices; }
