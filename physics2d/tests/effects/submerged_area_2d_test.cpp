/*
 * Checks the area and centroid that the submerged-part functions return for whatever lies below a
 * horizontal line. Discs are held against the half-disc formulas and against a numeric sum of
 * strips, an outline against a triangle worked by hand, and a capsule and a segment go through a
 * pose first.
 */
#include "physics2d/effects/submerged_area_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The part of the disc below the line by a fine sum of horizontal strips.
SubmergedPart2D StripsOfDisc(const Float2& centre, float radius, float surface) {
  const int kStrips = 20000;
  double area = 0.0, moment = 0.0;
  for (int i = 0; i < kStrips; ++i) {
    // The height of the strip's middle, so the sum is a midpoint rule. Strips run upward from the
    // disc's lowest point, which lets the first one above the surface end the loop.
    const double y = centre.y - radius + (i + 0.5) * (2.0 * radius / kStrips);
    if (y > surface) break;
    const double dy = y - centre.y;
    // Rounding can push the difference just below zero at the rim, and the root of that would be
    // NaN.
    const double width = 2.0 * std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
    area += width * (2.0 * radius / kStrips);
    moment += width * (2.0 * radius / kStrips) * y;
  }
  SubmergedPart2D part;
  part.area = static_cast<float>(area);
  // With no strip under the surface the area is 0, and the division would give NaN.
  part.centroid = Float2{centre.x, area > 0.0 ? static_cast<float>(moment / area) : 0.0f};
  return part;
}

TEST(SubmergedArea2D, ADiscHalfUnderHasHalfItsAreaAndTheHalfDiscCentroid) {
  const SubmergedPart2D half = SubmergedDisc2D(Float2{1.0f, 2.0f}, 0.5f, 2.0f);
  EXPECT_NEAR(half.area, kPi * 0.25f / 2.0f, 1e-5f);
  // A half disc's centroid lies 4r / (3 pi) from its diameter: with r = 0.5 that is 0.2122, so y
  // is about 1.7878.
  EXPECT_NEAR(half.centroid.y, 2.0f - 4.0f * 0.5f / (3.0f * kPi), 1e-5f);
  EXPECT_EQ(half.centroid.x, 1.0f);
  EXPECT_EQ(SubmergedDisc2D(Float2{0.0f, 0.0f}, 1.0f, -1.0f).area, 0.0f);
  EXPECT_NEAR(SubmergedDisc2D(Float2{0.0f, 0.0f}, 1.0f, 1.0f).area, kPi, 1e-5f);
  for (float surface : {-0.7f, -0.2f, 0.4f, 0.9f}) {
    const SubmergedPart2D exact = SubmergedDisc2D(Float2{0.0f, 0.0f}, 1.0f, surface);
    const SubmergedPart2D strips = StripsOfDisc(Float2{0.0f, 0.0f}, 1.0f, surface);
    EXPECT_NEAR(exact.area, strips.area, 1e-3f) << surface;
    EXPECT_NEAR(exact.centroid.y, strips.centroid.y, 1e-3f) << surface;
  }
}

TEST(SubmergedArea2D, PolygonsAreClippedAtTheLineAndCapsulesCountAsTheirRectangle) {
  // A square turned 45 degrees with its centre on the line: half under, the centroid of the lower
  // triangle a third of its height below.
  const float h = std::sqrt(2.0f);
  const Float2 diamond[4] = {{0.0f, -h}, {h, 0.0f}, {0.0f, h}, {-h, 0.0f}};
  const SubmergedPart2D part = SubmergedOutline2D(diamond, 4, 0.0f);
  EXPECT_NEAR(part.area, 2.0f, 1e-5f);
  EXPECT_NEAR(part.centroid.y, -h / 3.0f, 1e-5f);
  EXPECT_NEAR(part.centroid.x, 0.0f, 1e-5f);

  CapsuleShape2D capsule;
  capsule.SetEndpoints(0.5f, Float2{-1.0f, 0.0f}, Float2{1.0f, 0.0f}, Float2{0.0f, 0.0f});
  const Transform2D pose{{0.0f, 3.0f}, {0.0f, 1.0f}};
  // Read back from the shape, so the expected area follows the end points it really stores.
  const float length = std::fabs(capsule.point2.x - capsule.point1.x);
  const SubmergedPart2D lying = SubmergedShape2D(capsule, pose, 3.0f);
  // Half of a rectangle of this length and height 2 * radius; the round caps add nothing.
  EXPECT_NEAR(lying.area, length * capsule.radius, 1e-5f);
  EXPECT_NEAR(lying.centroid.y, 3.0f - capsule.radius / 2.0f, 1e-5f);
  SegmentShape2D segment;
  // A segment encloses no area, so even a surface 7 above its pose gives exactly 0.
  EXPECT_EQ(SubmergedShape2D(segment, pose, 10.0f).area, 0.0f);
}

}  // namespace
