// A VR runtime for tests that gives nothing of its own: active unless made otherwise, value-made
// eye matrices, no viewport, field of view, aspect, separation or eye texture size, and a display
// refresh that does nothing. A test overrides what it checks.
#pragma once

#include <cstdint>

#include "render/lighting/cameras/vr_module_interface.h"

class StubVrModule : public VrModuleInterface {
 public:
  explicit StubVrModule(bool active = true) : active_(active) {}
  bool IsActive() override { return active_; }
  Matrix44 GetEyeViewMatrix(Camera&, int32_t) override { return Matrix44(); }
  Matrix44 GetEyeProjectionMatrix(Camera&, int32_t) override { return Matrix44(); }
  bool GetEyeViewportRect(int32_t, FloatRect*) override { return false; }
  bool GetFieldOfView(float*) override { return false; }
  bool GetAspect(float*) override { return false; }
  bool GetSeparation(float*) override { return false; }
  int32_t GetEyeTextureWidth() override { return 0; }
  int32_t GetEyeTextureHeight() override { return 0; }
  void RefreshDisplaySettings() override {}

 private:
  bool active_;
};
