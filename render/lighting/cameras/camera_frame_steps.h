// The camera registry's per-camera steps as the frame runs them: a cull of the camera into a
// CullingOutput of its own, the camera's render from it, and the release of the output when the
// walk is done with the camera. Installed once by the program; a count of the cameras rendered in
// the current frame is kept for the run log.
#pragma once

#include <cstdint>

#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/culling_output.h"

class FrameCameraSteps final : public CameraRenderSteps {
 public:
  FrameCameraSteps();
  ~FrameCameraSteps() override;
  void Cull(Camera& camera, uint32_t cullFlags) override;
  void Render(Camera& camera, uint32_t renderFlags) override;
  // Both eyes through the VR module (Camera::RenderStereo with RenderImpl).
  void RenderStereo(Camera& camera, uint32_t renderFlags, uint32_t cullFlags) override;
  void EndCamera(Camera& camera) override;

 private:
  CullingOutput output_;
  Camera* culled_ = nullptr;
};

// Installs the frame's steps (idempotent); Uninstall puts the defaults back.
void InstallFrameCameraSteps();
void UninstallFrameCameraSteps();
// Cameras rendered since the last call of TakeRenderedCameraCount.
int32_t TakeRenderedCameraCount();
