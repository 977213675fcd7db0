#include "render/lighting/cameras/camera_render_services.h"

#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/shadows/screen_shadow_pass.h"

namespace {
CameraRenderServices gAbsentServices;
CameraRenderServices* gServices = &gAbsentServices;
}  // namespace

bool CameraRenderServices::HasScriptManager() { return false; }
ManagedMethodRef CameraRenderServices::GetManagedHookMethod(int32_t) { return ManagedMethodRef{}; }
void CameraRenderServices::RefreshTimeValues() {}

bool CameraRenderServices::AreShadowsEnabled() { return ::AreShadowsEnabled(true); }

Material* CameraRenderServices::GetSkyMaterial(Camera&) { return nullptr; }
void CameraRenderServices::DrawSky(Material*, Camera&) {}
void CameraRenderServices::RunCommandBufferEvent(Camera& camera, int32_t event, RenderNodeQueue& queue) {
  FireCameraCommandBufferEvent(camera, event, &queue);
}
void CameraRenderServices::RenderHalos(ViewRenderData*, ShaderRenderState&, const Matrix44&) {}
bool CameraRenderServices::HasEnabledFlareSwitch(Camera&) { return false; }
void CameraRenderServices::RenderFlares(ViewRenderData*, ShaderRenderState&, const Matrix44&, Camera&) {}
bool CameraRenderServices::HasEnabledScreenElementLayer(Camera&) { return false; }
void CameraRenderServices::RenderScreenElements(Camera&) {}

bool CameraRenderServices::HasDepthPasses() { return false; }
bool CameraRenderServices::DeferredPathSuppliesDepth() { return false; }
bool CameraRenderServices::WantsScreenSpaceShadows() { return false; }
bool CameraRenderServices::HasDepthNormalsShader() { return false; }
void CameraRenderServices::DrawDepthPass(Camera&, CullingOutput&, ViewRenderData*, RenderTarget*, bool) {}
bool CameraRenderServices::DeviceAllowsDeferredHdr() { return false; }
void CameraRenderServices::CopyTexture(ShaderRenderState&, RenderTarget*, RenderTarget*) {}

CameraRenderServices& GetCameraRenderServices() { return *gServices; }
void SetCameraRenderServices(CameraRenderServices* services) {
  gServices = services != nullptr ? services : &gAbsentServices;
}
