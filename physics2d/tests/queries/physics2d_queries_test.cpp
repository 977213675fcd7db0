// The 2D queries on the collider fixture's scene: rays and segments with their filter, start
// overlaps, buffer forms, depth ranges and chains; the shape and collider sweeps with their contact
// points; the depth ray; the overlaps with their order; the particle batch casts and the collider
// id look-up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/queries/queries_2d_test_support.h"

namespace {

TEST_F(Queries2DTest, ARayMeetsTheBoxFaceAndKeepsEachCollidersNearestHit) {
  BoxCollision2D* box = Box(0.0f, 0.0f);
  // The 2 by 2 box has its near face at x = -1, 4 units from the start, so a ray of length 10 hits
  // at fraction 0.4.
  ASSERT_EQ(TraceRayAll({-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
  const CastHit2D& hit = hits[0];
  EXPECT_EQ(hit.hitCollider, box);
  // At the face, at most the polygon's skin before it.
  EXPECT_LE(hit.contactPoint.x, -1.0f);
  ExpectNear2(hit.contactPoint, {-1.0f, 0.0f}, ShapeSkinRadius + 1e-5f);
  ExpectNear2(hit.surfaceNormal, {-1.0f, 0.0f}, 1e-5f);
  // A fraction is travel over ray length, so the skin's allowance is divided by 10 as well.
  EXPECT_NEAR(hit.castFraction, 0.4f, ShapeSkinRadius / 10.0f + 1e-5f);
  EXPECT_NEAR(hit.travel, 10.0f * hit.castFraction, 1e-4f);

  // Unlimited: the fraction reads as the distance.
  ASSERT_EQ(TraceRayAll({-5.0f, 0.0f}, {2.0f, 0.0f}, kNoLimit, {}, hits), 1);
  // The direction has length 2, yet the result is the 4 units to the face: the direction is
  // normalised and does not scale the distance.
  EXPECT_NEAR(hits[0].castFraction, 4.0f, ShapeSkinRadius + 1e-2f);

  // A collider left out, outside the mask or a trigger while triggers are not reported: no hit.
  QueryOptions2D leftOut;
  leftOut.leftOutCollider = box;
  EXPECT_EQ(TraceRayAll({-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, leftOut, hits), 0);
  QueryOptions2D otherLayers;
  // Clears bit 0 only, which is enough to leave out the box on layer 0.
  otherLayers.layerMask = ~1u;
  EXPECT_EQ(TraceRayAll({-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, otherLayers, hits), 0);
  box->SetTriggerFlag(true);
  // The trigger setting is consulted when the query runs: switching it changes the result without
  // rebuilding the box.
  settings->SetQueriesReportTriggers(false);
  EXPECT_EQ(TraceRayAll({-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, {}, hits), 0);
  settings->SetQueriesReportTriggers(true);
  EXPECT_EQ(TraceRayAll({-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
}

TEST_F(Queries2DTest, ARayStartingInsideReportsThatColliderFirstOnlyWithStartOverlaps) {
  BoxCollision2D* inside = Box(0.0f, 0.0f);
  BoxCollision2D* ahead = Box(5.0f, 0.0f);
  QueryOptions2D options;
  options.reportStartOverlaps = true;
  // The box around the start counts as a hit at distance zero and so sorts ahead of the box at x =
  // 5.
  ASSERT_EQ(TraceRayAll({0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, options, hits), 2);
  EXPECT_EQ(hits[0].hitCollider, inside);
  EXPECT_EQ(hits[0].castFraction, 0.0f);
  EXPECT_EQ(hits[0].travel, 0.0f);
  ExpectNear2(hits[0].surfaceNormal, {-1.0f, 0.0f}, 1e-6f);  // from the end towards the start
  ExpectNear2(hits[0].contactPoint, {0.0f, 0.0f}, 0.0f);
  EXPECT_EQ(hits[1].hitCollider, ahead);

  // Default options add nothing to the setting, which the fixture's SetUp turned off, so the box
  // around the start is skipped.
  ASSERT_EQ(TraceRayAll({0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
  EXPECT_EQ(hits[0].hitCollider, ahead);

  // A segment of no length: only the start overlaps, with a zero normal.
  ASSERT_EQ(TraceSegmentAll({0.0f, 0.0f}, {0.0f, 0.0f}, options, hits), 1);
  // With start and end equal there is no direction to turn into a normal.
  ExpectNear2(hits[0].surfaceNormal, {0.0f, 0.0f}, 0.0f);
  EXPECT_EQ(TraceSegmentAll({0.0f, 0.0f}, {0.0f, 0.0f}, {}, hits), 0);
  // The setting asks for them too.
  settings->SetCastsReportStartOverlaps(true);
  EXPECT_EQ(TraceRayAll({0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, {}, hits), 2);
}

TEST_F(Queries2DTest, BufferFormsKeepTheNearestAndDepthRangesAreNormalised) {
  // Five boxes along the ray at depths -3, -1, 0, 4 and 7.
  const float depths[5] = {7.0f, 4.0f, 0.0f, -1.0f, -3.0f};
  BoxCollision2D* boxes[5];
  // Depth falls as x grows, so the order of the hits can only come from the distance along the
  // ray, not from depth or its reverse by chance.
  for (int i = 0; i < 5; ++i) boxes[i] = Box(2.0f + 2.0f * static_cast<float>(i), 0.0f, depths[i], {1.0f, 1.0f});
  CastHit2D buffer[2];
  // The return value is the number written, not the five boxes met; the buffer gets those at x = 2
  // and x = 4.
  ASSERT_EQ(TraceRay({0.0f, 0.0f}, {1.0f, 0.0f}, 20.0f, {}, buffer, 2), 2);
  EXPECT_EQ(buffer[0].hitCollider, boxes[0]);
  EXPECT_EQ(buffer[1].hitCollider, boxes[1]);
  EXPECT_EQ(TraceRay({0.0f, 0.0f}, {1.0f, 0.0f}, 20.0f, {}, buffer, 0), 0);

  struct Case {
    float minimum, maximum;
    int32_t count;
  };
  // Reversed bounds are swapped: 5 to -5 becomes -5 to 5 and leaves out only depth 7. Both ends
  // are inclusive, as 0 to 0 finds the box at 0, and -1 to -3 finds the boxes at both -1 and -3.
  const Case cases[] = {{5.0f, -5.0f, 4}, {-5.0f, 5.0f, 4}, {-kNoLimit, kNoLimit, 5}, {kNoLimit, -kNoLimit, 5},
                        {0.0f, 0.0f, 1},  {-1.0f, -3.0f, 2}};
  for (const Case& c : cases) {
    QueryOptions2D options;
    options.minimumDepth = c.minimum;
    options.maximumDepth = c.maximum;
    EXPECT_EQ(TraceRayAll({0.0f, 0.0f}, {1.0f, 0.0f}, 20.0f, options, hits), c.count) << c.minimum << " " << c.maximum;
  }
  // Unlimited ends are replaced by the lowest and highest depth, so later comparisons work with
  // those two bounds.
  const DepthRange2D unlimited = DepthRange2D::Normalised(-kNoLimit, kNoLimit);
  EXPECT_EQ(unlimited.minimum, LowestDepth);
  EXPECT_EQ(unlimited.maximum, HighestDepth);
}

TEST_F(Queries2DTest, ARayThroughAChainReportsOneHitAtItsNearestCrossing) {
  auto* edge = AddCollider<EdgeCollision2D>(NewEntity(true), kClassIdEdgeCollision2D);
  // The chain crosses y = 0 at x = 0.5, 1.5, 2.5 and 3.5, so the ray meets four segments of one
  // collider.
  const Float2 zigzag[5] = {{0.0f, -1.0f}, {1.0f, 1.0f}, {2.0f, -1.0f}, {3.0f, 1.0f}, {4.0f, -1.0f}};
  ASSERT_TRUE(edge->SetPoints(zigzag, 5));
  // Running both ways shows that the nearest crossing wins, not the first segment in the chain:
  // 0.5 from the left, 3.5 from the right.
  for (const float dx : {1.0f, -1.0f}) {
    const Float2 origin = {dx > 0.0f ? -1.0f : 5.0f, 0.0f};
    ASSERT_EQ(TraceRayAll(origin, {dx, 0.0f}, 10.0f, {}, hits), 1);
    EXPECT_EQ(hits[0].hitCollider, edge);
    EXPECT_NEAR(hits[0].contactPoint.x, dx > 0.0f ? 0.5f : 3.5f, 1e-4f);
  }
}

TEST_F(Queries2DTest, ACircleSweepStopsAtTheFaceWithItsContactOnTheFace) {
  BoxCollision2D* box = Box(0.0f, 0.0f);
  // The centre stops one radius before the face, at -1 - 0.5 = -1.5. That is 3.5 units of travel,
  // or fraction 0.35. shapePosition is this centre, while contactPoint lies on the box.
  ASSERT_EQ(SweepCircleAll({-5.0f, 0.0f}, 0.5f, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
  const CastHit2D& hit = hits[0];
  EXPECT_EQ(hit.hitCollider, box);
  EXPECT_NEAR(hit.castFraction, 0.35f, 0.002f);
  ExpectNear2(hit.shapePosition, {-1.5f, 0.0f}, 0.02f);
  ExpectNear2(hit.contactPoint, {-1.0f, 0.0f}, 0.02f);
  ExpectNear2(hit.surfaceNormal, {-1.0f, 0.0f}, 1e-4f);
  EXPECT_NEAR(hit.travel, 3.5f, 0.02f);
  // A circle of radius zero gives no hits, although a ray along the same line would meet the box.
  EXPECT_EQ(SweepCircleAll({-5.0f, 0.0f}, 0.0f, {1.0f, 0.0f}, 10.0f, {}, hits), 0);
  CastHit2D one;
  EXPECT_EQ(SweepCircle({-5.0f, 0.0f}, 0.5f, {1.0f, 0.0f}, 10.0f, {}, &one, 0), 0);
  // Starting in the box: erased unless start overlaps are reported.
  EXPECT_EQ(SweepCircleAll({0.0f, 0.0f}, 0.5f, {1.0f, 0.0f}, 10.0f, {}, hits), 0);
  settings->SetCastsReportStartOverlaps(true);
  EXPECT_EQ(SweepCircleAll({0.0f, 0.0f}, 0.5f, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
}

// More candidates than a cast keeps in place: the list moves to the heap and loses none of them.
TEST_F(Queries2DTest, ASweepAlongARowOfManyBoxesReportsEachInOrder) {
  std::vector<BoxCollision2D*> row;
  for (int i = 0; i < 12; ++i) row.push_back(Box(2.0f * static_cast<float>(i + 1), 0.0f, 0.0f, {1.0f, 1.0f}));
  // A failed ASSERT leaves only this lambda, so hits is not indexed past a wrong count and the box
  // sweep still runs after a failed circle sweep.
  auto expectRow = [&](int32_t count, float halfWidth, const char* name) {
    ASSERT_EQ(count, 12) << name;
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(hits[static_cast<size_t>(i)].hitCollider, row[static_cast<size_t>(i)]) << name << " " << i;
      const float face = 2.0f * static_cast<float>(i + 1) - 0.5f;
      // The shape stops when its front reaches the face: for the first box the face is at 1.5, so
      // the circle's centre stops at 1.0, a fraction of 1/30.
      EXPECT_NEAR(hits[static_cast<size_t>(i)].castFraction, (face - halfWidth) / 30.0f, 0.002f) << name << " " << i;
    }
  };
  // The sweep is an argument, so it has filled hits before the lambda's body reads them.
  expectRow(SweepCircleAll({0.0f, 0.0f}, 0.5f, {1.0f, 0.0f}, 30.0f, {}, hits), 0.5f, "circle");
  expectRow(SweepBoxAll({0.0f, 0.0f}, {0.6f, 0.6f}, 0.0f, {1.0f, 0.0f}, 30.0f, {}, hits), 0.3f, "box");
}

TEST_F(Queries2DTest, ASlantedSweepMeetsWhatLiesOnItsPathOnly) {
  BoxCollision2D* onPath = Box(5.0f, 5.0f);
  // Its nearest corner, (4.5, 0.5), is about 2.8 units from the diagonal, far more than the
  // circle's radius of 0.5. A test of bounds alone would report it.
  Box(5.0f, 0.0f, 0.0f, {1.0f, 1.0f});  // inside the sweep's bounds, off its path
  ASSERT_EQ(SweepCircleAll({0.0f, 0.0f}, 0.5f, {1.0f, 1.0f}, 14.0f, {}, hits), 1);
  EXPECT_EQ(hits[0].hitCollider, onPath);
  // The circle meets the corner (4, 4) first.
  EXPECT_NEAR(hits[0].castFraction, (4.0f * std::sqrt(2.0f) - 0.5f) / 14.0f, 0.003f);
  ExpectNear2(hits[0].contactPoint, {4.0f, 4.0f}, 0.02f);
}

TEST_F(Queries2DTest, ABoxSweepTurnedAQuarterIsTheBoxWithItsSidesExchanged) {
  // Raised by 0.8 so that the sweep overlaps only part of the face. Without the quarter turn the 2
  // by 1 box would still hit, but would stop at x = 3.5 instead of 4, so a lost angle shows in the
  // fraction.
  Box(5.0f, 0.8f, 0.0f, {1.0f, 1.0f});
  // Holds the second sweep's result beside the first in hits. The fixture frees only its own
  // arrays, so this one is freed here.
  DynamicArray<CastHit2D> upright = Tagged<CastHit2D>();
  ASSERT_EQ(SweepBoxAll({0.0f, 0.0f}, {2.0f, 1.0f}, 90.0f, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
  ASSERT_EQ(SweepBoxAll({0.0f, 0.0f}, {1.0f, 2.0f}, 0.0f, {1.0f, 0.0f}, 10.0f, {}, upright), 1);
  EXPECT_NEAR(hits[0].castFraction, upright[0].castFraction, 1e-4f);
  ExpectNear2(hits[0].shapePosition, upright[0].shapePosition, 1e-3f);
  ExpectNear2(hits[0].contactPoint, upright[0].contactPoint, 1e-3f);
  ExpectNear2(hits[0].surfaceNormal, upright[0].surfaceNormal, 1e-4f);
  upright.FreeStorage();
  // One side of zero length is enough for a box sweep to report nothing.
  EXPECT_EQ(SweepBoxAll({0.0f, 0.0f}, {0.0f, 1.0f}, 0.0f, {1.0f, 0.0f}, 10.0f, {}, hits), 0);
}

TEST_F(Queries2DTest, TheContactPointIsTheMidpointOfEvenPointsElseTheDeeperOne) {
  Box(0.0f, 0.0f);
  // Face to face: two points at the same separation, their midpoint.
  ASSERT_EQ(SweepBoxAll({-5.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
  // The touching edge runs from y = -0.5 to 0.5; either end alone would be half a unit off, so
  // only the midpoint passes.
  ExpectNear2(hits[0].contactPoint, {-1.0f, 0.0f}, 0.02f);
  // Tilted: the leading corner touches first and is the point of the smaller separation.
  const float angle = 10.0f;
  ASSERT_EQ(SweepBoxAll({-5.0f, 0.3f}, {1.0f, 1.0f}, angle, {1.0f, 0.0f}, 10.0f, {}, hits), 1);
  // The sweep takes its angle in degrees, the standard sine and cosine in radians.
  const float r = static_cast<float>(angle * DegreesToRadians);
  Float2 leading = {-1e9f, 0.0f};
  for (const Float2 corner : {Float2{0.5f, 0.5f}, Float2{0.5f, -0.5f}, Float2{-0.5f, 0.5f}, Float2{-0.5f, -0.5f}}) {
    // Turns each corner by the sweep's angle and moves it to where the sweep stopped; the corner
    // with the largest x is the one touching the face. Here it is (0.5, -0.5), which ends about
    // 0.58 ahead of the centre.
    const Float2 world = {hits[0].shapePosition.x + std::cos(r) * corner.x - std::sin(r) * corner.y,
                          hits[0].shapePosition.y + std::sin(r) * corner.x + std::cos(r) * corner.y};
    if (world.x > leading.x) leading = world;
  }
  ExpectNear2(hits[0].contactPoint, leading, 0.03f);
}

TEST_F(Queries2DTest, ACapsuleQueryLiesAlongItsDirection) {
  CapsuleShape2D capsule;
  // Direction 1 lies along x and 0 along y. The radius is half the size across, 0.5, and the end
  // points are the centres of the caps: 4 / 2 - 0.5 = 1.5 from the middle.
  MakeQueryCapsule2D(&capsule, {4.0f, 1.0f}, 1);
  EXPECT_FLOAT_EQ(capsule.radius, 0.5f);
  ExpectNear2(capsule.point1, {-1.5f, 0.0f}, 1e-6f);
  ExpectNear2(capsule.point2, {1.5f, 0.0f}, 1e-6f);
  MakeQueryCapsule2D(&capsule, {1.0f, 4.0f}, 0);
  EXPECT_FLOAT_EQ(capsule.radius, 0.5f);
  ExpectNear2(capsule.point1, {0.0f, -1.5f}, 1e-6f);
  ExpectNear2(capsule.point2, {0.0f, 1.5f}, 1e-6f);

  // Its near face is at x = 2. A capsule 5 long reaches 2.5 when horizontal, but only 0.5 when
  // upright.
  BoxCollision2D* box = Box(3.0f, 0.0f);
  // Horizontal, its end reaches the box; turned upright at 90 degrees it does not.
  EXPECT_EQ(FindColliderInCapsule({0.0f, 0.0f}, {5.0f, 1.0f}, 1, 0.0f, {}), box);
  EXPECT_EQ(FindColliderInCapsule({0.0f, 0.0f}, {5.0f, 1.0f}, 1, 90.0f, {}), nullptr);
  ASSERT_EQ(SweepCapsuleAll({-5.0f, 0.0f}, {1.0f, 3.0f}, 0, 0.0f, {1.0f, 0.0f}, 20.0f, {}, hits), 1);
  // Upright, the capsule is 1 wide, so its centre stops 0.5 before the face at x = 2.
  EXPECT_NEAR(hits[0].shapePosition.x, 1.5f, 0.02f);
}

TEST_F(Queries2DTest, AColliderSweepReportsEachColliderOnceWithItsSmallerTravel) {
  // The near face is at x = 4.5. The front square ends at 2 and the back one at 0.5, which gives
  // the travels 2.5 and 4.
  BoxCollision2D* target = Box(5.0f, 0.0f, 0.0f, {1.0f, 1.0f});
  // Two squares, one collider: the front one meets the target after 2.5, the back one after 4.
  PolygonCollision2D* pair = Polygon({Square(0.5f, 0.0f, 0.0f), Square(0.5f, 1.5f, 0.0f)});
  // Without two separate shapes the sweep below would have no duplicate hit to merge.
  ASSERT_EQ(pair->bodyShapes.size, 2u);
  CastHit2D buffer[4];
  ASSERT_EQ(pair->CastCollider({1.0f, 0.0f}, 10.0f, false, buffer, 4), 1);
  EXPECT_EQ(buffer[0].hitCollider, target);
  EXPECT_NEAR(buffer[0].travel, 2.5f, 0.03f);
  EXPECT_NEAR(buffer[0].castFraction, 0.25f, 0.003f);
  EXPECT_EQ(pair->CastCollider({1.0f, 0.0f}, 10.0f, false, buffer, 0), 0);
  // Appends.
  hits.PushBack(CastHit2D{});
  // The return value counts only the new hit, while the size also includes the record pushed
  // before the call.
  EXPECT_EQ(SweepColliderAll(pair, {1.0f, 0.0f}, 10.0f, ~0u, false, hits), 1);
  EXPECT_EQ(hits.size, 2u);
}

TEST_F(Queries2DTest, ABodySweepMeetsOthersButNeverItsOwnColliders) {
  Entity* entity = PlacedEntity(0.0f, 0.0f, 0.0f);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* own = AddBox(entity);
  auto* circle = AddCollider<CircleCollision2D>(entity, kClassIdCircleCollision2D);
  circle->SetOffset({1.2f, 0.0f});
  BoxCollision2D* target = Box(5.0f, 0.0f, 0.0f, {1.0f, 1.0f});
  CastHit2D buffer[4];
  // Each of the body's two colliders brings its own hit on the target, so the same collider
  // appears twice. A single collider's sweep merges the hits of its shapes instead.
  ASSERT_EQ(body->SweepColliders({1.0f, 0.0f}, 10.0f, buffer, 4), 2);
  EXPECT_EQ(buffer[0].hitCollider, target);
  EXPECT_EQ(buffer[1].hitCollider, target);
  EXPECT_LE(buffer[0].castFraction, buffer[1].castFraction);
  EXPECT_NE(buffer[0].hitCollider, own);
}

TEST_F(Queries2DTest, ARayFromACollisionStartsAtItsOffsetAndLeavesItOut) {
  Entity* entity = PlacedEntity(-5.0f, 0.0f, 0.0f);
  BoxCollision2D* self = AddBox(entity);
  // The ray starts at the entity's position plus this offset, x = -4, so the face at -1 is 3 units
  // away; from the entity itself it would be 4.
  self->SetOffset({1.0f, 0.0f});
  BoxCollision2D* target = Box(0.0f, 0.0f);
  CastHit2D buffer[2];
  // The start lies inside the collider's own box, and the one hit is the target.
  ASSERT_EQ(self->TraceRayFromCollision({1.0f, 0.0f}, 10.0f, ~0u, -kNoLimit, kNoLimit, buffer, 2), 1);
  EXPECT_EQ(buffer[0].hitCollider, target);
  EXPECT_NEAR(buffer[0].travel, 3.0f, ShapeSkinRadius + 1e-4f);
}

TEST_F(Queries2DTest, TheDepthRayMeetsTheCollidersPlanesNearestFirst) {
  BoxCollision2D* nearBox = Box(0.0f, 0.0f, 2.0f);
  BoxCollision2D* farBox = Box(0.5f, 0.0f, 5.0f);
  // Each box counts as a flat shape at its own depth. From z = -10 the plane at 2 is 12 units
  // away, which is fraction 0.6 of the 20.
  ASSERT_EQ(TraceDepthRayAll({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, 20.0f, ~0u, nullptr, hits), 2);
  EXPECT_EQ(hits[0].hitCollider, nearBox);
  EXPECT_EQ(hits[1].hitCollider, farBox);
  EXPECT_NEAR(hits[0].castFraction, 12.0f / 20.0f, 1e-5f);
  // Seen from the other side the order turns round: hits are sorted along the ray, not by depth.
  ASSERT_EQ(TraceDepthRayAll({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 20.0f, ~0u, nullptr, hits), 2);
  EXPECT_EQ(hits[0].hitCollider, farBox);
  // Slanted: the point where the ray meets the far plane lies outside the far box.
  ASSERT_EQ(TraceDepthRayAll({-1.5f, 0.0f, 0.0f}, {0.8f, 0.0f, 1.0f}, 20.0f, ~0u, nullptr, hits), 1);
  // The ray gains 0.8 in x per unit of depth. At z = 2 it is at x = 0.1, inside the near box; at z
  // = 5 it is at 2.5, past the far box's edge at 1.5.
  EXPECT_EQ(hits[0].hitCollider, nearBox);
  EXPECT_NEAR(hits[0].contactPoint.x, 0.1f, 1e-4f);
  // Parallel to the plane, or a depth span too short: nothing.
  EXPECT_EQ(TraceDepthRayAll({0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f}, 20.0f, ~0u, nullptr, hits), 0);
  CastHit2D closest{};
  EXPECT_TRUE(GetPhysics2DModule()->CastRay3DClosest({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, kNoLimit, ~0u, closest));
  EXPECT_EQ(closest.hitCollider, nearBox);
  EXPECT_NEAR(closest.travel, 12.0f, 1e-4f);
  // At x = 9 the ray crosses both planes outside the boxes, and the call reports that by returning
  // false.
  EXPECT_FALSE(GetPhysics2DModule()->CastRay3DClosest({9.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, 20.0f, ~0u, closest));
}

TEST_F(Queries2DTest, OverlapsListEachColliderOnceInDepthOrder) {
  BoxCollision2D* high = Box(0.0f, 0.0f, 3.0f);
  BoxCollision2D* low = Box(0.0f, 0.0f, -1.0f);
  BoxCollision2D* middle = Box(0.0f, 0.0f, 1.0f);
  // The boxes were made at depths 3, -1 and 1, so the ascending result cannot be their order of
  // creation.
  ASSERT_EQ(FindCollidersInBoxAll({0.0f, 0.0f}, {1.0f, 1.0f}, 45.0f, {}, found), 3);
  EXPECT_EQ(found[0], low);
  EXPECT_EQ(found[1], middle);
  EXPECT_EQ(found[2], high);
  // The single form returns the collider that the list would put first, the one of lowest depth.
  EXPECT_EQ(FindColliderAtPoint({0.5f, 0.5f}, {}), low);
  CollisionComponent2D* two[2];
  QueryOptions2D upper;
  // Leaves out the box at depth -1, so the two places in the buffer go to depths 1 and 3.
  upper.minimumDepth = 0.0f;
  EXPECT_EQ(FindCollidersInCircle({0.0f, 0.0f}, 1.0f, upper, two, 2), 2);
  EXPECT_EQ(two[0], middle);
  EXPECT_EQ(FindCollidersAtPoint({5.0f, 5.0f}, {}, two, 2), 0);

  // Two body shapes of one collider, both in the query: listed once.
  PolygonCollision2D* pair = Polygon({Square(0.5f, 10.0f, 0.0f), Square(0.5f, 11.5f, 0.0f)});
  // The query spans x from 8.75 to 12.75 and so covers both squares, which lie at 9.5 to 10.5 and
  // 11 to 12.
  ASSERT_EQ(FindCollidersInBoxAll({10.75f, 0.0f}, {4.0f, 2.0f}, 0.0f, {}, found), 1);
  EXPECT_EQ(found[0], pair);
}

TEST_F(Queries2DTest, ACircleBelowThePointModeRadiusIsAPointTest) {
  Box(0.0f, 0.0f);
  const float justBelow = PointModeRadius * 0.99f;
  // The second centre is the telling one: its gap to the face is half of PointModeRadius, which a
  // true circle of this radius would bridge. The others are plainly inside and plainly outside.
  for (const Float2 centre : {Float2{0.9f, 0.0f}, Float2{1.0f + 0.5f * PointModeRadius, 0.0f}, Float2{3.0f, 0.0f}}) {
    CircleOverlapQuery2D point(centre, justBelow, QueryFilter2D{~0u, {LowestDepth, HighestDepth}, nullptr, true},
                               &found);
    EXPECT_TRUE(point.InPointMode());
    // Both calls write to found, so only their returned counts are compared.
    EXPECT_EQ(FindCollidersInCircleAll(centre, justBelow, {}, found), FindCollidersAtPointAll(centre, {}, found));
  }
  // The threshold is exclusive: a radius of exactly PointModeRadius is already treated as a
  // circle.
  CircleOverlapQuery2D circle({0.0f, 0.0f}, PointModeRadius, QueryFilter2D{~0u, {0.0f, 0.0f}, nullptr, true}, &found);
  EXPECT_FALSE(circle.InPointMode());
  // A circle that reaches the box's skin overlaps it; its centre alone does not.
  EXPECT_EQ(FindCollidersInCircleAll({1.5f, 0.0f}, 0.6f, {}, found), 1);
  // The gap to the face is 0.5, which the radius of 0.6 covers and the bare centre does not.
  EXPECT_EQ(FindCollidersAtPointAll({1.5f, 0.0f}, {}, found), 0);
}

// Fills one group of four particles, each indexed by its lane. Depth and radius are shared, while
// start and end are given per lane.
ParticleGroup Lanes(const float (&x)[4], const float (&y)[4], const float (&nextX)[4], const float (&nextY)[4],
                    float z, float radius) {
  ParticleGroup group{};
  for (int32_t lane = 0; lane < 4; ++lane) {
    group.index[lane] = lane;
    group.x[lane] = x[lane];
    group.y[lane] = y[lane];
    group.z[lane] = z;
    group.nextX[lane] = nextX[lane];
    group.nextY[lane] = nextY[lane];
    group.radius[lane] = radius;
  }
  return group;
}

TEST_F(Queries2DTest, AParticleCrossingABoxAppendsOneRecordWithItsIds) {
  // The particles travel at z = 0.25, so the hit also shows that a difference in depth does not
  // keep a particle from a collider.
  BoxCollision2D* box = Box(0.0f, 0.0f, 0.001f);  // off the plane z = 0
  // Lane 2 crosses the box; the others pass above, stand still or stop short.
  ParticleGroup group = Lanes({-5.0f, -5.0f, -5.0f, -5.0f}, {3.0f, 0.0f, 0.0f, 0.0f}, {5.0f, -5.0f, 5.0f, -3.0f},
                              {3.0f, 0.0f, 0.0f, 0.0f}, 0.25f, 0.1f);
  // The block points at the local group, so the group has to outlive the casts made with it.
  ParticleBlock<ParticleGroup> blocks{&group, 1};
  DynamicArray<ParticleCollisionRecord> records = Tagged<ParticleCollisionRecord>();
  GetPhysics2DModule()->CastParticleBatches(blocks, 4, records, ~0u, 0);
  ASSERT_EQ(records.size, 1u);
  const ParticleCollisionRecord& record = records[0];
  EXPECT_EQ(record.particleIndex, 2);
  EXPECT_EQ(record.colliderId, box->GetObjectId());
  // With no rigid body on the entity, the body id falls back to the collider's own id.
  EXPECT_EQ(record.bodyId, box->GetObjectId());
  EXPECT_NEAR(record.direction.x, 1.0f, 1e-5f);
  EXPECT_EQ(record.direction.z, 0.0f);
  EXPECT_NEAR(record.normal.x, -1.0f, 1e-4f);
  // The record keeps the particle's depth, not the box's 0.001.
  EXPECT_EQ(record.position.z, 0.25f);
  EXPECT_EQ(record.resolvedPosition.z, 0.25f);
  // The particle is put back outside the face by its radius and the contact offset: -1 - 0.1 -
  // ParticleContactOffset.
  EXPECT_NEAR(record.resolvedPosition.x, -1.1f - ParticleContactOffset, 0.02f);
  // Lane 2 is not below a particle count of 2.
  records.Clear();
  GetPhysics2DModule()->CastParticleBatches(blocks, 2, records, ~0u, 0);
  EXPECT_EQ(records.size, 0u);
  // On a rigid body, the record names the body.
  RigidBodyComponent2D* body = AddBody(box->GetOwner());
  // The box's shapes were made while its entity had no body. They are rebuilt before the next
  // cast, which then reports the new body's id.
  box->RebuildShapes(false, nullptr);
  GetPhysics2DModule()->CastParticleBatches(blocks, 4, records, ~0u, 0);
  ASSERT_EQ(records.size, 1u);
  EXPECT_EQ(records[0].bodyId, body->GetObjectId());
  records.FreeStorage();
}

TEST_F(Queries2DTest, ColliderIdsResolveToTheFirstColliderOfTheObjectsEntity) {
  BoxCollision2D* box = Box(0.0f, 0.0f);
  Entity* bare = NewEntity(true);
  // Mixes an entity with a collider, an id that resolves to nothing, an entity without a collider
  // and a collider's own id.
  const GlobalObjectId ids[4] = {box->GetOwner()->GetObjectId(), 0x7FFFFFF0u, bare->GetObjectId(),
                                 box->GetObjectId()};
  CollisionComponent2D* out[4] = {};
  // Only the first and last ids resolve, and their results are packed at the front of out without
  // gaps, so a result's position does not match its id's position.
  EXPECT_EQ(GetPhysics2DModule()->ResolveColliderIds(ids, out, 4), 2);
  EXPECT_EQ(out[0], box);
  EXPECT_EQ(out[1], box);
  EXPECT_EQ(out[2], nullptr);
}

}  // namespace
