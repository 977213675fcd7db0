// What cameras and the render presets ask of a VR runtime: whether it drives the displays, its eye
// matrices, viewports and texture size, its view overrides, and a display refresh. The module
// publishes it through its module-interface slot (GetVrModuleInterface / SetVrModuleInterface);
// while the slot is null every VR path behaves as without stereo.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "objects/interfaces/module_interfaces.h"

class Camera;
class RenderSurface;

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
  // Starts the runtime's session; the graphics adapter's LUID (low word, high word) the runtime
  // renders on, or null when it names none or failed to start.
  virtual const uint32_t* StartRuntime() { return nullptr; }
  // Rebuilds the eye textures at the end of the frame; false when the device has none to rebuild.
  virtual bool RequestEyeTextureRebuild() { return false; }
  // A stereo camera's render: its begin (combined: one cull serves both eyes) and finish, each eye's
  // begin (with the camera's packing mode, 0 for one eye at a time) and the end of the eyes drawn
  // (value: the eye, or 1 after a copied first eye), and the one view and projection a combined
  // cull uses (by default the left eye's).
  virtual void BeginStereoCamera(Camera& camera, bool combined) {
    (void)camera;
    (void)combined;
  }
  virtual void FinishStereoCamera(Camera& camera) { (void)camera; }
  virtual void BeginEye(Camera& camera, int32_t eye, int32_t mode) {
    (void)camera;
    (void)eye;
    (void)mode;
  }
  virtual void EndEyes(Camera& camera, int32_t value) {
    (void)camera;
    (void)value;
  }
  // When a camera starts drawing an eye: the runtime's mask of what the lenses never show, drawn
  // black at the nearest depth so that nothing is shaded there.
  virtual void DrawHiddenAreaMesh() {}
  // A render surface the runtime is to provide (its flags carry the VR bit): the back-end's graphics
  // queue and the surface record; the runtime writes its flag word and its native resource (with a
  // reference for the caller) and answers true, or answers false and the back-end makes the resource.
  virtual bool ProvideSurfaceResource(void* graphicsQueue, RenderSurface* surface, uint32_t* flagOut,
                                      void** resourceOut) {
    (void)graphicsQueue;
    (void)surface;
    (void)flagOut;
    (void)resourceOut;
    return false;
  }
  // A surface whose resource the runtime provided goes away: the runtime takes it back.
  virtual void ReleaseSurfaceResource(RenderSurface* surface) { (void)surface; }
  virtual void GetCombinedCullingMatrices(Camera& camera, Matrix44* view, Matrix44* projection) {
    *view = GetEyeViewMatrix(camera, 0);
    *projection = GetEyeProjectionMatrix(camera, 0);
  }
};
