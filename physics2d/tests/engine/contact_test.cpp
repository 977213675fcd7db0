// Contacts: the registry's classes and shape order, mixed materials, the capsule pairs and the
// per-step refresh (impulses carried by feature key, held-disabled contacts).
#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/engine/shape_test_support.h"
#include "physics2d/tests/engine/world_fixture.h"

namespace {

// Checks contacts at three depths. Some tests build single records with CreateContactForPair, a
// few call the capsule colliders straight on a ContactGeometry2D, and the last drives a whole
// world update and then refreshes the contact it left. The hand-made records come from a
// BlockPool2D local to the test and go back to that same pool. Their BodyShape2D objects are bare
// stack values that borrow a shape, so the shapes are declared before them and outlive them.
CapsuleShape2D Capsule(float radius, float length) {
  CapsuleShape2D capsule;
  capsule.SetRadiusAndLength(radius, length);
  return capsule;
}

// A capsule whose two end points weld: no inner polygon.
CapsuleShape2D DegenerateCapsule(float radius, Float2 point) {
  CapsuleShape2D capsule;
  // Passing one value for both end points makes their distance exactly zero, so there is no side
  // to build an inner polygon from. The degenerate test asserts a vertex count of 0 before relying
  // on this.
  capsule.SetEndpoints(radius, point, point, {radius, 0.0f});
  return capsule;
}

// Runs all 25 ordered pairs of the five shapes, so a mixed pair is met both ways round and must
// give one class with its shapes in one fixed order.
TEST(ContactRegistry2DTest, ClassesAndShapeOrderFollowTheTable) {
  CircleShape2D circle = Circle(0.5f);
  SegmentShape2D edge;
  PolygonShape2D polygon;
  polygon.MakeBox(1.0f, 1.0f);
  ChainShape2D chain;
  const Float2 points[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 1.0f}};
  chain.SetVertices(points, 3);
  CapsuleShape2D capsule = Capsule(0.5f, 2.0f);
  // The position in this array is the row and column number in the table below, so the two must be
  // changed together.
  const Shape2D* shapes[5] = {&circle, &edge, &polygon, &chain, &capsule};

  // [A][B]: the class, or null, and whether the contact keeps the pair's order.
  struct Expect {
    const std::type_info* type;
    // False means the shapes come out swapped, and their child indexes with them.
    bool keepsOrder;
  };
  // Stands for the pairs among edges and chains, which get no contact. Its order flag is not read,
  // because the loop moves on once it has seen the null.
  const Expect n = {nullptr, true};
  // Rows are the first shape, columns the second. Row 0, column 1 is a circle given before an
  // edge: an EdgeCircleContact2D with the order swapped. Row 1, column 0 gives the same class with
  // the order kept, so the edge is shape A both times.
  const Expect table[5][5] = {
      {{&typeid(CircleCircleContact2D), true}, {&typeid(EdgeCircleContact2D), false},
       {&typeid(PolygonCircleContact2D), false}, {&typeid(ChainCircleContact2D), false},
       {&typeid(CapsuleCircleContact2D), false}},
      {{&typeid(EdgeCircleContact2D), true}, n, {&typeid(EdgePolygonContact2D), true}, n,
       {&typeid(EdgeCapsuleContact2D), true}},
      {{&typeid(PolygonCircleContact2D), true}, {&typeid(EdgePolygonContact2D), false},
       {&typeid(PolygonPolygonContact2D), true}, {&typeid(ChainPolygonContact2D), false},
       {&typeid(PolygonCapsuleContact2D), true}},
      {{&typeid(ChainCircleContact2D), true}, n, {&typeid(ChainPolygonContact2D), true}, n,
       {&typeid(ChainCapsuleContact2D), true}},
      {{&typeid(CapsuleCircleContact2D), true}, {&typeid(EdgeCapsuleContact2D), false},
       {&typeid(PolygonCapsuleContact2D), false}, {&typeid(ChainCapsuleContact2D), false},
       {&typeid(CapsuleCapsuleContact2D), true}},
  };
  BlockPool2D pool;
  for (int32_t a = 0; a < 5; ++a) {
    for (int32_t b = 0; b < 5; ++b) {
      BodyShape2D shapeA;
      BodyShape2D shapeB;
      shapeA.shape = const_cast<Shape2D*>(shapes[a]);
      shapeB.shape = const_cast<Shape2D*>(shapes[b]);
      // The two child indexes differ so that a swap can be seen: childA must be 1 when the order
      // is kept and 0 when it is turned round. An index that stayed behind while its shape moved
      // would fail.
      Contact2D* contact = CreateContactForPair(&shapeA, 1, &shapeB, 0, &pool);
      SCOPED_TRACE(testing::Message() << a << " x " << b);
      if (table[a][b].type == nullptr) {
        EXPECT_EQ(contact, nullptr);
        continue;
      }
      ASSERT_NE(contact, nullptr);
      // The dereferenced pointer gives the object's own class, so a contact of the wrong derived
      // class fails even though the pointer type fits all of them.
      EXPECT_TRUE(typeid(*contact) == *table[a][b].type);
      EXPECT_EQ(contact->shapeA, table[a][b].keepsOrder ? &shapeA : &shapeB);
      EXPECT_EQ(contact->childA, table[a][b].keepsOrder ? 1 : 0);
      EXPECT_EQ(contact->contactFlags, kContactEnabled);
      // Compared with the contact's own shape A, not the local shapeA, because the radius has to
      // follow the swap too.
      EXPECT_EQ(contact->geometry.radiusA, contact->shapeA->shape->radius);
      DestroyContactRecord(contact, &pool);
    }
  }
}

// Friction mixes as the root of the product and bounciness as the larger of the two values.
TEST(ContactRegistry2DTest, MixedFrictionAndBounciness) {
  struct Case {
    float frictionA, frictionB, bouncinessA, bouncinessB, friction, bounciness;
  };
  // Second row: 0.09 times 1.0 has the root 0.3, and the larger of 0.2 and 0.7 is 0.7. In the last
  // row one frictionless side makes the whole contact frictionless, whatever the other side has.
  const Case cases[] = {
      {0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f},
      {0.09f, 1.0f, 0.2f, 0.7f, 0.3f, 0.7f},
      {0.4f, 0.9f, 0.9f, 0.1f, 0.6f, 0.9f},
      {0.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  CircleShape2D circle = Circle(0.5f);
  PolygonShape2D polygon;
  polygon.MakeBox(1.0f, 1.0f);
  BlockPool2D pool;
  for (const Case& c : cases) {
    BodyShape2D a;
    BodyShape2D b;
    // A circle before a polygon is a pair whose order gets swapped, so the mixed values must not
    // depend on which shape comes first.
    a.shape = &circle;
    b.shape = &polygon;
    a.friction = c.frictionA;
    b.friction = c.frictionB;
    a.bounciness = c.bouncinessA;
    b.bounciness = c.bouncinessB;
    Contact2D* contact = CreateContactForPair(&a, 0, &b, 0, &pool);
    EXPECT_NEAR(contact->friction, c.friction, 1e-6f);
    // The check above allows for the rounded decimals in the table. This one wants the exact bits
    // of a single-precision product and root, so a change in how the value is computed shows up
    // even when it is tiny.
    EXPECT_EQ(contact->friction, static_cast<float>(std::sqrt(static_cast<float>(c.frictionA * c.frictionB))));
    EXPECT_EQ(contact->bounciness, c.bounciness);
    DestroyContactRecord(contact, &pool);
  }
}

TEST(CapsuleContact2DTest, CircleAgainstTheSideTheEndsAndBeyond) {
  const CapsuleShape2D capsule = Capsule(0.5f, 2.0f);  // ends (0, -1) and (0, 1)
  const Transform2D identity = Transform2D::Identity();
  const CircleShape2D circle = Circle(0.5f);
  struct Case {
    Float2 centre;
    int32_t points;
    int32_t kind;
    Float2 localPoint;  // the capsule part's reference point
  };
  // The radii add up to 1.0, so a circle touches when its centre is nearer than that to the core
  // segment. At (0.95, 0.2) the distance is 0.95. At (0.6, -1.6) the nearest point is the end (0,
  // -1), about 0.85 away. At (0, 2.6) the upper end is 1.6 away and nothing touches.
  const Case cases[] = {
      {{0.95f, 0.2f}, 1, kManifoldFaceA2D, {0.0f, 0.0f}},     // beside the side: the core segment
      {{-0.95f, -0.9f}, 1, kManifoldFaceA2D, {0.0f, 0.0f}},   // the other side, near an end
      {{0.0f, 1.95f}, 1, kManifoldCircles2D, {0.0f, 1.0f}},   // beyond the upper end
      {{0.6f, -1.6f}, 1, kManifoldCircles2D, {0.0f, -1.0f}},  // beyond the lower end, aslant
      {{1.2f, 0.0f}, 0, 0, {0.0f, 0.0f}},                     // apart
      {{0.0f, 2.6f}, 0, 0, {0.0f, 0.0f}},                     // apart on the axis line
      {{0.0f, -1.3f}, 1, kManifoldCircles2D, {0.0f, -1.0f}},  // on the axis line, touching
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y);
    ContactGeometry2D geometry{};
    CollideCapsuleCircle(&geometry, capsule, identity, circle, At(c.centre.x, c.centre.y));
    ASSERT_EQ(geometry.manifold.pointCount, c.points);
    // With no points there is no kind or reference point to compare; the zeros in those rows only
    // fill the table.
    if (c.points == 0) continue;
    EXPECT_EQ(geometry.manifold.kind, c.kind);
    if (c.kind == kManifoldCircles2D) {
      EXPECT_NEAR(geometry.manifold.localPoint.x, c.localPoint.x, 1e-6f);
      EXPECT_NEAR(geometry.manifold.localPoint.y, c.localPoint.y, 1e-6f);
    } else {
      // The cases lie on both sides of the capsule, so either sign is accepted and only the
      // direction across the axis is checked.
      EXPECT_NEAR(std::fabs(geometry.manifold.localNormal.x), 1.0f, 1e-6f);
    }
  }
}

TEST(CapsuleContact2DTest, ParallelCapsulesUseTheInnerPolygonsWithSkinRadii) {
  const CapsuleShape2D a = Capsule(0.5f, 2.0f);
  const CapsuleShape2D b = Capsule(0.5f, 2.0f);
  ContactGeometry2D geometry{};
  // Starts from the capsules' own radii, as a created contact would, so that the change to the
  // skin radius is visible.
  geometry.radiusA = geometry.radiusB = 0.5f;
  // The sides are 0.99 apart against a radius sum of 1.0. The shift of 0.3 along the axis still
  // leaves a long common stretch, hence two points.
  CollideCapsuleCapsule(&geometry, a, Transform2D::Identity(), b, At(0.99f, 0.3f));
  ASSERT_EQ(geometry.manifold.pointCount, 2);
  EXPECT_NE(geometry.manifold.kind, kManifoldCircles2D);
  EXPECT_EQ(geometry.radiusA, ShapeSkinRadius);
  EXPECT_EQ(geometry.radiusB, ShapeSkinRadius);

  // End to end along the axis: the inner polygons' end faces are no side faces, so the end
  // circles decide and the radii stay the capsules'.
  geometry = {};
  geometry.radiusA = geometry.radiusB = 0.5f;
  // B's lower end sits at 2.95 - 1 = 1.95, which is 0.95 from A's upper end at 1 and so within the
  // radius sum of 1.0.
  CollideCapsuleCapsule(&geometry, a, Transform2D::Identity(), b, At(0.0f, 2.95f));
  ASSERT_EQ(geometry.manifold.pointCount, 1);
  EXPECT_EQ(geometry.manifold.kind, kManifoldCircles2D);
  EXPECT_EQ(geometry.radiusA, 0.5f);
  EXPECT_NEAR(geometry.manifold.localPoint.y, 1.0f, 1e-6f);        // A's upper end
  EXPECT_NEAR(geometry.manifold.points[0].localPoint.y, -1.0f, 1e-6f);  // B's lower end

  // A box lying on a capsule's side: inner polygon, B's radius the skin radius.
  PolygonShape2D box;
  box.MakeBox(1.0f, 0.5f);
  geometry = {};
  // The box's right face is at -1.49 + 1 = -0.49 and the capsule's side at -0.5, an overlap of
  // 0.01.
  CollidePolygonCapsule(&geometry, box, At(-1.49f, 0.0f), a, Transform2D::Identity());
  ASSERT_GT(geometry.manifold.pointCount, 0);
  EXPECT_EQ(geometry.radiusB, ShapeSkinRadius);
}

TEST(CapsuleContact2DTest, EdgesAndChainChildrenUnderACapsule) {
  SegmentShape2D edge;
  edge.vertex1 = {-3.0f, 0.0f};
  edge.vertex2 = {3.0f, 0.0f};
  ChainShape2D chain;
  // Child 1 runs from (-3, 0) to (3, 0), the same span as the edge above, so both must give the
  // same results.
  const Float2 points[] = {{-6.0f, 0.0f}, {-3.0f, 0.0f}, {3.0f, 0.0f}};
  chain.SetVertices(points, 3);
  // This is 90 degrees in radians, enough to lay the upright capsule along the x axis.
  const float kHalfTurn = 1.5707963f;
  CapsuleShape2D lying;
  lying.SetOriented(0.5f, 2.0f, {0.0f, 0.0f}, kHalfTurn);
  const CapsuleShape2D standing = Capsule(0.5f, 2.0f);
  BlockPool2D pool;
  struct Case {
    const Shape2D* below;
    int32_t child;
    const CapsuleShape2D* capsule;
    float height;
    bool innerPolygon;
  };
  // Both heights sink the capsule by 0.01: lying, its underside is at 0.49 - 0.5, and standing,
  // its lower end is at 1.49 - 1 - 0.5.
  const Case cases[] = {
      {&edge, 0, &lying, 0.49f, true},
      {&chain, 1, &lying, 0.49f, true},
      {&edge, 0, &standing, 1.49f, false},
      {&chain, 1, &standing, 1.49f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.below->type << (c.innerPolygon ? " lying" : " standing"));
    BodyShape2D shapeA;
    BodyShape2D shapeB;
    shapeA.shape = const_cast<Shape2D*>(c.below);
    shapeB.shape = const_cast<CapsuleShape2D*>(c.capsule);
    // The capsule is given first on purpose. Creation has to swap it to shape B, and the child
    // index belongs to the chain, so it must move along.
    Contact2D* contact = CreateContactForPair(&shapeB, 0, &shapeA, c.child, &pool);
    ASSERT_NE(contact, nullptr);
    ASSERT_EQ(contact->shapeB, &shapeB);
    contact->BuildManifold(&contact->geometry, Transform2D::Identity(), At(0.0f, c.height));
    EXPECT_EQ(contact->geometry.manifold.pointCount, c.innerPolygon ? 2 : 1);
    // A lying capsule meets the line with its inner polygon and takes the skin radius; a standing
    // one touches with a round end and keeps its full 0.5.
    EXPECT_EQ(contact->geometry.radiusB, c.innerPolygon ? ShapeSkinRadius : 0.5f);
    // The record goes back without points, as in the tests above, where no manifold was ever
    // built. The shapes here were given no body.
    contact->geometry.manifold.pointCount = 0;
    DestroyContactRecord(contact, &pool);
  }
}

TEST(CapsuleContact2DTest, ADegenerateCapsuleIsACircleAtItsFirstPoint) {
  const Float2 point = {0.25f, -0.5f};
  const CapsuleShape2D degenerate = DegenerateCapsule(0.5f, point);
  ASSERT_EQ(degenerate.innerPolygon.vertexCount, 0);
  const CircleShape2D asCircle = Circle(0.5f, point);
  const CapsuleShape2D capsule = Capsule(0.5f, 2.0f);
  PolygonShape2D box;
  box.MakeBox(0.5f, 0.5f);
  // The offsets mix touching and separate placements on several sides. For the circle the reach is
  // 0.5 + 0.4 = 0.9, so the first offset lies right at the limit and both routes must decide it
  // alike, while (2, 2) is well apart.
  const Float2 offsets[] = {{0.9f, 0.0f}, {0.3f, 0.8f}, {-0.7f, -0.7f}, {0.0f, 1.5f}, {2.0f, 2.0f}};
  for (const Float2& o : offsets) {
    SCOPED_TRACE(testing::Message() << o.x << ", " << o.y);
    const Transform2D other = At(point.x + o.x, point.y + o.y, 0.3f);
    ContactManifold2D expected;
    ContactGeometry2D actual{};
    // Against a circle.
    const CircleShape2D circle = Circle(0.4f);
    CollideCircleCircle(&expected, asCircle, Transform2D::Identity(), circle, other);
    CollideCapsuleCircle(&actual, degenerate, Transform2D::Identity(), circle, other);
    EXPECT_EQ(actual.manifold.pointCount, expected.pointCount);
    if (expected.pointCount > 0) {
      EXPECT_NEAR(actual.manifold.localPoint.y, expected.localPoint.y, 1e-6f);
    }
    // A polygon against it.
    CollidePolygonCircle(&expected, box, other, asCircle, Transform2D::Identity(), 0);
    // Cleared because it still holds the result of the circle comparison.
    actual = {};
    CollidePolygonCapsule(&actual, box, other, degenerate, Transform2D::Identity());
    EXPECT_EQ(actual.manifold.pointCount, expected.pointCount);
    if (expected.pointCount > 0) {
      EXPECT_NEAR(actual.manifold.localNormal.x, expected.localNormal.x, 1e-6f);
      EXPECT_NEAR(actual.manifold.localNormal.y, expected.localNormal.y, 1e-6f);
    }
    // A full capsule against it: it sees only a circle at the first point.
    const CircleShape2D end = Circle(0.5f);
    ContactGeometry2D reference{};
    // The reference is the ordinary capsule and circle route, with the full capsule as A in both
    // calls, so the point counts can be compared directly.
    CollideCapsuleCircle(&reference, capsule, other, end, At(point.x, point.y));
    actual = {};
    CollideCapsuleCapsule(&actual, capsule, other, degenerate, Transform2D::Identity());
    EXPECT_EQ(actual.manifold.pointCount, reference.manifold.pointCount);
  }
}

using ContactRefreshTest = WorldFixture2D;

TEST_F(ContactRefreshTest, ImpulsesCarryOverOnlyBetweenEqualFeatureKeys) {
  Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, 0.49f});
  AddBox(box, 0.5f, 0.5f);
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  Contact2D* contact = world->contacts.contactList;
  // A reference into the contact, so the values read after a refresh are the rebuilt ones.
  ContactManifold2D& manifold = contact->geometry.manifold;
  ASSERT_EQ(manifold.pointCount, 2);
  const uint32_t key0 = manifold.points[0].key.Value();
  manifold.points[0].normalImpulse = 3.0f;
  manifold.points[0].tangentImpulse = -1.0f;
  manifold.points[1].normalImpulse = 5.0f;
  manifold.points[1].key.indexB ^= 0x7;  // no new point has this key any more
  // Neither body has moved, so the same two keys are built again. Point 0 finds its old key and
  // keeps 3 and -1; point 1 finds no match and starts from 0 instead of 5.
  contact->Refresh(nullptr);
  ASSERT_EQ(manifold.pointCount, 2);
  EXPECT_EQ(manifold.points[0].key.Value(), key0);
  EXPECT_EQ(manifold.points[0].normalImpulse, 3.0f);
  EXPECT_EQ(manifold.points[0].tangentImpulse, -1.0f);
  EXPECT_EQ(manifold.points[1].normalImpulse, 0.0f);

  // A held-disabled contact stays disabled; the callee may disable it for one update.
  contact->contactFlags = (contact->contactFlags | kContactHeldDisabled) & ~static_cast<uint32_t>(kContactEnabled);
  contact->Refresh(&listener);
  EXPECT_FALSE(contact->contactFlags & kContactEnabled);
  contact->contactFlags &= ~static_cast<uint32_t>(kContactHeldDisabled);
  // Nobody sets the enabled flag by hand here: once the hold is gone, the refresh itself turns the
  // contact on again.
  contact->Refresh(&listener);
  EXPECT_TRUE(contact->contactFlags & kContactEnabled);
}

}  // namespace
