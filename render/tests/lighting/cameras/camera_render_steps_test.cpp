// What a camera does while it renders, on the recording test device: the surfaces it binds and
// their resolves, the per-camera matrices of the built-in block and the flipped view of the global
// values, the sky with its command-buffer events, and the halos and flares once per eye in stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/cameras/camera_render_support.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/textures/targets/render_target.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/tests/lighting/cameras/camera_world_fixture.h"

namespace {

// Records what the camera asks of the parts that draw for it, in call order.
class RecordingRenderServices : public CameraRenderServices {
 public:
  // Null until a test sets skyMaterial, which is how a camera without a sky is played.
  Material* GetSkyMaterial(Camera&) override { return skyMaterial; }
  // The name logged depends on pointer identity, so a render that passed on a different material
  // than GetSkyMaterial gave would show up as "other sky" and fail the comparison of events.
  void DrawSky(Material* material, Camera&) override {
    events.push_back(material == skyMaterial ? "sky" : "other sky");
  }
  // The event number goes into the text, so one list comparison checks both which events ran and
  // where they sit relative to the sky.
  void RunCommandBufferEvent(Camera&, int32_t event, RenderNodeQueue&) override {
    events.push_back("event " + std::to_string(event));
  }
  // The view is copied, because the reference need not outlive the call and the tests compare it
  // afterwards.
  void RenderHalos(ViewRenderData*, ShaderRenderState&, const Matrix44& view) override {
    events.push_back("halos");
    haloViews.push_back(view);
  }
  bool HasEnabledFlareSwitch(Camera&) override { return flareSwitch; }
  void RenderFlares(ViewRenderData*, ShaderRenderState&, const Matrix44&, Camera&) override {
    events.push_back("flares");
  }

  // Compared by address only in this class, never read through.
  Material* skyMaterial = nullptr;
  bool flareSwitch = false;
  std::vector<std::string> events;
  std::vector<Matrix44> haloViews;
};

// Each test gets one camera named "eye" on a fresh recording device with an 800 by 600 display.
// The recorded calls build up over a whole test, so a count taken late includes what earlier steps
// issued.
class CameraRenderStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Property names need real ids: a value sheet takes no entry for a name without one.
    namesMade = !ShaderPropertyName::IsRegistryStarted();
    // namesMade remembers whether this fixture started the registry, so TearDown releases it only
    // then and leaves alone one that was already running.
    if (namesMade) ShaderPropertyName::InitializeRegistry();
    DefineCameraClass();
    DefineGraphicsConfigClass();
    DefineRenderTargetClass();
    ASSERT_TRUE(StartObjectSystem());
    ASSERT_TRUE(SurfaceTargetMap::Create());
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    SetDisplaySizeSource(&FixedPixelSize<800, 600>);
    Entity* entity = CreateEntityWithComponents("eye", "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    SetCameraRenderServices(&services);
    // The state is a plain member set up by hand; DestroyStorage in TearDown is the matching half.
    state.Construct();
  }
  // Undoes SetUp from the camera's side inward. The services are unhooked first because they are a
  // member of the fixture and die with it, and the entities go while the object system is still
  // running.
  void TearDown() override {
    state.DestroyStorage();
    SetCameraRenderServices(nullptr);
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    StopObjectSystem();
    SurfaceTargetMap::Destroy();
    UndefineRenderTargetClass();
    ReleaseCameraClassesAndDevice(device);
    if (namesMade) ShaderPropertyName::ReleaseRegistry();
  }
  bool namesMade = false;

  // The first number of each eye-mask call since the device was made, in call order. Nothing
  // clears the record between two uses in one test.
  std::vector<double> EyeMasks() const {
    std::vector<double> masks;
    for (const RecordedCall& call : device->Only(kRenderDeviceOperationSetStereoEyeMask)) masks.push_back(call.numbers.at(0));
    return masks;
  }

  RecordingRenderDevice* device = nullptr;
  Camera* camera = nullptr;
  std::vector<Entity*> entities;
  RecordingRenderServices services;
  ShaderRenderState state;
};

// Value-initialised, so every field not set here is zero. The size matches the fixture's display,
// and color 0 makes it a depth surface.
RenderSurface MakeSurface(bool color, int32_t samples, bool backBuffer) {
  RenderSurface surface{};
  surface.width = 800;
  surface.height = 600;
  surface.samples = samples;
  surface.color = color ? 1 : 0;
  surface.backBuffer = backBuffer ? 1 : 0;
  return surface;
}

TEST_F(CameraRenderStepsTest, BoundSurfacesAndResolves) {
  RenderSurface backColor = MakeSurface(true, 1, true);
  RenderSurface backDepth = MakeSurface(false, 1, true);
  device->backBufferColor = &backColor;
  device->backBufferDepth = &backDepth;
  // No surfaces of its own: the back buffer's, and the result says so.
  EXPECT_TRUE(camera->BindTargetSurfaces());
  // Fatal on purpose: back() on an empty list would be undefined.
  ASSERT_FALSE(device->targetSetups.empty());
  EXPECT_EQ(device->targetSetups.back().color[0], &backColor);
  EXPECT_EQ(device->targetSetups.back().depth, &backDepth);
  EXPECT_EQ(device->targetSetups.back().cubeFace, -1);
  EXPECT_EQ(device->targetSetups.back().depthSlice, 0);
  // An off-screen colour surface of its own keeps the back buffer's depth.
  RenderSurface offscreen = MakeSurface(true, 4, false);
  // Only the colour is replaced and no depth surface is set, so this shows that the fallback to
  // the back buffer is made for colour and depth separately. One surface of the camera's own is
  // enough to turn the result to false.
  camera->settings.colorSurfaces[0] = &offscreen;
  camera->settings.colorSurfaceCount = 1;
  EXPECT_FALSE(camera->BindTargetSurfaces());
  EXPECT_EQ(device->targetSetups.back().color[0], &offscreen);
  EXPECT_EQ(device->targetSetups.back().depth, &backDepth);
  // The surface is a local of this test, while the camera lives on until TearDown, so the pointer
  // must not stay behind.
  camera->settings.colorSurfaces[0] = nullptr;

  // Only a multisampled colour surface is resolved, in place, then its depth surface.
  RenderSurface depth = MakeSurface(false, 4, false);
  RenderSurface single = MakeSurface(true, 1, false);
  // The colour surface decides alone: the depth surface has four samples here, yet with a
  // single-sampled or null colour it is not resolved either.
  ResolveSurfaces(&single, &depth);
  ResolveSurfaces(nullptr, &depth);
  EXPECT_EQ(device->Count(kRenderDeviceOperationResolveSurfaceSamples), 0u);
  // The first call gives two resolves, colour then depth. The second has no depth surface and
  // gives one more for the colour, which makes the three checked below in that order.
  ResolveSurfaces(&offscreen, &depth);
  ResolveSurfaces(&offscreen, nullptr);
  const auto resolves = device->Only(kRenderDeviceOperationResolveSurfaceSamples);
  ASSERT_EQ(resolves.size(), 3u);
  EXPECT_EQ(resolves[0].pointers.at(0), &offscreen);
  EXPECT_EQ(resolves[1].pointers.at(0), &depth);
  EXPECT_EQ(resolves[2].pointers.at(0), &offscreen);
  for (const RecordedCall& call : resolves) EXPECT_EQ(call.numbers.at(0), kCameraResolveMode);
  // Both surfaces are locals, and the device outlives them until TearDown.
  device->backBufferColor = nullptr;
  device->backBufferDepth = nullptr;
}

TEST_F(CameraRenderStepsTest, ATargetTextureGivesItsOwnAntiAliasingWhateverThePresetSays) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The capabilities are shared by the whole process, so the old value is kept and put back at the
  // end for the tests that follow.
  const uint8_t multisampled = caps->renderTargets.multisampledRenderTargets;
  caps->renderTargets.multisampledRenderTargets = 1;
  // Multisampled targets are allowed at this point, so the 1 comes from the lack of a request and
  // not from the device.
  EXPECT_EQ(camera->GetAntiAliasingSamples(), 1);  // no preset asks for more
  auto* target = static_cast<RenderTarget*>(CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(target, nullptr);
  target->SetAntiAliasing(8);
  camera->SetTargetTexture(target);
  EXPECT_EQ(camera->GetAntiAliasingSamples(), 8);
  // The camera lets go of the target before it is destroyed, and so holds no pointer to a dead
  // object when it is torn down.
  camera->SetTargetTexture(nullptr);
  DestroyObject(target, false);
  caps->renderTargets.multisampledRenderTargets = multisampled;
}

TEST_F(CameraRenderStepsTest, CameraMatricesOfTheBuiltinBlockAndTheFlippedView) {
  TransformComponent* transform = GetTransformOfEntity(camera->GetOwner());
  transform->SetWorldPosition({1.0f, 2.0f, 3.0f});
  // A quarter turn about y: the camera looks down world +x.
  const float half = std::sqrt(0.5f);
  // A quaternion in x, y, z, w order holds the sine and cosine of half the angle: for 90 degrees
  // both are those of 45 degrees, about 0.7071.
  transform->SetWorldRotation({0.0f, half, 0.0f, half});
  // The test passes the move on to the camera itself, before SetShaderValues, so the values are
  // taken from the new pose.
  camera->OnTransformChanged();
  camera->SetShaderValues(&state);
  // Built before the lookups by name below, which turn each name into an index into the device's
  // built-in arrays.
  BuildBuiltinPropertyNameTables();
  int32_t worldToCamera = -1, cameraToWorld = -1, projection = -1, inverseProjection = -1, position = -1;
  ASSERT_TRUE(FindBuiltinMatrixName("_WorldToCamera", &worldToCamera));
  ASSERT_TRUE(FindBuiltinMatrixName("_CameraToWorld", &cameraToWorld));
  ASSERT_TRUE(FindBuiltinMatrixName("_CameraProjection", &projection));
  ASSERT_TRUE(FindBuiltinMatrixName("_InverseCameraProjection", &inverseProjection));
  ASSERT_TRUE(FindBuiltinVectorName("_ViewPosition", &position));
  const Matrix44& view = device->builtins.matrices[worldToCamera];
  // A point five units ahead of the camera is at +5 on the shaders' camera z.
  const Float3 ahead = view.MultiplyPoint3({1.0f + 5.0f, 2.0f, 3.0f});
  EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
  EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
  EXPECT_NEAR(ahead.z, 5.0f, 1e-4f);
  // The way back: (0, 0, 5) in camera space returns to world (6, 2, 3), the point used above.
  const Float3 back = device->builtins.matrices[cameraToWorld].MultiplyPoint3({0.0f, 0.0f, 5.0f});
  EXPECT_NEAR(back.x, 6.0f, 1e-4f);
  EXPECT_NEAR(back.z, 3.0f, 1e-4f);
  EXPECT_EQ(device->builtins.vectors[position][0], 1.0f);
  EXPECT_EQ(device->builtins.vectors[position][2], 3.0f);
  EXPECT_EQ(device->builtins.vectors[position][3], 0.0f);
  EXPECT_TRUE(Matrix44::EqualsWithin(device->builtins.matrices[projection], camera->GetProjectionMatrix(), 1e-6f));
  Matrix44 product;
  // Checks the inverse by multiplying rather than against fixed numbers. The tolerance is wider
  // than for the projection itself, since rounding of the inversion and the product adds up.
  MultiplyMatrices44(device->builtins.matrices[projection], device->builtins.matrices[inverseProjection], product);
  Matrix44 identity;
  identity.SetIdentity();
  EXPECT_TRUE(Matrix44::EqualsWithin(product, identity, 1e-4f));
  // The flipped view applies the camera view after flipping y: a point one above the camera, seen
  // through the flip, is its mirror below.
  const int32_t index = state.globalValues.Find(kSheetMatrix, ShaderPropertyName::IdFromString(kFlippedViewPropertyName));
  ASSERT_GE(index, 0);
  Matrix44 flipped;
  // ValueAt points into the sheet's raw storage, so the matrix is copied out before it is used.
  std::memcpy(flipped.m, state.globalValues.ValueAt(index), sizeof flipped.m);
  // World (6, -3, 3) becomes (6, 3, 3) by the flip; the camera sits at y = 2, so the view gives y
  // = 3 - 2 = 1 and z = 6 - 1 = 5. Without the flip, y would be -3 - 2 = -5.
  const Float3 above = flipped.MultiplyPoint3({1.0f + 5.0f, -3.0f, 3.0f});
  EXPECT_NEAR(above.y, 1.0f, 1e-4f);
  EXPECT_NEAR(above.z, 5.0f, 1e-4f);
}

TEST_F(CameraRenderStepsTest, TheSkyNeedsSkyClearsAndAMaterialAndSitsBetweenItsEvents) {
  // The recorder needs just a distinct non-null address, so an int supplies one.
  int materialStandIn = 0;
  camera->SetClearFlags(kCameraClearSky);
  camera->DrawSky();  // no material: nothing, not even the events
  EXPECT_TRUE(services.events.empty());
  services.skyMaterial = reinterpret_cast<Material*>(&materialStandIn);
  // Now the material is there and the clear mode is the one thing that forbids the sky.
  camera->SetClearFlags(kCameraClearSolidColor);
  camera->DrawSky();
  EXPECT_TRUE(services.events.empty());
  camera->SetClearFlags(kCameraClearSky);
  camera->DrawSky();
  EXPECT_EQ(services.events, (std::vector<std::string>{"event 14", "sky", "event 15"}));

  services.events.clear();
  // Without a camera the call does nothing, even when asked to clear.
  Camera::DrawSkyNow(true, nullptr);
  EXPECT_TRUE(services.events.empty());
  // The immediate form draws the sky without events 14 and 15 around it, and its first argument
  // asks for a clear of depth and stencil.
  Camera::DrawSkyNow(true, camera);
  EXPECT_EQ(services.events, (std::vector<std::string>{"sky"}));
  // The record covers the whole test, so a single clear also proves that the earlier DrawSky calls
  // issued none.
  const auto clears = device->Only(kRenderDeviceOperationClear);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].numbers.at(0), 6.0);  // depth and stencil
  Camera::DrawSkyNow(false, camera);
  EXPECT_EQ(device->Count(kRenderDeviceOperationClear), 1u);
}

TEST_F(CameraRenderStepsTest, HalosAndFlaresOncePerEyeInStereoAndTheEyeMaskEndsAtThree) {
  Matrix44 left, right;
  // Opposite offsets make the two views differ, so halos drawn with the wrong eye's matrix would
  // be caught.
  left.SetTranslate({1.0f, 0.0f, 0.0f});
  right.SetTranslate({-1.0f, 0.0f, 0.0f});
  camera->SetStereoViewMatrix(0, left);
  camera->SetStereoViewMatrix(1, right);
  services.flareSwitch = true;
  camera->RenderFlaresAndHalos(nullptr, state, kRenderFlagStereoPacked);
  EXPECT_EQ(services.events, (std::vector<std::string>{"halos", "flares", "halos", "flares"}));
  // Mask 1 for the first eye, 2 for the second, then 1 + 2 = 3 so that both eyes are drawn to
  // again once the loop is over.
  EXPECT_EQ(EyeMasks(), (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(services.haloViews.size(), 2u);
  EXPECT_TRUE(Matrix44::EqualsWithin(services.haloViews[0], left, 1e-6f));
  EXPECT_TRUE(Matrix44::EqualsWithin(services.haloViews[1], right, 1e-6f));

  // Mono, without the flare switch: the halos once with the camera's view, no eye masks.
  services.events.clear();
  services.haloViews.clear();
  services.flareSwitch = false;
  camera->RenderFlaresAndHalos(nullptr, state, 0);
  EXPECT_EQ(services.events, (std::vector<std::string>{"halos"}));
  // Still the three masks of the stereo call, since the device's record was not cleared: the mono
  // call added none.
  EXPECT_EQ(EyeMasks().size(), 3u);
  ASSERT_EQ(services.haloViews.size(), 1u);
  EXPECT_TRUE(Matrix44::EqualsWithin(services.haloViews[0], camera->GetWorldToCameraMatrix(), 1e-6f));
}

}  // namespace
