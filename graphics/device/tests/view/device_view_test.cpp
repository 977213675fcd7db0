// The device matrix and viewport functions: planes of clip matrices, the save-and-restore scopes on
// the recording device, pixel rounding, the camera pixel rectangle and point conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/view/device_view.h"

namespace {

Matrix44 Translation(float x, float y, float z) {
  Matrix44 m;
  m.SetTranslate({x, y, z});
  return m;
}

// A camera at (1, 2, 3) looking down -z, with a 90 degree perspective and its clip matrix.
struct TestCamera {
  // Pure translation, so its inverse is the opposite translation, which the constructor writes out
  // by hand for clip; change the two together.
  Matrix44 cameraToWorld = Translation(1, 2, 3);
  Matrix44 projection;
  Matrix44 clip;
  TestCamera(bool orthographic) {
    if (orthographic) {
      projection.SetOrtho(-4, 4, -4, 4, 0.5f, 50);
    } else {
      projection.SetPerspective(90.0f, 1.0f, 0.5f, 50.0f);
    }
    MultiplyMatrices44(projection, Translation(-1, -2, -3), clip);
  }
};

// The base device keeps its matrices; this one also keeps the viewport it was given.
struct ViewportDevice : RenderDevice {
  void SetViewport(const RectInt& rect) override {
    viewport = rect;
    ++viewportCount;
  }
  RectInt viewport{};
  int viewportCount = 0;
};

// Sets the shared glClipDepth capability for its lifetime. The destructor puts the old value back
// even when a test returns early, so later tests see the capabilities they expect.
class GlClipDepth {
 public:
  // saved_ takes the old value before the body overwrites the flag.
  GlClipDepth() : saved_(GetGraphicsCapabilities()->glClipDepth) { GetGraphicsCapabilities()->glClipDepth = 1; }
  ~GlClipDepth() { GetGraphicsCapabilities()->glClipDepth = saved_; }

 private:
  uint8_t saved_;
};

}  // namespace

TEST(FrustumPlanes, PointsInsideAndOutsideAPerspectiveFrustum) {
  TestCamera camera(false);
  FrustumPlanes planes;
  ExtractFrustumPlanes(camera.clip, planes);
  for (const Plane& plane : planes.planes) EXPECT_NEAR(plane.normal.Magnitude(), 1.0f, 1e-5f);
  const Float3 inside = {1, 2, -7};  // 10 in front of the camera
  for (const Plane& plane : planes.planes) EXPECT_GT(plane.DistanceTo(inside), 0.0f);
  // The eye lies half a unit in front of the near plane, so its signed distance is about -0.5.
  EXPECT_LT(planes.planes[kFrustumPlaneNear].DistanceTo({1, 2, 3}), 0.0f);      // at the eye
  // The far plane stands at z = 3 - 50 = -47, which leaves this point 13 units beyond it.
  EXPECT_LT(planes.planes[kFrustumPlaneFar].DistanceTo({1, 2, -60}), 0.0f);     // past far
  // At 90 degrees the half width equals the depth: 10 units ahead the frustum spans x from -9 to
  // 11 and y from -8 to 12, so both this point and the next lie outside.
  EXPECT_LT(planes.planes[kFrustumPlaneLeft].DistanceTo({-20, 2, -7}), 0.0f);   // left of 45 degrees
  EXPECT_LT(planes.planes[kFrustumPlaneTop].DistanceTo({1, 30, -7}), 0.0f);
  // The near distance is 0.5, so z = 3 - 0.5 = 2.5 lies on the plane itself.
  EXPECT_NEAR(planes.planes[kFrustumPlaneNear].DistanceTo({1, 2, 2.5f}), 0.0f, 1e-4f);
}

TEST(DeviceMatrixScope, RestoresProjectionViewWorldInOrderAndRecomputesPlanes) {
  // Declared first so that the flag is set before the device receives any matrix and is put back
  // only after everything else here is destroyed.
  GlClipDepth gl;
  ViewportDevice device;
  TestCamera camera(false);
  device.SetProjectionMatrix(camera.projection);
  device.SetViewMatrix(Translation(-1, -2, -3));
  // The world matrix goes last, because setting the view resets it.
  device.SetWorldMatrix(Translation(5, 0, 0));
  DeviceMatrixScope scope;
  scope.Save(device);

  // Replaces the matrices between Save and Restore, so the checks below cannot pass just because
  // nothing had changed.
  SetRectOrthoMatrices({0, 0, 640, 480}, device, true);
  scope.Restore();
  // A restore that set the world before the view would leave the reset world matrix here. The zero
  // tolerance asks for the exact saved values.
  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetWorldMatrix(), Translation(5, 0, 0), 0.0f));
  FrustumPlanes expected;
  ExtractFrustumPlanes(camera.clip, expected);
  for (int i = 0; i < kFrustumPlaneCount; ++i) {
    EXPECT_NEAR(device.frustumPlanes.planes[i].distance, expected.planes[i].distance, 1e-5f) << i;
    // For unit normals a dot product of 1 means the same direction, so one check covers all three
    // components.
    EXPECT_NEAR(Dot(device.frustumPlanes.planes[i].normal, expected.planes[i].normal), 1.0f, 1e-5f) << i;
  }

  ViewProjectionScope viewProjection;
  viewProjection.Save(device);
  SetUnitOrthoMatrices(-1, 1, device);
  EXPECT_TRUE(device.GetViewMatrix()->IsIdentity(0.0f));
  viewProjection.Restore();
  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetProjectionMatrix(), camera.projection, 0.0f));
  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetViewMatrix(), Translation(-1, -2, -3), 0.0f));

  // The order of the restore, as the device sees it: projection, view, world (a view change resets
  // the world matrix on every device).
  RecordingRenderDevice recording;
  DeviceMatrixScope recorded;
  recorded.Save(recording);
  // Drops what was recorded up to and including Save, leaving only the calls Restore makes.
  recording.calls.clear();
  recorded.Restore();
  std::vector<int32_t> sets;
  for (const RecordedCall& call : recording.calls) {
    if (call.operation == kRenderDeviceOperationSetProjectionMatrix || call.operation == kRenderDeviceOperationSetViewMatrix ||
        call.operation == kRenderDeviceOperationSetWorldMatrix) {
      sets.push_back(call.operation);
    }
  }
  // Comparing whole vectors checks the count as well as the order: each matrix is set exactly
  // once.
  EXPECT_EQ(sets, (std::vector<int32_t>{kRenderDeviceOperationSetProjectionMatrix, kRenderDeviceOperationSetViewMatrix,
                                        kRenderDeviceOperationSetWorldMatrix}));
}

TEST(StereoSuspendScope, SuspendsOnlyWhenStereoIsOn) {
  RecordingRenderDevice device;
  StereoSuspendScope off;
  off.Begin(device);
  off.End();
  // With stereo off, the scope must not touch the device at all, neither in Begin nor in End.
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetStereoEnabled), 0u);
  device.SetStereoEnabled(true);
  // Forgets the call that switched stereo on, so the count of 2 below is one call from Begin and
  // one from End.
  device.calls.clear();
  StereoSuspendScope on;
  on.Begin(device);
  EXPECT_EQ(device.stereoMode, 0);
  on.End();
  EXPECT_NE(device.stereoMode, 0);
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetStereoEnabled), 2u);
}

TEST(PixelRounding, RectsAndScalars) {
  RectInt rect;
  RoundRectToPixels(rect, {10.4f, 10.6f, 5.2f, 5.2f});
  // The edges are rounded, not the size: x runs from 10.4 to 15.6, giving 10 to 16 and width 6,
  // while y runs from 10.6 to 15.8, giving 11 to 16 and height 5. Equal input sizes can therefore
  // differ by a pixel.
  EXPECT_EQ(rect, (RectInt{10, 11, 6, 5}));
  RoundRectToPixels(rect, {-1.6f, -0.4f, 3.0f, 1.0f});
  EXPECT_EQ(rect, (RectInt{-2, 0, 3, 1}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  RoundRectToPixels(rect, {nan, 1e30f, -1e30f, 0});  // damaged input stays defined
  EXPECT_EQ(rect.x, 0);

  const struct {
    float in;
    int32_t floor, round, truncating;
  } cases[] = {{2.7f, 2, 3, 3}, {-2.5f, -3, -2, -2}, {-1.0f, -1, -1, 0}, {0.0f, 0, 0, 0}, {-0.2f, -1, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FloorToInt(c.in), c.floor) << c.in;
    EXPECT_EQ(RoundToInt(c.in), c.round) << c.in;
    EXPECT_EQ(RoundToIntTruncating(c.in), c.truncating) << c.in;
  }
  float values[] = {-0.5f, 1.5f, 0.25f};
  for (float& v : values) Clamp01(&v);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 1.0f);
  EXPECT_EQ(values[2], 0.25f);
}

TEST(PixelRounding, ViewportFromRectAndTheWindowSetUp) {
  ViewportDevice device;
  // The functions under test take no device argument and work on the current one.
  SetCurrentRenderDevice(&device);
  SetViewportFromRect({10.4f, 10.6f, 5.2f, 5.2f});
  EXPECT_EQ(device.viewport, (RectInt{10, 11, 6, 5}));
  SetDisplaySizeSource([](int32_t* width, int32_t* height) {
    *width = 800;
    *height = 600;
    return true;
  });
  SetupWindowOrthoViewport();
  SetDisplaySizeSource(nullptr);
  // The device is a local, so it must stop being current before the test returns, or the global
  // pointer would dangle.
  SetCurrentRenderDevice(nullptr);
  // One viewport from the rect call and one from the window set-up.
  EXPECT_EQ(device.viewportCount, 2);
  EXPECT_EQ(device.viewport, (RectInt{0, 0, 800, 600}));
  const Matrix44& projection = *device.GetProjectionMatrix();
  // Pixel (800, 600) maps to the top right corner of clip space.
  EXPECT_NEAR(projection.MultiplyPoint3({800, 600, 0}).x, 1.0f, 1e-6f);
  EXPECT_NEAR(projection.MultiplyPoint3({800, 600, 0}).y, 1.0f, 1e-6f);
  EXPECT_TRUE(device.GetViewMatrix()->IsIdentity(0.0f));
}

TEST(CameraPixelRect, ClipsToTheTargetAndFallsBackToTheDisplay) {
  const struct {
    FloatRect viewport;
    FloatRect expected;
  } cases[] = {
      {{0, 0, 1, 1}, {10, 20, 200, 100}},
      {{0.5f, 0.5f, 1, 1}, {110, 70, 100, 50}},
      {{-0.5f, 0, 0.25f, 1}, {10, 20, 0, 100}},  // entirely left of the target: no width
      {{2, 2, 1, 1}, {210, 120, 0, 0}},
  };
  for (const auto& c : cases) {
    // The target spans x 10 to 210 and y 20 to 120. In the second case the viewport starts at 10 +
    // 0.5 * 200 = 110 and would end at 310, so clipping at 210 leaves a width of 100.
    CameraViewportSource camera{{10, 20, 200, 100}, c.viewport};
    FloatRect out;
    ComputeCameraPixelRectOrScreen(out, &camera);
    EXPECT_EQ(out.width, c.expected.width);
    EXPECT_EQ(out.height, c.expected.height);
    // For a rect without width only the size is checked, not the position.
    if (c.expected.width > 0) {
      EXPECT_EQ(out.x, c.expected.x);
      EXPECT_EQ(out.y, c.expected.y);
    }
  }
  // Starts non-zero, so a width of 0 shows that the call wrote it.
  FloatRect screen{1, 1, 1, 1};
  ComputeCameraPixelRectOrScreen(screen, nullptr);  // no display source: an empty display
  EXPECT_EQ(screen.width, 0.0f);
}

TEST(PointConversion, RoundTripsAndRefusesTheCameraPlane) {
  const RectInt rect{0, 0, 200, 100};
  for (bool orthographic : {false, true}) {
    TestCamera camera(orthographic);
    // Non-zero start values, so the zeros checked after the refusal must have been written by the
    // failed call.
    Float3 out{9, 9, 9};
    // An orthographic projection keeps w at 1 everywhere, so only the perspective camera has a
    // plane to refuse.
    if (!orthographic) {
      // On the plane through the eye w is 0: nothing projects.
      EXPECT_FALSE(ProjectPointToViewport({4, 5, 3}, camera.cameraToWorld, camera.clip, rect, out));
      EXPECT_EQ(out.x, 0.0f);
      EXPECT_EQ(out.y, 0.0f);
      EXPECT_EQ(out.z, 0.0f);
    }
    // The point straight ahead lands in the middle of the rect at its distance.
    ASSERT_TRUE(ProjectPointToViewport({1, 2, -7}, camera.cameraToWorld, camera.clip, rect, out));
    EXPECT_NEAR(out.x, 100.0f, 1e-3f);
    EXPECT_NEAR(out.y, 50.0f, 1e-3f);
    // The z result is the distance ahead of the camera in world units, 3 - (-7) = 10, and not a
    // clip-space depth; unprojecting below takes it in that form.
    EXPECT_NEAR(out.z, 10.0f, 1e-5f);

    Matrix44 inverse;
    ASSERT_TRUE(InvertMatrixFull(camera.clip, inverse));
    // Off the axis on purpose: 1.5 to the side and 7 ahead, so x lands near 100 + 100 * 1.5 / 7 =
    // 121.4 in perspective and at 100 + 100 * 1.5 / 4 = 137.5 in orthographic.
    const Float3 world = {2.5f, 1.0f, -4.0f};
    Float3 screen;
    ASSERT_TRUE(ProjectPointToViewport(world, camera.cameraToWorld, camera.clip, rect, screen));
    Float3 back;
    ASSERT_TRUE(UnprojectViewportPoint(screen, camera.cameraToWorld, inverse, rect, back));
    EXPECT_NEAR(back.x, world.x, 1e-3f) << orthographic;
    EXPECT_NEAR(back.y, world.y, 1e-3f) << orthographic;
    EXPECT_NEAR(back.z, world.z, 1e-3f) << orthographic;
  }
}
