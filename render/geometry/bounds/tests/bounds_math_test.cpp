// The bounds maths: strict and inclusive overlap at shared faces, the plane tests at r + s = 0 in both
// forms, box transforms, rays, triangles and the transformed-box sphere test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/math/quaternion.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

constexpr float kTolerance = 1e-5f;

void ExpectNear(const Float3& a, const Float3& b, float tolerance = kTolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The inverse of ToAABB; exact for the halves and whole numbers used in the overlap test, which
// lets that test compare touching faces without a tolerance.
MinMaxBox ToMinMax(const AABB& box) { return {box.center - box.extent, box.center + box.extent}; }

TEST(BoundsMath, BoxesSharingAFaceOverlapOnlyInTheInclusiveTests) {
  const AABB a = {{0, 0, 0}, {1, 1, 1}};
  // Spans x 1 to 3 and y -0.5 to 1.5, so it meets a in the face x = 1: the centres are 2 apart and
  // the extents add up to 2.
  const AABB b = {{2, 0.5f, 0}, {1, 1, 1}};
  EXPECT_FALSE(IntersectAABBAABB(a, b));
  EXPECT_TRUE(IntersectAABBAABBInclusive(a, b));
  EXPECT_TRUE(IntersectMinMaxBoxes(ToMinMax(a), ToMinMax(b)));
  MinMaxBox region{};
  ASSERT_TRUE(IntersectMinMaxBoxesRegion(ToMinMax(a), ToMinMax(b), &region));
  EXPECT_EQ(region.minimum.x, 1.0f);
  EXPECT_EQ(region.maximum.x, 1.0f);  // flat
  EXPECT_EQ(region.minimum.y, -0.5f);
  const AABB apart = {{2.5f, 0, 0}, {1, 1, 1}};
  // Recognisable values, to show that a miss leaves the output alone; the boxes are separated by a
  // gap from x = 1 to 1.5.
  MinMaxBox untouched = {{7, 7, 7}, {8, 8, 8}};
  EXPECT_FALSE(IntersectMinMaxBoxesRegion(ToMinMax(a), ToMinMax(apart), &untouched));
  EXPECT_EQ(untouched.minimum.x, 7.0f);
  // Containment counts equal faces as inside.
  EXPECT_TRUE(IsAABBInside({{0.5f, 0, 0}, {0.5f, 1, 1}}, a));
  // The inner box reaches x = 1.1, past the outer face at 1; the one before it ended exactly
  // there.
  EXPECT_FALSE(IsAABBInside({{0.6f, 0, 0}, {0.5f, 1, 1}}, a));
  EXPECT_TRUE(a.ContainsPoint({1, -1, 1}));
  EXPECT_FALSE(a.ContainsPoint({1.0001f, 0, 0}));
}

TEST(BoundsMath, SixPlanesMakeTwoBlocksWhosePaddingRepeatsTheLastPlane) {
  Plane planes[6];
  // The normal's x and the distance both encode the plane's index, so each lane shows which plane
  // it was filled from.
  for (int i = 0; i < 6; ++i) planes[i] = {{static_cast<float>(i), 0, 0}, static_cast<float>(10 + i)};
  PlaneBlock blocks[2];
  EXPECT_EQ(TransposePlanesToBlocks(planes, 6, blocks), 8);
  // Planes 4 and 5, then plane 5 twice more as padding, which is why the call returns 8 and not 6.
  const float expected[4] = {4, 5, 5, 5};
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(blocks[1].nx[lane], expected[lane]);
    EXPECT_EQ(blocks[1].d[lane], 10 + expected[lane]);
    EXPECT_EQ(blocks[0].nx[lane], static_cast<float>(lane));
  }
  EXPECT_EQ(TransposePlanesToBlocks(planes, 0, blocks), 0);
}

// Axis planes of the box [-1, 1]^3, inside facing in.
void CubePlanes(Plane planes[6]) {
  // The order matters to the mask test: bit 0 is x >= -1 and bit 1 is x <= 1.
  const Float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) planes[i] = {normals[i], 1.0f};
}

TEST(BoundsMath, ScalarAndFourWidePlaneTestsAgreeOnAMillionBoxesAndTouchingIsInside) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  Plane planes[6];
  CubePlanes(planes);
  PlaneBlock blocks[2];
  TransposePlanesToBlocks(planes, 6, blocks);
  // A box whose face lies on a plane from outside (r + s = 0) is not outside.
  const AABB touching = {{-1.5f, 0, 0}, {0.5f, 0.5f, 0.5f}};
  // Against the plane x >= -1, s = -1.5 + 1 = -0.5 and r = 0.5. With the extent 0.49 below, the
  // sum is -0.01 and the box is outside.
  EXPECT_TRUE(IntersectAABBFrustum(touching, planes));
  EXPECT_TRUE(IntersectAABBPlaneBlocks(touching, blocks, 6));
  const AABB beyond = {{-1.5f, 0, 0}, {0.49f, 0.5f, 0.5f}};
  EXPECT_FALSE(IntersectAABBFrustum(beyond, planes));
  EXPECT_FALSE(IntersectAABBPlaneBlocks(beyond, blocks, 6));

  int mismatches = 0;
  int inside = 0;
  for (int n = 0; n < 1000000; ++n) {
    // Every fourth set of planes is random; the others are the cube's, with boxes placed at r + s = 0.
    if (n % 4000 == 0) {
      // Drawn for each set, even when the cube's planes then replace them. The blocks are rebuilt
      // afterwards, as they are a copy of the planes and would otherwise describe the previous
      // set.
      for (Plane& plane : planes) {
        plane = {{unit(random), unit(random), unit(random)}, unit(random) * 2.0f};
      }
      if ((n / 4000) % 4 != 0) CubePlanes(planes);
      TransposePlanesToBlocks(planes, 6, blocks);
    }
    AABB box = {{unit(random) * 3.0f, unit(random) * 3.0f, unit(random) * 3.0f},
                {std::fabs(unit(random)), std::fabs(unit(random)), std::fabs(unit(random))}};
    // The rounding of -1 - extent leaves r + s at 0 or a hair to either side, so two forms that
    // summed in different orders could disagree here.
    if (n % 3 == 0) box.center.x = -1.0f - box.extent.x;  // touches the first cube plane
    const bool scalar = IntersectAABBFrustum(box, planes);
    // Mismatches are counted and checked once after the loop, so a fault common to many boxes
    // gives a single failure.
    mismatches += scalar != IntersectAABBPlaneBlocks(box, blocks, 6) ? 1 : 0;
    mismatches += scalar != IntersectAABBPlaneList(planes, 6, box) ? 1 : 0;
    inside += scalar ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0);
  // Agreement would prove little if nearly all boxes gave the same answer. The limits are loose
  // because the standard library's real distribution may yield different numbers on another
  // platform.
  EXPECT_GT(inside, 1000);
  EXPECT_LT(inside, 999000);
}

TEST(BoundsMath, MaskedAndCountedPlaneSetsAndTheDistanceBehindThem) {
  Plane planes[6];
  CubePlanes(planes);
  // Spans x 4 to 6 and is outside plane 1 alone: s = -5 + 1 = -4 and r = 1. Leaving out that plane
  // therefore turns the answer to true, and testing it by itself gives false.
  const AABB box = {{5, 0, 0}, {1, 1, 1}};
  EXPECT_FALSE(IntersectAABBPlanes(box, planes, 6));
  EXPECT_TRUE(IntersectAABBPlanes(box, planes, 0));
  EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0x3Du));  // plane 1 (x <= 1) left out
  EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes, 0x02u));
  EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0));
  EXPECT_TRUE(IntersectAABBPlaneList(planes, 0, box));
  PlaneBlock blocks[2];
  TransposePlanesToBlocks(planes, 6, blocks);
  // The signed distance to x <= 1 is -1, which the radius 1 just cancels; at 2.1 it is -1.1.
  EXPECT_TRUE(IntersectSpherePlaneBlocks({{2, 0, 0}, 1}, blocks, 6));   // touches from outside
  EXPECT_FALSE(IntersectSpherePlaneBlocks({{2.1f, 0, 0}, 1}, blocks, 6));
  // Behind planes 0 (by 2) and 2 (by 0.5): the nearer one.
  EXPECT_FLOAT_EQ(MinDistanceBehindPlanes({-3, -1.5f, 0}, planes, 6), 0.5f);
  EXPECT_EQ(MinDistanceBehindPlanes({0, 0, 0}, planes, 6), 0.0f);
}

TEST(BoundsMath, SpheresTouchingABoxDoNotIntersectIt) {
  const AABB box = {{0, 0, 0}, {1, 1, 1}};
  // The squared distance 1 is not below the squared radius 1. At 1.9 it is 0.81, and for a centre
  // inside the box it is 0, so even a tiny radius intersects.
  EXPECT_FALSE(IntersectSphereAABB(box, {{2, 0, 0}, 1}));
  EXPECT_TRUE(IntersectSphereAABB(box, {{1.9f, 0, 0}, 1}));
  EXPECT_TRUE(IntersectSphereAABB(box, {{0.5f, 0.5f, 0}, 0.001f}));
  // The point lies 2 beyond the box in x and 2 in y, so the result is 4 + 4.
  EXPECT_FLOAT_EQ(SqrDistancePointAABB({3, -3, 0}, box), 8.0f);
  EXPECT_EQ(SqrDistancePointAABB({1, 1, 1}, box), 0.0f);
}

TEST(BoundsMath, BoxTransformsAgreeAndARotationWidensTheBox) {
  const AABB cube = {{0, 0, 0}, {1, 1, 1}};
  Matrix44 rotation;
  const float angle = static_cast<float>(M_PI / 4);
  // A turn of 45 degrees about z; a quaternion holds the sine and cosine of half the angle. The x
  // and y extents become cos 45 + sin 45 = sqrt(2), and z keeps 1.
  const Quat q = {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
  rotation.SetTR({0, 0, 0}, q);
  const AABB rotated = TransformAABB(cube, rotation);
  EXPECT_NEAR(rotated.extent.x, std::sqrt(2.0f), kTolerance);
  EXPECT_NEAR(rotated.extent.y, std::sqrt(2.0f), kTolerance);
  EXPECT_NEAR(rotated.extent.z, 1.0f, kTolerance);
  Matrix44 affine;
  affine.SetTRS({1, -2, 3}, QuaternionNormalize({0.3f, -0.2f, 0.5f, 0.8f}), {2, 0.5f, 3});
  const AABB box = {{0.5f, 1, -1}, {2, 0.25f, 1}};
  const AABB byExtent = TransformAABB(box, affine);
  const AABB byCorners = TransformAABBByCorners(box, affine);
  // For an affine matrix, summing the absolute column contributions gives the same box as the
  // eight corners; the wider tolerance allows for the different rounding.
  ExpectNear(byExtent.center, byCorners.center, 1e-4f);
  ExpectNear(byExtent.extent, byCorners.extent, 1e-4f);
  const MinMaxBox minMax = TransformMinMaxAABB(ToMinMax(box), affine);
  ExpectNear(minMax.minimum, byCorners.center - byCorners.extent, 1e-4f);
  const AABB positioned = TransformAABBByPositionRotation(box, {1, -2, 3}, q);
  // The original extent goes in and the centre alone is compared, because each rotation can widen
  // the box and the extent would not come back.
  const AABB back = InverseTransformAABBByPositionRotation({positioned.center, box.extent}, {1, -2, 3}, q);
  ExpectNear(back.center, box.center, 1e-4f);

  Matrix44 identity;
  identity.SetIdentity();
  // With a count of 0 the null pointer has nothing to be read from it.
  const AABB none = CalculatePointsAABB(identity, nullptr, 0);
  ExpectNear(none.center, {0, 0, 0});
  EXPECT_TRUE(std::isinf(none.extent.x) && std::isinf(none.extent.z));
  const Float3 one = {4, 5, 6};
  const AABB single = CalculatePointsAABB(identity, &one, 1);
  ExpectNear(single.center, one);
  ExpectNear(single.extent, {0, 0, 0});
  Matrix44 moved;
  moved.SetTranslate({1, 0, 0});
  const Float3 two[2] = {{0, 0, 0}, {2, 2, 2}};
  // The points move to (1,0,0) and (3,2,2). This is the case that goes through the matrix, since
  // the two above use the identity.
  const AABB shifted = CalculatePointsAABB(moved, two, 2);
  ExpectNear(shifted.center, {2, 1, 1});
}

TEST(BoundsMath, RaysAgainstBoxesPlanesSegmentsAndTriangles) {
  const AABB box = {{0, 0, 0}, {1, 1, 1}};
  float tNear = 0, tFar = 0;
  // The slabs end at t = 1, 2 and 4 and begin at -1, -2 and -4, so the ray leaves at the smallest
  // end, 1, and enters at the largest start, -1.
  ASSERT_TRUE(IntersectRayAABB({{0, 0, 0}, {1, 0.5f, 0.25f}}, box, &tNear, &tFar));
  EXPECT_LT(tNear, 0.0f);
  EXPECT_FLOAT_EQ(tFar, 1.0f);
  EXPECT_FALSE(IntersectRayAABB({{3, 0, 0}, {1, 0.1f, 0.1f}}, box, &tNear, &tFar));
  // The x slab runs from t = 2 to 4, while y and z span -100 to 100 and -50 to 50, so x decides
  // the entry.
  ASSERT_TRUE(IntersectRayAABB({{-3, 0, 0}, {1, 0.01f, 0.02f}}, box, &tNear));
  EXPECT_FLOAT_EQ(tNear, 2.0f);

  const Plane floor = {{0, 1, 0}, 0};
  float t = -1;
  EXPECT_FALSE(IntersectRayPlane({{0, 0, 0}, {0, 1, 0}}, floor, &t));  // t = 0
  EXPECT_FALSE(IntersectRayPlane({{0, 1, 0}, {0, 1, 0}}, floor, &t));  // behind
  // A value no hit could produce here, so a write for the parallel ray would show.
  t = -7;
  EXPECT_FALSE(IntersectRayPlane({{0, 1, 0}, {1, 0, 0}}, floor, &t));  // parallel: t untouched
  EXPECT_EQ(t, -7.0f);
  // The direction has length 0.5, so a drop of 2 takes t = 4: t counts lengths of the direction,
  // not world units.
  ASSERT_TRUE(IntersectRayPlane({{0, 2, 0}, {0, -0.5f, 0}}, floor, &t));
  EXPECT_FLOAT_EQ(t, 4.0f);
  Float3 point;
  EXPECT_TRUE(IntersectSegmentPlane({0, 0, 0}, {0, 1, 0}, floor, &point));
  EXPECT_TRUE(IntersectSegmentPlane({0, -1, 0}, {0, 0, 0}, floor, &point));
  EXPECT_FALSE(IntersectSegmentPlane({0, 1, 0}, {0, 2, 0}, floor, &point));

  const Float3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
  ASSERT_TRUE(IntersectRayTriangle({{0.2f, 0.2f, 1}, {0, 0, -1}}, a, b, c, &t));
  EXPECT_FLOAT_EQ(t, 1.0f);
  EXPECT_TRUE(IntersectRayTriangle({{0.2f, 0.2f, -1}, {0, 0, 1}}, a, b, c));  // from behind
  EXPECT_TRUE(IntersectRayTriangle({{0, 0, 1}, {0, 0, -1}}, a, b, c));        // through a vertex
  EXPECT_FALSE(IntersectRayTriangle({{0, 0, 1}, {1, 0, 0}}, a, b, c));        // parallel
  // Since 0.8 + 0.8 exceeds 1, the point is past the edge from b to c although each coordinate
  // alone lies within 0 to 1.
  EXPECT_FALSE(IntersectRayTriangle({{0.8f, 0.8f, 1}, {0, 0, -1}}, a, b, c));
  EXPECT_FLOAT_EQ(TriangleArea(a, b, c), 0.5f);

  const MinMaxBox minMax = {{-1, -1, -1}, {1, 1, 1}};
  // The direction has length 2 but the point is still the face at z = 1. The next ray starts
  // outside and must report the far face x = 1, not its entry at x = -1.
  ASSERT_TRUE(IntersectRayMinMaxBox({0, 0, 0}, {0, 0, 2}, minMax, &point));
  ExpectNear(point, {0, 0, 1});
  ASSERT_TRUE(IntersectRayMinMaxBox({-3, 0.5f, 0}, {1, 0, 0}, minMax, &point));
  ExpectNear(point, {1, 0.5f, 0});
  point = {9, 9, 9};
  EXPECT_FALSE(IntersectRayMinMaxBox({-3, 0, 0}, {-1, 0, 0}, minMax, &point));
  EXPECT_EQ(point.x, 9.0f);
}

TEST(BoundsMath, SpheresAgainstTransformedBoxes) {
  const AABB local = {{0, 0, 0}, {1, 1, 1}};
  Matrix44 identity;
  identity.SetIdentity();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-3.0f, 3.0f);
  for (int i = 0; i < 1000; ++i) {
    const Sphere sphere = {{unit(random), unit(random), unit(random)}, std::fabs(unit(random))};
    // With the identity and kind 0 the transformed test has to match the plain one exactly,
    // spheres outside the box included.
    EXPECT_EQ(IntersectSphereTransformedAABB(local, identity, 0, sphere), IntersectSphereAABB(local, sphere));
  }
  Matrix44 doubled;
  doubled.SetScale({2, 2, 2});
  // The doubled box reaches x = 2, so the radius 1 sphere overlaps it at 2.9, reaching down to
  // 1.9, and misses at 3.1.
  EXPECT_TRUE(IntersectSphereTransformedAABB(local, doubled, 1, {{2.9f, 0, 0}, 1}));
  EXPECT_FALSE(IntersectSphereTransformedAABB(local, doubled, 1, {{3.1f, 0, 0}, 1}));
  // A non-uniform scale: 4 along x, 1 along y.
  Matrix44 stretched;
  stretched.SetScale({4, 1, 1});
  // Kind 2 sets bit 1. The box reaches 4 along x but 1 along y, so the miss at y = 2.1 shows that
  // each axis keeps its own scale.
  EXPECT_TRUE(IntersectSphereTransformedAABB(local, stretched, 2, {{4.9f, 0, 0}, 1}));
  EXPECT_FALSE(IntersectSphereTransformedAABB(local, stretched, 2, {{5.1f, 0, 0}, 1}));
  EXPECT_FALSE(IntersectSphereTransformedAABB(local, stretched, 2, {{0, 2.1f, 0}, 1}));
  // A shear: the conservative test still finds a sphere at the box centre and rejects a far one.
  Matrix44 sheared;
  // The x and y columns have a cosine of about 0.71 between them, far above kOrthogonalityEpsilon,
  // so this box's axes do not count as orthogonal.
  sheared.SetColumns({1, 0, 0}, {1, 1, 0}, {0, 0, 1});
  EXPECT_TRUE(IntersectSphereTransformedAABB(local, sheared, 2, {{0.2f, 0.1f, 0}, 0.1f}));
  EXPECT_FALSE(IntersectSphereTransformedAABB(local, sheared, 2, {{0, 0, 5}, 1}));
}

}  // namespace
