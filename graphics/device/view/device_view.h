// Reading and setting a device's matrices and viewport: the device's frustum planes, save-and-restore
// scopes for its matrices, orthographic set-ups for 2D and full-screen drawing, rounding of
// rectangles to pixels and the conversion of points between world and viewport space. Everything
// works on the calling thread's current device unless a device is passed.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/device_types.h"
#include "graphics/device/view/frustum_planes.h"

class RenderDevice;

// The far plane of the 2D orthographic matrices (their near plane is -1, which flips z as cameras do).
constexpr float kOrthoNear = -1.0f;
constexpr float kOrthoFar = 100.0f;
// Added to the width and height of the window's orthographic matrix: texels map to pixels one to one
// on the devices this engine drives, so nothing is added.
constexpr float kWindowOrthoPixelAdjustment = 0.0f;
// The rounding offset B of the pixel conversions.
constexpr float kPixelRoundingOffset = 0.5f;
// FloorToInt truncates values at or above the threshold and values below it minus the step S: just
// below 1, so that whole negative numbers stay themselves.
constexpr float kFloorThreshold = 0.0f;
constexpr double kFloorStep = 0.9999999;
// The clip-space depth that viewport points are unprojected at, and the two smallest magnitudes of
// the point conversions (|w| and the distance along the view direction).
constexpr float kUnprojectClipDepth = 0.95f;
constexpr float kProjectMinW = 1e-7f;
constexpr float kUnprojectMinDistance = 1e-6f;

// The display's size in pixels, asked of the display manager by a source the application installs.
// Without one (or when it answers false) the display counts as 0 x 0.
using DisplaySizeSource = bool (*)(int32_t* width, int32_t* height);
void SetDisplaySizeSource(DisplaySizeSource source);
void GetDisplaySize(int32_t* width, int32_t* height);

// The planes of the device's effective projection x view, stored in the device.
void UpdateDeviceFrustumPlanes(RenderDevice& device);

// Save and restore of the device's matrices; the restore sets projection, then view (then world)
// and recomputes the device's planes, so culling stays right after nested 2D drawing.
struct DeviceMatrixScope {
  RenderDevice* device = nullptr;
  Matrix44 world;
  Matrix44 view;
  Matrix44 projection;

  void Save(RenderDevice& target);
  void Restore();
};

struct ViewProjectionScope {
  RenderDevice* device = nullptr;
  Matrix44 view;
  Matrix44 projection;

  void Save(RenderDevice& target);
  void Restore();
};

// Suspends stereo rendering while it is on, and resumes it at the end.
struct StereoSuspendScope {
  RenderDevice* device = nullptr;
  uint8_t wasStereo = 0;

  void Begin(RenderDevice& target);
  void End();
};

// Projection: orthographic over 0..1 in x and y with the given depth range; view: identity.
void SetUnitOrthoMatrices(float nearPlane, float farPlane, RenderDevice& device);
// Orthographic over x .. x + width, y .. y + height, near kOrthoNear, far kOrthoFar.
void BuildRectOrthoMatrix(const FloatRect& rect, Matrix44& out);
void SetRectOrthoMatrices(const FloatRect& rect, RenderDevice& device, bool resetView);
// The current device's viewport covers the display; the projection maps display pixels.
void SetupWindowOrthoViewport();

int32_t FloorToInt(float value);
// Entry point for callers outside the engine: nothing in game calls it.
int32_t RoundToInt(float value);
int32_t RoundToIntTruncating(float value);
void Clamp01(float* value);
// x and y rounded; the far edges rounded by truncation, the sizes measured from the rounded corner.
void RoundRectToPixels(RectInt& out, const FloatRect& rect);
// The current device's viewport becomes the rect rounded to pixels.
void SetViewportFromRect(const FloatRect& rect);

// What a camera gives the pixel-rectangle computation: its target's rectangle in pixels and its
// viewport as fractions of the target.
struct CameraViewportSource {
  FloatRect targetRect;
  FloatRect normalizedViewportRect;
};
// The camera's viewport in pixels, clipped to its target (never negative in size); without a
// camera the whole display.
void ComputeCameraPixelRectOrScreen(FloatRect& out, const CameraViewportSource* camera);

// World point to viewport point (x, y in pixels of rect, z the distance along the camera's view
// direction, the negated third axis of cameraToWorld). False, and out (0, 0, 0), for a point on the
// camera plane.
bool ProjectPointToViewport(const Float3& point, const Matrix44& cameraToWorld, const Matrix44& clip,
                            const RectInt& rect, Float3& out);
// Viewport point (z a distance along the view direction) to world point through the inverse clip
// matrix; false, and out (0, 0, 0), when no point results.
bool UnprojectViewportPoint(const Float3& point, const Matrix44& cameraToWorld, const Matrix44& inverseClip,
                            const RectInt& rect, Float3& out);
