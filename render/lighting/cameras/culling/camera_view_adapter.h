// The camera as the culling records read it: CameraViewSource answered from a Camera's settings and
// matrices.
#pragma once

#include "render/pipeline/culling/camera_view_record.h"

class Camera;

// Keeps no copy of the camera's values: two calls can differ if the camera changes between them,
// so a consistent view has to be read in one go.
class CameraViewAdapter final : public CameraViewSource {
 public:
  // Borrows the camera, which must outlive the adapter.
  explicit CameraViewAdapter(Camera& camera) : camera_(camera) {}

  // The argument has no effect here.
  FloatRect ComputePixelRect(bool clipToTarget) override;
  Matrix44 GetCameraToWorldMatrix() override;
  Matrix44 GetWorldToCameraMatrix() override;
  Matrix44 GetWorldToClipMatrix() override;
  Matrix44 GetCullingMatrix() override;
  Matrix44 GetStereoWorldToClipMatrix(int32_t eye) override;
  uint32_t GetCullingMask() override;
  float GetNear() override;
  float GetFar() override;
  float GetEffectiveNear() override;
  float GetEffectiveFar() override;
  float GetFieldOfView() override;
  float GetAspect() override;
  bool IsOrthographic() override;
  float GetOrthographicSize() override;
  float GetShadowDistance() override;
  int32_t GetShadowProjectionMode() override;
  float ComputeFrustumPlanes(const Matrix44& viewProjection, float farDistance, Plane planes[6]) override;
  void GetLayerCullDistances(float distances[kLayerCount]) override;
  bool UsesSphericalCulling() override;
  // Null covers both an unset override and an id that no longer leads to a shader.
  Shader* GetReplacementShader() override;
  // Returns -1 when the tag is empty.
  int32_t GetReplacementTagId() override;

 private:
  Camera& camera_;
};
