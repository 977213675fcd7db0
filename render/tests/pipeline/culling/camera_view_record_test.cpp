// The camera view record filled from a plain camera record: the matrices and planes, the shadow
// distance and sphere, the standard-perspective test and the shadow-distance test of boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/device/view/frustum_planes.h"
#include "render/pipeline/culling/camera_view_record.h"

namespace {

// A camera at a position looking down -z (no rotation), as a plain record.
struct PlainCamera : CameraViewSource {
  Float3 position{1, 2, 3};
  float nearPlane = 0.5f, farPlane = 100.0f, fieldOfView = 60.0f, aspect = 1.5f;
  float presetShadowDistance = 40.0f;
  int32_t shadowProjection = 1;
  bool orthographic = false;
  bool obliqueProjection = false;

  // The skew is added after the standard matrix is built, so the field of view, aspect and near
  // and far getters still describe the plain lens while the matrix no longer agrees with them.
  Matrix44 Projection() {
    Matrix44 p;
    p.SetPerspective(fieldOfView, aspect, nearPlane, farPlane);
    if (obliqueProjection) p.m[2] += 0.05f;  // an oblique near plane
    return p;
  }
  // The unclipped height is fractional and the record is expected to hold 480: the fraction is
  // dropped, where rounding would give 481.
  FloatRect ComputePixelRect(bool clip) override { return clip ? FloatRect{0, 0, 640, 400} : FloatRect{0, 0, 640, 480.7f}; }
  Matrix44 GetCameraToWorldMatrix() override {
    Matrix44 m;
    m.SetTranslate(position);
    return m;
  }
  Matrix44 GetWorldToCameraMatrix() override {
    Matrix44 m;
    m.SetTranslate(-position);
    return m;
  }
  Matrix44 GetWorldToClipMatrix() override {
    Matrix44 out;
    MultiplyMatrices44(Projection(), GetWorldToCameraMatrix(), out);
    return out;
  }
  Matrix44 GetCullingMatrix() override { return GetWorldToClipMatrix(); }
  Matrix44 GetStereoWorldToClipMatrix(int32_t) override { return GetWorldToClipMatrix(); }
  uint32_t GetCullingMask() override { return 0x00FF00FFu; }
  float GetNear() override { return nearPlane; }
  float GetFar() override { return farPlane; }
  float GetEffectiveNear() override { return nearPlane; }
  float GetEffectiveFar() override { return farPlane; }
  float GetFieldOfView() override { return fieldOfView; }
  float GetAspect() override { return aspect; }
  bool IsOrthographic() override { return orthographic; }
  float GetOrthographicSize() override { return 5.0f; }
  float GetShadowDistance() override { return std::fmin(presetShadowDistance, farPlane); }
  int32_t GetShadowProjectionMode() override { return shadowProjection; }
  // Takes the side and near planes from the matrix but rebuilds the far plane from the distance,
  // so one matrix can serve both the shadow planes and the camera planes.
  float ComputeFrustumPlanes(const Matrix44& m, float distance, Plane planes[6]) override {
    FrustumPlanes extracted;
    ExtractFrustumPlanes(m, extracted);
    std::memcpy(planes, extracted.planes, sizeof extracted.planes);
    const Float3 backward{0, 0, 1};
    // The normal points back at the camera, so points nearer than the distance are positive. For
    // distance 40 the plane value is z + 37: a point at z = -36.9 gives 0.1, one at z = -37.1
    // gives -0.1.
    planes[kFrustumPlaneFar] = {backward, -Dot(position, backward) + distance};
    return -Dot(position, backward);
  }
  void GetLayerCullDistances(float distances[kLayerCount]) override {
    for (int32_t i = 0; i < kLayerCount; ++i) distances[i] = float(i);
  }
  bool UsesSphericalCulling() override { return true; }
  Shader* GetReplacementShader() override { return nullptr; }
  int32_t GetReplacementTagId() override { return 9; }
};

TEST(CameraViewRecord, FilledFromTheCameraWithTheFarPlaneAtTheShadowAndCameraDistances) {
  PlainCamera camera;
  CullingParameters parameters{};
  parameters.stereo = 0;
  CameraViewRecord record;
  FillCameraViewRecord(camera, nullptr, parameters, &record);
  const CameraViewBlock& v = record.view;
  // The record keeps the address of the parameters, not a copy, so they must live as long as the
  // record is used.
  EXPECT_EQ(record.parameters, &parameters);
  EXPECT_EQ(v.forward.z, -1.0f);
  EXPECT_EQ(v.position.z, 3.0f);
  EXPECT_EQ(v.shadowDistance, 40.0f);
  EXPECT_FLOAT_EQ(v.shadowDistanceOverFar, 0.4f);
  EXPECT_EQ(v.pixelHeight, 400.0f);
  EXPECT_EQ(v.unclippedPixelHeight, 480.0f);
  EXPECT_EQ(v.cullingMask, 0x00FF00FFu);
  EXPECT_EQ(v.layerCullDistances[31], 31.0f);
  EXPECT_EQ(v.sphericalCulling, 1);
  EXPECT_EQ(v.replacementShader, nullptr);
  // The camera reports tag 9, but without a replacement shader the record holds -1 instead.
  EXPECT_EQ(v.replacementTagId, -1);
  // A standard perspective: the shadow view-projection is the camera's own.
  EXPECT_TRUE(Matrix44::EqualsWithin(v.shadowViewProjection, v.worldToClip, 0.0f));
  // The far plane (z = -37 for shadows, z = -97 for the camera) passes points just inside.
  const Float3 insideShadow{1, 2, 3 - 39.9f}, outsideShadow{1, 2, 3 - 40.1f}, insideFar{1, 2, 3 - 99.9f};
  EXPECT_GE(v.shadowFrustumPlanes[5].DistanceTo(insideShadow), 0.0f);
  EXPECT_LT(v.shadowFrustumPlanes[5].DistanceTo(outsideShadow), 0.0f);
  EXPECT_GE(v.frustumPlanes[5].DistanceTo(insideFar), 0.0f);
  EXPECT_LT(v.frustumPlanes[5].DistanceTo(Float3{1, 2, 3 - 100.1f}), 0.0f);
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(std::memcmp(&v.frustumPlanes[k], &v.shadowFrustumPlanes[k], sizeof(Plane)), 0);

  // Offset clamp(1 - 60 / 180, 0, 1) x 0.5 = 1/3 of the distance ahead, radius the rest.
  ASSERT_EQ(v.shadowSphere.used, 1);
  // A third of 40 ahead of z = 3 is z = -10.33, and the remaining two thirds give the radius
  // 26.67, so the sphere ends on the shadow far plane at z = -37.
  EXPECT_NEAR(v.shadowSphere.center.z, 3.0f - 40.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(v.shadowSphere.radius, 80.0f / 3.0f, 1e-4f);

  // The render loop's copy: one block of bytes, then the pointer.
  CameraViewRecord copy;
  std::memcpy(&copy.view, &record.view, sizeof(CameraViewBlock));
  copy.parameters = nullptr;
  CameraViewRecord again;
  again.CopyFrom(record);
  EXPECT_EQ(std::memcmp(&again.view, &copy.view, sizeof(CameraViewBlock)), 0);
  EXPECT_EQ(again.parameters, &parameters);
}

TEST(CameraViewRecord, ACustomLensGetsTheStandardProjectionForShadows) {
  PlainCamera camera;
  camera.obliqueProjection = true;
  CullingParameters parameters{};
  CameraViewRecord record;
  FillCameraViewRecord(camera, nullptr, parameters, &record);
  EXPECT_FALSE(Matrix44::EqualsWithin(record.view.shadowViewProjection, record.view.worldToClip, 1e-3f));
  // The record is not filled again after this: its shadow matrix dates from the oblique camera and
  // is compared with the matrix the same camera has without the skew.
  camera.obliqueProjection = false;
  EXPECT_TRUE(Matrix44::EqualsWithin(record.view.shadowViewProjection, camera.GetWorldToClipMatrix(), 1e-5f));
  Matrix44 inverse;
  ASSERT_TRUE(InvertMatrixFull(camera.GetWorldToClipMatrix(), inverse));
  EXPECT_TRUE(IsStandardPerspective(inverse, camera.position, 100.0f / 0.5f));
  // The same matrix and far-to-near ratio of 200 fail once the position is 3 units off, so the
  // answer also depends on where the camera stands.
  EXPECT_FALSE(IsStandardPerspective(inverse, camera.position + Float3{0, 3, 0}, 100.0f / 0.5f));
}

TEST(CameraViewRecord, ShadowSphereAndShadowDistanceOfBoxes) {
  PlainCamera camera;
  EXPECT_EQ(ComputeShadowSphereOffset(true, 60.0f), kOrthographicShadowSphereOffset);
  EXPECT_EQ(ComputeShadowSphereOffset(false, 360.0f), 0.0f);
  float sphere[4], distance = 0, radius = 0;
  GetShadowSphere(camera, sphere, &distance, &radius);
  EXPECT_EQ(distance, 40.0f);
  EXPECT_EQ(sphere[3], 1.0f);
  // Mode 0 clears the flag in the fourth element and gives a sphere round the camera with the full
  // distance as radius, where mode 1 set the flag to 1.
  camera.shadowProjection = 0;
  GetShadowSphere(camera, sphere, &distance, &radius);
  EXPECT_EQ(sphere[3], 0.0f);
  EXPECT_EQ(sphere[2], 3.0f);  // the camera position
  EXPECT_EQ(radius, 40.0f);

  CullingParameters parameters{};
  CameraViewRecord record;
  for (int32_t mode : {0, 1}) {
    camera.shadowProjection = mode;
    FillCameraViewRecord(camera, nullptr, parameters, &record);
    // Seen from z = 3, the first box is centred 13 ahead, well within 40, while the nearest face
    // of the second, at z = -59, is 62 ahead.
    const AABB near{{1, 2, -10}, {1, 1, 1}}, beyond{{1, 2, -60}, {1, 1, 1}};
    EXPECT_TRUE(IsWithinShadowDistance(record, near)) << mode;
    EXPECT_FALSE(IsWithinShadowDistance(record, beyond)) << mode;
  }
  // The sphere reaches sideways where the far plane alone would not stop a box.
  const AABB aside{{200, 2, -10}, {1, 1, 1}};
  // The record still holds the last pass, mode 1, so the order of the modes matters. The box at z
  // = -10 is in front of the far plane, but about 199 to the side of a sphere of radius 26.67.
  EXPECT_FALSE(IsWithinShadowDistance(record, aside));
}

}  // namespace
