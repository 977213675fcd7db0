// A VR runtime for tests that answers nothing: inactive, default eye matrices, no viewport, field of
// view, aspect or separation, eye textures of 0 x 0, and display refreshes ignored. A test derives
// from it and overrides only what it answers or counts.
#pragma once

#include "objects/interfaces/vr_module_interface.h"

class NullVrModule : public VrModuleInterface {
 public:
  bool IsActive() override { return false; }
  Matrix44 GetEyeViewMatrix(Camera&, int32_t) override { return Matrix44(); }
  Matrix44 GetEyeProjectionMatrix(Camera&, int32_t) override { return Matrix44(); }
  bool GetEyeViewportRect(int32_t, FloatRect*) override { return false; }
  bool GetFieldOfView(float*) override { return false; }
  bool GetAspect(float*) override { return false; }
  bool GetSeparation(float*) override { return false; }
  int32_t GetEyeTextureWidth() override { return 0; }
  int32_t GetEyeTextureHeight() override { return 0; }
  void RefreshDisplaySettings() override {}
};
