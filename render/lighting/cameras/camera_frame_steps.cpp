/*
 * Holds the culling output of one camera at a time: Cull fills it and records the camera, Render
 * draws from it for that same camera alone, and EndCamera empties it for the next. RenderStereo
 * leaves that output untouched and hands its cull flags to the camera. Both render paths add to a
 * file-wide count that TakeRenderedCameraCount reads and zeroes.
 */
#include "render/lighting/cameras/camera_frame_steps.h"

#include "render/lighting/cameras/camera.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {
FrameCameraSteps* gSteps = nullptr;
int32_t gRendered = 0;
}  // namespace

FrameCameraSteps::FrameCameraSteps() { output_.Construct(); }

FrameCameraSteps::~FrameCameraSteps() {
  if (culled_ != nullptr) output_.Destroy();
}

void FrameCameraSteps::Cull(Camera& camera, uint32_t cullFlags) {
  if (culled_ != nullptr) output_.Destroy();
  output_.Construct();
  culled_ = &camera;
  camera.Cull(output_, cullFlags);
}

void FrameCameraSteps::Render(Camera& camera, uint32_t renderFlags) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (culled_ != &camera || state == nullptr || output_.valid == 0) return;
  // The terrain's one-frame drawables among the casters live until the camera's render ends.
  output_.ObserveShadowCasters();
  camera.Render(output_, *state, renderFlags);
  ++gRendered;
}

void FrameCameraSteps::RenderStereo(Camera& camera, uint32_t renderFlags, uint32_t cullFlags) {
  camera.RenderStereo(renderFlags, cullFlags, &Camera::RenderImpl, nullptr);
  ++gRendered;
}

void FrameCameraSteps::EndCamera(Camera& camera) {
  if (culled_ != &camera) return;
  output_.Destroy();
  output_.Construct();
  culled_ = nullptr;
}

void InstallFrameCameraSteps() {
  if (gSteps == nullptr) gSteps = new FrameCameraSteps();
  SetCameraRenderSteps(gSteps);
}

void UninstallFrameCameraSteps() {
  // The registry lets go of the steps before they are deleted, so it isn't left holding a freed
  // pointer.
  SetCameraRenderSteps(nullptr);
  delete gSteps;
  gSteps = nullptr;
}

int32_t TakeRenderedCameraCount() {
  const int32_t count = gRendered;
  gRendered = 0;
  return count;
}
