// The render loop's image-effect steps as the installed loop hooks answer them: the stages of the
// camera's chain, the target each stage reads the camera's picture from, and running a stage.
#include "graphics/device/graphics_capabilities.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"

namespace {
ImageEffectChain* ChainOf(CameraRenderLoop& loop) { return GetCameraServices().GetImageEffectChain(&loop); }
}  // namespace

ImageEffectStages ForwardLightingHooks::GetImageEffectStages(CameraRenderLoop& loop) {
  const ImageEffectChain* chain = ChainOf(loop);
  if (chain == nullptr) return {0, 0, false};
  const bool mayRun = DeviceHasRenderTargets() && chain->firstTarget != nullptr;
  return {static_cast<int32_t>(chain->firstList.size), static_cast<int32_t>(chain->secondList.size), mayRun};
}

RenderTarget* ForwardLightingHooks::GetImageEffectSource(CameraRenderLoop& loop, bool opaqueStage) {
  const ImageEffectChain* chain = ChainOf(loop);
  if (chain == nullptr) return nullptr;
  return opaqueStage ? chain->firstTarget : chain->ChooseTarget(false, false);
}

bool ForwardLightingHooks::RunImageEffects(CameraRenderLoop& loop, RenderTarget* cameraTarget, bool opaqueStage) {
  ImageEffectChain* chain = ChainOf(loop);
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // A chain the camera did not prepare this frame (no targets) has nothing to read from.
  if (chain == nullptr || state == nullptr || (chain->firstTarget == nullptr && chain->secondTarget == nullptr)) {
    return false;
  }
  // The final stage writes the camera's own target (null: the back buffer) and copies there when it
  // has no effects of its own.
  return chain->Run(*state, cameraTarget, !opaqueStage, opaqueStage, false, true);
}
