// A camera's matrices, pixel rectangle and validity, user projections with and without oblique
// terms, the effective rendering path, and the point and ray conversions, against values worked
// out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/normalized_cross.h"
#include "render/lighting/cameras/camera_constants.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/tests/lighting/cameras/camera_world_fixture.h"
#include "render/tests/lighting/cameras/null_vr_module.h"
#include "render/tests/loose_objects.h"

namespace {

class CameraMatricesTest : public CameraWorldTest {
 protected:
  void TearDown() override {
    SetGlobalSlot(kSlotGraphicsConfig, nullptr);
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : loose) DestroyObjectNow(object);
    CameraWorldTest::TearDown();
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->path2Capable = caps->path3Capable = 0;
  }

  Camera* NewLiveCamera(const Float3& position, const Quat& rotation) {
    Entity* entity = CreateEntityWithComponents("camera", "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    GetTransformOfEntity(entity)->SetWorldRotation(rotation);
    return static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  }
  GraphicsConfig* InstallConfig() {
    GraphicsConfig* config = NewLooseObject<GraphicsConfig>(loose);
    SetGlobalSlot(kSlotGraphicsConfig, config);
    return config;
  }

  std::vector<Entity*> entities;
  std::vector<Object*> loose;
};

constexpr Quat kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

void ExpectNear(const Float3& actual, const Float3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The right-handed perspective of a vertical field of view, written out element by element.
Matrix44 HandPerspective(float fieldOfView, float aspect, float n, float f) {
  const float cotangent = 1.0f / std::tan(fieldOfView * 3.14159265f / 360.0f);
  Matrix44 m{};
  m.m[0] = cotangent / aspect;
  m.m[5] = cotangent;
  m.m[10] = (f + n) / (n - f);
  m.m[11] = -1.0f;
  m.m[14] = 2.0f * f * n / (n - f);
  return m;
}

}  // namespace

TEST_F(CameraMatricesTest, ViewportGivesTheClippedPixelRectAndItsAspectAndValidity) {
  Camera* camera = NewLiveCamera({0, 0, 0}, kIdentity);
  camera->SetNormalizedViewportRect({0.5f, 0.5f, 1.0f, 1.0f});
  const FloatRect rect = camera->ComputePixelRect();
  EXPECT_EQ(rect.x, 400.0f);
  EXPECT_EQ(rect.y, 300.0f);
  EXPECT_EQ(rect.width, 400.0f);
  EXPECT_EQ(rect.height, 300.0f);
  camera->ResetAspect();
  EXPECT_FLOAT_EQ(camera->GetAspect(), 400.0f / 300.0f);
  EXPECT_TRUE(camera->IsValidForRendering());

  // A pixel rect inside the target comes back as given, and sets the aspect.
  camera->SetPixelRect({10.0f, 20.0f, 200.0f, 100.0f});
  const FloatRect back = camera->ComputePixelRect();
  EXPECT_FLOAT_EQ(back.x, 10.0f);
  EXPECT_FLOAT_EQ(back.y, 20.0f);
  EXPECT_FLOAT_EQ(back.width, 200.0f);
  EXPECT_FLOAT_EQ(back.height, 100.0f);
  EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);

  struct Case {
    FloatRect viewport;
    bool valid;
  };
  const Case cases[] = {
      {{1.0f, 0.0f, 0.5f, 1.0f}, false},  // starts at the right edge
      {{0.0f, 0.0f, 0.0f, 1.0f}, false},  // no width
      {{0.0f, 0.0f, 1.0f, 0.0f}, false},  // no height
      {{-1.0f, 0.0f, 1.0f, 1.0f}, false}, // ends at the left edge
      {{0.0f, 1.0f, 1.0f, 1.0f}, false},  // starts at the top
      {{-0.5f, -0.5f, 1.0f, 1.0f}, true}, // partly inside
  };
  for (const Case& c : cases) {
    camera->SetNormalizedViewportRect(c.viewport);
    EXPECT_EQ(camera->IsValidForRendering(), c.valid) << c.viewport.x << " " << c.viewport.width;
  }
  // A rect of no height gives aspect 1; clip distances in the wrong order are invalid.
  camera->SetNormalizedViewportRect({0.0f, 0.0f, 1.0f, 0.0f});
  EXPECT_EQ(camera->GetAspect(), 1.0f);
  camera->SetNormalizedViewportRect({0.0f, 0.0f, 1.0f, 1.0f});
  camera->SetFarClip(0.1f);
  EXPECT_FALSE(camera->IsValidForRendering());
}

TEST_F(CameraMatricesTest, ViewLooksDownTheTransformsForwardAxisAndWorldToClipIsTheProduct) {
  // At (0, 0, -10) looking along +z: the origin is 10 units in front, in the centre of the screen.
  Camera* camera = NewLiveCamera({0, 0, -10}, kIdentity);
  const Matrix44& view = camera->GetWorldToCameraMatrix();
  ExpectNear(view.MultiplyPoint3({0, 0, 0}), {0, 0, -10}, 1e-5f);
  ExpectNear(view.MultiplyPoint3({1, 2, -10}), {1, 2, 0}, 1e-5f);
  const Matrix44 expected = HandPerspective(kDefaultFieldOfView, 800.0f / 600.0f, kDefaultNearClip, kDefaultFarClip);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetProjectionMatrix(), expected, 1e-5f));
  Matrix44 product;
  MultiplyMatrices44Scalar(expected, view, product);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetWorldToClipMatrix(), product, 1e-4f));

  Float3 screen;
  ASSERT_TRUE(camera->WorldToScreenPoint({0, 0, 0}, screen));
  ExpectNear(screen, {400, 300, 10}, 1e-3f);
  // Screen y grows upward.
  ASSERT_TRUE(camera->WorldToScreenPoint({0, 1, 0}, screen));
  EXPECT_GT(screen.y, 300.0f);
  // Back to the world at the same distance, for points all over the screen.
  for (const Float3& world : {Float3{3, -2, 5}, Float3{-7, 4, 40}, Float3{0.5f, 0.25f, -9}}) {
    ASSERT_TRUE(camera->WorldToScreenPoint(world, screen));
    Float3 again;
    ASSERT_TRUE(camera->ScreenToWorldPoint(screen, again));
    ExpectNear(again, world, 2e-2f);
    Float3 viewport;
    ASSERT_TRUE(camera->WorldToViewportPoint(world, viewport));
    ASSERT_TRUE(camera->ViewportToWorldPoint(viewport, again));
    ExpectNear(again, world, 2e-2f);
  }
  // A point on the camera plane has no screen position.
  EXPECT_FALSE(camera->WorldToScreenPoint({5, 0, -10}, screen));
  ExpectNear(screen, {0, 0, 0}, 0.0f);

  // Moving the transform dirties the view.
  GetTransformOfEntity(camera->GetOwner())->SetWorldPosition({0, 0, -20});
  ExpectNear(camera->GetWorldToCameraMatrix().MultiplyPoint3({0, 0, 0}), {0, 0, -20}, 1e-5f);
}

// The camera-to-world matrix is kept between calls: every way the view can change must show in it.
TEST_F(CameraMatricesTest, CameraToWorldFollowsEveryChangeOfTheView) {
  Camera* camera = NewLiveCamera({0, 0, -10}, kIdentity);
  auto expectInverseOfView = [&](const Float3& position) {
    Matrix44 inverse;
    ASSERT_TRUE(InvertMatrixFull(camera->GetWorldToCameraMatrix(), inverse));
    const Matrix44 kept = camera->GetCameraToWorldMatrix();
    EXPECT_EQ(std::memcmp(&kept, &inverse, sizeof kept), 0);
    ExpectNear(kept.GetTranslation(), position, 1e-5f);
  };
  expectInverseOfView({0, 0, -10});
  expectInverseOfView({0, 0, -10});
  GetTransformOfEntity(camera->GetOwner())->SetWorldPosition({3, 4, -20});
  expectInverseOfView({3, 4, -20});
  Matrix44 user;
  user.SetIdentity();
  user.Get(0, 3) = -7.0f;
  camera->SetWorldToCameraMatrix(user);
  expectInverseOfView({7, 0, 0});
  camera->ResetWorldToCameraMatrix();
  expectInverseOfView({3, 4, -20});
}

TEST_F(CameraMatricesTest, UserProjectionsStayUntilResetAndObliqueOnesKeepTheDerivedNonObliqueProjection) {
  Camera* camera = NewLiveCamera({0, 0, 0}, kIdentity);
  const Matrix44 implicitProjection = camera->GetProjectionMatrix();
  Matrix44 oblique = HandPerspective(40.0f, 2.0f, 1.0f, 50.0f);
  oblique.m[6] = 0.25f;
  oblique.m[2] = 0.0f;
  camera->SetProjectionMatrix(oblique);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetProjectionMatrix(), oblique, 0.0f));
  // The non-oblique projection is still the one of the settings.
  Matrix44 expectedNonOblique = HandPerspective(kDefaultFieldOfView, 800.0f / 600.0f, kDefaultNearClip, kDefaultFarClip);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetNonObliqueProjectionForNear(kDefaultNearClip), expectedNonOblique, 1e-5f));
  // At another near distance only the depth terms and the near window change.
  Matrix44 nearer = HandPerspective(kDefaultFieldOfView, 800.0f / 600.0f, 2.0f, kDefaultFarClip);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetNonObliqueProjectionForNear(2.0f), nearer, 1e-4f));
  // Near and far of an oblique projection are the settings'.
  EXPECT_EQ(camera->GetProjectionNear(), kDefaultNearClip);

  // A field-of-view change changes nothing under the user projection...
  camera->SetFieldOfView(20.0f);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetProjectionMatrix(), oblique, 0.0f));
  // ...until the reset.
  camera->ResetProjectionMatrix();
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetProjectionMatrix(),
                                     HandPerspective(20.0f, 800.0f / 600.0f, kDefaultNearClip, kDefaultFarClip), 1e-5f));
  EXPECT_FALSE(Matrix44::EqualsWithin(camera->GetProjectionMatrix(), implicitProjection, 1e-3f));

  // A user projection without oblique terms is the non-oblique projection too, and its own near
  // and far are the ones in force.
  const Matrix44 plain = HandPerspective(40.0f, 2.0f, 1.5f, 60.0f);
  camera->SetProjectionMatrix(plain);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetNonObliqueProjectionForNear(1.5f),
                                     HandPerspective(40.0f, 2.0f, 1.5f, kDefaultFarClip), 1e-4f));
  EXPECT_NEAR(camera->GetProjectionNear(), 1.5f, 1e-4f);
  EXPECT_NEAR(camera->GetProjectionFar(), 60.0f, 1e-2f);

  // The one-frame override lasts until the previous-frame store.
  Matrix44 override = plain;
  override.m[0] = 9.0f;
  camera->SetOverrideProjectionMatrix(override);
  EXPECT_EQ(camera->GetEffectiveProjectionMatrix().m[0], 9.0f);
  camera->StorePreviousWorldToClip();
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetEffectiveProjectionMatrix(), plain, 0.0f));
  // The previous matrix is the device form of P (y flipped, clip depth 0..w) times V.
  Matrix44 deviceForm = plain;
  for (int i : {1, 5, 9, 13}) deviceForm.m[i] = -deviceForm.m[i];
  for (int column = 0; column < 4; ++column) {
    float* m = deviceForm.m + column * 4;
    m[2] = 0.5f * m[2] + 0.5f * m[3];
  }
  ASSERT_EQ(GetGraphicsCapabilities()->glClipDepth, 0);
  ASSERT_EQ(GetGraphicsCapabilities()->reversedDepth, 0);
  Matrix44 expectedPrevious;
  MultiplyMatrices44Scalar(deviceForm, camera->GetWorldToCameraMatrix(), expectedPrevious);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->previousWorldToClipMatrix, expectedPrevious, 1e-5f));
}

TEST_F(CameraMatricesTest, EffectiveRenderingPathFollowsTheConfigurationAndNeedsAPlainPerspective) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->path2Capable = caps->path3Capable = 1;
  GraphicsConfig* config = InstallConfig();
  config->tiers[caps->graphicsTier].renderingPath = 3;
  Camera* camera = NewLiveCamera({0, 0, 0}, kIdentity);
  ASSERT_EQ(camera->GetRenderingPath(), -1);
  EXPECT_EQ(camera->GetEffectiveRenderingPath(), 3);
  camera->SetRenderingPath(2);
  EXPECT_EQ(camera->GetEffectiveRenderingPath(), 2);
  camera->SetRenderingPath(0);
  EXPECT_EQ(camera->GetEffectiveRenderingPath(), 0);
  // Never 2 or 3 when orthographic, with oblique terms, or without the device's support.
  for (int32_t path : {2, 3, -1}) {
    camera->SetRenderingPath(path);
    camera->SetOrthographic(true);
    EXPECT_EQ(camera->GetEffectiveRenderingPath(), 1) << path;
    camera->SetOrthographic(false);
    Matrix44 oblique = camera->GetProjectionMatrix();
    oblique.m[2] = 0.1f;
    camera->SetProjectionMatrix(oblique);
    EXPECT_EQ(camera->GetEffectiveRenderingPath(), 1) << path;
    camera->ResetProjectionMatrix();
  }
  caps->path2Capable = caps->path3Capable = 0;
  camera->SetRenderingPath(3);
  EXPECT_EQ(camera->GetEffectiveRenderingPath(), 1);
}

TEST_F(CameraMatricesTest, OrthographicRaysRunAlongTheForwardAxisFromEveryPixel) {
  // Turned a quarter about y: the camera looks along +x.
  const float half = std::sqrt(0.5f);
  Camera* camera = NewLiveCamera({1, 2, 3}, {0.0f, half, 0.0f, half});
  camera->SetOrthographic(true);
  camera->SetOrthographicSize(4.0f);
  for (float x : {0.0f, 37.0f, 400.0f, 799.0f}) {
    for (float y : {0.0f, 150.0f, 599.0f}) {
      const CameraRay ray = camera->ScreenPointToRay({x, y});
      ExpectNear(ray.direction, {1, 0, 0}, 1e-5f);
      // The origin lies on the near plane, inside the view volume.
      EXPECT_NEAR(ray.origin.x, 1.0f + kDefaultNearClip, 1e-3f);
      EXPECT_NEAR(ray.origin.y, 2.0f + (y - 300.0f) / 300.0f * 4.0f, 1e-3f);
    }
  }
  // A perspective ray through the centre runs along the same axis, others spread out.
  camera->SetOrthographic(false);
  ExpectNear(camera->ScreenPointToRay({400, 300}).direction, {1, 0, 0}, 1e-4f);
  EXPECT_LT(camera->ScreenPointToRay({0, 300}).direction.x, 0.99f);
}

TEST_F(CameraMatricesTest, FrustumCornersAndPlanesComeFromTheProjectionAndThePose) {
  Camera* camera = NewLiveCamera({0, 0, -10}, kIdentity);
  camera->SetFieldOfView(90.0f);
  camera->SetAspect(1.0f);
  Float3 corners[4];
  camera->CalculateFrustumCorners({0, 0, 1, 1}, 5.0f, 2, corners);
  // A 90-degree square frustum: at depth 5 the corners are 5 to each side, in the given order.
  ExpectNear(corners[0], {-5, -5, 5}, 1e-3f);
  ExpectNear(corners[1], {-5, 5, 5}, 1e-3f);
  ExpectNear(corners[2], {5, 5, 5}, 1e-3f);
  ExpectNear(corners[3], {5, -5, 5}, 1e-3f);

  FrustumPlanes planes;
  camera->GetFrustumPlanes(planes, camera->GetWorldToClipMatrix(), 100.0f, false);
  // Near and far come from the pose: 0.3 and 100 in front of z = -10.
  EXPECT_GE(planes.planes[kFrustumPlaneNear].DistanceTo({0, 0, -9.6f}), 0.0f);
  EXPECT_LT(planes.planes[kFrustumPlaneNear].DistanceTo({0, 0, -9.8f}), 0.0f);
  EXPECT_GE(planes.planes[kFrustumPlaneFar].DistanceTo({0, 0, 89.0f}), 0.0f);
  EXPECT_LT(planes.planes[kFrustumPlaneFar].DistanceTo({0, 0, 91.0f}), 0.0f);

  const Float3 cameraSpace = camera->ViewportToCameraSpacePoint({0.5f, 0.5f, 7.0f});
  EXPECT_NEAR(cameraSpace.x, 0.0f, 1e-4f);
  EXPECT_NEAR(cameraSpace.y, 0.0f, 1e-4f);
  EXPECT_EQ(cameraSpace.z, 7.0f);
}

TEST_F(CameraMatricesTest, WithoutAVrModuleNothingIsStereoAndTheStoredValuesHold) {
  ASSERT_EQ(GetVrModuleInterface(), nullptr);
  Camera* camera = NewLiveCamera({0, 0, 0}, kIdentity);
  camera->SetCameraKind(8);
  EXPECT_FALSE(camera->RendersToStereoDisplay());
  EXPECT_EQ(camera->GetStereoPackingMode(), 0);
  EXPECT_EQ(camera->GetFieldOfView(), kDefaultFieldOfView);
  EXPECT_EQ(camera->GetStereoSeparation(), kDefaultStereoSeparation);
  Matrix44 eye = HandPerspective(50.0f, 1.0f, 1.0f, 10.0f);
  camera->SetStereoProjectionMatrix(1, eye);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetStereoProjectionMatrix(1), eye, 0.0f));
}

namespace {

// A VR runtime that drives the eye cameras.
class FakeVr : public NullVrModule {
 public:
  bool IsActive() override { return true; }
  Matrix44 GetEyeViewMatrix(Camera&, int32_t eye) override {
    Matrix44 m;
    m.SetTranslate({eye == 0 ? 0.03f : -0.03f, 0, 0});
    return m;
  }
  Matrix44 GetEyeProjectionMatrix(Camera&, int32_t) override { return HandPerspective(100.0f, 0.9f, 0.1f, 100.0f); }
  bool GetFieldOfView(float* out) override {
    *out = 100.0f;
    return true;
  }
  bool GetAspect(float* out) override {
    *out = 0.9f;
    return true;
  }
  int32_t GetEyeTextureWidth() override { return 1200; }
  int32_t GetEyeTextureHeight() override { return 1000; }
};

}  // namespace

TEST_F(CameraMatricesTest, AnActiveVrRuntimeDrivesEyeCamerasOnly) {
  FakeVr vr;
  SetVrModuleInterface(&vr);
  Camera* camera = NewLiveCamera({0, 0, 0}, kIdentity);
  EXPECT_TRUE(camera->RendersToStereoDisplay());
  // A camera of another kind keeps its own values; an eye camera takes the runtime's (and so does a
  // game camera while the world runs, as it does in this build).
  camera->SetCameraKind(3);
  EXPECT_EQ(camera->GetFieldOfView(), kDefaultFieldOfView);
  camera->SetCameraKind(8);
  camera->ResetFieldOfView();
  EXPECT_EQ(camera->GetFieldOfView(), 100.0f);
  EXPECT_EQ(camera->GetAspect(), 0.9f);
  EXPECT_EQ(camera->GetTargetSize().width, 1200.0f);
  EXPECT_EQ(camera->GetStereoViewMatrix(1).m[12], -0.03f);
  // A user eye matrix holds until its reset.
  Matrix44 own;
  own.SetIdentity();
  camera->SetStereoViewMatrix(1, own);
  EXPECT_EQ(camera->GetStereoViewMatrix(1).m[12], 0.0f);
  camera->ResetStereoViewMatrices();
  EXPECT_EQ(camera->GetStereoViewMatrix(1).m[12], -0.03f);

  // Instanced stereo: mode 2, its keyword, and both eyes' matrices on the device.
  ShaderRenderState state;
  state.Construct();
  camera->SetPerEyeDeviceMatrices(*device, state, 0);
  EXPECT_EQ(device->stereoMode, 0);
  camera->SetPerEyeDeviceMatrices(*device, state, kRenderFlagStereoInstanced);
  EXPECT_EQ(device->stereoMode, 2);
  EXPECT_TRUE(state.keywords.Has(kStereoInstancedKeyword));
  for (int32_t eye : {0, 1}) {
    Matrix44 view;
    device->GetStereoMatrix(eye, 1, &view);
    EXPECT_EQ(view.m[12], eye == 0 ? 0.03f : -0.03f);
    // Kind 4 is the view with z flipped, kind 5 its inverse.
    Matrix44 flipped;
    Matrix44 inverse;
    device->GetStereoMatrix(eye, 4, &flipped);
    device->GetStereoMatrix(eye, 5, &inverse);
    EXPECT_EQ(flipped.m[10], -1.0f);
    Matrix44 product;
    MultiplyMatrices44Scalar(flipped, inverse, product);
    EXPECT_TRUE(product.IsIdentity(1e-6f));
  }
  state.DestroyStorage();
  SetVrModuleInterface(nullptr);
}

// The screen-plane perpendicular of a segment: unit length, and a point on a camera axis (a zero
// component) still gives a direction instead of a division by zero.
TEST(NormalizedCross, GivesAUnitScreenDirectionEvenOnTheAxes) {
  struct Case {
    Float3 a, b;
    Float2 expected;
  };
  const Case cases[] = {
      {{1.0f, 2.0f, -10.0f}, {1.0f, 1.0f, 0.0f}, {0.70710678f, -0.70710678f}},
      // On the view axis: x and y of a are kept a hair away from zero, so (a' x b) = (10, tiny).
      {{0.0f, 0.0f, -10.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Float2 n = NormalizedCross(c.a, c.b);
    EXPECT_NEAR(n.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(n.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(n.x * n.x + n.y * n.y, 1.0f, 1e-5f);
  }
  const Float2 none = NormalizedCross(Float3{1.0f, 2.0f, 3.0f}, Float3{0.0f, 0.0f, 0.0f});
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
}
