// The tree billboard atlas: its layout against shares worked out by hand, re-rendering only on
// turns past the threshold (never on moves), each prototype's rectangle as the viewport on the
// recording device, drawn in black at unit instance scale, and the viewing camera current again
// afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/delta_angle.h"
#include "foundation/math/rotation.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/entities/entity_creation.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"
#include "serialization/shader/shader.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture_classes.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/tree_billboard_atlas.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// A prototype asks for 256 x aspect texels, the aspect capped at 1, plus one texel of its own. The
// sum picks the width, and the rectangles are then scaled to fill it: for aspects 0.5 and 2 the
// first share is 128 / 386 of 512, about 169.8 texels, or 167.8 once a texel is taken off at both
// ends.
TEST(TreeAtlasLayoutTest, SharesGiveTheNearestPowerOfTwoAndPaddedRectangles) {
  struct Case {
    std::vector<float> aspects;
    int32_t width;
  };
  const std::vector<Case> cases = {
      {{0.5f, 2.0f}, 512},                   // 129 + 257 = 386: nearer 512 than 256
      {std::vector<float>(20, 1.0f), 2048},  // 5140, clamped
      {{0.25f, 0.25f, 0.25f}, 256},          // 195: nearer 256 than 128
      {{0.74609375f}, 256},                  // 192: as near 128 as 256, the tie goes up
      {{0.5f}, 128},                         // 129: nearer 128
      {{0.373046875f, 0.25f}, 128},          // 96.5 + 65 = 161.5 rounds to 162, nearer 128 than 256
      // A flat prototype (aspect infinite) takes a full share, an empty one (NaN) none: 257 + 1.
      {{INFINITY, NAN}, 256},
  };
  for (const Case& c : cases) {
    int32_t width = 0;
    DynamicArray<TreeAtlasRect> rects;
    // The tag is set before the layout allocates through the array; the storage is released by
    // hand at the end of the pass.
    rects.tag = kMemoryTagDefault;
    ASSERT_TRUE(ComputeTreeAtlasLayout(c.aspects.data(), c.aspects.size(), kTreeAtlasMaxWidth, width, rects));
    EXPECT_EQ(width, c.width) << c.aspects.size();
    ASSERT_EQ(rects.size, c.aspects.size());
    // NaN fails the comparison and counts as 0, while infinity is cut to 1. The order of the tests
    // matters, because a plain min would not treat NaN this way reliably.
    auto aspect = [](float a) { return a >= 0.0f ? std::min(a, 1.0f) : 0.0f; };
    double total = 0.0;
    for (float a : c.aspects) total += 256.0 * aspect(a) + 1.0;
    double u = 0.0;
    const double texel = 1.0 / width;
    for (size_t i = 0; i < rects.size; ++i) {
      // The extra texel is in the total but not in the share, so the shares add up to slightly
      // less than 1: 384 / 386 for the first case. A prototype with no share still gets the
      // two-texel deduction, which makes its expected width negative.
      const double share = 256.0 * aspect(c.aspects[i]) / total;
      EXPECT_NEAR(rects[i].u, u + texel, 1e-6) << i;
      EXPECT_NEAR(rects[i].width, share - 2 * texel, 1e-6) << i;
      EXPECT_EQ(rects[i].v, 0.0f);
      EXPECT_EQ(rects[i].height, 1.0f);
      u += share;
    }
    rects.FreeStorage();
  }
}

TEST(TreeAtlasLayoutTest, DeltaAngleWrapsIntoOneHalfTurnEitherWay) {
  const float pi = 3.14159265f;
  EXPECT_NEAR(DeltaAngle(0.1f, 0.3f), 0.2f, 1e-6f);
  EXPECT_NEAR(DeltaAngle(0.3f, 0.1f), -0.2f, 1e-6f);
  // The result is the second angle minus the first, brought within half a turn. Here the raw
  // difference is 2 pi - 0.2, which wraps to -0.2; in the last case two full turns drop out of 4
  // pi + 0.5. The tolerance is wider because the larger multiples of pi lose float precision.
  EXPECT_NEAR(DeltaAngle(-pi + 0.1f, pi - 0.1f), -0.2f, 1e-5f);
  EXPECT_NEAR(DeltaAngle(pi - 0.1f, -pi + 0.1f), 0.2f, 1e-5f);
  EXPECT_NEAR(DeltaAngle(0.0f, 4.0f * pi + 0.5f), 0.5f, 1e-5f);
}

// Runs a real atlas, camera, shader, materials and meshes against a recording device. A test must
// call GivePrototypes before it touches the atlas, which does not exist until then. Whatever the
// helpers create for the prototypes goes into the three lists, from which TearDown frees it.
class TreeBillboardAtlasTest : public TerrainTest {
 protected:
  void SetUp() override {
    // These classes are defined before the base setup, and the matching undefine calls come after
    // the base teardown, so the types are there for as long as objects of them may be.
    DefineTextureClasses();
    DefineCameraClass();
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineMeshClass());
    TerrainTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    CreateCameraRegistry();
    SetCurrentRenderDevice(&device);
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    // The limits are far above the atlas size and all format entries are marked as supported, so
    // that creating the atlas texture does not depend on the capabilities left by something else.
    caps->maxTextureSize = 16384;
    caps->maxRenderTextureSize = 16384;
    caps->nonPowerOfTwoSupport = 2;
    std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
    viewer = MakeCamera();
  }
  void TearDown() override {
    // The atlas goes first because it was built on the asset's tree database and has materials and
    // meshes to refer to, which are destroyed next.
    atlas.reset();
    for (Object* object : objects) DestroyObjectNow(object);
    for (Shader* shader : shaders) {
      // The shader data belongs to the fixture, which deletes it just below. Clearing the pointer
      // keeps the shader's destruction away from it.
      shader->compiledState = nullptr;
      DestroyObjectNow(shader);
    }
    for (ShaderData* data : shaderData) DeleteTagged(data, kMemoryTagShaderRuntime);
    ShutdownShaderSystem();
    SetCurrentRenderDevice(nullptr);
    DestroyCameraRegistry();
    DestroyGlobalShaderRenderState();
    TerrainTest::TearDown();
    UndefineMeshClass();
    UndefineMaterialClass();
    UndefineCameraClass();
    UndefineTextureClasses();
  }
  Camera* MakeCamera() {
    // The component names are a variable argument list, ended by the null pointer.
    Entity* entity = CreateEntityWithComponents(CoreString("viewer"), "TransformComponent", "Camera", nullptr);
    EXPECT_NE(entity, nullptr);
    return static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  }
  // A shader of one pass with both stage programs, so that its materials draw.
  Shader* DrawingShader() {
    auto* data = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
      ShaderProgram* program = MakeProgram({ShaderKeywordSet{}}, stage);
      pass->SetProgram(stage, program);
      // Drops the creator's reference; the pass keeps the program for the draws.
      program->Release();
    }
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    subShader->AddPass(pass);
    data->AddSubShader(subShader);
    shaderData.push_back(data);
    auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->SetName("Test/TreeBillboard");
    // The field is declared for another type but carries the ShaderData here, hence the cast. The
    // list entry above is what gets it deleted later.
    shader->compiledState = reinterpret_cast<CompiledShader*>(data);
    shaders.push_back(shader);
    return shader;
  }
  // Prototypes of the given aspects, each a mesh of one triangle with one billboard material (of
  // the shader, when given).
  void GivePrototypes(const std::vector<float>& aspects, Shader* shader = nullptr) {
    TreeDatabase& trees = asset->treeDatabase;
    ASSERT_TRUE(ResizeArrayElements(trees.prototypeRenderData, aspects.size(), 68));
    for (size_t i = 0; i < aspects.size(); ++i) {
      TreeTemplateRenderData& record = trees.prototypeRenderData[i];
      auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      objects.push_back(mesh);
      const Float3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      const uint16_t triangle[3] = {0, 1, 2};
      ASSERT_TRUE(mesh->SetVertices(corners, 3));
      ASSERT_TRUE(mesh->SetIndices16(triangle, 3, 0, kTopologyTriangles, true));
      Material* material = shader != nullptr ? Material::CreateForShader(shader) : Material::CreateRuntime();
      objects.push_back(material);
      record.kind = kTreeTemplateMesh;
      record.meshId = mesh->GetObjectId();
      record.billboardMaterials.PushBack(material->GetObjectId());
      record.billboardHalfHeight = 2.0f;
      // The radius follows from the aspect so that the two agree: aspect 0.5 with half height 2
      // gives radius 1.
      record.billboardRadius = 2.0f * aspects[i];
      record.billboardAspect = aspects[i];
      record.billboardTop = 4.0f;
    }
    // Built last, because the constructor already computes the layout from the records filled
    // above: its width can be read straight away.
    atlas = std::make_unique<TreeBillboardAtlas>(&trees);
  }
  // Angles are in radians, x for pitch and y for yaw, with no roll. The position is left alone, so
  // a test can change one without the other.
  void Turn(Camera* camera, float x, float y) {
    GetTransformOfEntity(camera->GetOwner())->SetWorldRotation(EulerToQuaternion({x, y, 0.0f}, kRotationOrderZXY));
  }

  RecordingRenderDevice device;
  TerrainAsset* asset = nullptr;
  Camera* viewer = nullptr;
  std::unique_ptr<TreeBillboardAtlas> atlas;
  std::vector<Object*> objects;
  std::vector<Shader*> shaders;
  std::vector<ShaderData*> shaderData;
};

TEST_F(TreeBillboardAtlasTest, MovesNeverRenderAgainTurnsPastTheThresholdDo) {
  GivePrototypes({0.5f, 2.0f});
  EXPECT_EQ(atlas->width, 512);
  ASSERT_NE(atlas->texture, nullptr);
  ASSERT_NE(atlas->camera, nullptr);
  EXPECT_EQ(atlas->camera->GetTargetTexture(), atlas->texture);
  // The atlas camera stays disabled, so it renders when Update asks for it and not as an ordinary
  // enabled camera.
  EXPECT_FALSE(atlas->camera->GetEnabled());
  Turn(viewer, 0.3f, 1.0f);
  EXPECT_TRUE(atlas->Update(*viewer)) << "the first update always renders";
  EXPECT_NEAR(atlas->renderedAngleX, 0.3f, 1e-4f);
  EXPECT_NEAR(atlas->renderedAngleY, 1.0f, 1e-4f);
  TransformComponent* transform = GetTransformOfEntity(viewer->GetOwner());
  // Moves of up to hundreds of units leave the rotation alone, so none of them may cause a render.
  for (float step : {1.0f, 50.0f, -300.0f}) {
    transform->SetWorldPosition({step, step * 0.5f, -step});
    EXPECT_FALSE(atlas->Update(*viewer)) << step;
  }
  // Half the threshold on x is too little. The next turn restores x and moves y by twice the
  // threshold, so y alone has to trigger the render.
  Turn(viewer, 0.3f + kTreeAtlasRerenderAngle * 0.5f, 1.0f);
  EXPECT_FALSE(atlas->Update(*viewer)) << "below the threshold";
  Turn(viewer, 0.3f, 1.0f + kTreeAtlasRerenderAngle * 2.0f);
  EXPECT_TRUE(atlas->Update(*viewer));
  // The successful update stored the new angles, so a repeat without a turn does nothing.
  EXPECT_FALSE(atlas->Update(*viewer));
  // A texture that lost its surfaces renders again at the next update.
  atlas->texture->Release();
  EXPECT_TRUE(atlas->Update(*viewer));
}

TEST_F(TreeBillboardAtlasTest, EachPrototypeDrawsIntoItsRectangleAndTheViewerIsCurrentAgain) {
  GivePrototypes({0.5f, 2.0f, 1.0f}, DrawingShader());
  GetCameraRegistry()->SetCurrentCamera(viewer);
  device.viewports.clear();
  // Stale values from earlier draws, which the atlas must not draw with.
  const int32_t scaleId = ShaderPropertyName::IdFromString("_TreeInstanceScale");
  // Each component differs from the expected 1, as do those of the colour below from opaque black,
  // so a value the atlas failed to set would show in the comparison.
  ASSERT_EQ(SetGlobalShaderVector(scaleId, {3.0f, 0.5f, 2.0f, 7.0f}), kGlobalShaderValueDone);
  device.ImmediateColor(1.0f, 0.5f, 0.25f, 0.0f);
  // The viewport, the draw colour and the instance scale in force at every draw.
  std::vector<RectInt> drawnInto;
  std::vector<std::vector<float>> colors;
  std::vector<ShaderVector> scales;
  // Runs as the device records a call, so it sees the state in force at that moment and not the
  // state left after Update. It captures local vectors by reference and has to be removed before
  // the test returns, as the device outlives them.
  device.inspect = [&](RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationDrawBuffers && !device.viewports.empty()) {
      drawnInto.push_back(device.viewports.back());
      const float* c = device.immediate.current.color;
      colors.push_back({c[0], c[1], c[2], c[3]});
      ShaderVector scale{};
      EXPECT_EQ(GetGlobalShaderVector(scaleId, &scale), kGlobalShaderValueDone);
      scales.push_back(scale);
    }
  };
  Turn(viewer, 0.2f, 0.0f);
  ASSERT_TRUE(atlas->Update(*viewer));
  EXPECT_EQ(GetCameraRegistry()->GetCurrentCamera(), viewer);
  // The pixel rectangle of every prototype's rectangle appears as a viewport, in prototype order.
  const float w = static_cast<float>(atlas->width);
  // Serves as count and cursor in one: a viewport is compared with the next unmatched rectangle,
  // and unrelated viewports are skipped. The aspects sum to 643 texels, giving width 512; the
  // first rectangle starts at x = 1 and is 99.9 wide, which truncates to 99, and one pixel of
  // difference is allowed.
  size_t found = 0;
  for (const RectInt& viewport : device.viewports) {
    if (found == atlas->rects.size) break;
    const TreeAtlasRect& rect = atlas->rects[found];
    if (viewport.x == static_cast<int32_t>(std::floor(rect.u * w + 0.5f)) && viewport.height == 256 &&
        std::abs(viewport.width - static_cast<int32_t>(rect.width * w)) <= 1) {
      ++found;
    }
  }
  EXPECT_EQ(found, atlas->rects.size);
  // One draw per prototype (one material, one pass), each inside its own rectangle.
  device.inspect = nullptr;
  // Exactly one draw per prototype also makes the index shared by the three vectors and the
  // rectangles valid below.
  ASSERT_EQ(drawnInto.size(), atlas->rects.size);
  for (size_t i = 0; i < drawnInto.size(); ++i) {
    const TreeAtlasRect& rect = atlas->rects[i];
    EXPECT_EQ(drawnInto[i].x, static_cast<int32_t>(std::floor(rect.u * w + 0.5f))) << i;
    EXPECT_LE(std::abs(drawnInto[i].width - static_cast<int32_t>(rect.width * w)), 1) << i;
    EXPECT_EQ(colors[i], (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f})) << i;
    EXPECT_EQ(scales[i], (ShaderVector{1.0f, 1.0f, 1.0f, 1.0f})) << i;
  }
  float tilt = 0.0f;
  float blend = 0.0f;
  atlas->GetFadeFactors(tilt, blend);
  // The tilt factor depends on the pitch: 1 - cos(0.2) is about 0.02. The blend is only held to
  // its range, above 0 and up to 1.
  EXPECT_NEAR(tilt, 1.0f - std::cos(0.2f), 1e-4f);
  EXPECT_GT(blend, 0.0f);
  EXPECT_LE(blend, 1.0f);
}

}  // namespace
