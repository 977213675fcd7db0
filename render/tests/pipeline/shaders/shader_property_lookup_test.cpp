/*
 * Checks where a shader property's value comes from when several sources could supply it. Plain
 * ids are looked up in the per-draw sheet, then in the global sheet of the fixture's state, and
 * end at a default; built-in ids read the device's tables first. Each look-up also fills a
 * PropertySource with the kind of place and an index in it, and the tests compare both with the
 * value. Texture defaults and the built-in time vectors are covered as well.
 */
#include "render/pipeline/shaders/shader_property_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/reporting/report_once.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// The per-draw sheet is constructed and destroyed by hand, inside the lifetime of the base
// fixture's set-up: after the base SetUp and before the base TearDown.
class ShaderPropertyLookupTest : public ShaderPipelineTest {
 protected:
  void SetUp() override {
    ShaderPipelineTest::SetUp();
    perDraw.Construct(kMemoryTagDefault);
  }
  void TearDown() override {
    perDraw.DestroyStorage();
    ShaderPipelineTest::TearDown();
  }
  const ShaderValueSheet& global() const { return state.globalValues; }
  ShaderValueSheet& global() { return state.globalValues; }
  float FloatOf(int32_t id, PropertySource* source) {
    PropertyValueRef value;
    *source = {};
    LookupFloatProperty(&value, &perDraw, &global(), id, source);
    // The look-up gives a pointer to the stored bytes; copying four of them reads the float
    // without assuming a pointer type.
    float result;
    std::memcpy(&result, value.data, 4);
    return result;
  }

  ShaderValueSheet perDraw;
};

TEST_F(ShaderPropertyLookupTest, FloatsComeFromThePerDrawSheetBeforeTheGlobalOneThenTheDefault) {
  const int32_t both = Id("_Both");
  const int32_t globalOnly = Id("_GlobalOnly");
  // Takes index 0 so that _Both lands on index 1. The filler in the global sheet does the same
  // job: _Both is 0 there, _Filler 1 and _GlobalOnly 2, so a wrong index cannot pass as a default
  // zero.
  perDraw.SetFloat(Id("_Other"), 9.0f);
  perDraw.SetFloat(both, 1.0f);
  global().SetFloat(both, 2.0f);
  global().SetFloat(Id("_Filler"), 5.0f);
  global().SetFloat(globalOnly, 3.0f);
  struct Case {
    int32_t id;
    float value;
    int32_t kind;
    int32_t index;
  } const cases[] = {
      {both, 1.0f, kPropertySourcePerDraw, 1},
      {globalOnly, 3.0f, kPropertySourceGlobal, 2},
      {Id("_Nowhere"), kDefaultPropertyFloat, kPropertySourceNotFound, -1},
      {kShaderPropertyNone, kDefaultPropertyFloat, kPropertySourceNoProperty, -1},
  };
  // The last two cases give the same default and index -1. Only the kind tells a name that no
  // sheet holds from no name at all.
  for (const Case& c : cases) {
    PropertySource source;
    EXPECT_EQ(FloatOf(c.id, &source), c.value) << c.id;
    EXPECT_EQ(source.kind, c.kind) << c.id;
    EXPECT_EQ(source.index, c.index) << c.id;
  }
  // Without a per-draw sheet the global one answers.
  PropertyValueRef value;
  PropertySource source;
  LookupFloatProperty(&value, nullptr, &global(), both, &source);
  EXPECT_EQ(source.kind, kPropertySourceGlobal);
}

TEST_F(ShaderPropertyLookupTest, AnArrayFoundPerDrawSuppliesAllItsElementsEvenWhenTheGlobalOneIsLonger) {
  const int32_t name = Id("_Colors");
  const ShaderVector shortArray[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
  const ShaderVector longArray[4] = {{5, 5, 5, 5}, {6, 6, 6, 6}, {7, 7, 7, 7}, {8, 8, 8, 8}};
  perDraw.SetArray(name, kSheetVector, shortArray, sizeof(ShaderVector), 2);
  global().SetArray(name, kSheetVector, longArray, sizeof(ShaderVector), 4);
  PropertyValueRef value;
  PropertySource source;
  LookupVectorProperty(&value, &perDraw, &global(), name, &source);
  EXPECT_EQ(source.kind, kPropertySourcePerDraw);
  // Two elements, not four: the missing third and fourth are not filled in from the global array.
  ASSERT_EQ(value.count, 2);
  EXPECT_EQ(std::memcmp(value.data, shortArray, sizeof shortArray), 0);
}

TEST_F(ShaderPropertyLookupTest, BuiltinIdsReadTheDeviceTablesAndIdsPastThemAreNotFoundWithOneReport) {
  device.builtins.vectors[7][0] = 42.0f;
  device.builtins.matrices[3].m[5] = 9.0f;
  PropertyValueRef value;
  PropertySource source;
  LookupVectorProperty(&value, &perDraw, &global(), static_cast<int32_t>(kBuiltinVectorFlag | 7), &source);
  EXPECT_EQ(source.kind, kPropertySourceBuiltin);
  EXPECT_EQ(source.index, 7);
  // The look-up points straight into the device's table instead of at a copy, so the reference
  // follows later changes to that table.
  EXPECT_EQ(value.data, device.builtins.vectors[7]);
  LookupMatrixProperty(&value, &perDraw, &global(), static_cast<int32_t>(kBuiltinMatrixFlag | 3), &source);
  EXPECT_EQ(source.kind, kPropertySourceBuiltin);
  EXPECT_EQ(value.data, &device.builtins.matrices[3]);

  // Messages reported earlier in the same process would otherwise stay silent here and make the
  // count come out short.
  ClearReportedMessageSet();
  ReportCapture capture;
  // Three look-ups of the same id give one report, and the matrix index 19 below gives the second.
  for (int i = 0; i < 3; ++i) {
    LookupFloatProperty(&value, &perDraw, &global(), 0x40001000, &source);
    EXPECT_EQ(source.kind, kPropertySourceNotFound);
    EXPECT_EQ(value.data, &kDefaultPropertyFloat);
  }
  LookupMatrixProperty(&value, &perDraw, &global(), static_cast<int32_t>(kBuiltinMatrixFlag | 19), &source);
  EXPECT_EQ(source.kind, kPropertySourceNotFound);
  EXPECT_EQ(value.data, kDefaultPropertyMatrix);
  EXPECT_EQ(capture.Count(), 2u) << "once per id past the table";
}

TEST_F(ShaderPropertyLookupTest, TexturesFallThroughUnusableBindingsToTheNextSource) {
  const int32_t builtin = static_cast<int32_t>(kBuiltinTextureFlag | 4);
  const int32_t main = Id("_MainTex");
  // A built-in texture record without a texture falls through to the sheets under the same id.
  device.builtins.textures[4] = {0, 2, {0, 0, 0}};
  // A sheet can hold an entry under a built-in id. It answers with texture 31 while the built-in
  // record has texture id 0, and is passed over once that record holds 17.
  global().SetTextureRaw(builtin, 31, 2, 0);
  PropertySource source;
  ShaderTextureBinding found = LookupTextureProperty(&perDraw, &global(), builtin, 2, &source);
  EXPECT_EQ(found.textureId, 31u);
  EXPECT_EQ(source.kind, kPropertySourceGlobal);
  device.builtins.textures[4] = {17, 2, {0, 0, 0}};
  found = LookupTextureProperty(&perDraw, &global(), builtin, 2, &source);
  EXPECT_EQ(found.textureId, 17u);
  EXPECT_EQ(source.kind, kPropertySourceBuiltin);
  EXPECT_EQ(source.index, 4);

  // A per-draw texture of another dimension without a fallback: the global sheet is tried next.
  perDraw.SetTextureRaw(main, 50, 3, 0);
  global().SetTextureRaw(main, 60, 2, 0);
  // Dimension 2 is asked for. The per-draw texture 50 has dimension 3 and is passed over, so the
  // global 60 answers.
  found = LookupTextureProperty(&perDraw, &global(), main, 2, &source);
  EXPECT_EQ(found.textureId, 60u);
  EXPECT_EQ(source.kind, kPropertySourceGlobal);
  // For a texture the index is the offset of its value in the sheet, not the position of its
  // entry.
  EXPECT_EQ(source.index, static_cast<int32_t>(global().ValueOffset(global().Find(kSheetTexture, main))));
  // Dimension 1 takes any.
  found = LookupTextureProperty(&perDraw, &global(), main, 1, &source);
  EXPECT_EQ(found.textureId, 50u);
  EXPECT_EQ(source.kind, kPropertySourcePerDraw);

  // With a fallback naming a usable built-in texture, the built-in one wins over the global sheet.
  ShaderTextureValue value{};
  value.binding = {0, 2, 2, 0, builtin};
  value.derived[0] = value.derived[1] = value.derived[2] = -1;
  perDraw.SetTextureValueRaw(main, value);
  // This relies on built-in record 4 still holding texture 17 from above. The global 60 is usable
  // too, so the result shows the fallback is tried before the next sheet.
  found = LookupTextureProperty(&perDraw, &global(), main, 2, &source);
  EXPECT_EQ(found.textureId, 17u);
  EXPECT_EQ(source.kind, kPropertySourceBuiltin);

  found = LookupTextureProperty(&perDraw, &global(), Id("_Missing"), 3, &source);
  EXPECT_EQ(source.kind, kPropertySourceNotFound);
  EXPECT_EQ(found.textureId, 0u);
  // The empty binding still carries the dimension that was asked for.
  EXPECT_EQ(found.dimension, 3);
}

TEST_F(ShaderPropertyLookupTest, BuffersWithHandleZeroAreSkipped) {
  const int32_t name = Id("_Points");
  // The name is present in the per-draw sheet, but handle 0 counts as no buffer, so the search
  // goes on to the global sheet. Once 5 is stored under the same name, the per-draw sheet answers.
  perDraw.SetBuffer(name, 0);
  global().SetBuffer(name, 77);
  PropertySource source;
  EXPECT_EQ(LookupBufferProperty(&perDraw, &global(), name, &source), 77u);
  EXPECT_EQ(source.kind, kPropertySourceGlobal);
  EXPECT_EQ(source.index, global().FindBufferOffset(name));
  perDraw.SetBuffer(name, 5);
  EXPECT_EQ(LookupBufferProperty(&perDraw, &global(), name, &source), 5u);
  EXPECT_EQ(source.kind, kPropertySourcePerDraw);
  EXPECT_EQ(LookupBufferProperty(&perDraw, &global(), kShaderPropertyNone, &source), kDefaultPropertyBuffer);
  EXPECT_EQ(source.kind, kPropertySourceNoProperty);
}

TEST_F(ShaderPropertyLookupTest, TexturePropertyDefaultsFallBackToTheBuiltinTextureTheyName) {
  // The fields start out with values that differ from the expected ones, so the checks can tell a
  // field that was written (texture id 5 becomes 0) from one left alone (sampler 7).
  ShaderTextureBinding binding{5, 2, 0, 7, -1};
  ConstructTexturePropertyDefault(&binding, {GetBuiltinTextureName(2), 3});
  EXPECT_EQ(binding.textureId, 0u);
  EXPECT_EQ(binding.expectedDimension, 3);
  EXPECT_EQ(binding.samplerId, 7u) << "the other fields are left alone";
  EXPECT_EQ(binding.defaultTextureName, static_cast<int32_t>(kBuiltinTextureFlag | 2));
  ConstructTexturePropertyDefault(&binding, {"_PlainDefault", 2});
  EXPECT_FALSE(IsBuiltinPropertyId(binding.defaultTextureName));
  TextureBindingTarget target;
  ResolveTextureBindingTarget(ShaderTextureBinding{12, 2, 2, 0, -1}, 3, 4, &target);
  EXPECT_EQ(target.texture, 12u);
  EXPECT_EQ(target.a, 3);
  EXPECT_EQ(target.b, 4);
}

TEST_F(ShaderPropertyLookupTest, TimeValuesUseTheOverrideForTimeButAlwaysTheClockForDeltas) {
  SetBuiltinTimeValues(8.0f);
  // Points into the device's table, so the checks after later calls read the new values through
  // the same pointer.
  const float* time = device.builtins.vectors[kBuiltinVectorTime];
  EXPECT_FLOAT_EQ(time[0], 8.0f * kTimeFactorSlow);
  EXPECT_FLOAT_EQ(time[1], 8.0f);
  EXPECT_FLOAT_EQ(time[2], 16.0f);
  EXPECT_FLOAT_EQ(time[3], 8.0f * kTimeFactorTriple);
  // Entry 2 of the sine vector uses half the time, 8 / 2 = 4, while entry 3 of the cosine vector
  // uses the time itself.
  EXPECT_FLOAT_EQ(device.builtins.vectors[kBuiltinVectorSinTime][2], std::sin(4.0f));
  EXPECT_FLOAT_EQ(device.builtins.vectors[kBuiltinVectorCosTime][3], std::cos(8.0f));
  SetBuiltinTimeValues(2500.0f);
  EXPECT_FLOAT_EQ(device.builtins.vectors[kBuiltinVectorWrappedTime][0], 500.0f);
  EXPECT_FLOAT_EQ(device.builtins.vectors[kBuiltinVectorWrappedTime][1], 0.0f);
  // No frame clock here: the deltas are the clamped minimum, whatever the override.
  const float* delta = device.builtins.vectors[kBuiltinVectorDeltaTime];
  EXPECT_FLOAT_EQ(delta[0], kBuiltinDeltaMinimum);
  // The second entry is the reciprocal of the first, so the minimum also keeps this division away
  // from zero.
  EXPECT_FLOAT_EQ(delta[1], 1.0f / kBuiltinDeltaMinimum);
  SetBuiltinTimeValues(-1.0f);
  // With no frame clock the clock's time is 0, which replaces the 2500 set before.
  EXPECT_FLOAT_EQ(time[1], 0.0f) << "a negative override means the clock's time";
}

}  // namespace
