// GameEngine.Camera: the hand bodies of the camera block.
#include "scripting/bindings/camera_bindings.h"

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "objects/queries/entity_queries.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/manager/script_manager.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

namespace {

// Ray queries shorter than this, or along a direction no longer than the tolerance, hit nothing.
constexpr float kMinimumRayDistance = 1e-6f;
constexpr float kDirectionTolerance = 1e-5f;
// Layer 2 is never hit by a camera's ray.
constexpr uint32_t kRayIgnoredLayerBit = 1u << 2;

// Cameras without a target first, then those with one, each list in depth order.
void CollectRegisteredCameras(CameraRegistry& registry, DynamicArray<Object*>& found) {
  // The cameras are appended and found is not cleared here, so the caller passes an empty list and
  // frees its storage afterwards.
  for (const auto* list : {&registry.onScreenCameras, &registry.offScreenCameras}) {
    for (GlobalObjectId id : *list) {
      // An id that does not resolve to a camera is skipped, so found can end up shorter than the
      // registry's own count.
      if (Camera* camera = ResolveCamera(id)) found.PushBack(camera);
    }
  }
}

// The normalised direction of a script's ray, false for one no longer than the tolerance or a ray
// too short to hit anything.
bool NormalizedRayDirection(const CameraRay& ray, float distance, Float3& direction) {
  // Both tests are written negated so that a NaN distance or length fails them too. The direction
  // is written only on success, so callers must not read it after false.
  if (!(distance >= kMinimumRayDistance)) return false;
  const Float3& d = ray.direction;
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(length > kDirectionTolerance)) return false;
  // With a unit direction the distance does not depend on the length the script gave: {0, 3, 4}
  // has length 5 and becomes {0, 0.6, 0.8}.
  direction = {d.x / length, d.y / length, d.z / length};
  return true;
}

// A layer can be hit only when both camera masks have its bit. Masks 0b1111 and 0b0110 share
// 0b0110, and clearing bit 2 leaves 0b0010.
uint32_t RayLayerMask(const Camera& camera) {
  return camera.GetCullingMask() & camera.GetSecondaryLayerMask() & ~kRayIgnoredLayerBit;
}

}  // namespace

Camera* CurrentRegistryCamera() {
  CameraRegistry* registry = GetCameraRegistry();
  return registry != nullptr ? registry->GetCurrentCamera() : nullptr;
}

int32_t RegisteredCameraCount() {
  CameraRegistry* registry = GetCameraRegistry();
  return registry != nullptr ? registry->GetCameraCount() : 0;
}

void RemoveCameraEventBuffers(Camera& camera, int32_t event) {
  // A camera may have no event table, and then there is nothing to release.
  if (camera.commandBufferEvents != nullptr) camera.commandBufferEvents->RemoveAllAt(event);
}

ManagedObject* Body_Camera_GetMainCamera() {
  // The tagged active entities in the order they became active; the first enabled camera wins.
  DynamicArray<Entity*> tagged{nullptr, kMemoryTagDefault, 0, 0};
  CollectEntitiesWithTag(kMainCameraTag, tagged);
  Camera* found = nullptr;
  for (Entity* entity : tagged) {
    auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    // A tagged entity without a camera, or with a disabled one, is passed over and the search goes
    // on; found stays null when none qualifies.
    if (camera != nullptr && camera->GetEnabled()) {
      found = camera;
      break;
    }
  }
  // The break leads here too, so the list is freed on either outcome. The camera pointer does not
  // point into the list and outlives it.
  tagged.FreeStorage();
  return GetOrCreateScriptObject(found);
}

void Body_Camera_SetPixelRect(Camera& native, const FloatRect& value) {
  const FloatRect target = native.GetTargetSize();
  // A zero, negative or NaN target size would make the divisions below meaningless, so the
  // viewport then stays as it was.
  if (!(target.width > 0.0f && target.height > 0.0f)) return;
  // Pixels become fractions of the target: on 1920 by 1080, {480, 270, 960, 540} gives {0.25,
  // 0.25, 0.5, 0.5}.
  native.SetNormalizedViewportRect(
      {value.x / target.width, value.y / target.height, value.width / target.width, value.height / target.height});
}

void Body_Camera_SetTextureGenerationFlags(Camera& native, int32_t value) {
  uint32_t flags = static_cast<uint32_t>(value);
  // Flag 4 depends on flag 1: a value of 4 warns and is stored as 5, 6 warns and is stored as 7,
  // while 5 passes unchanged and without a warning.
  if ((flags & 4u) != 0 && (flags & 1u) == 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, native.GetObjectId(),
                    "Camera '%s': the depth-normals texture needs the depth texture; it is made too",
                    native.GetName());
    flags |= 1u;
  }
  native.SetAuxiliaryTextureFlags(flags);
}

Matrix44 ComputeObliqueProjection(const Matrix44& projection, const Float4& plane) {
  Matrix44 inverse;
  InvertMatrixFull(projection, inverse);
  // The corner takes the signs of the plane's x and y, with z and w at 1, the far limit of clip
  // space. A plane {0, 0, -1, -5} gives {0, 0, 1, 1}, the middle of the far side. The inverse
  // projection then takes it back to camera space.
  const float cornerX = plane.x > 0.0f ? 1.0f : (plane.x < 0.0f ? -1.0f : 0.0f);
  const float cornerY = plane.y > 0.0f ? 1.0f : (plane.y < 0.0f ? -1.0f : 0.0f);
  const float clip[4] = {cornerX, cornerY, 1.0f, 1.0f};
  float corner[4];
  for (int row = 0; row < 4; ++row) {
    corner[row] = 0.0f;
    for (int column = 0; column < 4; ++column) corner[row] += inverse.Get(row, column) * clip[column];
  }
  const float planeValues[4] = {plane.x, plane.y, plane.z, plane.w};
  float dot = 0.0f;
  for (int i = 0; i < 4; ++i) dot += planeValues[i] * corner[i];
  Matrix44 result = projection;
  // A plane through the eye has no corner to scale to: the projection stays as it is.
  if (dot == 0.0f || !std::isfinite(dot)) return result;
  // The projection's fourth row gives the corner w = 1. The scaled plane gives it 2, and 2 - 1
  // leaves z = 1 = w, so the corner stays on the far limit. A point on the plane gives 0 - w, so z
  // = -w, which is the near limit.
  const float scale = 2.0f / dot;
  for (int column = 0; column < 4; ++column) {
    // Only the third row of the result changes, so the x, y and w of projected points, and with
    // them their place on screen, stay the same.
    result.Get(2, column) = planeValues[column] * scale - projection.Get(3, column);
  }
  return result;
}

void Body_Camera_ComputeObliqueProjection(Camera& native, const Float4& plane, Matrix44* out) {
  // The camera's own projection is only read; the oblique matrix goes to the caller and is not set
  // on the camera.
  const Matrix44 result = ComputeObliqueProjection(native.GetProjectionMatrix(), plane);
  StoreManagedRecord<alignof(float)>(out, result);
}

ManagedObject* Body_Camera_RaycastPhysics(Camera& native, const CameraRay& ray, float distance, int32_t ignored,
                                          int32_t queryMode) {
  (void)ignored;
  const PhysicsRaycastEntityFunction raycast = GetPhysicsRaycastEntityHook();
  Float3 direction;
  // A missing physics hook and an unusable ray both read as a miss. The hook is tested first, and
  // past this line the direction is filled in.
  if (raycast == nullptr || !NormalizedRayDirection(ray, distance, direction)) return nullptr;
  return GetOrCreateScriptObject(raycast(ray.origin, direction, distance, RayLayerMask(native), queryMode));
}

ManagedObject* Body_Camera_RaycastPhysics2D(Camera& native, const CameraRay& ray, float distance) {
  Physics2DModuleInterface* physics = GetPhysics2DModuleInterface();
  Float3 direction;
  if (physics == nullptr || !NormalizedRayDirection(ray, distance, direction)) return nullptr;
  CastHit2D hit{};
  // The entity is looked up only after a successful cast, since a miss leaves no hit to ask about.
  if (!physics->CastRay3DClosest(ray.origin, direction, distance, RayLayerMask(native), hit)) return nullptr;
  return GetOrCreateScriptObject(physics->GetEntityOfHit(hit));
}

void RefreshCameraPixelState(Camera& camera) {
  // A camera whose implicitAspect is 0 keeps the aspect it has.
  if (camera.settings.implicitAspect != 0) camera.ResetAspect();
}

ManagedObject* NewLayerCullDistanceArray(const Camera& camera) {
  ScriptManager* manager = GetScriptManager();
  ManagedClass* floatClass = manager != nullptr ? manager->coreScriptClasses.singleClass : nullptr;
  ManagedObject* array = floatClass != nullptr ? NewManagedArray(floatClass, sizeof(float), kLayerCount) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of %d culling distances could be made", kLayerCount);
    return nullptr;
  }
  // The managed array and this buffer are both sized by kLayerCount. The copy below takes the
  // whole buffer, so the two lengths must change together or it would overrun the array.
  float distances[kLayerCount];
  camera.GetLayerCullDistances(distances);
  // Numbers hold no references: a plain copy needs no write barrier.
  std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(float)), distances, sizeof distances);
  return array;
}

ManagedObject* NewStereoMatrixArray(Camera& camera, bool projection) {
  ManagedClass* matrixClass = GetCommonManagedTypes().matrixClass;
  ManagedObject* array = matrixClass != nullptr ? NewManagedArray(matrixClass, sizeof(Matrix44), 2) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of the two eyes' matrices could be made");
    return nullptr;
  }
  // Element 0 belongs to eye 0 and element 1 to eye 1. The matrices are copied, so later changes
  // to the camera do not show in an array already handed out.
  for (int32_t eye = 0; eye < 2; ++eye) {
    const Matrix44& matrix = projection ? camera.GetStereoProjectionMatrix(eye) : camera.GetStereoViewMatrix(eye);
    std::memcpy(ManagedArrayElementAddress(array, static_cast<uintptr_t>(eye), sizeof(Matrix44)), &matrix,
                sizeof(Matrix44));
  }
  return array;
}

int32_t CameraActiveEye(const Camera& camera) {
  constexpr int32_t kNoEye = 2;
  // Both ways of having no eye, a camera that does not render to the stereo display and a missing
  // device, give the same value 2.
  if (!camera.RendersToStereoDisplay()) return kNoEye;
  const RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? device->stereoValue : kNoEye;
}

void ComputeCameraFrustumCorners(Camera& camera, const FloatRect& viewport, float distance, int32_t eye,
                                 ManagedObject* corners) {
  constexpr uintptr_t kCornerCount = 4;
  // The copy below has no bound of its own, so the length is checked before anything is computed.
  // An array of 3 raises and stays untouched; one of 6 gets its first four elements written.
  // Setting the pending exception does not leave this function, hence the return.
  if (GetManagedArrayLength(corners) < kCornerCount) {
    SetPendingBindingException(kBindingRaiseArgument, "The corner array holds %d elements, fewer than 4",
                               static_cast<int32_t>(GetManagedArrayLength(corners)));
    return;
  }
  Float3 found[kCornerCount];
  camera.CalculateFrustumCorners(viewport, distance, eye, found);
  std::memcpy(ManagedArrayElementAddress(corners, 0, sizeof(Float3)), found, sizeof found);
}

void SetCameraTargetBuffers(Camera& camera, const ScriptSurfaceRecord& color, const ScriptSurfaceRecord& depth) {
  const CameraBufferRecord colorBuffer{color.targetId, color.surface};
  const CameraBufferRecord depthBuffer{depth.targetId, depth.surface};
  // The single colour record is passed as an array of length 1. Both records live in this call's
  // frame, so the pointer is valid only until the call returns.
  camera.SetTargetBuffersFromRecords(1, &colorBuffer, depthBuffer);
}

bool RenderCameraToCube(Camera& camera, Object* target, int32_t faceMask) {
  if (target == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, camera.GetObjectId(),
                    "Camera '%s': there is no cube map to render into", camera.GetName());
    return false;
  }
  // The cast keeps the bits as they are, so a script's -1 becomes a mask with all 32 bits set.
  return camera.RenderToCubemap(target, static_cast<uint32_t>(faceMask));
}

void MakeCameraCurrent(Camera* camera) {
  if (camera == nullptr) {
    GetCameraServices().SetCurrentCamera(nullptr);
    RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
    return;
  }
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // Without a render state there is nowhere to put the camera's matrices, so the camera is only
  // recorded as current.
  if (state == nullptr) {
    GetCameraServices().SetCurrentCamera(camera);
    return;
  }
  camera->SetupAsCurrent(*state);
}

ManagedObject* Body_Camera_GetConfigurationWarnings(Camera& native) {
  CameraNote notes[kMaxCameraNotes];
  // The count bounds the loop and the new array, and must not exceed kMaxCameraNotes, the size of
  // both local arrays.
  const int32_t count = native.GetConfigurationNotes(notes);
  CoreString texts[kMaxCameraNotes];
  for (int32_t i = 0; i < count; ++i) texts[i] = CoreString(notes[i].text);
  return NewManagedStringArray(texts, static_cast<size_t>(count));
}

ManagedObject* Body_Camera_GetAllCameras() {
  DynamicArray<Object*> found{nullptr, kMemoryTagDefault, 0, 0};
  if (CameraRegistry* registry = GetCameraRegistry()) CollectRegisteredCameras(*registry, found);
  // Sized by the cameras that resolved, not by the registry's count, so unresolved ids leave no
  // gaps at the end.
  ManagedObject* array = NewManagedArray(GetRegisteredScriptClass(&Camera::typeInfo), sizeof(void*), found.size);
  if (array != nullptr) FillManagedArrayFromObjects(array, found.data, found.size, 0);
  found.FreeStorage();
  return array;
}

int32_t Body_Camera_GetAllCamerasInto(ManagedObject* cameras) {
  CameraRegistry* registry = GetCameraRegistry();
  if (registry == nullptr) return 0;
  const int32_t count = registry->GetCameraCount();
  // Checked against the registry's count before any element is written: three cameras and an array
  // of two raise the exception and return 0.
  if (GetManagedArrayLength(cameras) < static_cast<uintptr_t>(count)) {
    SetPendingBindingException(kBindingRaiseArgument, "The array holds %d elements, fewer than the %d cameras",
                               static_cast<int32_t>(GetManagedArrayLength(cameras)), count);
    return 0;
  }
  DynamicArray<Object*> found{nullptr, kMemoryTagDefault, 0, 0};
  CollectRegisteredCameras(*registry, found);
  // The result is the number of elements filled, which scripts need because the array may be
  // longer than the list.
  const size_t filled = FillManagedArrayFromObjects(cameras, found.data, found.size, 0);
  found.FreeStorage();
  return static_cast<int32_t>(filled);
}
