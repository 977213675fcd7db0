// The strip-renderer bindings called from C# on a line strip and a streak of their own entities.
#include <gtest/gtest.h>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/destruction/object_destruction.h"
#include "render/geometry/renderers/line_strip_renderer.h"
#include "render/geometry/renderers/streak_renderer.h"
#include "render/lighting/decals/decal_projector.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"
#include "render/pipeline/nodes/renderer.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Each test builds native components, passes their script wrappers to a named managed method
// through RunManaged, and then reads the native fields to see what the script left there. The
// fixture makes two entities, one with a line strip and one with a streak, once the classes are
// defined and the base fixture is up. The last test makes an entity, a shader and a material of
// its own and destroys them itself. Wrappers are made only at the moment of the managed call, from
// components that are already checked for null.
class StripRendererBindings : public BindingTest {
 protected:
  void SetUp() override {
    // The classes must exist before the entities name them as components. TearDown undefines them
    // in exactly the reverse order, after the base fixture has gone.
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineLineStripRendererClass());
    ASSERT_TRUE(DefineStreakRendererClass());
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineDecalProjectorClass());
    ASSERT_TRUE(DefineCameraSkyComponentClass());
    BindingTest::SetUp();
    stripEntity = CreateEntityWithFlags(CoreString("Strip"), true, 0, "TransformComponent", "LineStripRenderer", nullptr);
    ASSERT_NE(stripEntity, nullptr);
    strip = static_cast<LineStripRenderer*>(FindComponentOfType(stripEntity, &LineStripRenderer::typeInfo));
    streakEntity = CreateEntityWithFlags(CoreString("Streak"), true, 0, "TransformComponent", "StreakRenderer", nullptr);
    ASSERT_NE(streakEntity, nullptr);
    streak = static_cast<StreakRenderer*>(FindComponentOfType(streakEntity, &StreakRenderer::typeInfo));
    ASSERT_TRUE(strip != nullptr && streak != nullptr);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion in SetUp failed, so either entity can still
    // be null here. Both go while their component classes are still defined.
    if (stripEntity != nullptr) DestroyEntityHierarchy(stripEntity);
    if (streakEntity != nullptr) DestroyEntityHierarchy(streakEntity);
    BindingTest::TearDown();
    UndefineCameraSkyComponentClass();
    UndefineDecalProjectorClass();
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
    UndefineStreakRendererClass();
    UndefineLineStripRendererClass();
    UndefineRendererClass();
  }

  Entity* stripEntity = nullptr;
  Entity* streakEntity = nullptr;
  LineStripRenderer* strip = nullptr;
  StreakRenderer* streak = nullptr;
};

TEST_F(StripRendererBindings, EndWidthAndEndColourAddTheSecondKeyOnAnUnsharedBlock) {
  // Width and colour start with one key each, at time 0, so the script's end values have no second
  // key to overwrite and must add one.
  LineParameters& parameters = strip->GetWritableLineParameters();
  parameters.widthCurve.keys.size = 1;
  parameters.widthCurve.keys.data[0] = CurveKey{0.0f, 1.0f, 0.0f, 0.0f};
  parameters.colorGradient.colorKeyCount = 1;
  parameters.colorGradient.colorTimes[0] = 0;
  // A second renderer shares the block: the script's setters leave its values alone.
  LineParameters* shared = &parameters;
  // The extra reference makes the block count as shared, so the script's write has to move the
  // strip to a block of its own. It also keeps this pointer usable until the Release at the end.
  shared->AddReference();
  EXPECT_TRUE(RunManaged("StripRendererTests:EndWidthAndEndColorAddTheirSecondKey", {GetOrCreateScriptObject(strip)}));
  EXPECT_NE(&strip->GetLineParameters(), shared);
  EXPECT_EQ(1u, shared->widthCurve.keys.size);
  EXPECT_EQ(1, shared->colorGradient.colorKeyCount);
  EXPECT_EQ(1.0f, shared->widthMultiplier);
  // Gradient times are whole numbers here: the first key was put at 0, and the added one has to
  // land at 65535, the largest 16-bit value.
  EXPECT_EQ(65535, strip->GetLineParameters().colorGradient.colorTimes[1]);
  shared->Release();
}

TEST_F(StripRendererBindings, PointCountAndIndexErrorsAreReported) {
  EXPECT_TRUE(RunManaged("StripRendererTests:PointErrorsAreReportedNotRaised", {GetOrCreateScriptObject(strip)}));
  EXPECT_EQ(3, strip->GetPointCount());
  EXPECT_EQ(2.0f, strip->GetPoint(1).y);
}

TEST_F(StripRendererBindings, ANegativePointCountMakesTheStripInactive) {
  // The strip is first shown to be wanted with four points, so the later false can only come from
  // what the script did.
  strip->SetPointCount(4);
  ASSERT_TRUE(strip->IsWanted());
  EXPECT_TRUE(RunManaged("StripRendererTests:NegativePointCount", {GetOrCreateScriptObject(strip)}));
  EXPECT_FALSE(strip->IsWanted());
}

TEST_F(StripRendererBindings, StreakSettingsGoToTheStreak) {
  EXPECT_TRUE(RunManaged("StripRendererTests:StreakSettings", {GetOrCreateScriptObject(streak)}));
  EXPECT_EQ(2.5f, streak->lifetime);
  EXPECT_EQ(0.25f, streak->minVertexDistance);
  EXPECT_EQ(1, streak->autoDestruct);
  EXPECT_EQ(4, streak->GetLineParameters().cornerVertices);
}

TEST_F(StripRendererBindings, DecalAndSkySettingsAndMaterials) {
  Entity* entity =
      CreateEntityWithFlags(CoreString("Decal"), true, 0, "TransformComponent", "DecalProjector", "CameraSkyComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* decal = static_cast<DecalProjector*>(FindComponentOfType(entity, &DecalProjector::typeInfo));
  auto* sky = static_cast<CameraSkyComponent*>(FindComponentOfType(entity, &CameraSkyComponent::typeInfo));
  auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  // A missing shader leaves the material null too, so the single assertion below covers both.
  Material* material = shader != nullptr ? Material::CreateForShader(shader) : nullptr;
  ASSERT_TRUE(decal != nullptr && sky != nullptr && material != nullptr);
  EXPECT_TRUE(RunManaged("DecalSkyTests:DecalSettingsAndMaterials",
                         {GetOrCreateScriptObject(decal), GetOrCreateScriptObject(sky), GetOrCreateScriptObject(material)}));
  EXPECT_EQ(0.5f, decal->nearClip);
  EXPECT_EQ(1, decal->orthographic);
  EXPECT_EQ(0u, decal->material);
  EXPECT_EQ(material->GetObjectId(), sky->GetMaterialId());
  // Users go before what they use: the entity whose sky component holds the material's id, then
  // the material, then the shader it was created for.
  DestroyEntityHierarchy(entity);
  DestroyObjectNow(material);
  DestroyObjectNow(shader);
}

}  // namespace
