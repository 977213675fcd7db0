// What cameras and the render presets ask of a VR runtime: whether it drives the displays, its eye
// matrices, viewports and texture size, its view overrides, and a display refresh. No VR runtime
// is part of this build: the getter answers null until a module publishes one, and every VR path
// then behaves as without stereo.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"

class Camera;

class VrModuleInterface {
 public:
  virtual ~VrModuleInterface() = default;
  virtual bool IsActive() = 0;
  virtual Matrix44 GetEyeViewMatrix(Camera& camera, int32_t eye) = 0;
  virtual Matrix44 GetEyeProjectionMatrix(Camera& camera, int32_t eye) = 0;
  // Fractions of the target; false when the runtime gives none for the eye.
  virtual bool GetEyeViewportRect(int32_t eye, FloatRect* out) = 0;
  virtual bool GetFieldOfView(float* out) = 0;
  virtual bool GetAspect(float* out) = 0;
  virtual bool GetSeparation(float* out) = 0;
  virtual int32_t GetEyeTextureWidth() = 0;
  virtual int32_t GetEyeTextureHeight() = 0;
  // The anti-aliasing or vertical-sync value of the render preset changed.
  virtual void RefreshDisplaySettings() = 0;
};

// Null while no VR module is loaded.
VrModuleInterface* GetVrModuleInterface();
void SetVrModuleInterface(VrModuleInterface* vr);
