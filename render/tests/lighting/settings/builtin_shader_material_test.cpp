// The graphics configuration keeps an engine-owned material on a built-in slot's shader: made on
// first use, switched when the slot names another shader, left alone (with one error) when the
// shader has too few passes, and untouched when the slot names nothing.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/tests/loose_objects.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

class BuiltinShaderMaterialTest : public MaterialTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphicsConfigClass());
    MaterialTest::SetUp();
    config = NewLooseObject<GraphicsConfig>(objects_);
  }
  void TearDown() override {
    MaterialTest::TearDown();
    UndefineGraphicsConfigClass();
  }
  GraphicsConfig* config = nullptr;
};

}  // namespace

TEST_F(BuiltinShaderMaterialTest, TheMaterialFollowsTheSlotsShaderWhenItHasThePasses) {
  Shader* onePass = MakeShader(MakeData(nullptr), "Test/Flare");
  Shader* twoPasses = MakeShader(MakeData(nullptr, {MakePass(), MakePass()}), "Test/Halo");
  BuiltinShaderSlot* slot = config->GetBuiltinShaderSetting(7);
  Material* material = nullptr;

  config->EnsureBuiltinMaterial(slot, &material, 1);  // the slot names no shader yet
  EXPECT_EQ(material, nullptr);
  slot->shader = onePass->GetObjectId();
  config->EnsureBuiltinMaterial(slot, &material, 1);
  ASSERT_NE(material, nullptr);
  Keep(material);
  EXPECT_EQ(material->GetShaderOrDefault(), onePass);
  Material* first = material;
  slot->shader = twoPasses->GetObjectId();
  config->EnsureBuiltinMaterial(slot, &material, 2);
  EXPECT_EQ(material, first);
  EXPECT_EQ(material->GetShaderOrDefault(), twoPasses);

  ReportCapture capture;
  slot->shader = onePass->GetObjectId();
  config->EnsureBuiltinMaterial(slot, &material, 2);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("2"), std::string::npos);
  EXPECT_EQ(capture.Reports()[0].contextObjectId, onePass->GetObjectId());
  EXPECT_EQ(material->GetShaderOrDefault(), twoPasses);
}
