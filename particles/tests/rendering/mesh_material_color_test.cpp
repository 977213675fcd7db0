// The material colour a renderer's mesh shape tints by where its mesh has no vertex colours: the
// primary colour property, else the secondary, else white; clamped and quantised per channel.
#include <gtest/gtest.h>

#include "foundation/math/unit_float.h"
#include "particles/modules/mesh_emission_sampling.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

class MeshMaterialColorTest : public RendererTest {};

TEST_F(MeshMaterialColorTest, PrimaryThenSecondaryPropertyElseWhite) {
  const int32_t primary = Id(kPrimaryColorProperty);
  const int32_t secondary = Id(kSecondaryColorProperty);
  Material* both = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    sheet.SetVector(primary, ShaderVector{1.0f, 0.5f, -2.0f, 3.0f});
    sheet.SetVector(secondary, ShaderVector{0.0f, 0.0f, 0.0f, 0.0f});
  })));
  Material* second = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    sheet.SetVector(secondary, ShaderVector{0.25f, 0.0f, 1.0f, 1.0f});
  })));
  Material* neither = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) { sheet.SetFloat(Id("_Gloss"), 1); })));
  ASSERT_TRUE(both != nullptr && second != nullptr && neither != nullptr);
  TestRenderer* renderer = NewRenderer();
  renderer->SetMaterialCount(3);
  renderer->SetMaterialAt(both->GetObjectId(), 0);
  renderer->SetMaterialAt(second->GetObjectId(), 1);
  renderer->SetMaterialAt(neither->GetObjectId(), 2);
  struct Case {
    Renderer* renderer;
    int32_t submesh;
    uint8_t expected[4];
  };
  const uint8_t half = QuantizeUnitFloat(0.5f), quarter = QuantizeUnitFloat(0.25f);
  const Case cases[] = {
      {renderer, 0, {255, half, 0, 255}},   // clamped into [0, 1]
      {renderer, 1, {quarter, 0, 255, 255}},
      {renderer, 2, {255, 255, 255, 255}},  // neither property
      {renderer, 3, {255, 255, 255, 255}},  // past the materials
      {renderer, -1, {255, 255, 255, 255}},
      {nullptr, 0, {255, 255, 255, 255}},   // no renderer (a plain mesh shape)
  };
  for (const Case& c : cases) {
    uint8_t color[4] = {1, 2, 3, 4};
    SubMeshMaterialColor(c.renderer, c.submesh, color);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(color[k], c.expected[k]) << c.submesh << " byte " << k;
  }
}

}  // namespace
