/*
 * Answers the culling records' questions about a view by forwarding them to a camera. Most calls
 * pass straight through to the camera; the shadow projection comes from the current render preset,
 * and the replacement shader and tag are resolved from the camera's settings. Nothing is cached,
 * so each answer reflects the state at the time of the call.
 */
#include "render/lighting/cameras/culling/camera_view_adapter.h"

#include <cstring>

#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "serialization/shader/shader.h"

FloatRect CameraViewAdapter::ComputePixelRect(bool clipToTarget) {
  (void)clipToTarget;  // the camera's pixel rectangle is always within its target
  return camera_.ComputePixelRect();
}
Matrix44 CameraViewAdapter::GetCameraToWorldMatrix() { return camera_.GetCameraToWorldMatrix(); }
Matrix44 CameraViewAdapter::GetWorldToCameraMatrix() { return camera_.GetWorldToCameraMatrix(); }
Matrix44 CameraViewAdapter::GetWorldToClipMatrix() { return camera_.GetWorldToClipMatrix(); }
Matrix44 CameraViewAdapter::GetCullingMatrix() { return camera_.GetCullingMatrix(); }
Matrix44 CameraViewAdapter::GetStereoWorldToClipMatrix(int32_t eye) { return camera_.GetStereoWorldToClipMatrix(eye); }
uint32_t CameraViewAdapter::GetCullingMask() { return camera_.GetCullingMask(); }
float CameraViewAdapter::GetNear() { return camera_.GetNearClip(); }
float CameraViewAdapter::GetFar() { return camera_.GetFarClip(); }
// The effective pair takes its distances from the projection, whereas GetNear and GetFar return
// the camera's clip settings.
float CameraViewAdapter::GetEffectiveNear() { return camera_.GetProjectionNear(); }
float CameraViewAdapter::GetEffectiveFar() { return camera_.GetProjectionFar(); }
float CameraViewAdapter::GetFieldOfView() { return camera_.GetFieldOfView(); }
float CameraViewAdapter::GetAspect() { return camera_.GetAspect(); }
bool CameraViewAdapter::IsOrthographic() { return camera_.IsOrthographic(); }
float CameraViewAdapter::GetOrthographicSize() { return camera_.GetOrthographicSize(); }
float CameraViewAdapter::GetShadowDistance() { return camera_.GetShadowDistance(); }

int32_t CameraViewAdapter::GetShadowProjectionMode() {
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  // Without a preset table or a current preset the mode is 0.
  return preset != nullptr ? preset->shadowProjection : 0;
}

float CameraViewAdapter::ComputeFrustumPlanes(const Matrix44& viewProjection, float farDistance, Plane planes[6]) {
  FrustumPlanes frustum;
  // The planes come from the matrix and far distance passed in, not from the camera's own
  // matrices, and the camera's return value is handed on unchanged.
  const float offset = camera_.GetFrustumPlanes(frustum, viewProjection, farDistance, false);
  // Copies the whole source array, so its size must match the caller's six planes.
  std::memcpy(planes, frustum.planes, sizeof frustum.planes);
  return offset;
}

void CameraViewAdapter::GetLayerCullDistances(float distances[kLayerCount]) { camera_.GetLayerCullDistances(distances); }
bool CameraViewAdapter::UsesSphericalCulling() { return camera_.GetLayerCullByRadius(); }

Shader* CameraViewAdapter::GetReplacementShader() {
  // Id 0 means no override is set, so the object table is not searched.
  if (camera_.settings.overrideShader == 0) return nullptr;
  Object* object = FindRegisteredObjectById(camera_.settings.overrideShader);
  // The setting stores an id rather than a pointer, so the object may be gone or of another type;
  // both cases give null, as if no override were set.
  return object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
}

int32_t CameraViewAdapter::GetReplacementTagId() {
  // An empty tag gives -1 without a lookup in the name map.
  if (camera_.settings.overrideShaderTag.Empty()) return -1;
  return NameToIdMap::Lookup(camera_.settings.overrideShaderTag);
}
