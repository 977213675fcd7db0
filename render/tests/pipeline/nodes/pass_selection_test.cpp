// Pass choices: the render preset's gate of optional passes and the replacement sub-shader chosen
// by a tag of the material or its shader.
#include <gtest/gtest.h>

#include "render/pipeline/nodes/pass_selection.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

constexpr int32_t kTag = 900;
constexpr int32_t kOpaque = 901;
constexpr int32_t kCutout = 902;

class PresetSwitches : public RenderNodeServices {
 public:
  const uint8_t* GetRenderPresetSwitches() override { return switches; }
  uint8_t switches[4] = {1, 0, 1, 1};
};

class PassSelectionTest : public MaterialTest {
 protected:
  // A shader whose sub-shaders carry the tag with the given values (-1: without the tag).
  Shader* ShaderWithTags(std::initializer_list<int32_t> values) {
    ShaderData* data = MakeData(nullptr);
    data->subShaders[0]->tags.clear();
    bool first = true;
    for (int32_t value : values) {
      if (!first) {
        auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
        subShader->AddPass(MakePass());
        data->AddSubShader(subShader);
      }
      first = false;
      if (value >= 0) data->subShaders.back()->tags[kTag] = value;
    }
    return MakeShader(data);
  }
};

TEST_F(PassSelectionTest, OptionalPassesDrawOnlyWhileThePresetSwitchIsOn) {
  ShaderPass* plain = MakePass();
  ShaderPass* optional = MakePass();
  optional->tagFlags |= 1;
  Material* material = NewMaterial(MakeShader(MakeData(nullptr, {plain, optional})));
  EXPECT_TRUE(IsPassAllowedByPreset(1, material));  // no preset: on
  PresetSwitches preset;
  SetRenderNodeServices(&preset);
  EXPECT_TRUE(IsPassAllowedByPreset(0, material));
  EXPECT_FALSE(IsPassAllowedByPreset(1, material));
  EXPECT_FALSE(IsPassAllowedByPreset(2, material));  // no such pass
  preset.switches[1] = 1;
  EXPECT_TRUE(IsPassAllowedByPreset(1, material));
  SetRenderNodeServices(nullptr);
}

TEST_F(PassSelectionTest, ReplacementSubShaderFollowsTheMaterialTagThenTheShaderTag) {
  Shader* shader = ShaderWithTags({kOpaque});
  Shader* replacement = ShaderWithTags({kCutout, -1, kOpaque});
  Material* material = NewMaterial(shader);
  MaterialValueBlock* data = material->AcquireProperties();
  ASSERT_NE(data, nullptr);

  GetShaderDataOf(shader)->activeSubShader = 0;
  EXPECT_EQ(FindReplacementSubshader(shader, {nullptr, kTag}, data), 0);  // no replacement: the active one
  EXPECT_EQ(FindReplacementSubshader(shader, {replacement, -1}, data), 0);
  EXPECT_EQ(FindReplacementSubshader(shader, {replacement, kTag}, data), 2);  // the shader's value
  data->SetTagOverride(kTag, kCutout);
  EXPECT_EQ(FindReplacementSubshader(shader, {replacement, kTag}, data), 0);  // the material's value first
  data->SetTagOverride(kTag, 903);
  EXPECT_EQ(FindReplacementSubshader(shader, {replacement, kTag}, data), -1);  // no sub-shader has it
  EXPECT_EQ(FindReplacementSubshader(shader, {replacement, 904}, nullptr), -1);  // nobody has the tag
  data->Release();
}

}  // namespace
