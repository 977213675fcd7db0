// The small shader queries materials and rendering use: the level limits that choose the active
// sub-shader, the special pass of a sub-shader, named dependencies and the copy of declared defaults.
#include <gtest/gtest.h>

#include <climits>

#include "files/builtin_resource_registry.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

// Asks the shader queries about shaders assembled by hand, with sub-shader levels, passes, tags
// and dependencies chosen so that each rule gives a different answer. The global level limit and
// the registry slot are shared by the whole process, so the fixture resets both after each test.
// The registry's class is defined before the object system starts and undefined after it stops.
// Selection is first run by hand on the new data, and later changes of a limit are expected to
// repeat it.
class ShaderQueriesTest : public MaterialTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    MaterialTest::SetUp();
  }
  void TearDown() override {
    SetGlobalMaximumLod(INT_MAX);
    // The slot is emptied before the base class destroys the objects, the registry among them, so
    // it never points to a destroyed one.
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    MaterialTest::TearDown();
    UndefineCoreClass(kClassIdBuiltinResourceRegistry);
  }
  // Parsed data whose sub-shaders have the levels given, in order, one pass each.
  ShaderData* DataWithLevels(std::vector<int32_t> levels) {
    ShaderData* data = MakeData(nullptr);
    // MakeData has already added sub-shader 0 with one pass, so only its level is set and the loop
    // starts at 1. The list must hold at least one level.
    data->subShaders[0]->levelOfDetail = levels[0];
    for (size_t i = 1; i < levels.size(); ++i) {
      auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
      subShader->AddPass(MakePass());
      subShader->levelOfDetail = levels[i];
      data->AddSubShader(subShader);
    }
    return data;
  }
};

TEST_F(ShaderQueriesTest, LevelLimitsChooseTheActiveSubShaderAgainOnlyWhenTheyChange) {
  Shader* shader = MakeShader(DataWithLevels({600, 300, 100}));
  ShaderData* data = GetShaderDataOf(shader);
  SetGlobalMaximumLod(INT_MAX);
  data->SelectSubShader(shader);
  EXPECT_EQ(GetActiveSubShaderIndex(shader), 0);
  EXPECT_EQ(GetGlobalMaximumShaderLevel(), INT_MAX);

  // Level 600 is above 350 and 300 is not, so index 1 is the first that fits.
  SetGlobalMaximumShaderLevel(350);
  EXPECT_EQ(GetGlobalMaximumShaderLevel(), 350);
  EXPECT_EQ(GetActiveSubShaderIndex(shader), 1) << "the first eligible sub-shader under the new limit";

  data->activeSubShader = 2;  // would be chosen away by any new choice
  SetGlobalMaximumShaderLevel(350);
  EXPECT_EQ(GetActiveSubShaderIndex(shader), 2) << "the same value changes nothing";

  // Under 150 only level 100 fits, which is index 2; the global 350 would have given index 1.
  SetMaximumShaderLevel(shader, 150);
  EXPECT_EQ(GetActiveSubShaderIndex(shader), 2) << "the shader's own limit wins over the global one";
  // The global limit alone would now allow index 0, so staying at 2 shows that the shader's own
  // limit still decides.
  SetGlobalMaximumShaderLevel(INT_MAX);
  EXPECT_EQ(GetActiveSubShaderIndex(shader), 2);
  // A negative limit removes the shader's own, and the global INT_MAX lets level 600 in again.
  SetMaximumShaderLevel(shader, -1);
  EXPECT_EQ(GetActiveSubShaderIndex(shader), 0) << "back to the global limit";
  EXPECT_EQ(GetActiveSubShaderIndex(nullptr), -1);
}

TEST_F(ShaderQueriesTest, ASubShaderUsesItsOwnSpecialPassOrTheShadersWhenItHoldsIt) {
  ShaderPass* shadow = MakePass();
  shadow->tags[kTagLightMode] = NameToIdMap::Lookup("CastShadow");
  ShaderPass* tagged = MakePass();
  ShaderData* data = MakeData(nullptr, {MakePass(), shadow});
  auto* second = NewTagged<SubShader>(kMemoryTagShaderRuntime);
  second->AddPass(MakePass());
  second->AddPass(tagged);
  data->AddSubShader(second);
  auto* third = NewTagged<SubShader>(kMemoryTagShaderRuntime);
  third->AddPass(MakePass());
  data->AddSubShader(third);
  Shader* shader = MakeShader(data);
  data->SelectSubShader(shader);
  // Set after the selection, so that it can't replace them. This pass carries no light mode tag
  // and can be found only through these two fields.
  shader->taggedPass = tagged;
  shader->taggedPassIndex = 1;

  const struct {
    int32_t subShader;
    ShaderPass* pass;
    int32_t index;
  } cases[] = {{0, shadow, 1}, {1, tagged, 1}, {2, nullptr, 0}, {3, nullptr, 0}, {-1, nullptr, 0}};
  for (const auto& c : cases) {
    // Starting from 77 shows that the index is written even when no pass is found, where 0 is
    // expected.
    int32_t index = 77;
    EXPECT_EQ(GetSpecialPassForSubShader(shader, c.subShader, &index), c.pass) << "sub-shader " << c.subShader;
    EXPECT_EQ(index, c.index) << "sub-shader " << c.subShader;
  }
}

TEST_F(ShaderQueriesTest, DependenciesAreFoundByTheirShadersNameAndDefaultsCopyUnderTheTagGiven) {
  const int32_t x = Id("_X");
  ShaderData* data = MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, 2.5f); });
  // The first text is the name asked for, the second the name of the shader that answers it.
  data->dependencies.push_back({CoreString("ShadowPass"), CoreString("Hidden/Shadows")});
  data->dependencies.push_back({CoreString("Unnamed"), CoreString()});
  Shader* shader = MakeShader(data);
  Shader* shadows = MakeShader(MakeData(nullptr), "Hidden/Shadows");
  auto* registry = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(registry, nullptr);
  // Handing the registry to objects_ lets TearDown destroy it with the rest.
  objects_.push_back(registry);
  ASSERT_TRUE(registry->Add("Hidden/Shadows", shadows->GetObjectId()));
  SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);

  EXPECT_EQ(FindShaderDependency(shader, "ShadowPass"), shadows);
  EXPECT_EQ(FindShaderDependency(shader, "Unnamed"), nullptr) << "an empty shader name finds nothing";
  EXPECT_EQ(FindShaderDependency(shader, "Shadow"), nullptr) << "names match whole";
  EXPECT_EQ(FindShaderDependency(nullptr, "ShadowPass"), nullptr);

  constexpr MemoryTag kTag = 33;
  ShaderValueSheet* copy = CopyShaderDefaultValues(shader, kTag);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, data->defaultValues);
  EXPECT_FLOAT_EQ(copy->GetFloatAt(copy->Find(kSheetFloat, x)), 2.5f);
  // Writing 9 to the copy and still reading 2.5 from the shader proves that the two sheets don't
  // share their value storage.
  copy->SetFloat(x, 9.0f);
  EXPECT_FLOAT_EQ(data->defaultValues->GetFloatAt(data->defaultValues->Find(kSheetFloat, x)), 2.5f);
  // The sheet's inner storage goes first, while the sheet still exists to reach it; then the sheet
  // itself is freed under the tag it was allocated with.
  copy->DestroyStorage();
  FreeTagged(copy, kTag);
  EXPECT_EQ(CopyShaderDefaultValues(nullptr, kTag), nullptr);
}

}  // namespace
