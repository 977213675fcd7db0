// Global shader values as scripts reach them: built-in vector and matrix ids go to the current
// device's tables (and only below their size), other ids to the global sheet; absent values read as
// the defaults; a sheet's array properties as blocks.
#include "render/pipeline/shaders/global_shader_values.h"

#include <cstring>

#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// Checks where global shader values land and what reading them returns, by calling the setters and
// getters and then looking straight into the device's built-in tables and the global sheet. The id
// alone picks the destination, and each call reports a result code. The global state is created
// after the base fixture and destroyed before it; one test destroys it midway and must create it
// again.
class GlobalShaderValuesTest : public ShaderPipelineTest {
 protected:
  void SetUp() override {
    ShaderPipelineTest::SetUp();
    ASSERT_TRUE(CreateGlobalShaderRenderState());
  }
  void TearDown() override {
    DestroyGlobalShaderRenderState();
    ShaderPipelineTest::TearDown();
  }
  // Fetches the state anew at each call, so no reference outlives a state that a test destroys. It
  // must not be called while there is none.
  static ShaderValueSheet& Sheet() { return GetGlobalShaderRenderState()->globalValues; }
};

// A built-in id is a flag plus an index into the device's table: kVectorBase + 3 means vectors[3].
constexpr int32_t kVectorBase = static_cast<int32_t>(kBuiltinVectorFlag);
const int32_t kMatrixBase = static_cast<int32_t>(kBuiltinMatrixFlag);

TEST_F(GlobalShaderValuesTest, ABuiltinVectorIdWritesTheDevicesTableAndNotTheSheet) {
  // Counts are compared with this starting value, so the test does not depend on the sheet being
  // empty.
  const int32_t before = Sheet().Count();
  const ShaderVector v{1, 2, 3, 4};
  EXPECT_EQ(SetGlobalShaderVector(kVectorBase + 3, v), kGlobalShaderValueDone);
  EXPECT_EQ(std::memcmp(device.builtins.vectors[3], &v, sizeof v), 0);
  EXPECT_EQ(Sheet().Count(), before);
  ShaderVector read{};
  EXPECT_EQ(GetGlobalShaderVector(kVectorBase + 3, &read), kGlobalShaderValueDone);
  EXPECT_EQ(read, v);

  // An ordinary id goes to the sheet, leaving the device's vector alone.
  const ShaderVector w{5, 6, 7, 8};
  EXPECT_EQ(SetGlobalShaderVector(Id("_Tint"), w), kGlobalShaderValueDone);
  EXPECT_EQ(Sheet().Count(), before + 1);
  EXPECT_EQ(std::memcmp(device.builtins.vectors[3], &v, sizeof v), 0);
  EXPECT_EQ(GetGlobalShaderVector(Id("_Tint"), &read), kGlobalShaderValueDone);
  EXPECT_EQ(read, w);
}

TEST_F(GlobalShaderValuesTest, BuiltinIndicesPastTheDevicesTablesAreRefusedChangingNothing) {
  BuiltinShaderValues saved;
  // The whole of the built-in values is copied, so the comparison after the loop also catches a
  // stray write to a neighbouring slot or to the other table.
  std::memcpy(&saved, &device.builtins, sizeof saved);
  const int32_t before = Sheet().Count();
  Matrix44 m;
  m.SetScale({2, 3, 4});
  struct Case {
    int32_t id;
    bool matrix;
    GlobalShaderValueResult expected;
  };
  // Indices run from 0 to the count less one, so the count itself is the first to be refused. The
  // other index, with its thirty low bits set, lies far beyond the tables.
  const Case cases[] = {
      {kVectorBase + kBuiltinVectorCount, false, kGlobalShaderValueBuiltinOutOfRange},
      {kVectorBase + 0x3FFFFFFF, false, kGlobalShaderValueBuiltinOutOfRange},
      {kMatrixBase + kBuiltinMatrixCount, true, kGlobalShaderValueBuiltinOutOfRange},
      {kMatrixBase + 0x3FFFFFFF, true, kGlobalShaderValueBuiltinOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.matrix) {
      EXPECT_EQ(SetGlobalShaderMatrix(c.id, m), c.expected);
      Matrix44 read;
      EXPECT_EQ(GetGlobalShaderMatrix(c.id, &read), c.expected);
    } else {
      EXPECT_EQ(SetGlobalShaderVector(c.id, {1, 1, 1, 1}), c.expected);
      ShaderVector read;
      EXPECT_EQ(GetGlobalShaderVector(c.id, &read), c.expected);
    }
  }
  EXPECT_EQ(std::memcmp(&saved, &device.builtins, sizeof saved), 0);
  // A refused id must not fall through to the sheet as if it were an ordinary one.
  EXPECT_EQ(Sheet().Count(), before);

  // The last index of each table is still the device's.
  EXPECT_EQ(SetGlobalShaderVector(kVectorBase + kBuiltinVectorCount - 1, {9, 9, 9, 9}), kGlobalShaderValueDone);
  EXPECT_EQ(device.builtins.vectors[kBuiltinVectorCount - 1][2], 9.0f);
  EXPECT_EQ(SetGlobalShaderMatrix(kMatrixBase + kBuiltinMatrixCount - 1, m), kGlobalShaderValueDone);
  // The matrix is sixteen floats with its scale on the diagonal, at 0, 5 and 10, so element 5
  // holds the y scale, 3.
  EXPECT_EQ(device.builtins.matrices[kBuiltinMatrixCount - 1].m[5], 3.0f);
  EXPECT_EQ(Sheet().Count(), before);
}

TEST_F(GlobalShaderValuesTest, AbsentSheetValuesReadAsTheDefaults) {
  // The variables start with values other than the defaults, here 7, so the checks show that the
  // getter really wrote to them. An absent value still reports done, not an error.
  float f = 7;
  EXPECT_EQ(GetGlobalShaderFloat(Id("_Missing"), &f), kGlobalShaderValueDone);
  EXPECT_EQ(f, 0.0f);
  ShaderVector v{1, 1, 1, 1};
  EXPECT_EQ(GetGlobalShaderVector(Id("_Missing"), &v), kGlobalShaderValueDone);
  EXPECT_EQ(v, kAbsentGlobalVector);
  Matrix44 m;
  m.SetScale({2, 2, 2});
  EXPECT_EQ(GetGlobalShaderMatrix(Id("_Missing"), &m), kGlobalShaderValueDone);
  const Matrix44 identity = GetAbsentGlobalMatrix();
  EXPECT_EQ(std::memcmp(m.m, identity.m, sizeof m.m), 0);
  EXPECT_EQ(GetSheetTextureId(Sheet(), Id("_Missing")), 0u);

  EXPECT_EQ(SetGlobalShaderFloat(Id("_Gloss"), 0.5f), kGlobalShaderValueDone);
  EXPECT_EQ(GetGlobalShaderFloat(Id("_Gloss"), &f), kGlobalShaderValueDone);
  EXPECT_EQ(f, 0.5f);
  // Indices count within one kind of value: _Gloss is the first float and gets 0, and _Warp below,
  // set later, also gets 0 as the first matrix.
  EXPECT_EQ(FindSheetFloatIndex(Sheet(), Id("_Gloss")), 0);
  EXPECT_EQ(FindSheetFloatIndex(Sheet(), Id("_Missing")), -1);
  EXPECT_EQ(FindSheetFloatOffset(Sheet(), Id("_Missing")), -1);
  Matrix44 scale;
  scale.SetScale({1, 2, 3});
  EXPECT_EQ(SetGlobalShaderMatrix(Id("_Warp"), scale), kGlobalShaderValueDone);
  EXPECT_EQ(GetGlobalShaderMatrix(Id("_Warp"), &m), kGlobalShaderValueDone);
  EXPECT_EQ(std::memcmp(m.m, scale.m, sizeof m.m), 0);
  EXPECT_EQ(FindSheetMatrixIndex(Sheet(), Id("_Warp")), 0);
  EXPECT_EQ(SetGlobalShaderTextureId(Id("_Noise"), 42, 2), kGlobalShaderValueDone);
  EXPECT_EQ(GetSheetTextureId(Sheet(), Id("_Noise")), 42u);
}

TEST_F(GlobalShaderValuesTest, WithoutAGlobalStateNothingIsWritten) {
  DestroyGlobalShaderRenderState();
  EXPECT_EQ(SetGlobalShaderFloat(Id("_A"), 1), kGlobalShaderValueNoState);
  EXPECT_EQ(SetGlobalShaderVector(Id("_A"), {}), kGlobalShaderValueNoState);
  // TearDown destroys the global state, so the test puts one back for it.
  ASSERT_TRUE(CreateGlobalShaderRenderState());
}

TEST_F(GlobalShaderValuesTest, ArrayPropertiesReadAsBlocksAndEmptyOnesAsNothing) {
  ShaderValueSheet sheet;
  // This sheet is separate from the global one; its storage is set up and released by hand.
  sheet.Construct(kMemoryTagDefault);
  const float values[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  // Each element is 16 bytes, four floats of 4 bytes, and there are 3 of them, so the block read
  // back below is 48 bytes.
  ASSERT_GE(sheet.SetArray(Id("_Points"), kSheetVector, values, 16, 3), 0);
  sheet.SetVector(Id("_Single"), {1, 1, 1, 1});
  int32_t count = -1;
  const uint8_t* read = GetSheetArrayValues(sheet, Id("_Points"), kSheetVector, &count);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::memcmp(read, values, sizeof values), 0);
  // Absent, in another category, or a single value: nothing.
  EXPECT_EQ(GetSheetArrayValues(sheet, Id("_None"), kSheetVector, &count), nullptr);
  // The count was 3 after the successful read, so 0 shows that a failed lookup resets it.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetSheetArrayValues(sheet, Id("_Points"), kSheetFloat, &count), nullptr);
  EXPECT_EQ(GetSheetArrayValues(sheet, Id("_Single"), kSheetVector, &count), nullptr);
  sheet.DestroyStorage();
}

}  // namespace
