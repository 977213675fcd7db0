/*
 * Pins down the shader vector that goes with each texture usage mode, in the plain form, the form
 * that carries a value, and as stored in a shader value sheet. Expected results are mostly
 * relations between modes rather than fixed numbers, so a changed constant passes while a changed
 * rule fails.
 */
#include "render/textures/texture_usage_vectors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/math/color_space.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

// Compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as different.
bool Same(const Float4& a, const Float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TextureUsageVectorsTest, PlainModesGiveTheDefaultsFromBothForms) {
  const Float4 defaults = ComputeUsageModeVector(0, 0);
  EXPECT_EQ(defaults.z, 0.0f);
  EXPECT_EQ(defaults.w, 0.0f);
  // These modes have no rule of their own, and -1 shows that an out-of-range mode also ends at the
  // defaults. Neither the flag, the setting nor the value may alter the result.
  for (int32_t mode : {3, 6, 8, -1}) {
    for (int32_t linear : {0, 1}) {
      SCOPED_TRACE(mode);
      EXPECT_TRUE(Same(ComputeUsageModeVector(mode, linear), defaults));
      EXPECT_TRUE(Same(ComputeUsageModeVectorWithValue(mode, linear, 1, 0.5f), defaults));
    }
  }
  EXPECT_TRUE(Same(ComputeUnboundUsageModeVector(), defaults));
  // Range-scaled and double-range modes differ from the defaults and between linear and not.
  EXPECT_FALSE(Same(ComputeUsageModeVector(1, 0), defaults));
  // The linear form is the gamma form's scale passed through SrgbToLinear, so the two are tied
  // exactly.
  EXPECT_EQ(ComputeUsageModeVector(1, 1).x, SrgbToLinear(ComputeUsageModeVector(1, 0).x));
  EXPECT_TRUE(Same(ComputeUsageModeVector(7, 1), ComputeUsageModeVector(1, 1)));
  EXPECT_TRUE(Same(ComputeUsageModeVector(5, 0), ComputeUsageModeVector(2, 0)));
  EXPECT_EQ(ComputeUsageModeVector(2, 0).y, defaults.x);
  EXPECT_NE(ComputeUsageModeVector(2, 1).y, ComputeUsageModeVector(2, 0).y);
  EXPECT_NE(ComputeUsageModeVector(4, 0).z, 0.0f);
}

TEST(TextureUsageVectorsTest, TheValueFormLinearisesWhereEachModeSays) {
  const float v = 0.5f;
  // Mode 0 carries the value, linearised only under the linear colour-space setting.
  EXPECT_EQ(ComputeUsageModeVectorWithValue(0, 0, 0, v).x, v);
  EXPECT_EQ(ComputeUsageModeVectorWithValue(0, 0, 1, v).x, SrgbToLinear(v));
  // Modes 1 and 7 scale first and then linearise by the texture's flag; the setting is ignored.
  const float scaled = ComputeUsageModeVectorWithValue(1, 0, 1, v).x;
  // The two calls differ in mode and in colour-space setting, so equality shows both that 7 acts
  // as 1 and that the setting has no say.
  EXPECT_EQ(scaled, ComputeUsageModeVectorWithValue(7, 0, 0, v).x);
  EXPECT_EQ(ComputeUsageModeVectorWithValue(1, 1, 0, v).x, SrgbToLinear(scaled));
  // Makes sure the check above can tell linearising the scaled number from multiplying it by the
  // linearised value.
  EXPECT_NE(SrgbToLinear(scaled), static_cast<float>(scaled * static_cast<double>(SrgbToLinear(v))));
  // Modes 2 and 5 with the flag linearise the value whatever the setting.
  EXPECT_EQ(ComputeUsageModeVectorWithValue(2, 1, 0, v).x, ComputeUsageModeVectorWithValue(5, 1, 1, v).x);
  EXPECT_EQ(ComputeUsageModeVectorWithValue(2, 1, 0, v).y, ComputeUsageModeVector(2, 1).y);
  // A value of 1 is neutral for mode 2, so x equals that of the form without a value.
  EXPECT_EQ(ComputeUsageModeVectorWithValue(2, 0, 0, 1.0f).x, ComputeUsageModeVector(2, 0).x);
  // Mode 4 takes nothing from the value.
  EXPECT_TRUE(Same(ComputeUsageModeVectorWithValue(4, 1, 1, v), ComputeUsageModeVector(4, 1)));
}

// Binding a texture also writes its usage vector into the sheet, at a place recorded in the
// texture value.
TEST(TextureUsageVectorsTest, SheetTextureBindingsCarryTheVectorOfTheUsageMode) {
  ShaderPropertyName::InitializeRegistry();
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  const int32_t name = ShaderPropertyName::IdFromString("_LightTex");
  SheetTextureSource texture{};
  texture.storedId = 3;
  texture.dimension = 2;
  // decodeKind is the usage mode. The other fields stay zero, hence the expected vector of mode 2
  // without the linear flag.
  texture.decodeKind = 2;
  sheet.SetTexture(name, &texture);
  ShaderTextureValue value;
  // Copied out of the sheet's raw storage. The copy is used again after the unbinding, so the test
  // also requires that the vector keeps its place.
  std::memcpy(&value, sheet.ValueAt(sheet.Find(kSheetTexture, name)), sizeof value);
  const Float4 expected = ComputeUsageModeVector(2, 0);
  // derived[2] is an offset counted from the sheet's second boundary, not an absolute index.
  EXPECT_EQ(sheet.GetVectorAt(sheet.boundaries[1] + value.derived[2]),
            (ShaderVector{expected.x, expected.y, expected.z, expected.w}));
  // Unbound: the vector of no texture.
  sheet.SetTexture(name, static_cast<const SheetTextureSource*>(nullptr));
  const Float4 unbound = ComputeUnboundUsageModeVector();
  EXPECT_EQ(sheet.GetVectorAt(sheet.boundaries[1] + value.derived[2]),
            (ShaderVector{unbound.x, unbound.y, unbound.z, unbound.w}));
  // The sheet was set up by an explicit Construct, and its storage is given back just as
  // explicitly.
  sheet.DestroyStorage();
}

}  // namespace
