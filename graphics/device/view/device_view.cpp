/*
 * Carries matrices and viewports to a RenderDevice through its setters, and does the arithmetic
 * between fractional rectangles, pixels and world points. The viewport functions that take no
 * device look up the current one and do nothing when there is none. The display size comes from a
 * callback in a file-level pointer, read through GetDisplaySize. The scopes have no destructors,
 * so the caller must pair Save with Restore and Begin with End. Conversions from float to integer
 * end in Truncate, so huge values saturate instead of being undefined.
 */
#include "graphics/device/view/device_view.h"

#include <cmath>
#include <cstdint>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

DisplaySizeSource gDisplaySizeSource = nullptr;

// One row of m times the point (x, y, z, 1): the fourth column is added whole, as the translation
// part.
float Row(const Matrix44& m, int row, const Float3& p) {
  return m.Get(row, 0) * p.x + m.Get(row, 1) * p.y + m.Get(row, 2) * p.z + m.Get(row, 3);
}

// Truncation toward zero that stays defined for NaN (0) and for values beyond the integer range.
int32_t Truncate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// The camera looks down its negative z axis.
Float3 ViewForward(const Matrix44& cameraToWorld) { return -cameraToWorld.GetColumn3(2); }

}  // namespace

void SetDisplaySizeSource(DisplaySizeSource source) { gDisplaySizeSource = source; }

void GetDisplaySize(int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  // A source that fails may already have written one of the sizes, so both are zeroed again.
  if (gDisplaySizeSource != nullptr && !gDisplaySizeSource(width, height)) *width = *height = 0;
}

void UpdateDeviceFrustumPlanes(RenderDevice& device) {
  Matrix44 clip;
  // Projection times view takes world points to clip space, so the extracted planes are in world
  // space. They go stale when either matrix changes, hence the call at the end of
  // DeviceMatrixScope::Restore.
  MultiplyMatrices44(*device.GetDeviceProjectionMatrix(), *device.GetViewMatrix(), clip);
  ExtractFrustumPlanes(clip, device.frustumPlanes);
}

void DeviceMatrixScope::Save(RenderDevice& target) {
  device = &target;
  world = *target.GetWorldMatrix();
  view = *target.GetViewMatrix();
  projection = *target.GetProjectionMatrix();
}

void DeviceMatrixScope::Restore() {
  // Without an earlier Save there is nothing to put back.
  if (device == nullptr) return;
  device->SetProjectionMatrix(projection);
  device->SetViewMatrix(view);
  device->SetWorldMatrix(world);
  // Must come after the setters, because it reads the matrices back from the device.
  UpdateDeviceFrustumPlanes(*device);
}

void ViewProjectionScope::Save(RenderDevice& target) {
  device = &target;
  view = *target.GetViewMatrix();
  projection = *target.GetProjectionMatrix();
}

// Unlike DeviceMatrixScope, this neither restores the world matrix nor calls
// UpdateDeviceFrustumPlanes.
void ViewProjectionScope::Restore() {
  if (device == nullptr) return;
  device->SetProjectionMatrix(projection);
  device->SetViewMatrix(view);
}

void StereoSuspendScope::Begin(RenderDevice& target) {
  device = &target;
  wasStereo = target.stereoMode != 0 ? 1 : 0;
  if (wasStereo != 0) target.SetStereoEnabled(false);
}

void StereoSuspendScope::End() {
  // Stereo is switched on again only if Begin switched it off; a device that was not in stereo
  // stays that way.
  if (device != nullptr && wasStereo != 0) device->SetStereoEnabled(true);
}

void SetUnitOrthoMatrices(float nearPlane, float farPlane, RenderDevice& device) {
  Matrix44 projection;
  projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, nearPlane, farPlane);
  device.SetProjectionMatrix(projection);
  device.SetViewMatrix(Matrix44().SetIdentity());
}

void BuildRectOrthoMatrix(const FloatRect& rect, Matrix44& out) {
  out.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, kOrthoNear, kOrthoFar);
}

void SetRectOrthoMatrices(const FloatRect& rect, RenderDevice& device, bool resetView) {
  Matrix44 projection;
  BuildRectOrthoMatrix(rect, projection);
  device.SetProjectionMatrix(projection);
  if (resetView) device.SetViewMatrix(Matrix44().SetIdentity());
}

void SetupWindowOrthoViewport() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  int32_t width;
  int32_t height;
  GetDisplaySize(&width, &height);
  RectInt viewport;
  RoundRectToPixels(viewport, {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
  device->SetViewport(viewport);
  Matrix44 projection;
  projection.SetOrtho(0.0f, static_cast<float>(width) + kWindowOrthoPixelAdjustment, 0.0f,
                      static_cast<float>(height) + kWindowOrthoPixelAdjustment, kOrthoNear, kOrthoFar);
  device->SetProjectionMatrix(projection);
  device->SetViewMatrix(Matrix44().SetIdentity());
}

int32_t FloorToInt(float value) {
  // The step is taken in double: in single precision it would round whole numbers below -1 down.
  return value >= kFloorThreshold ? Truncate(value) : Truncate(static_cast<double>(value) - kFloorStep);
}

// Halves go up: 2.5 becomes 3 and -2.5 becomes -2.
int32_t RoundToInt(float value) { return FloorToInt(value + kPixelRoundingOffset); }

// Differs from RoundToInt below zero: -1.2 plus the offset is -0.7, which truncates to 0, where
// RoundToInt gives -1.
int32_t RoundToIntTruncating(float value) { return Truncate(value + kPixelRoundingOffset); }

// NaN fails both comparisons and is left unchanged.
void Clamp01(float* value) {
  if (*value < 0.0f) {
    *value = 0.0f;
  } else if (*value > 1.0f) {
    *value = 1.0f;
  }
}

// Rounding the far edge rather than the size keeps adjoining rectangles joined. For x 10.4 and
// width 20.2, x becomes 10, the far edge 31.1 truncates to 31, and the width is 21.
void RoundRectToPixels(RectInt& out, const FloatRect& rect) {
  out.x = FloorToInt(rect.x + kPixelRoundingOffset);
  out.y = FloorToInt(rect.y + kPixelRoundingOffset);
  // In 64 bits: corners at the ends of the integer range must not overflow the difference.
  out.width = static_cast<int32_t>(int64_t{Truncate(rect.x + rect.width + kPixelRoundingOffset)} - out.x);
  out.height = static_cast<int32_t>(int64_t{Truncate(rect.y + rect.height + kPixelRoundingOffset)} - out.y);
}

void SetViewportFromRect(const FloatRect& rect) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  RectInt viewport;
  RoundRectToPixels(viewport, rect);
  device->SetViewport(viewport);
}

void ComputeCameraPixelRectOrScreen(FloatRect& out, const CameraViewportSource* camera) {
  if (camera == nullptr) {
    int32_t width;
    int32_t height;
    GetDisplaySize(&width, &height);
    out = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    return;
  }
  const FloatRect& target = camera->targetRect;
  const FloatRect& viewport = camera->normalizedViewportRect;
  float x0 = target.x + viewport.x * target.width;
  float y0 = target.y + viewport.y * target.height;
  // The far edges are taken before the near ones are clipped, so clipping cuts the rectangle
  // instead of shifting it. With an 800 wide target at 0, viewport x -0.25 and width 1 give -200
  // to 600, clipped to 0 to 600.
  float x1 = x0 + viewport.width * target.width;
  float y1 = y0 + viewport.height * target.height;
  if (x0 < target.x) x0 = target.x;
  if (y0 < target.y) y0 = target.y;
  if (x1 > target.x + target.width) x1 = target.x + target.width;
  if (y1 > target.y + target.height) y1 = target.y + target.height;
  // A viewport wholly outside its target has crossed edges after clipping; its size becomes 0.
  out = {x0, y0, x1 - x0 > 0.0f ? x1 - x0 : 0.0f, y1 - y0 > 0.0f ? y1 - y0 : 0.0f};
}

bool ProjectPointToViewport(const Float3& point, const Matrix44& cameraToWorld, const Matrix44& clip,
                            const RectInt& rect, Float3& out) {
  const float w = Row(clip, 3, point);
  // Written as a negated comparison so that a NaN w is refused too.
  if (!(std::fabs(w) > kProjectMinW)) {
    out = {0.0f, 0.0f, 0.0f};
    return false;
  }
  const float inverse = 1.0f / w;
  // Maps -1..1 onto the rect: 0.5 with x 100 and width 800 gives 1.5 * 800 * 0.5 + 100 = 700. The
  // point is still read after this write, so out must not be the same object as point.
  out.x = (Row(clip, 0, point) * inverse + 1.0f) * static_cast<float>(rect.width) * 0.5f + static_cast<float>(rect.x);
  out.y = (Row(clip, 1, point) * inverse + 1.0f) * static_cast<float>(rect.height) * 0.5f + static_cast<float>(rect.y);
  out.z = Dot(ViewForward(cameraToWorld), point - cameraToWorld.GetTranslation());
  return true;
}

bool UnprojectViewportPoint(const Float3& point, const Matrix44& cameraToWorld, const Matrix44& inverseClip,
                            const RectInt& rect, Float3& out) {
  // The inverse of the mapping in ProjectPointToViewport, at a fixed depth: it yields a helper
  // point that only fixes the line through the pixel. The wanted distance, point.z, is applied at
  // the end.
  const Float3 ndc = {(point.x - static_cast<float>(rect.x)) * 2.0f / static_cast<float>(rect.width) - 1.0f,
                      (point.y - static_cast<float>(rect.y)) * 2.0f / static_cast<float>(rect.height) - 1.0f,
                      kUnprojectClipDepth};
  const float w = Row(inverseClip, 3, ndc);
  // Cleared up front so that each failing return leaves zeros; point.z is read later, so out must
  // not alias point.
  out = {0.0f, 0.0f, 0.0f};
  if (!(std::fabs(w) > kProjectMinW)) return false;
  const float inverse = 1.0f / w;
  const Float3 world = {Row(inverseClip, 0, ndc) * inverse, Row(inverseClip, 1, ndc) * inverse,
                        Row(inverseClip, 2, ndc) * inverse};
  const Float3 position = cameraToWorld.GetTranslation();
  const Float3 forward = ViewForward(cameraToWorld);
  const float distance = Dot(forward, world - position);
  if (!(std::fabs(distance) >= kUnprojectMinDistance)) return false;
  // An orthographic clip matrix has an inverse whose last row is exactly (0, 0, 0, 1); anything
  // else counts as perspective.
  const bool perspective = inverseClip.Get(3, 0) != 0.0f || inverseClip.Get(3, 1) != 0.0f ||
                           inverseClip.Get(3, 2) != 0.0f || inverseClip.Get(3, 3) != 1.0f;
  if (perspective) {
    // Perspective lines meet at the camera, so the offset is scaled: a helper point at distance 50
    // and z 10 give a factor of 0.2.
    out = position + (world - position) * (point.z / distance);
  } else {
    // Orthographic lines run parallel to the view direction, so the helper point slides along it:
    // from distance 50 to z 10 it moves back by 40.
    out = world - forward * (distance - point.z);
  }
  return true;
}
