// A camera's matrices, rectangles and view parameters, derived from its settings on request and
// cached until something marks them dirty, with the stereo forms a VR runtime may drive, and the
// conversions of points and rays between screen, viewport and world space.
#include <cmath>
#include <cstring>

#include "app/application_settings.h"
#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_constants.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/textures/targets/render_target.h"

namespace {

// Camera kinds the VR runtime's field of view and aspect apply to.
constexpr uint32_t kCameraKindGame = 1;
constexpr uint32_t kCameraKindVrEye = 8;
// Rendering paths that need device support and a plain (non-oblique) perspective.
constexpr int32_t kRenderingPathForward = 1;
constexpr int32_t kRenderingPathDeferredLighting = 2;
constexpr int32_t kRenderingPathDeferredShading = 3;
// Stereo modes of the application settings.
constexpr int32_t kStereoModeDevicePacking = 1;
constexpr int32_t kStereoModeSecondPacking = 2;
// The graphics capabilities report no packed stereo kinds yet: the device packs nothing.
constexpr int32_t kDeviceStereoPacking = 0;
constexpr bool kDeviceSecondStereoPacking = false;

// Negates z. A transform looks along its +z while camera space looks along -z, and this matrix
// joins the two conventions.
Matrix44 FlipZ() {
  Matrix44 m;
  m.SetScale({1.0f, 1.0f, -1.0f});
  return m;
}

Matrix44 Multiply(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  MultiplyMatrices44(a, b, out);
  return out;
}

// Looks at the upper 3x3 alone, so the -1 a perspective matrix carries in row 3 doesn't count. An
// off-centre or oblique projection does have such terms, and GetProjectionNear and
// GetProjectionFar then answer from the settings.
bool HasOffDiagonalTerms(const Matrix44& m) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (row != column && m.Get(row, column) != 0.0f) return true;
    }
  }
  return false;
}

// Elements 2 and 6 (row 2 of columns 0 and 1) hold an oblique near plane's terms.
bool HasObliqueTerms(const Matrix44& m) { return m.m[2] != 0.0f || m.m[6] != 0.0f; }

Float3 NormalizeOrDefault(const Float3& v, const Float3& fallback) {
  const float length = v.Magnitude();
  return length > kProjectMinW ? v * (1.0f / length) : fallback;
}

// The point (x, y, z, 1) through m, divided by w; false (and the zero point) when w vanishes.
bool TransformHomogeneous(const Matrix44& m, const Float3& p, Float3& out) {
  const float x = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
  const float y = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
  const float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
  const float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
  // The negated comparison also catches a NaN w, which a plain test for a small w would let
  // through.
  if (!(std::fabs(w) > kProjectMinW)) {
    out = {0.0f, 0.0f, 0.0f};
    return false;
  }
  out = {x / w, y / w, z / w};
  return true;
}

// The vertical field of view, in degrees, that a perspective projection's y scale stands for.
float FieldOfViewOf(const Matrix44& projection) {
  // m[5] is the cotangent of half the angle: at 1 the half angle is 45 degrees and the result 90,
  // at about 1.732 the result is 60.
  return 2.0f * std::atan(1.0f / projection.m[5]) * 57.29577951308232f;
}

// Near and far of a projection whose upper 3x3 is diagonal, from its near and far planes.
float PlaneDistance(const Matrix44& m, float sign) {
  // The clip plane is row 3 plus or minus row 2; dividing by the normal's length turns its
  // constant into a distance from the eye. For a perspective with near 1 and far 3, row 2 ends in
  // -2 and -3 and row 3 in -1 and 0: sign +1 gives -3 / |-1 - 2| = -1, which is why
  // GetProjectionNear negates it, and sign -1 gives 3 / |-1 + 2| = 3.
  const Float3 n = {m.Get(3, 0) + sign * m.Get(2, 0), m.Get(3, 1) + sign * m.Get(2, 1), m.Get(3, 2) + sign * m.Get(2, 2)};
  return (m.Get(3, 3) + sign * m.Get(2, 3)) / n.Magnitude();
}

bool VrActive() {
  VrModuleInterface* vr = GetVrModuleInterface();
  return vr != nullptr && vr->IsActive();
}

// Rendering paths 2 and 3 need the device's support for them.
bool DeviceSupportsPath(int32_t path) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps == nullptr) return false;
  return path == kRenderingPathDeferredLighting ? caps->path2Capable != 0 : caps->path3Capable != 0;
}

}  // namespace

// --- World-to-camera, projection, world-to-clip ----------------------------------------------------

const Matrix44& Camera::GetWorldToCameraMatrix() {
  // Rebuilds only while the matrix is implicit. One given to SetWorldToCameraMatrix is returned as
  // it is, even with the dirty flag set.
  if (settings.worldToCameraDirty != 0 && settings.implicitWorldToCamera != 0) {
    TransformComponent* transform = GetTransformOfEntity(GetOwner());
    Matrix44 rigid;
    if (transform != nullptr) {
      // Scale is left out, so a scaled entity doesn't stretch its view.
      rigid = transform->GetWorldToLocalMatrixNoScale();
    } else {
      rigid.SetIdentity();
    }
    settings.worldToCameraMatrix = Multiply(FlipZ(), rigid);
    settings.worldToCameraDirty = 0;
  }
  return settings.worldToCameraMatrix;
}

// The kept inverse is checked against its source matrix, not a dirty flag, so
// SetWorldToCameraMatrix and RestoreMatrixState need not tell this cache anything.
Matrix44 Camera::GetCameraToWorldMatrix() {
  const Matrix44& worldToCamera = GetWorldToCameraMatrix();
  // Compared as bytes: the same bits invert to the same bits, so the kept inverse is exact.
  if (cameraToWorldCacheValid_ == 0 ||
      std::memcmp(&cameraToWorldCacheSource_, &worldToCamera, sizeof worldToCamera) != 0) {
    InvertMatrixFull(worldToCamera, cameraToWorldCache_);
    cameraToWorldCacheSource_ = worldToCamera;
    cameraToWorldCacheValid_ = 1;
  }
  return cameraToWorldCache_;
}

Matrix44 Camera::BuildProjection(float nearPlane, float farPlane, float fieldOfView, float aspect) const {
  Matrix44 m;
  if (settings.orthographic) {
    const float size = settings.orthographicSize;
    // The aspect parameter is not used here; the stored one is. With size 5 and aspect 2 the view
    // spans -10 to 10 across and -5 to 5 up.
    m.SetOrtho(-size * settings.aspect, size * settings.aspect, -size, size, nearPlane, farPlane);
  } else {
    m.SetPerspective(fieldOfView, aspect, nearPlane, farPlane);
  }
  return m;
}

// The runtime's field of view and aspect are read at rebuild time only, so a change in them shows
// up once projectionDirty is set again, not on the next call.
const Matrix44& Camera::GetProjectionMatrix() {
  if (settings.projectionDirty != 0 && settings.implicitProjection != 0) {
    // The orthographic form uses the stored aspect, the perspective one the getters' (VR) values.
    const float fieldOfView = settings.orthographic ? settings.fieldOfView : GetFieldOfView();
    const float aspect = settings.orthographic ? settings.aspect : GetAspect();
    settings.projectionMatrix = BuildProjection(settings.nearClip, settings.farClip, fieldOfView, aspect);
    settings.projectionDirty = 0;
  }
  return settings.projectionMatrix;
}

// Tests its own flag and not those of its two sources. Code that sets worldToCameraDirty or
// projectionDirty must set worldToClipDirty as well, or the old product is returned.
const Matrix44& Camera::GetWorldToClipMatrix() {
  if (settings.worldToClipDirty != 0) {
    const Matrix44 projection = GetProjectionMatrix();
    settings.worldToClipMatrix = Multiply(projection, GetWorldToCameraMatrix());
    settings.worldToClipDirty = 0;
  }
  return settings.worldToClipMatrix;
}

void Camera::SetWorldToCameraMatrix(const Matrix44& matrix) {
  settings.worldToCameraMatrix = matrix;
  settings.implicitWorldToCamera = 0;
  settings.worldToClipDirty = 1;
}

void Camera::ResetWorldToCameraMatrix() {
  settings.implicitWorldToCamera = 1;
  settings.worldToCameraDirty = 1;
  settings.worldToClipDirty = 1;
}

void Camera::SetProjectionMatrix(const Matrix44& matrix) {
  settings.projectionMatrix = matrix;
  settings.implicitProjection = 0;
  settings.worldToClipDirty = 1;
  // An oblique matrix leaves the non-oblique one as it was, so GetNonObliqueProjectionForNear
  // still starts from a projection without the tilted near plane.
  if (!HasObliqueTerms(matrix)) {
    settings.nonObliqueProjectionMatrix = matrix;
    settings.implicitNonObliqueProjection = 0;
  }
}

void Camera::ResetProjectionMatrix() {
  settings.projectionDirty = settings.worldToClipDirty = settings.nonObliqueProjectionDirty = 1;
  settings.implicitProjection = settings.implicitNonObliqueProjection = 1;
}

Matrix44 Camera::GetNonObliqueProjectionForNear(float nearPlane) {
  if (settings.implicitNonObliqueProjection != 0 && settings.nonObliqueProjectionDirty != 0) {
    const float fieldOfView = settings.orthographic ? settings.fieldOfView : GetFieldOfView();
    const float aspect = settings.orthographic ? settings.aspect : GetAspect();
    settings.nonObliqueProjectionMatrix = BuildProjection(settings.nearClip, settings.farClip, fieldOfView, aspect);
    settings.nonObliqueProjectionDirty = 0;
  }
  // Works on a copy, so the cached matrix keeps its own near plane and a later call with another
  // nearPlane starts from the same base.
  Matrix44 m = settings.nonObliqueProjectionMatrix;
  // The field of view is read back from the matrix rather than the settings, so a projection set
  // by hand keeps its own opening angle.
  AdjustProjectionNearFar(m, FieldOfViewOf(m), nearPlane, settings.farClip);
  return m;
}

Matrix44 Camera::GetStereoProjectionForNear(int32_t eye, float nearPlane) {
  Matrix44 m = GetStereoProjectionMatrix(eye);
  AdjustProjectionNearFar(m, FieldOfViewOf(m), nearPlane, settings.farClip);
  return m;
}

// An implicit projection is built from nearClip, so the setting is the answer. A matrix set by
// hand is measured instead, unless off-diagonal terms rule that out.
float Camera::GetProjectionNear() {
  if (settings.implicitProjection != 0) return settings.nearClip;
  const Matrix44& m = GetProjectionMatrix();
  if (HasOffDiagonalTerms(m)) return settings.nearClip;
  return -PlaneDistance(m, 1.0f);
}

float Camera::GetProjectionFar() {
  if (settings.implicitProjection != 0) return settings.farClip;
  const Matrix44& m = GetProjectionMatrix();
  if (HasOffDiagonalTerms(m)) return settings.farClip;
  return PlaneDistance(m, -1.0f);
}

// Changes what GetEffectiveProjectionMatrix returns and nothing else: the cached projection and
// the world-to-clip matrix go on without it. StorePreviousWorldToClip switches it off again.
void Camera::SetOverrideProjectionMatrix(const Matrix44& matrix) {
  overrideProjectionMatrix = matrix;
  overrideProjectionActive = 1;
}

const Matrix44& Camera::GetEffectiveProjectionMatrix() {
  return overrideProjectionActive != 0 ? overrideProjectionMatrix : GetProjectionMatrix();
}

void Camera::StorePreviousWorldToClip() {
  // A copy, because the device conversion changes it in place and the cached projection must stay
  // in the camera's own convention. Without a device the unconverted projection is used.
  Matrix44 device = GetProjectionMatrix();
  if (RenderDevice* renderDevice = GetCurrentOrMainRenderDevice()) {
    const GraphicsCapabilities* caps = GetGraphicsCapabilities();
    const bool glClipDepth = caps != nullptr && caps->glClipDepth != 0;
    renderDevice->CalculateDeviceProjectionMatrix(device, glClipDepth, !glClipDepth);
  }
  previousWorldToClipMatrix = Multiply(device, GetWorldToCameraMatrix());
  overrideProjectionActive = 0;
}

// Copies the world-to-clip matrix on each call while implicit, so it needs no dirty flag. After
// SetCullingMatrix the given matrix is returned however the camera moves, until
// ResetCullingMatrix.
const Matrix44& Camera::GetCullingMatrix() {
  if (settings.implicitCullingMatrix != 0) settings.cullingMatrix = GetWorldToClipMatrix();
  return settings.cullingMatrix;
}

void Camera::SetCullingMatrix(const Matrix44& matrix) {
  settings.cullingMatrix = matrix;
  settings.implicitCullingMatrix = 0;
}

void Camera::ResetCullingMatrix() { settings.implicitCullingMatrix = 1; }

// --- Stereo --------------------------------------------------------------------------------------

bool Camera::RendersToStereoDisplay() const {
  const bool vr = VrActive() && settings.stereoEyeMask != 0;
  // A camera that draws into a texture is not stereo, unless it is a VR eye camera or has
  // stereoIntoTargetTexture set. A texture id that doesn't resolve is treated as no target at all.
  if (settings.cameraKind != kCameraKindVrEye && settings.targetTexture != 0 && stereoIntoTargetTexture == 0) {
    CameraTargetTexture target;
    if (GetCameraServices().ResolveTargetTexture(settings.targetTexture, &target)) return false;
  }
  const DisplayManager* display = GetDisplayManager();
  return (display != nullptr && display->IsStereo()) || vr;
}

int32_t Camera::GetStereoPackingMode() const {
  if (!RendersToStereoDisplay()) return 0;
  const bool bothImplicit = settings.implicitStereoView != 0 && settings.implicitStereoProjection != 0;
  // Passes for both eyes (mask bits 1 and 2 make 3) with view and projection left to the runtime,
  // or for a single-eye camera. Setting either kind of eye matrix by hand therefore rules out
  // packing for a two-eye camera.
  if (!((bothImplicit && settings.stereoEyeMask == 3) || settings.stereoSingleEye)) return 0;
  const ApplicationSettings* app = GetApplicationSettings();
  const int32_t mode = app != nullptr ? app->stereoRenderingMode : 0;
  // The device reports no packed stereo kinds yet: both packing modes answer 0 until it does.
  if (mode == kStereoModeDevicePacking) return kDeviceStereoPacking;
  if (mode == kStereoModeSecondPacking) return kDeviceSecondStereoPacking ? 2 : 0;
  return 0;
}

namespace {
// The eye's kept matrix (eye 1, else 0), taken again from the VR runtime while the camera leaves it
// implicit and renders to a stereo display.
const Matrix44& StereoEyeMatrix(Camera& camera, int32_t eye, uint8_t implicit, Matrix44 (&matrices)[2],
                                Matrix44 (VrModuleInterface::*fromRuntime)(Camera&, int32_t)) {
  VrModuleInterface* vr = GetVrModuleInterface();
  eye = eye == 1 ? 1 : 0;
  if (implicit != 0 && camera.RendersToStereoDisplay() && vr != nullptr) {
    matrices[eye] = (vr->*fromRuntime)(camera, eye);
  }
  return matrices[eye];
}
}  // namespace

const Matrix44& Camera::GetStereoViewMatrix(int32_t eye) {
  return StereoEyeMatrix(*this, eye, settings.implicitStereoView, settings.stereoViewMatrices,
                         &VrModuleInterface::GetEyeViewMatrix);
}

const Matrix44& Camera::GetStereoProjectionMatrix(int32_t eye) {
  return StereoEyeMatrix(*this, eye, settings.implicitStereoProjection, settings.stereoProjectionMatrices,
                         &VrModuleInterface::GetEyeProjectionMatrix);
}

// The eye matrices may come anew from the runtime, so the product is made on each call. The
// returned reference points at the stored slot, which the next call for that eye overwrites.
const Matrix44& Camera::GetStereoWorldToClipMatrix(int32_t eye) {
  eye = eye == 1 ? 1 : 0;
  const Matrix44 view = GetStereoViewMatrix(eye);
  const Matrix44 projection = GetStereoProjectionMatrix(eye);
  settings.stereoWorldToClipMatrices[eye] = Multiply(projection, view);
  return settings.stereoWorldToClipMatrices[eye];
}

// The implicit flag is shared by both eyes: setting one stops the runtime updates of the other
// too, which then keeps its last stored matrix. Set both eyes together.
void Camera::SetStereoViewMatrix(int32_t eye, const Matrix44& matrix) {
  settings.stereoViewMatrices[eye == 1 ? 1 : 0] = matrix;
  settings.implicitStereoView = 0;
}
void Camera::ResetStereoViewMatrices() { settings.implicitStereoView = 1; }
void Camera::SetStereoProjectionMatrix(int32_t eye, const Matrix44& matrix) {
  settings.stereoProjectionMatrices[eye == 1 ? 1 : 0] = matrix;
  settings.implicitStereoProjection = 0;
}
void Camera::ResetStereoProjectionMatrices() { settings.implicitStereoProjection = 1; }

float Camera::GetFieldOfView() {
  VrModuleInterface* vr = GetVrModuleInterface();
  // Kind 1 follows the runtime only while the global mode flag is set; kind 8 does so without it.
  const bool kindApplies = (GetGlobalModeFlag() && settings.cameraKind == kCameraKindGame) ||
                           settings.cameraKind == kCameraKindVrEye;
  float value;
  // The runtime call must stay last in the condition, as value is read on the strength of its
  // success. The result is stored, so the camera keeps this angle after VR ends.
  if (settings.implicitFieldOfView != 0 && vr != nullptr && kindApplies && RendersToStereoDisplay() &&
      vr->GetFieldOfView(&value)) {
    settings.fieldOfView = value;
  }
  return settings.fieldOfView;
}

float Camera::GetAspect() {
  VrModuleInterface* vr = GetVrModuleInterface();
  const bool kindApplies = (GetGlobalModeFlag() && settings.cameraKind == kCameraKindGame) ||
                           settings.cameraKind == kCameraKindVrEye;
  if (settings.implicitAspect != 0 && vr != nullptr && kindApplies && RendersToStereoDisplay()) {
    float value;
    // Unlike the field of view, the runtime's aspect is returned without being stored, so
    // settings.aspect stays the camera's own.
    if (vr->GetAspect(&value)) return value;
    if (GetStereoPackingMode() == 1) return settings.aspect * kPackedStereoAspectFactor;
  }
  return settings.aspect;
}

float Camera::GetStereoSeparation() const {
  VrModuleInterface* vr = GetVrModuleInterface();
  float value;
  // Tied to the implicit eye views: once those are set by hand, the stored separation is returned
  // even if the runtime has one.
  if (settings.implicitStereoView != 0 && vr != nullptr && vr->GetSeparation(&value)) return value;
  return settings.stereoSeparation;
}

void Camera::SetPerEyeDeviceMatrices(RenderDevice& device, ShaderRenderState& renderState, uint32_t renderFlags) {
  VrModuleInterface* vr = GetVrModuleInterface();
  if ((renderFlags & (kRenderFlagStereoPacked | kRenderFlagStereoInstanced)) == 0) return;
  // Packed wins if both flags are set. With neither, the return above leaves the device and the
  // keywords untouched.
  if ((renderFlags & kRenderFlagStereoPacked) != 0) {
    device.stereoMode = kDeviceStereoPacking;
    renderState.keywords.Set(kStereoPackedKeyword);
  } else {
    device.stereoMode = 2;
    renderState.keywords.Set(kStereoInstancedKeyword);
  }
  // Eyes run from first up to but not including end: mask 1 gives 0 to 1, mask 2 gives 1 to 2,
  // mask 3 gives 0 to 2, and mask 0 gives 1 to 1, so no eye is set. A single-eye camera gives 0 to
  // 1 whatever its mask.
  const int32_t first = settings.stereoSingleEye || (settings.stereoEyeMask & 1u) != 0 ? 0 : 1;
  const int32_t end = !settings.stereoSingleEye && (settings.stereoEyeMask & 2u) != 0 ? 2 : 1;
  for (int32_t eye = first; eye < end; ++eye) {
    const Matrix44 projection = GetStereoProjectionMatrix(eye);
    const Matrix44 view = GetStereoViewMatrix(eye);
    const Matrix44 flipped = Multiply(FlipZ(), view);
    Matrix44 inverseProjection;
    InvertMatrixFull(projection, inverseProjection);
    Matrix44 inverseFlipped;
    // The affine inverse is enough for a view, which has no perspective row; a projection has one,
    // hence the full inversion above. An eye view set by hand must keep its last row at 0, 0, 0,
    // 1.
    InvertAffineMatrix(flipped, inverseFlipped);
    device.SetStereoMatrix(eye, kStereoProjection, projection);
    device.SetStereoMatrix(eye, kStereoView, view);
    device.SetStereoMatrix(eye, 16, projection);
    device.SetStereoMatrix(eye, 17, inverseProjection);
    device.SetStereoMatrix(eye, 4, flipped);
    device.SetStereoMatrix(eye, 5, inverseFlipped);
    FloatRect fraction;
    if (vr != nullptr && vr->GetEyeViewportRect(eye, &fraction)) {
      const float width = static_cast<float>(device.GetActiveTargetWidth());
      const float height = static_cast<float>(device.GetActiveTargetHeight());
      const RectInt pixels = {static_cast<int32_t>(width * fraction.x + kPackedStereoAspectFactor),
                              static_cast<int32_t>(height * fraction.y), static_cast<int32_t>(width * fraction.width),
                              static_cast<int32_t>(height * fraction.height)};
      device.SetStereoEyeViewport(eye, pixels);
    }
  }
}

// --- Rectangles ----------------------------------------------------------------------------------

FloatRect Camera::GetTargetSize() const {
  CameraTargetTexture target;
  // The order decides which size wins: a resolved target texture, a first colour surface that
  // isn't the back buffer, a chosen display, the runtime's eye texture, and last the display size.
  // A source that gives nothing falls through to the next.
  if (settings.targetTexture != 0 && GetCameraServices().ResolveTargetTexture(settings.targetTexture, &target)) {
    return {0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height)};
  }
  const RenderSurface* first = settings.colorSurfaces[0];
  if (first != nullptr && first->backBuffer == 0) {
    return {0.0f, 0.0f, static_cast<float>(static_cast<uint32_t>(first->width)),
            static_cast<float>(static_cast<uint32_t>(first->height))};
  }
  if (settings.targetDisplay != 0) {
    if (const MonitorRecord* monitor = GetMonitorInfoByIndex(settings.targetDisplay)) {
      return {0.0f, 0.0f, static_cast<float>(monitor->width), static_cast<float>(monitor->height)};
    }
  }
  // VrActive has checked the module for null, which the unguarded calls below depend on.
  if (VrActive() && RendersToStereoDisplay()) {
    return {0.0f, 0.0f, static_cast<float>(GetVrModuleInterface()->GetEyeTextureWidth()),
            static_cast<float>(GetVrModuleInterface()->GetEyeTextureHeight())};
  }
  int32_t width;
  int32_t height;
  GetDisplaySize(&width, &height);
  return {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
}

FloatRect Camera::ComputePixelRect() const {
  const CameraViewportSource source{GetTargetSize(), settings.normalizedViewportRect};
  FloatRect rect;
  ComputeCameraPixelRectOrScreen(rect, &source);
  return rect;
}

RectInt Camera::ComputePixelRectForTarget() const {
  RectInt rect;
  RoundRectToPixels(rect, ComputePixelRect());
  return rect;
}

FloatRect Camera::GetRenderTargetRect() const {
  // A target that is neither the first colour surface's texture nor the camera's own target
  // texture is covered whole; the viewport rectangle applies just to the camera's own targets.
  if (activeRenderTarget != nullptr && activeRenderTarget != settings.colorSurfaceTextures[0]) {
    CameraTargetTexture target;
    const bool ownTexture = settings.targetTexture != 0 &&
                            GetCameraServices().ResolveTargetTexture(settings.targetTexture, &target) &&
                            target.target == activeRenderTarget;
    if (!ownTexture) {
      return {0.0f, 0.0f, static_cast<float>(activeRenderTarget->width), static_cast<float>(activeRenderTarget->height)};
    }
  }
  return ComputePixelRect();
}

// Entry point for callers outside the engine: the script row keeps the viewport on a target of no size,
// so it divides by the target itself.
void Camera::SetPixelRect(const FloatRect& pixels) {
  const FloatRect target = GetTargetSize();
  if (target.width > 0.0f && target.height > 0.0f) {
    // On an 800 x 600 target, pixels {200, 150, 400, 300} become {0.25, 0.25, 0.5, 0.5}.
    settings.normalizedViewportRect = {(pixels.x - target.x) / target.width, (pixels.y - target.y) / target.height,
                                       pixels.width / target.width, pixels.height / target.height};
  } else {
    // An empty viewport replaces a division by zero, and IsValidForRendering turns such a camera
    // away.
    settings.normalizedViewportRect = {0.0f, 0.0f, 0.0f, 0.0f};
  }
  if (settings.implicitAspect != 0) ResetAspect();
}

bool Camera::IsValidForRendering() const {
  const FloatRect& n = settings.normalizedViewportRect;
  // Written as a negated greater-than so that a NaN extent is refused too.
  if (!(n.width > kMinViewportExtent) || !(n.height > kMinViewportExtent)) return false;
  // A viewport that merely touches the target's edge from outside shows nothing: x = 1, or x =
  // -0.5 with width 0.5, is refused.
  if (n.x >= 1.0f || n.x + n.width <= 0.0f) return false;
  if (n.y >= 1.0f || n.y + n.height <= 0.0f) return false;
  if (!(settings.nearClip < settings.farClip)) return false;
  if (settings.orthographic) {
    return std::fabs(settings.orthographicSize) >= kMinProjectionExtent;
  }
  // Perspective needs a near plane in front of the eye, while the orthographic branch accepts zero
  // or negative ones. Both compare magnitudes, so a negative size or angle passes.
  return settings.nearClip > 0.0f && std::fabs(settings.fieldOfView) >= kMinProjectionExtent;
}

// --- Records -------------------------------------------------------------------------------------

CameraViewSummary Camera::GetViewRecord() {
  CameraViewSummary record;
  record.worldToCamera = GetWorldToCameraMatrix();
  record.projection = GetProjectionMatrix();
  // Taken from the inverse view, not the transform, so a view matrix set by hand reports its own
  // eye position.
  record.position = GetCameraToWorldMatrix().GetTranslation();
  return record;
}

ProjectionSettingsRecord Camera::SaveProjectionSettings() const {
  return {settings.renderingPath, settings.fieldOfView, settings.aspect, settings.implicitAspect,
          settings.implicitFieldOfView};
}

void Camera::RestoreProjectionSettings(const ProjectionSettingsRecord& record) {
  settings.renderingPath = record.renderingPath;
  settings.fieldOfView = record.fieldOfView;
  settings.aspect = record.aspect;
  settings.implicitAspect = record.implicitAspect;
  settings.implicitFieldOfView = record.implicitFieldOfView;
  settings.worldToCameraDirty = settings.projectionDirty = settings.worldToClipDirty = 1;
  settings.nonObliqueProjectionDirty = 1;
}

MatrixStateRecord Camera::SaveMatrixState() const {
  return {settings.worldToCameraMatrix,         settings.projectionMatrix,   settings.nonObliqueProjectionMatrix,
          settings.implicitWorldToCamera,       settings.implicitProjection, settings.implicitNonObliqueProjection};
}

void Camera::RestoreMatrixState(const MatrixStateRecord& state) {
  settings.worldToCameraMatrix = state.worldToCameraMatrix;
  settings.projectionMatrix = state.projectionMatrix;
  settings.nonObliqueProjectionMatrix = state.nonObliqueProjectionMatrix;
  settings.implicitWorldToCamera = state.implicitWorldToCamera;
  settings.implicitProjection = state.implicitProjection;
  settings.implicitNonObliqueProjection = state.implicitNonObliqueProjection;
  // Matrices restored as explicit survive these flags, because the getters rebuild implicit ones
  // alone. Implicit ones are made again from the present settings, not from their saved copies.
  settings.worldToCameraDirty = settings.projectionDirty = settings.worldToClipDirty = 1;
  settings.nonObliqueProjectionDirty = 1;
}

// --- Derived values ------------------------------------------------------------------------------

float Camera::GetFrustumPlanes(FrustumPlanes& planes, const Matrix44& m, float distance, bool fromTransform) {
  ExtractFrustumPlanes(m, planes);
  // With a view set by hand and fromTransform false, near and far stay as extracted from m. The
  // returned number means the same on both paths: the far plane's constant less distance.
  if (settings.implicitWorldToCamera == 0 && !fromTransform) {
    return planes.planes[kFrustumPlaneFar].distance - distance;
  }
  const Matrix44 cameraToWorld = GetCameraToWorldMatrix();
  const Float3 backward = NormalizeOrDefault(cameraToWorld.GetColumn3(2), {0.0f, 0.0f, 0.0f});
  const Float3 position = cameraToWorld.GetTranslation();
  // Near and far are rebuilt square to the view axis, with normals pointing into the frustum. For
  // a camera at (0, 0, 5) looking along +z, near 0.3 and distance 100, near is (0, 0, 1) with
  // -5.3, far is (0, 0, -1) with 105, and 5 is returned.
  planes.planes[kFrustumPlaneNear] = {-backward, -Dot(position, -backward) - settings.nearClip};
  planes.planes[kFrustumPlaneFar] = {backward, -Dot(position, backward) + distance};
  return -Dot(position, backward);
}

float Camera::GetFarPlaneWidth() {
  const RectInt rect = ComputePixelRectForTarget();
  Float3 left;
  Float3 right;
  // Two corners on the same viewport edge are unprojected at the far clip distance, and the width
  // is the world-space gap between them.
  ScreenToWorldPoint({static_cast<float>(rect.x), static_cast<float>(rect.y), settings.farClip}, left);
  ScreenToWorldPoint({static_cast<float>(rect.x + rect.width), static_cast<float>(rect.y), settings.farClip}, right);
  return (right - left).Magnitude();
}

void Camera::CalculateFrustumCorners(const FloatRect& v, float depth, int32_t eye, Float3 corners[4]) {
  // Eye 2 asks for the mono projection; other values pick a stereo eye.
  const Matrix44 projection = eye == 2 ? GetProjectionMatrix() : GetStereoProjectionMatrix(eye);
  Matrix44 inverse;
  InvertMatrixFull(projection, inverse);
  const Float2 uv[4] = {{v.x, v.y}, {v.x, v.y + v.height}, {v.x + v.width, v.y + v.height}, {v.x + v.width, v.y}};
  for (int i = 0; i < 4; ++i) {
    Float3 c;
    TransformHomogeneous(inverse, {2.0f * uv[i].x - 1.0f, 2.0f * uv[i].y - 1.0f, kUnprojectClipDepth}, c);
    // The unprojected point lies ahead of the eye at negative z. Scaling by depth / -c.z slides it
    // along its ray to the asked depth, so for a perspective projection the clip depth used above
    // drops out. A square 90 degree view at depth 10 gives x and y of -10 or 10, with z stored as
    // positive 10.
    const float scale = c.z != 0.0f ? depth / -c.z : 0.0f;
    corners[i] = {c.x * scale, c.y * scale, depth};
  }
}

float Camera::GetShadowDistance() const {
  const RenderPresetTable* presets = GetRenderPresetTable();
  // Without a preset table the far clip is the limit, and the result doesn't exceed it with one
  // either.
  const float presetDistance = presets != nullptr ? presets->GetCurrentShadowDistance() : settings.farClip;
  return presetDistance < settings.farClip ? presetDistance : settings.farClip;
}

int32_t Camera::GetEffectiveRenderingPath() {
  int32_t path = settings.renderingPath;
  if (path == kCameraRenderingPathFromConfig) {
    const GraphicsConfig* config = GetGraphicsConfig();
    const GraphicsCapabilities* caps = GetGraphicsCapabilities();
    const int32_t tier = caps != nullptr ? caps->graphicsTier : 0;
    path = config != nullptr ? config->GetTierRecord(tier).renderingPath : kRenderingPathForward;
  }
  if (path == kRenderingPathDeferredLighting || path == kRenderingPathDeferredShading) {
    // An orthographic or oblique projection, or a device without support, drops straight to
    // forward; a camera on path 3 does not try path 2 first.
    const bool plain = !settings.orthographic && !HasObliqueTerms(GetProjectionMatrix());
    if (!plain || !DeviceSupportsPath(path)) return kRenderingPathForward;
  }
  return path;
}

// --- Point conversion ----------------------------------------------------------------------------

bool Camera::WorldToScreenPoint(const Float3& world, Float3& out) {
  return ProjectPointToViewport(world, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), ComputePixelRectForTarget(),
                                out);
}

bool Camera::ScreenToWorldPoint(const Float3& screen, Float3& out) {
  Matrix44 inverseClip;
  // Screen z is a distance in front of the camera, which is why GetFarPlaneWidth passes farClip
  // there. The clip matrix is inverted on each call, a cost that counts when many points are
  // converted.
  InvertMatrixFull(GetWorldToClipMatrix(), inverseClip);
  return UnprojectViewportPoint(screen, GetCameraToWorldMatrix(), inverseClip, ComputePixelRectForTarget(), out);
}

CameraRay Camera::ScreenPointToRay(const Float2& screen) {
  CameraRay ray;
  // The ray starts on the near plane, not at the eye. If the unprojection fails, it starts at the
  // transform's position, or at the origin without one, and points along world +z.
  if (!ScreenToWorldPoint({screen.x, screen.y, settings.nearClip}, ray.origin)) {
    TransformComponent* transform = GetTransformOfEntity(GetOwner());
    ray.origin = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
    ray.direction = {0.0f, 0.0f, 1.0f};
    return ray;
  }
  const Matrix44 cameraToWorld = GetCameraToWorldMatrix();
  if (settings.orthographic) {
    // Orthographic rays are parallel, so the direction is the camera's forward axis: column 2
    // points backward and is negated.
    ray.direction = NormalizeOrDefault(-cameraToWorld.GetColumn3(2), {0.0f, 0.0f, 1.0f});
    return ray;
  }
  Float3 farther;
  // Perspective rays fan out, so the direction comes from a second point one unit deeper under the
  // same pixel.
  ScreenToWorldPoint({screen.x, screen.y, settings.nearClip + kRayProbeDistance}, farther);
  ray.direction = NormalizeOrDefault(farther - ray.origin, {0.0f, 0.0f, 1.0f});
  return ray;
}

Float3 Camera::ScreenToViewportPoint(const Float3& screen) const {
  // Undoes ViewportToScreenPoint; z passes through unchanged. With a pixel rectangle that starts
  // at x 200 and is 400 wide, screen x 300 gives 0.25. The rectangle must have a width and a
  // height.
  const FloatRect r = ComputePixelRect();
  return {(screen.x - r.x) / r.width, (screen.y - r.y) / r.height, screen.z};
}

Float3 Camera::ViewportToScreenPoint(const Float3& viewport) const {
  const FloatRect r = ComputePixelRect();
  return {viewport.x * r.width + r.x, viewport.y * r.height + r.y, viewport.z};
}

bool Camera::WorldToViewportPoint(const Float3& world, Float3& out) {
  Float3 screen;
  const bool ok = WorldToScreenPoint(world, screen);
  out = ScreenToViewportPoint(screen);
  return ok;
}

bool Camera::ViewportToWorldPoint(const Float3& viewport, Float3& out) {
  return ScreenToWorldPoint(ViewportToScreenPoint(viewport), out);
}

CameraRay Camera::ViewportPointToRay(const Float2& viewport) {
  const FloatRect r = ComputePixelRect();
  return ScreenPointToRay({viewport.x * r.width + r.x, viewport.y * r.height + r.y});
}

// Entry point for callers outside the engine: nothing in game calls it.
Float3 Camera::ViewportToCameraSpacePoint(const Float3& viewport) {
  Matrix44 inverse;
  InvertMatrixFull(GetProjectionMatrix(), inverse);
  Float3 out;
  TransformHomogeneous(inverse,
                       {2.0f * viewport.x - 1.0f, 2.0f * viewport.y - 1.0f,
                        2.0f * (viewport.z - settings.nearClip) / settings.farClip - 1.0f},
                       out);
  // The caller's depth replaces the unprojected z, so z comes back with the caller's sign,
  // although camera space runs negative ahead of the eye.
  out.z = viewport.z;
  return out;
}
