/*
 * Fills the per-camera block of view values and answers shadow-range questions from it.
 * FillCameraViewRecord reads the camera once, picks a view-projection for shadows, derives two
 * sets of frustum planes from it and stores the shadow sphere. IsWithinShadowDistance later works
 * from that stored block alone, so the block must be filled first. GetShadowSphere instead asks
 * the camera directly and shares the sphere arithmetic with the fill.
 */
#include "render/pipeline/culling/camera_view_record.h"

#include <algorithm>
#include <cstring>

#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/frustum_clipping.h"

namespace {

// Index of the far plane in both six-plane arrays; it must match the order in which
// ComputeFrustumPlanes writes them.
constexpr int32_t kFarPlane = 5;

Matrix44 StandardProjection(CameraViewSource& camera, float nearPlane, float farPlane) {
  Matrix44 projection;
  if (camera.IsOrthographic()) {
    // The size is half the view height: size 5 with aspect 1.6 spans -8 to 8 across and -5 to 5
    // up.
    const float size = camera.GetOrthographicSize();
    const float width = size * camera.GetAspect();
    projection.SetOrtho(-width, width, -size, size, nearPlane, farPlane);
  } else {
    projection.SetPerspective(camera.GetFieldOfView(), camera.GetAspect(), nearPlane, farPlane);
  }
  return projection;
}

}  // namespace

float ComputeShadowSphereOffset(bool orthographic, float fieldOfView) {
  if (orthographic) return kOrthographicShadowSphereOffset;
  // A narrower view pushes the sphere further ahead: 60 degrees gives (1 - 60/180) * 0.5 = 0.333,
  // while 180 degrees or more gives 0 and centres it on the camera.
  return std::clamp(1.0f - fieldOfView / kShadowSphereFovDivisor, 0.0f, 1.0f) * kShadowSphereOffsetScale;
}

bool ComputeShadowSphere(Float3* centre, CameraViewSource& camera, float* radius) {
  if (camera.GetShadowProjectionMode() != 1) return false;
  const float distance = camera.GetShadowDistance();
  const float offset = ComputeShadowSphereOffset(camera.IsOrthographic(), camera.GetFieldOfView());
  const Matrix44 cameraToWorld = camera.GetCameraToWorldMatrix();
  // The camera looks down its negative z axis, hence the sign. Normalising removes any scale in
  // the matrix, and the length test avoids dividing by almost zero.
  const Float3 axis = cameraToWorld.GetColumn3(2) * -1.0f;
  const float length = axis.Magnitude();
  // Offset and radius add up to the full distance, so the sphere touches the shadow distance
  // straight ahead. At offset 0.333 and distance 150 the centre lies 50 ahead and the radius is
  // 100.
  const Float3 forward = length > kForwardLengthEpsilon ? axis * (1.0f / length) : kFallbackForward;
  *centre = cameraToWorld.GetTranslation() + forward * (offset * distance);
  *radius = (1.0f - offset) * distance;
  return true;
}

void GetShadowSphere(CameraViewSource& camera, float sphere[4], float* distance, float* radius) {
  const float shadowDistance = camera.GetShadowDistance();
  *distance = shadowDistance;
  *radius = shadowDistance;
  Float3 centre = camera.GetCameraToWorldMatrix().GetTranslation();
  // The outputs were preset because this call leaves them alone when it returns false; the result
  // is then a sphere around the camera with the shadow distance as radius and 0 in the last
  // element.
  const bool used = ComputeShadowSphere(&centre, camera, radius);
  sphere[0] = centre.x;
  sphere[1] = centre.y;
  sphere[2] = centre.z;
  sphere[3] = used ? 1.0f : 0.0f;
}

bool IsStandardPerspective(const Matrix44& inverseViewProjection, const Float3& position, float farOverNear) {
  Float3 corners[8];
  CalculateFrustumCorners(inverseViewProjection, corners);
  for (int32_t i = 0; i < 4; ++i) {
    // Corners 0 to 3 are near and 4 to 7 far, so i and i + 4 end the same frustum edge.
    const Float3& nearCorner = corners[i];
    const Float3& farCorner = corners[i + 4];
    const Float3 projected = position + (nearCorner - position) * farOverNear;
    const Float3 miss = projected - farCorner;
    const Float3 edge = nearCorner - farCorner;
    // Both sides are squared, so 1e-4 allows a miss of 1% of the edge length: 1 unit on an edge of
    // 100.
    if (miss.SqrMagnitude() > kStandardPerspectiveTolerance * edge.SqrMagnitude()) return false;
  }
  return true;
}

void FillCameraViewRecord(CameraViewSource& camera, const ReplacementShaderRecord* replacement,
                          const CullingParameters& parameters, CameraViewRecord* record) {
  CameraViewBlock& v = record->view;
  // Fields that are set conditionally, such as the stereo matrices, stay zero when skipped.
  std::memset(&v, 0, sizeof v);
  const FloatRect rect = camera.ComputePixelRect(true);
  const float cameraFar = camera.GetFar();
  v.shadowDistance = std::min(camera.GetShadowDistance(), cameraFar);
  const Matrix44 cameraToWorld = camera.GetCameraToWorldMatrix();
  const Float3 axis = cameraToWorld.GetColumn3(2) * -1.0f;
  const float length = axis.Magnitude();
  v.forward = length > kForwardLengthEpsilon ? axis * (1.0f / length) : kFallbackForward;
  v.position = cameraToWorld.GetTranslation();
  v.cullingMatrix = camera.GetCullingMatrix();
  v.cullingMask = camera.GetCullingMask();
  v.stereo = parameters.stereo;
  v.orthographic = camera.IsOrthographic() ? 1 : 0;
  v.orthographicSize = camera.GetOrthographicSize();
  v.unclippedPixelHeight = static_cast<float>(static_cast<int32_t>(camera.ComputePixelRect(false).height));
  v.effectiveNear = camera.GetEffectiveNear();
  v.effectiveFar = camera.GetEffectiveFar();
  v.cameraNear = camera.GetNear();
  v.cameraFar = cameraFar;
  v.fieldOfView = camera.GetFieldOfView();
  v.aspect = camera.GetAspect();
  v.shadowDistanceOverFar = v.effectiveFar != 0.0f ? v.shadowDistance / v.effectiveFar : 0.0f;
  v.pixelWidth = rect.width;
  v.pixelHeight = rect.height;
  v.cameraToWorld = cameraToWorld;
  v.worldToClip = camera.GetWorldToClipMatrix();
  // This inverse is needed by the perspective test below and is replaced if that test fails. A
  // singular matrix yields identity instead.
  if (!InvertMatrixFull(v.worldToClip, v.inverseShadowViewProjection)) v.inverseShadowViewProjection.SetIdentity();
  const float farOverNear = v.effectiveNear != 0.0f ? v.effectiveFar / v.effectiveNear : 0.0f;
  if (IsStandardPerspective(v.inverseShadowViewProjection, v.position, farOverNear)) {
    v.shadowViewProjection = v.worldToClip;
  } else {
    // An oblique or otherwise custom projection: shadows use the camera's standard one.
    MultiplyMatrices44(StandardProjection(camera, v.cameraNear, cameraFar), camera.GetWorldToCameraMatrix(),
                       v.shadowViewProjection);
    if (!InvertMatrixFull(v.shadowViewProjection, v.inverseShadowViewProjection)) {
      v.inverseShadowViewProjection.SetIdentity();
    }
  }
  if (v.stereo != 0) {
    v.stereoWorldToClip[0] = camera.GetStereoWorldToClipMatrix(0);
    v.stereoWorldToClip[1] = camera.GetStereoWorldToClipMatrix(1);
  }
  v.projection = StandardProjection(camera, v.effectiveNear, v.effectiveFar);
  // The return value lets the same planes serve a second distance. With an offset of -10, shadow
  // distance 150 and far 1000, the far terms become 140 and 990; the other five planes are
  // identical.
  v.farPlaneOffset = camera.ComputeFrustumPlanes(v.shadowViewProjection, v.shadowDistance, v.shadowFrustumPlanes);
  std::memcpy(v.frustumPlanes, v.shadowFrustumPlanes, sizeof v.frustumPlanes);
  v.frustumPlanes[kFarPlane].distance = cameraFar + v.farPlaneOffset;
  // These defaults are what gets stored when the sphere is not in use, so readers must check the
  // used flag first.
  Float3 centre{0.0f, 0.0f, 0.0f};
  float radius = kInitialShadowSphereRadius;
  v.shadowSphere.used = ComputeShadowSphere(&centre, camera, &radius) ? 1 : 0;
  v.shadowSphere.center = centre;
  v.shadowSphere.radius = radius;
  v.shadowSphere.radiusSquared = radius * radius;
  camera.GetLayerCullDistances(v.layerCullDistances);
  v.sphericalCulling = camera.UsesSphericalCulling() ? 1 : 0;
  if (replacement != nullptr && replacement->shader != nullptr) {
    v.replacementShader = replacement->shader;
    v.replacementTagId = replacement->tagId;
  } else {
    v.replacementShader = camera.GetReplacementShader();
    v.replacementTagId = v.replacementShader != nullptr ? camera.GetReplacementTagId() : -1;
  }
  // Only the address is kept, so the parameters must outlive every use of the record through this
  // pointer.
  record->parameters = &parameters;
}

bool IsWithinShadowDistance(const CameraViewRecord& viewRecord, const AABB& box) {
  const CameraViewBlock& v = viewRecord.view;
  if (v.shadowSphere.used == 0) return IntersectAABBPlanes(box, &v.shadowFrustumPlanes[kFarPlane], 1);
  const Float3 d = box.center - v.shadowSphere.center;
  // A box whose centre is inside the sphere passes without the full sphere-box test, which still
  // catches boxes that merely reach in.
  if (d.SqrMagnitude() < v.shadowSphere.radiusSquared) return true;
  return IntersectSphereAABB(box, Sphere{v.shadowSphere.center, v.shadowSphere.radius});
}
