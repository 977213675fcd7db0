// The strip builder against hand-worked strips in view space, and the settings block's checks and
// its upgrade of the old stored form.
#include "render/geometry/renderers/line_strip_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "serialization/tests/stored_object.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/value_field_transfers.h"

namespace {

constexpr float kTolerance = 1e-3f;  // estimates refined by one Newton step differ between processors

struct Settings {
  LineParameters* block = LineParameters::Create(kMemoryTagDefault);
  ~Settings() {
    if (block != nullptr) block->Release();
  }
};

// A strip of points in front of the viewer (view space looks down -z), built with identity
// matrices; the output holds one spare vertex after the counted ones, marked to see it untouched.
std::vector<StripVertex> Build(const LineParameters& parameters, const std::vector<Float3>& points) {
  const int32_t count = LineStripVertexCount(parameters, static_cast<int32_t>(points.size()));
  std::vector<StripVertex> out(static_cast<size_t>(count) + 1, StripVertex{-7, -7, -7, 0xDEADBEEFu, -7, -7});
  Matrix44 identity;
  identity.SetIdentity();
  BuildStripGeometry(out.data(), parameters, identity, identity, points.data(), static_cast<int32_t>(points.size()));
  return out;
}

// The stored form before version 2: widths and colours at the ends in place of the curve and gradient.
struct OldLine {
  float startWidth = 2.0f;
  float endWidth = 4.0f;
  Rgba8Color startColor{255, 0, 0, 255};
  Rgba8Color endColor{0, 0, 255, 51};
  int32_t cornerVertexCount = 4;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(startWidth, "startWidth");
    archive.Transfer(endWidth, "endWidth");
    TransferValueField<ByteColorElement>(startColor, "startColor", archive, 0);
    TransferValueField<ByteColorElement>(endColor, "endColor", archive, 0);
    archive.Transfer(cornerVertexCount, "cornerVertexCount");
  }
};

}  // namespace

TEST(StripGeometry, VertexCountsMatchTheFormulaAndTheBuilderWritesExactlyThatMany) {
  Settings s;
  ASSERT_NE(s.block, nullptr);
  const std::vector<Float3> five = {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {2, 1, -5}, {3, 0, -5}};
  struct Case {
    int32_t corners, caps, points, expected;
  } cases[] = {{0, 0, 2, 4}, {3, 0, 3, 6 + 8 - 2}, {0, 2, 2, 4 + 16}, {3, 2, 5, 10 + 2 * 3 * 3 + 16}, {90, 90, 5, 10 + 540 + 368}};
  for (const Case& c : cases) {
    s.block->cornerVertices = c.corners;
    s.block->endCapVertices = c.caps;
    const std::vector<Float3> points(five.begin(), five.begin() + c.points);
    EXPECT_EQ(LineStripVertexCount(*s.block, c.points), c.expected);
    std::vector<StripVertex> out = Build(*s.block, points);
    EXPECT_NE(out[static_cast<size_t>(c.expected) - 1].color, 0xDEADBEEFu) << c.corners << " " << c.caps;
    EXPECT_EQ(out[static_cast<size_t>(c.expected)].color, 0xDEADBEEFu) << c.corners << " " << c.caps;
  }
  EXPECT_EQ(LineStripVertexCount(*s.block, 1), 0);
}

TEST(StripGeometry, TwoPointsStraddleTheirPointsAcrossTheScreen) {
  Settings s;
  s.block->widthMultiplier = 2.0f;
  std::vector<StripVertex> out = Build(*s.block, {{0, 0, -5}, {4, 0, -5}});
  // Along x in front of the viewer: the side lies along y, half the width to each side.
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(out[k].x, k < 2 ? 0.0f : 4.0f, kTolerance);
    EXPECT_NEAR(std::fabs(out[k].y), 1.0f, kTolerance);
    EXPECT_NEAR(out[k].z, -5.0f, kTolerance);
  }
  EXPECT_NEAR(out[0].y, -out[1].y, kTolerance);
  EXPECT_EQ(out[0].v, 1.0f);
  EXPECT_EQ(out[1].v, 0.0f);
  EXPECT_EQ(out[0].color, 0xFFFFFFFFu);
}

TEST(StripGeometry, CornerAndCapFansKeepTheirCentresAndRadii) {
  Settings s;
  s.block->cornerVertices = 3;
  s.block->endCapVertices = 2;
  const std::vector<Float3> points = {{0, 0, -5}, {2, 0, -5}, {2, 2, -5}};
  std::vector<StripVertex> out = Build(*s.block, points);
  // Start cap: 8 vertices, centre and rim alternating, the rim half a width from the first point.
  int centres = 0;
  for (int k = 0; k < 8; ++k) {
    const float r = std::hypot(out[k].x - 0.0f, out[k].y - 0.0f);
    if (r < kTolerance) {
      ++centres;
      EXPECT_EQ(out[k].v, 0.5f);
    } else {
      EXPECT_NEAR(r, 0.5f, kTolerance) << k;
    }
  }
  EXPECT_EQ(centres, 4);
  // The interior point's 8 corner vertices: inner points fixed, outer ones on a circle of one width
  // around the inner point.
  const StripVertex* corner = &out[8 + 2];
  for (int k = 0; k < 4; ++k) {
    const StripVertex& a = corner[2 * k];
    const StripVertex& b = corner[2 * k + 1];
    EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y), 1.0f, kTolerance) << k;
    EXPECT_EQ(a.v, 1.0f);
    EXPECT_EQ(b.v, 0.0f);
  }
}

TEST(StripGeometry, TextureModesAndCoincidentPoints) {
  Settings s;
  const std::vector<Float3> points = {{0, 0, -5}, {3, 0, -5}, {3, 4, -5}};
  std::vector<StripVertex> stretched = Build(*s.block, points);
  EXPECT_NEAR(stretched[5].u, 1.0f, kTolerance);
  EXPECT_NEAR(stretched[2].u, 3.0f / 7.0f, kTolerance);
  s.block->textureMode = 1;
  std::vector<StripVertex> tiled = Build(*s.block, points);
  EXPECT_NEAR(tiled[5].u, 7.0f, 1e-2f);
  EXPECT_NEAR(tiled[0].u, 0.0f, kTolerance);

  // A first point on top of the second takes the next segment's side (across y for a run along x).
  std::vector<StripVertex> doubled = Build(*s.block, {{1, 0, -5}, {1, 0, -5}, {4, 0, -5}});
  EXPECT_NEAR(doubled[0].x, 1.0f, kTolerance);
  EXPECT_NEAR(std::fabs(doubled[0].y), 0.5f, kTolerance);
  // A last point on top of the one before keeps the previous side.
  std::vector<StripVertex> tail = Build(*s.block, {{0, 0, -5}, {4, 0, -5}, {4, 0, -5}});
  EXPECT_NEAR(tail[4].x, 4.0f, kTolerance);
  EXPECT_NEAR(std::fabs(tail[4].y), 0.5f, kTolerance);
  for (const StripVertex& v : tail) EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
}

TEST(StripGeometry, GradientColoursFollowTheModeAndTheOutputMatrixMovesVertices) {
  Settings s;
  ColorKeyRecord colors[] = {{1, 0, 0, 1, 0.0f}, {0, 0, 1, 1, 1.0f}};
  s.block->colorGradient.SetColorKeys(colors, 2);
  const std::vector<Float3> points = {{0, 0, -5}, {1, 0, -5}, {2, 0, -5}};
  std::vector<StripVertex> blended = Build(*s.block, points);
  EXPECT_EQ(blended[0].color, 0xFF0000FFu);
  EXPECT_LE(std::abs(static_cast<int>(blended[2].color & 0xFF) - 128), 1);
  s.block->colorGradient.mode = kGradientFixed;
  std::vector<StripVertex> stepped = Build(*s.block, points);
  EXPECT_EQ(stepped[2].color, 0xFFFF0000u);

  Matrix44 identity, moved;
  identity.SetIdentity();
  moved.SetIdentity();
  moved.m[12] = 10.0f;
  std::vector<StripVertex> out(6);
  BuildStripGeometry(out.data(), *s.block, identity, moved, points.data(), 3);
  EXPECT_NEAR(out[2].x, 11.0f, kTolerance);
}

TEST(StripParts, MiterOffsetOfAStraightLineIsTheSide) {
  const float a[2] = {0.0f, 1.0f};
  float out[2];
  ComputeMiterOffset(a, a, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
  // A right angle: the two lines meet at (1, 1).
  const float b[2] = {1.0f, 0.0f};
  const float c[2] = {0.0f, 1.0f};
  ComputeMiterOffset(b, c, out);
  EXPECT_NEAR(out[0], 1.0f, kTolerance);
  EXPECT_NEAR(out[1], 1.0f, kTolerance);
  float r[2];
  RotateVector2(1.0f, 0.0f, 3.0f * 3.14159265f, r);  // reduced by the nearest turn
  EXPECT_NEAR(r[0], -1.0f, kTolerance);
  EXPECT_NEAR(r[1], 0.0f, kTolerance);
}

TEST(LineParametersChecks, ValidateClampsCountsAndOldNamedDataUpgrades) {
  Settings s;
  s.block->cornerVertices = 200;
  s.block->endCapVertices = -5;
  s.block->Validate();
  EXPECT_EQ(s.block->cornerVertices, 90);
  EXPECT_EQ(s.block->endCapVertices, 0);

  OldLine old;
  StoredObject stored;
  stored.Store(old, "LineParameters");
  Settings read;
  stored.ReadNamed(*read.block, "LineParameters");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read.block->widthMultiplier, 4.0f);
  ASSERT_EQ(read.block->widthCurve.keys.size, 2u);
  EXPECT_EQ(read.block->widthCurve.keys[0].value, 0.5f);
  EXPECT_EQ(read.block->widthCurve.keys[1].value, 1.0f);
  EXPECT_EQ(read.block->widthCurve.keys[1].time, 1.0f);
  EXPECT_EQ(read.block->cornerVertices, 4);
  EXPECT_EQ(read.block->colorGradient.Evaluate(0.0f), 0xFF0000FFu);
  EXPECT_EQ(read.block->colorGradient.Evaluate(1.0f), 0x33FF0000u);
}

TEST(LineParametersChecks, AResetRestoresTheWidthCurvesModesWithItsKey) {
  Settings s;
  s.block->widthCurve.preWrapMode = kCurveWrapPingPong;
  s.block->widthCurve.postWrapMode = kCurveWrapRepeat;
  s.block->widthCurve.auxMode = 1;
  s.block->widthMultiplier = 3.0f;
  s.block->Reset();
  EXPECT_EQ(s.block->widthMultiplier, 1.0f);
  EXPECT_EQ(s.block->widthCurve.preWrapMode, kCurveWrapClamp);
  EXPECT_EQ(s.block->widthCurve.postWrapMode, kCurveWrapClamp);
  EXPECT_EQ(s.block->widthCurve.auxMode, kCurveDefaultAuxMode);
  ASSERT_EQ(s.block->widthCurve.keys.size, 1u);
  EXPECT_EQ(s.block->widthCurve.keys[0].value, 1.0f);
}
