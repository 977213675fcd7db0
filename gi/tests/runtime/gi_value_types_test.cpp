/*
 * Checks the arithmetic and storage rules of three value types. Coefficient sets must reject
 * indices past 8, transform records must build a forward matrix and its inverse from origin, scale
 * and axes once Update is called, and typed values must own their text through copies and
 * assignments. Report capture counts the warnings, and a counting allocator shows that no text is
 * leaked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gi/runtime/manager/gi_value_types.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

TEST(GiCoefficients9Test, SetAddAndScaledSums) {
  GiCoefficients9 c;
  for (uint32_t i = 0; i < 9; ++i) EXPECT_TRUE(c.Set(i, static_cast<float>(i)));
  const GiCoefficients9 before = c;
  // Index 9 is one past the end: both calls must return false and leave the nine values as they
  // were, byte for byte.
  EXPECT_FALSE(c.Set(9, 5.0f));
  EXPECT_FALSE(c.Add(9, 5.0f));
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);

  float source[12];
  for (int i = 0; i < 12; ++i) source[i] = 1.0f + static_cast<float>(i);
  // Only the first member may change: the scaled sum never writes past the nine coefficients.
  struct Guarded {
    GiCoefficients9 c;
    float after[3] = {-7.0f, -7.0f, -7.0f};
  } guarded{c};
  // The return value is the count passed in, 12, although only nine sums are stored. Coefficient
  // 3, for instance, becomes 3 + 2 x 4 = 11.
  EXPECT_EQ(guarded.c.AddScaled(source, 12, 2.0f), 12);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(guarded.c.values[i], static_cast<float>(i) + 2.0f * source[i]);
  for (float f : guarded.after) EXPECT_EQ(f, -7.0f);
  c.Clear();
  for (float f : c.values) EXPECT_EQ(f, 0.0f);
}

TEST(GiTransformRecordTest, MatricesAndInverse) {
  ScopedReportCapture reports;
  GiTransformRecord record;
  const float origin[4] = {1.0f, 2.0f, 3.0f, 9.0f};
  std::memcpy(record.origin, origin, sizeof origin);
  record.scale[0] = 2.0f;
  record.scale[1] = 3.0f;
  record.scale[2] = 4.0f;
  // A rotation about z by 90 degrees.
  const float axes[3][4] = {{0, 1, 0, 5}, {-1, 0, 0, 5}, {0, 0, 1, 5}};
  std::memcpy(record.axes, axes, sizeof axes);
  EXPECT_TRUE(record.Update());
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 0u);
  // The axes came in with 5 as fourth component; Update has to clear it, or it would end up in the
  // matrix.
  EXPECT_EQ(record.axes[0][3], 0.0f);
  // A fourth component of 1 adds the origin once.
  const float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float out[4];
  record.TransformVector(v, out);
  // 2 x (0,1,0) + 3 x (-1,0,0) + 4 x (0,0,1) + origin.
  EXPECT_FLOAT_EQ(out[0], -3.0f + 1.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f + 2.0f);
  EXPECT_FLOAT_EQ(out[2], 4.0f + 3.0f);
  float back[4];
  // Taken as it is, a w of 0 would drop the translation, and the result would not come back to (1,
  // 1, 1).
  const float point[4] = {out[0], out[1], out[2], 0.0f};  // w is replaced
  record.InverseTransformPoint(point, back);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], 1.0f, 1e-5f);
}

TEST(GiTransformRecordTest, NonOrthogonalAxesWarnOnce) {
  ScopedReportCapture reports;
  GiTransformRecord record;
  // Each pair of rows has a nonzero dot product (0.5, 0.5 and 0.75), yet one Update gives a single
  // warning and still succeeds.
  const float axes[3][4] = {{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0.5f, 0.5f, 1, 0}};
  std::memcpy(record.axes, axes, sizeof axes);
  EXPECT_TRUE(record.Update());
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 1u);
  for (const auto& row : record.inverse) {
    for (float f : row) EXPECT_TRUE(std::isfinite(f));
  }
  // Forward times inverse is the identity.
  for (int r = 0; r < 4; ++r) {
    // Sending basis vector r through both matrices yields row r of their product, which should be
    // row r of the identity.
    const float basis[4] = {r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f, r == 3 ? 1.0f : 0.0f};
    float through[4], back[4];
    record.TransformVector(basis, through);
    float inverseOut[4];
    for (int c = 0; c < 4; ++c) {
      // Multiplied out by hand as row vector times matrix so that the fourth column is checked
      // too; InverseTransformPoint would replace w.
      inverseOut[c] = through[0] * record.inverse[0][c] + through[1] * record.inverse[1][c] +
                      through[2] * record.inverse[2][c] + through[3] * record.inverse[3][c];
    }
    std::memcpy(back, inverseOut, sizeof back);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(back[c], basis[c], 1e-5f);
  }
}

TEST(GiTypedValueTest, TextKindsAndAssignment) {
  ScopedCountingAllocator counting;
  {
    GiString hello;
    hello.ConstructFromText("hello");
    GiTypedValue text(hello);
    // The value must stay readable after its source string is released.
    hello.Release();
    EXPECT_EQ(text.Kind(), kGiTypedValueText);
    EXPECT_STREQ(text.Text(), "hello");
    // The size includes the terminator: five letters plus one.
    EXPECT_EQ(text.TextSize(), 6u);

    GiTypedValue& alias = text;
    text = alias;  // self-assignment keeps the text
    EXPECT_STREQ(text.Text(), "hello");

    GiTypedValue empty(kGiTypedValueText);
    EXPECT_STREQ(empty.Text(), "");
    EXPECT_EQ(empty.TextSize(), 1u);
    empty = text;  // frees the old text, copies the new
    EXPECT_STREQ(empty.Text(), "hello");
    // Separate buffers, so each value can free its own text.
    EXPECT_NE(empty.Text(), text.Text());

    GiTypedValue pair(5);
    empty = pair;  // frees the text
    EXPECT_EQ(empty.Kind(), 5u);
    EXPECT_EQ(empty.Text(), nullptr);

    GiTypedValue matrix(9);
    float identity[16];
    std::memcpy(identity, matrix.Payload(), sizeof identity);
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[i], i % 5 == 0 ? 1.0f : 0.0f);
    GiTypedValue copy(matrix);
    EXPECT_EQ(std::memcmp(copy.Payload(), matrix.Payload(), 64), 0);
  }
  // Checked outside the inner block, once the values have been destroyed.
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

}  // namespace
