// Queued entries of the per-draw sheet: where a commit places them, what an empty queue leaves, how
// the setters find, append and colour-convert values, and a refused value.
#include "render/pipeline/shaders/per_draw_value_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/tests/pipeline/shaders/value_sheet_test_support.h"

namespace {

class PerDrawValueSheetTest : public ValueSheetTest<PerDrawValueSheet> {
 protected:
  // Copies the ids in entry order into a vector of its own, so a snapshot taken before a commit
  // still holds the old order afterwards.
  std::vector<int32_t> Names() const { return {sheet.names.begin(), sheet.names.end()}; }
};

TEST_F(PerDrawValueSheetTest, QueuedEntriesGoToTheEndOfTheirCategoriesInQueueOrder) {
  const int32_t f = Id("_F"), v = Id("_V"), t = Id("_T"), qv1 = Id("_QV1"), qv2 = Id("_QV2"), qf = Id("_QF");
  sheet.SetFloat(f, 1.0f);
  sheet.SetVector(v, {1, 1, 1, 1});
  ASSERT_TRUE(sheet.SetTextureRaw(t, 7, 2, 0));
  // Each pair of neighbouring numbers bounds one category: the float is entry 0 to 1, the vector 1
  // to 2, the matrices 2 to 2 (empty), the texture 2 to 3.
  ASSERT_EQ(Boundaries(), (std::vector<int32_t>{0, 1, 2, 2, 3, 3}));
  // Copied before the commit, because the commit moves these words to other indices.
  const std::vector<uint32_t> before(sheet.entries.begin(), sheet.entries.end());
  sheet.SetVectorQueued(qv1, {2, 2, 2, 2});
  sheet.SetVectorQueued(qv2, {3, 3, 3, 3});
  sheet.SetFloatQueued(qf, 4.0f);
  // Nothing moved yet: the values are appended, the entries wait.
  EXPECT_EQ(sheet.Count(), 3);
  EXPECT_EQ(sheet.QueuedCount(), 3);
  ASSERT_TRUE(sheet.CommitPendingEntries());
  EXPECT_EQ(Names(), (std::vector<int32_t>{f, qf, v, qv1, qv2, t}));
  // One float and two vectors came in, so the end of the floats rises by 1 (1 to 2) and every
  // later boundary by 3 (2 to 5, 3 to 6).
  EXPECT_EQ(Boundaries(), (std::vector<int32_t>{0, 2, 5, 5, 6, 6}));
  EXPECT_EQ(sheet.QueuedCount(), 0);
  // The existing entries kept their words, the queued ones read back their values.
  EXPECT_EQ(sheet.entries[0], before[0]);
  // The vector moved up by one, past the queued float; the texture below moved by three, past all
  // the queued entries.
  EXPECT_EQ(sheet.entries[2], before[1]);
  EXPECT_EQ(sheet.entries[5], before[2]);
  EXPECT_EQ(sheet.GetFloatAt(1), 4.0f);
  EXPECT_EQ(sheet.GetVectorAt(3), (ShaderVector{2, 2, 2, 2}));
  EXPECT_EQ(sheet.GetVectorAt(4), (ShaderVector{3, 3, 3, 3}));
  EXPECT_EQ(sheet.Find(kSheetTexture, t), 5);
}

TEST_F(PerDrawValueSheetTest, AnEmptyQueueChangesNothingAndAQueuedMatrixLandsBetweenVectorsAndTextures) {
  sheet.SetVector(Id("_V"), {1, 2, 3, 4});
  ASSERT_TRUE(sheet.SetTextureRaw(Id("_T"), 7, 2, 0));
  // Both snapshots are taken with nothing queued, so the commit that follows must reproduce them
  // exactly.
  const std::vector<int32_t> boundaries = Boundaries();
  const std::vector<int32_t> names = Names();
  ASSERT_TRUE(sheet.CommitPendingEntries());
  EXPECT_EQ(Boundaries(), boundaries);
  EXPECT_EQ(Names(), names);

  float matrix[16];
  // Sixteen different numbers, so that a shifted or transposed copy fails the byte comparison at
  // the end.
  for (int32_t i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i);
  sheet.SetMatrixQueued(Id("_M"), matrix);
  ASSERT_TRUE(sheet.CommitPendingEntries());
  // Before this commit the boundaries were 0, 0, 1, 1, 2, 2. The matrix category now spans 1 to 2
  // and the texture moves from index 1 to 2.
  EXPECT_EQ(Boundaries(), (std::vector<int32_t>{0, 0, 1, 2, 3, 3}));
  EXPECT_EQ(Names(), (std::vector<int32_t>{Id("_V"), Id("_M"), Id("_T")}));
  EXPECT_EQ(std::memcmp(sheet.ValueAt(1), matrix, sizeof matrix), 0);
}

TEST_F(PerDrawValueSheetTest, SettersOverwriteCommittedAndQueuedValuesUnlessAskedToAppend) {
  const int32_t a = Id("_A");
  sheet.SetVector(a, {1, 1, 1, 1});
  SetSheetVector(sheet, a, {2, 2, 2, 2}, 0);  // the committed one
  EXPECT_EQ(sheet.QueuedCount(), 0);
  const int32_t b = Id("_B");
  SetSheetVector(sheet, b, {3, 3, 3, 3}, 0);
  SetSheetVector(sheet, b, {4, 4, 4, 4}, 0);  // the queued one
  EXPECT_EQ(sheet.QueuedCount(), 1);
  // The name already has a queued value, yet the flag skips the search for it, so one name can own
  // two entries.
  SetSheetVector(sheet, b, {5, 5, 5, 5}, kSheetSetAppend);  // always a new entry
  EXPECT_EQ(sheet.QueuedCount(), 2);
  ASSERT_TRUE(sheet.CommitPendingEntries());
  ASSERT_EQ(Names(), (std::vector<int32_t>{a, b, b}));
  EXPECT_EQ(sheet.GetVectorAt(0), (ShaderVector{2, 2, 2, 2}));
  EXPECT_EQ(sheet.GetVectorAt(1), (ShaderVector{4, 4, 4, 4}));
  EXPECT_EQ(sheet.GetVectorAt(2), (ShaderVector{5, 5, 5, 5}));
  // Five writes but only three values of 16 bytes: the two overwrites reused the bytes already
  // there.
  EXPECT_EQ(sheet.values.size, 48u);

  sheet.ClearKeepingBuffers();
  EXPECT_FALSE(sheet.HasValues());
  // Clearing drops the values but keeps the storage, so a sheet that is filled again can reuse it.
  EXPECT_NE(sheet.names.Capacity(), 0u);
}

TEST_F(PerDrawValueSheetTest, ColourValuesAreMarkedAndStoredLinearInLinearProjects) {
  SetColorSpaceSettingSource([] { return 1; });
  // The value is passed in gamma space; the flag makes the setter both convert it and mark its
  // entry.
  SetSheetVector(sheet, Id("_Color"), {0.5f, 0.25f, 1.0f, 0.5f}, kSheetSetColor);
  sheet.SetFloatQueued(Id("_Gray"), 0.5f, kSheetSetColor);
  sheet.SetFloatQueued(Id("_Plain"), 0.5f);
  ASSERT_TRUE(sheet.CommitPendingEntries());
  const int32_t color = sheet.Find(kSheetVector, Id("_Color"));
  ASSERT_GE(color, 0);
  EXPECT_NE(sheet.entries[color] & kSheetEntryColor, 0u);
  // Stored linear (the getters read colours back in gamma space).
  const ShaderVector linear{SrgbToLinear(0.5f), SrgbToLinear(0.25f), SrgbToLinear(1.0f), 0.5f};
  // The fourth component is expected as the plain 0.5 that went in: only the first three are
  // converted.
  EXPECT_EQ(std::memcmp(sheet.ValueAt(color), &linear, sizeof linear), 0);
  float stored = 0;
  std::memcpy(&stored, sheet.ValueAt(sheet.Find(kSheetFloat, Id("_Gray"))), 4);
  EXPECT_EQ(stored, SrgbToLinear(0.5f));
  std::memcpy(&stored, sheet.ValueAt(sheet.Find(kSheetFloat, Id("_Plain"))), 4);
  EXPECT_EQ(stored, 0.5f);
  EXPECT_EQ(sheet.entries[sheet.Find(kSheetFloat, Id("_Plain"))] & kSheetEntryColor, 0u);
}

TEST_F(PerDrawValueSheetTest, AValuePastTheOffsetRangeIsRefusedAndLeavesTheSheetAsItWas) {
  // Value bytes just short of the 20-bit offset range.
  constexpr uint32_t kArrayBytes = 64u * kSheetMaxArrayCount;
  // Large arrays fill the sheet quickly for as long as a whole one still fits; the loop after this
  // one closes the remaining gap 16 bytes at a time.
  for (int32_t k = 0; sheet.values.size + kArrayBytes <= kSheetValueByteLimit; ++k) {
    const std::string name = "_Big" + std::to_string(k);
    ASSERT_GE(sheet.SetArray(Id(name.c_str()), kSheetMatrix, nullptr, 64, kSheetMaxArrayCount), 0);
  }
  while (sheet.values.size + 16 <= kSheetValueByteLimit) SetSheetVector(sheet, Id("_Fill"), {}, kSheetSetAppend);
  // Fewer than 16 bytes are left below the limit here, so not even one more vector fits.
  const size_t bytes = sheet.values.size;
  const int32_t queued = sheet.QueuedCount();
  ReportCapture reports;
  // The name is new to the sheet, so the setter can't overwrite an older value and has to ask for
  // new bytes.
  SetSheetVector(sheet, Id("_One"), {1, 1, 1, 1}, 0);
  EXPECT_EQ(sheet.values.size, bytes);
  EXPECT_EQ(sheet.QueuedCount(), queued);
  // The report has to name the property, since the sheet itself shows no trace of the refused
  // value.
  EXPECT_NE(reports.Last().find("_One"), std::string::npos);
}

}  // namespace
