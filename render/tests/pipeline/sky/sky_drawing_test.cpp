// The sky: the sphere's refinement, six faces for six-pass materials of six-sided shaders and the
// sphere per drawable pass otherwise, lost buffers made again, the sky's matrices and sun values, and
// where the material comes from (the camera's enabled sky component, else the scene's).
#include <cmath>

#include "graphics/device/null_render_device.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/sky/sky_drawing.h"
#include "render/pipeline/sky/sky_geometry.h"
#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"

namespace {

// Adds the light and scene settings classes to the drawing fixture, and builders that turn a list
// of pass kinds into a sky material. A test that needs a sun calls UseSun; without it settings_
// stays null and the sky falls back to its values for no sun.
class SkyDrawingTest : public ScreenDrawingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineLightClass());
    ASSERT_TRUE(DefineSceneRenderSettingsClass());
    ScreenDrawingTest::SetUp();
  }
  // Undoes the setup in reverse. The buffers go while the base fixture still stands, the global
  // slot is emptied before the settings it points to are destroyed, and the classes are undefined
  // last, once no object made by this fixture needs them.
  void TearDown() override {
    ReleaseSkyBuffers();
    SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
    if (settings_ != nullptr) DestroyObjectNow(settings_);
    ScreenDrawingTest::TearDown();
    UndefineSceneRenderSettingsClass();
    UndefineLightClass();
  }
  // Scene render settings with the light as their sun.
  void UseSun(Light* light) {
    // ASSERT_NE returns from the enclosing function on failure, which is why UseSun returns void.
    // The slot is filled last, so a failed creation leaves it untouched.
    settings_ = static_cast<SceneRenderSettings*>(
        CreateObjectOfType(&SceneRenderSettings::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(settings_, nullptr);
    settings_->SetSun(light);
    SetGlobalSlot(kSlotSceneRenderSettings, settings_);
  }
  SceneRenderSettings* settings_ = nullptr;
  Material* SkyMaterial(std::vector<ShaderPass*> passes) {
    return NewMaterial(MakeShader(MakeData([](ShaderValueSheet&) {}, std::move(passes)), "Test/Sky"));
  }
  // One pass per number, in the order given, so Passes({0, 1, 4, 2}) makes four passes and the
  // draw counts below can be worked out from the list.
  std::vector<ShaderPass*> Passes(std::initializer_list<int32_t> kinds) {
    std::vector<ShaderPass*> passes;
    for (int32_t kind : kinds) passes.push_back(MakePass(kind));
    return passes;
  }
  Camera* SkyCamera() {
    Camera* camera = NewCamera();
    camera->SetClearFlags(kCameraClearSky);
    return camera;
  }
};

// Repeats the refinement by hand and compares its triangle count with the finished vertex list, so
// a change to the number of rounds or to the horizon limits in BuildSkySphereVertices has to be
// made here as well.
TEST(SkyGeometry, TheSphereRefinesFromEightTrianglesOntoTheUnitSphere) {
  std::vector<SkyTriangle> triangles = MakeSkyOctahedron();
  EXPECT_EQ(triangles.size(), 8u);
  // Each round cuts a triangle into four: 8, 32, 128, then 512.
  for (int i = 0; i < 3; ++i) RefineSkyUniformly(triangles);
  EXPECT_EQ(triangles.size(), 512u);
  // How many triangles the horizon rounds add depends on where the triangles lie, so the test asks
  // for growth and not for a fixed number. The second round uses half the limit of the first.
  RefineSkyNearHorizon(triangles, 0.5f);
  const size_t afterFirst = triangles.size();
  EXPECT_GT(afterFirst, 512u);
  RefineSkyNearHorizon(triangles, 0.25f);
  EXPECT_GT(triangles.size(), afterFirst);
  const std::vector<SkySphereVertex> vertices = BuildSkySphereVertices();
  // Three vertices per triangle, with no sharing between neighbours, as the sphere is drawn
  // without an index buffer.
  EXPECT_EQ(vertices.size(), triangles.size() * 3);
  for (const SkySphereVertex& v : vertices) {
    ASSERT_NEAR(v.position.Magnitude(), 1.0f, 1e-6f);
    ASSERT_EQ(v.color, 0xFFFFFFFFu);
    ASSERT_EQ(v.direction.x, v.position.x);
  }
}

// Corners a and b have the same length before normalizing, so they end at the same height, while c
// is far higher. That makes a-b the flattest edge, and the split has to cut the other two, which
// gives three parts.
TEST(SkyGeometry, ASplitKeepsTheFlattestEdgeAndTheWinding) {
  const Float3 a = Normalize({1, 0.1f, 0}), b = Normalize({0, 0.1f, 1}), c = Normalize({0.5f, 0.9f, 0.5f});
  const SkyTriangle triangle{a, b, c};
  // The cross product flips its sign when the corners run the other way round, so a positive dot
  // product with the parent's normal shows that a part kept the winding.
  const auto normalOf = [](const SkyTriangle& t) { return Cross(t.b - t.a, t.c - t.a); };
  SkyTriangle parts[3];
  SplitSkyTriangle(triangle, parts);
  const Float3 n = normalOf(triangle);
  int keptEdge = 0;
  for (const SkyTriangle& part : parts) {
    EXPECT_GT(Dot(normalOf(part), n), 0.0f);
    for (const Float3& v : {part.a, part.b, part.c}) EXPECT_NEAR(v.Magnitude(), 1.0f, 1e-6f);
    // Compares the coordinates exactly, without a tolerance: the parent's corners must come
    // through the split bit for bit. A corner that was normalized again and moved slightly would
    // not be found.
    const auto has = [&part](const Float3& v) {
      for (const Float3& w : {part.a, part.b, part.c}) {
        if (w.x == v.x && w.y == v.y && w.z == v.z) return true;
      }
      return false;
    };
    const bool hasA = has(a), hasB = has(b);
    keptEdge += hasA && hasB ? 1 : 0;
  }
  // The edge a-b (equal heights) is kept whole in one of the three.
  EXPECT_EQ(keptEdge, 1);
}

// The faces need both six passes and a sixSided flag of 0. The next test sets the flag on a
// six-pass shader and gets the sphere instead.
TEST_F(SkyDrawingTest, SixPassesWithTheSixSidedFlagClearDrawSixFacesOfSixVertices) {
  Camera* camera = SkyCamera();
  Material* material = SkyMaterial(Passes({0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(GetShaderDataOf(material->GetShader())->sixSided, 0);
  DrawSky(material, *camera);
  const auto draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 6u);
  for (size_t i = 0; i < draws.size(); ++i) {
    ASSERT_EQ(draws[i].ranges.size(), 1u);
    // All six faces lie in one buffer of 36 vertices, and pass i draws its own stretch: face 0
    // starts at vertex 0, face 1 at 6, face 5 at 30.
    EXPECT_EQ(draws[i].ranges[0].firstVertex, static_cast<int32_t>(6 * i));
    EXPECT_EQ(draws[i].ranges[0].vertexCount, 6);
  }
}

// Passes of kinds 2 and 3 are skipped. {0, 1, 4, 2} therefore draws three times with or without
// the flag, and {0, 2, 0, 4, 1, 3} draws four times, for its two passes of kind 0 and one each of
// kinds 4 and 1.
TEST_F(SkyDrawingTest, OtherPassCountsOrTheSixSidedFlagDrawTheSphereForPassesOfKindsZeroOneAndFour) {
  Camera* camera = SkyCamera();
  Material* sixSidedOfFour = SkyMaterial(Passes({0, 1, 4, 2}));
  GetShaderDataOf(sixSidedOfFour->GetShader())->sixSided = 1;
  Material* sixSidedOfSix = SkyMaterial(Passes({0, 2, 0, 4, 1, 3}));
  GetShaderDataOf(sixSidedOfSix->GetShader())->sixSided = 1;
  const struct {
    Material* material;
    size_t draws;
  } cases[] = {{SkyMaterial(Passes({0, 1, 4, 2})), 3}, {sixSidedOfFour, 3}, {sixSidedOfSix, 4}};
  for (const auto& c : cases) {
    // The device records calls across cases, so the list is emptied to count the draws of this
    // case alone.
    device.calls.clear();
    DrawSky(c.material, *camera);
    const auto draws = device.Only(kRenderDeviceOperationDrawBuffers);
    ASSERT_EQ(draws.size(), c.draws);
    for (const RecordedCall& draw : draws) {
      ASSERT_EQ(draw.ranges.size(), 1u);
      EXPECT_EQ(draw.ranges[0].firstVertex, 0);
      EXPECT_EQ(draw.ranges[0].vertexCount, GetSkySphereVertexCount());
      // The stored count must agree with a freshly built vertex list, or the draw would read too
      // few or too many vertices.
      EXPECT_EQ(draw.ranges[0].vertexCount, static_cast<int32_t>(BuildSkySphereVertices().size()));
    }
  }
}

// The recorded calls are not cleared in between, so the single draw count at the end covers both
// the null material and the material that is gone.
TEST_F(SkyDrawingTest, NoMaterialOrAnUnresolvedReferenceDrawsNothingAndReportsNothing) {
  Camera* camera = SkyCamera();
  DrawSky(nullptr, *camera);
  Entity* withSky = NewEntity("eye", "Camera", "CameraSkyComponent");
  auto* sky = ComponentOf<CameraSkyComponent>(withSky);
  ASSERT_NE(sky, nullptr);
  Material* material = Material::CreateForShader(MakeShader(MakeData([](ShaderValueSheet&) {}, Passes({0}))));
  ASSERT_NE(material, nullptr);
  sky->SetMaterial(material);
  // Shows that the lookup works while the material lives, so the null result further down can come
  // only from its destruction.
  EXPECT_EQ(FindCameraSkyMaterial(*ComponentOf<Camera>(withSky)), material);
  // The reference stays, to an object that is gone.
  DestroyObjectNow(material);
  EXPECT_NE(sky->GetMaterialId(), 0);
  // Reports are compared with this starting count, so earlier ones do not matter.
  const size_t errors = ErrorReports();
  EXPECT_EQ(FindCameraSkyMaterial(*ComponentOf<Camera>(withSky)), nullptr);
  GetRenderLoopHooks().DrawSky(*ComponentOf<Camera>(withSky));
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 0u);
  EXPECT_EQ(ErrorReports(), errors);
}

// The component's material is alive, so being disabled is the one reason for the null lookup. The
// test gives the scene no sky, so the fallback ends in null too.
TEST_F(SkyDrawingTest, ADisabledSkyComponentGivesWayToTheScenesSky) {
  Entity* withSky = NewEntity("eye", "Camera", "CameraSkyComponent");
  auto* sky = ComponentOf<CameraSkyComponent>(withSky);
  sky->SetMaterial(SkyMaterial(Passes({0})));
  sky->SetEnabled(false);
  EXPECT_EQ(FindCameraSkyMaterial(*ComponentOf<Camera>(withSky)), nullptr);
  EXPECT_EQ(GetCameraRenderServices().GetSkyMaterial(*ComponentOf<Camera>(withSky)), nullptr);
}

TEST_F(SkyDrawingTest, TheSkySitsAroundTheCameraWithAnInfiniteFarPlane) {
  Camera* camera = SkyCamera();
  GetTransformOfEntity(camera->GetOwner())->SetLocalPosition({1, 2, 3});
  // Near and far differ, so a mix-up would show: the far clip sets the scale of the sky in the
  // world matrix, and the near clip enters the projection's depth offset.
  camera->SetFarClip(100.0f);
  camera->SetNearClip(0.5f);
  SetSkyMatrices(*camera, device);
  const Matrix44& world = device.worldMatrix;
  EXPECT_FLOAT_EQ(world.m[0], 100.0f * kSkyFarScale);
  EXPECT_FLOAT_EQ(world.m[5], 100.0f * kSkyFarScale);
  EXPECT_FLOAT_EQ(world.m[12], 1.0f);
  EXPECT_FLOAT_EQ(world.m[13], 2.0f);
  EXPECT_FLOAT_EQ(world.m[14], 3.0f);
  const Matrix44& projection = device.projectionMatrix;
  // Matrices are stored by columns, with the translation in elements 12 to 14, so element 11 at -1
  // makes clip w the negated view depth, as in any perspective projection.
  EXPECT_EQ(projection.m[11], -1.0f);
  EXPECT_FLOAT_EQ(projection.m[10], kSkyDepthScale);
  EXPECT_FLOAT_EQ(projection.m[14], 0.5f * kSkyNearScale * kSkyDepthOffset);
  // The camera's own projection is kept in its other elements.
  EXPECT_FLOAT_EQ(projection.m[0], camera->GetNonObliqueProjectionForNear(0.5f).m[0]);

  // projection above refers to the device's own matrix, which the next SetSkyMatrices call
  // overwrites, so the perspective checks must come first. An orthographic camera still gets a
  // perspective sky, with plain scales of 1 in place of its own.
  camera->SetOrthographic(true);
  SetSkyMatrices(*camera, device);
  const Matrix44& ortho = device.projectionMatrix;
  EXPECT_EQ(ortho.m[0], 1.0f);
  EXPECT_EQ(ortho.m[5], 1.0f);
  EXPECT_EQ(ortho.m[11], -1.0f);
  EXPECT_EQ(ortho.m[15], 1.0f);
}

// No sun is set here, so this covers the fallback: a black colour and the direction (0, 0, -1). A
// w of 0 marks the position as a direction.
TEST_F(SkyDrawingTest, TheSunsColourAndDirectionReachTheDeviceLightValues) {
  Camera* camera = SkyCamera();
  SetSkyShaderValues(*camera, device);
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  const ShaderRenderState& global = *GetGlobalShaderRenderState();
  const Float4 color = ReadLightVector(device, global, ids.lightColor0);
  const Float4 position = ReadLightVector(device, global, ids.lightPosition0);
  EXPECT_EQ(color.x, 0.0f);
  EXPECT_EQ(color.w, 0.0f);
  EXPECT_EQ(position.x, 0.0f);
  EXPECT_EQ(position.y, 0.0f);
  EXPECT_EQ(position.z, -1.0f);
  EXPECT_EQ(position.w, 0.0f);
}

TEST_F(SkyDrawingTest, WithASunItsColourAndDirectionReachTheDeviceLightValues) {
  Camera* camera = SkyCamera();
  Entity* sunEntity = NewEntity("sun", "Light");
  auto* sun = ComponentOf<Light>(sunEntity);
  ASSERT_NE(sun, nullptr);
  sun->SetColor({0.5f, 0.25f, 1.0f, 1.0f});
  sun->SetIntensity(2.0f);
  // Runs after the colour and intensity are set, so the parameters compared below hold those
  // values.
  sun->GetRenderData()->FillParameterBlock();
  // Turned 90 degrees about y: its local -z points along world -x.
  GetTransformOfEntity(sunEntity)->SetLocalRotation({0.0f, 0.70710678f, 0.0f, 0.70710678f});
  // SetSkyShaderValues is handed no light, so the sun has to reach it through the settings in the
  // global slot.
  UseSun(sun);
  SetSkyShaderValues(*camera, device);
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  const ShaderRenderState& global = *GetGlobalShaderRenderState();
  const Float4 color = ReadLightVector(device, global, ids.lightColor0);
  const Float4 position = ReadLightVector(device, global, ids.lightPosition0);
  EXPECT_FLOAT_EQ(color.x, sun->GetRenderData()->parameters.color.x);
  EXPECT_FLOAT_EQ(color.z, sun->GetRenderData()->parameters.color.z);
  // Blue is 1 and the intensity 2, so a bound of 1.5 fails if the intensity is left out.
  EXPECT_GT(color.z, 1.5f);  // colour times intensity
  EXPECT_NEAR(position.x, -1.0f, 1e-5f);
  EXPECT_NEAR(position.y, 0.0f, 1e-5f);
  EXPECT_NEAR(position.z, 0.0f, 1e-5f);
  EXPECT_EQ(position.w, 0.0f);
  // The switch keeps the direction and blackens the colour.
  SetSkySunColorDisabled(true);
  SetSkyShaderValues(*camera, device);
  EXPECT_EQ(ReadLightVector(device, global, ids.lightColor0).z, 0.0f);
  // The switch is not part of the fixture and TearDown does not reset it, so it is put back here
  // for later tests.
  SetSkySunColorDisabled(false);
}

// A device whose vertex buffers can be told they lost their contents.
class LosingBuffer final : public DeviceBuffer {
 public:
  LosingBuffer() : DeviceBuffer(kDeviceBufferVertex) {}
  bool IsContentLost() const override { return lost; }
  bool lost = false;
};
// Counts the buffers made and deleted and keeps the newest one within reach, so a test can mark it
// lost. It deletes what it created, and last must not be used after that buffer has been deleted.
class LosingDevice final : public NullRenderDevice {
 public:
  DeviceBuffer* CreateVertexBuffer() override {
    ++created;
    last = new LosingBuffer;
    return last;
  }
  void DeleteBuffer(DeviceBuffer* buffer) override {
    ++deleted;
    delete buffer;
  }
  // Keeps the size of the latest upload, not a sum.
  void UpdateBuffer(DeviceBuffer*, int32_t, int32_t, int32_t size, const void*, int32_t) override { uploaded = size; }
  int created = 0, deleted = 0, uploaded = 0;
  LosingBuffer* last = nullptr;
};

// The sky buffers outlive a single call, so the test must release them while its own device is
// still installed; only then do the deletions reach the device that made them.
TEST(SkyBuffers, ABufferReportingItselfLostIsMadeAgainAtTheNextUse) {
  LosingDevice losing;
  RenderDevice* previous = GetCurrentRenderDevice();
  RenderDevice* previousMain = GetMainRenderDevice();
  SetCurrentRenderDevice(&losing);
  SetMainRenderDevice(&losing);
  // 36 face vertices of 24 bytes each make the 864 bytes.
  DeviceBuffer* first = GetSkyFaceBuffer();
  EXPECT_EQ(losing.uploaded, 864);
  EXPECT_EQ(GetSkyFaceBuffer(), first);
  EXPECT_EQ(losing.created, 1);
  // Marking the buffer does nothing by itself; the next request notices the loss, deletes the old
  // buffer and makes a new one.
  losing.last->lost = true;
  GetSkyFaceBuffer();
  EXPECT_EQ(losing.created, 2);
  EXPECT_EQ(losing.deleted, 1);
  GetSkySphereBuffer();
  // A sphere vertex takes 28 bytes: 12 for the position, 4 for the colour and 12 for the
  // direction.
  EXPECT_EQ(losing.uploaded, GetSkySphereVertexCount() * 28);
  losing.last->lost = true;
  GetSkySphereBuffer();
  // Two face buffers and two sphere buffers by now. Each loss has deleted one, and the release
  // deletes the two still in use, which makes four deletions.
  EXPECT_EQ(losing.created, 4);
  ReleaseSkyBuffers();
  EXPECT_EQ(losing.deleted, 4);
  SetCurrentRenderDevice(previous);
  SetMainRenderDevice(previousMain);
}

}  // namespace
