// GameEngine.Camera: the hand bodies of the camera block.
#include "scripting/bindings/camera_bindings.h"

#include <cmath>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "objects/queries/entity_queries.h"
#include "render/lighting/cameras/camera_registry.h"
#include "scripting/bindings/binding_frame.h"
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
  for (const auto* list : {&registry.onScreenCameras, &registry.offScreenCameras}) {
    for (GlobalObjectId id : *list) {
      if (Camera* camera = ResolveCamera(id)) found.PushBack(camera);
    }
  }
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
  if (camera.commandBufferEvents != nullptr) camera.commandBufferEvents->RemoveAllAt(event);
}

ManagedObject* Body_Camera_GetMainCamera() {
  // The tagged active entities in the order they became active; the first enabled camera wins.
  DynamicArray<Entity*> tagged{nullptr, kMemoryTagDefault, 0, 0};
  CollectEntitiesWithTag(kMainCameraTag, tagged);
  Camera* found = nullptr;
  for (Entity* entity : tagged) {
    auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    if (camera != nullptr && camera->GetEnabled()) {
      found = camera;
      break;
    }
  }
  tagged.FreeStorage();
  return GetOrCreateScriptObject(found);
}

void Body_Camera_SetPixelRect(Camera& native, const FloatRect& value) {
  const FloatRect target = native.GetTargetSize();
  if (!(target.width > 0.0f && target.height > 0.0f)) return;
  native.SetNormalizedViewportRect(
      {value.x / target.width, value.y / target.height, value.width / target.width, value.height / target.height});
}

void Body_Camera_SetTextureGenerationFlags(Camera& native, int32_t value) {
  uint32_t flags = static_cast<uint32_t>(value);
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
  const float scale = 2.0f / dot;
  for (int column = 0; column < 4; ++column) {
    result.Get(2, column) = planeValues[column] * scale - projection.Get(3, column);
  }
  return result;
}

void Body_Camera_ComputeObliqueProjection(Camera& native, const Float4& plane, Matrix44* out) {
  const Matrix44 result = ComputeObliqueProjection(native.GetProjectionMatrix(), plane);
  StoreManagedRecord<alignof(float)>(out, result);
}

ManagedObject* Body_Camera_RaycastPhysics2D(Camera& native, const CameraRay& ray, float distance) {
  Physics2DModuleInterface* physics = GetPhysics2DModuleInterface();
  if (physics == nullptr || !(distance >= kMinimumRayDistance)) return nullptr;
  const Float3& d = ray.direction;
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(length > kDirectionTolerance)) return nullptr;
  const Float3 direction{d.x / length, d.y / length, d.z / length};
  const uint32_t mask = native.GetCullingMask() & native.GetSecondaryLayerMask() & ~kRayIgnoredLayerBit;
  CastHit2D hit{};
  if (!physics->CastRay3DClosest(ray.origin, direction, distance, mask, hit)) return nullptr;
  return GetOrCreateScriptObject(physics->GetEntityOfHit(hit));
}

ManagedObject* Body_Camera_GetAllCameras() {
  DynamicArray<Object*> found{nullptr, kMemoryTagDefault, 0, 0};
  if (CameraRegistry* registry = GetCameraRegistry()) CollectRegisteredCameras(*registry, found);
  ManagedObject* array = NewManagedArray(GetRegisteredScriptClass(&Camera::typeInfo), sizeof(void*), found.size);
  if (array != nullptr) FillManagedArrayFromObjects(array, found.data, found.size, 0);
  found.FreeStorage();
  return array;
}

int32_t Body_Camera_GetAllCamerasInto(ManagedObject* cameras) {
  CameraRegistry* registry = GetCameraRegistry();
  if (registry == nullptr) return 0;
  const int32_t count = registry->GetCameraCount();
  if (GetManagedArrayLength(cameras) < static_cast<uintptr_t>(count)) {
    SetPendingBindingException(kBindingRaiseArgument, "The array holds %d elements, fewer than the %d cameras",
                               static_cast<int32_t>(GetManagedArrayLength(cameras)), count);
    return 0;
  }
  DynamicArray<Object*> found{nullptr, kMemoryTagDefault, 0, 0};
  CollectRegisteredCameras(*registry, found);
  const size_t filled = FillManagedArrayFromObjects(cameras, found.data, found.size, 0);
  found.FreeStorage();
  return static_cast<int32_t>(filled);
}
