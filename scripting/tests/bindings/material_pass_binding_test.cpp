// The immediate-drawing pass of a material set from managed code: the current quality preset's
// switch of optional passes decides before anything is applied.
#include <gtest/gtest.h>

#include "render/pipeline/nodes/render_node_services.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/tests/material_test_support.h"
#include "scripting/bindings/shader_bindings.h"

namespace {

// Hands out switches the test can change while installed. Only index 1 starts at zero.
class PresetSwitches : public RenderNodeServices {
 public:
  const uint8_t* GetRenderPresetSwitches() override { return switches; }
  uint8_t switches[4] = {1, 0, 1, 1};
};

class MaterialPassBindingTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    ASSERT_TRUE(CreateGlobalShaderRenderState());
  }
  void TearDown() override {
    // The installed services are a local of the test body, already destroyed by now, so the
    // pointer is dropped before anything else is torn down.
    SetRenderNodeServices(nullptr);
    DestroyGlobalShaderRenderState();
    MaterialTest::TearDown();
  }
};

TEST_F(MaterialPassBindingTest, APassTheQualityPresetSwitchesOffIsNotSet) {
  ShaderPass* optional = MakePass();
  // Only the second pass carries this flag, so pass 0 is applied below under the very same
  // switches.
  optional->tagFlags |= 1;
  Shader* shader = MakeShader(MakeData(nullptr, {MakePass(), optional}));
  Material* material = NewMaterial(shader);
  PresetSwitches preset;
  SetRenderNodeServices(&preset);

  EXPECT_FALSE(ApplyMaterialPassForScript(*material, 1));
  EXPECT_EQ(GetLastImmediatePassShader(), nullptr) << "a refused pass is not remembered";
  EXPECT_TRUE(ApplyMaterialPassForScript(*material, 0));
  EXPECT_EQ(GetLastImmediatePassShader(), shader);

  // Nothing but this switch changes between the refusal above and the success below, so the switch
  // alone decides.
  preset.switches[1] = 1;
  EXPECT_TRUE(ApplyMaterialPassForScript(*material, 1));
}

}  // namespace
