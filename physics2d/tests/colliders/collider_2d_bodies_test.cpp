/*
 * Checks which pairs of body shapes may touch, and how colliders follow the rigid bodies above
 * them, answer module queries and decide when to rebuild. The pair filter tests put hand-made
 * shapes on chosen bodies and ask AcceptPair2D about them, while the others act on entities,
 * colliders and rigid bodies and then read back the shapes and the engine body carrying them. The
 * build counter of a collider is the usual witness: a test notes it, makes a change and compares.
 */
#include <gtest/gtest.h>

#include "physics2d/engine/contact.h"
#include "physics2d/tests/colliders/collider_2d_test_support.h"

namespace {

// Body shapes made by hand on chosen bodies, owned by real colliders, so that every row of the pair
// filter can be set up directly.
class PairFilter2DTest : public Collider2DTest {
 protected:
  // The description points at the circle of the fixture, so a test sets its radius before the
  // first call. The caller keeps the returned shape and takes it off the same body again with
  // RemoveShape.
  BodyShape2D* ShapeOn(Body2DCore* body, CollisionComponent2D* owner, uint8_t trigger) {
    BodyShapeDescription2D description;
    description.shape = &circle;
    description.owner = static_cast<Object*>(owner);
    description.trigger = trigger;
    return body->AddShape(description, false);
  }
  Body2DCore* NewBody(int32_t type) {
    BodyDescription2D description;
    description.bodyType = type;
    return World()->CreateBody(description);
  }
  CircleShape2D circle;
};

// Each row sets all the switches it depends on, so no row inherits state from the one before. The
// entities of the two box colliders are inactive, which leaves the boxes without shapes of their
// own; they serve only as owners that supply the enabled state and the layer.
TEST_F(PairFilter2DTest, TheFilterFollowsSwitchesKindsTriggersLayersAndIgnoredPairs) {
  circle.radius = 0.5f;
  Entity* entityA = NewEntity(false);
  Entity* entityB = NewEntity(false);
  BoxCollision2D* a = AddBox(entityA);
  BoxCollision2D* b = AddBox(entityB);
  Entity* kinematicEntity = NewEntity(true);
  RigidBodyComponent2D* kinematic = AddBody(kinematicEntity);
  kinematic->SetBodyType(kBodyKindKinematic2D);
  // This body belongs to a rigid body component, so the switch for kinematic contacts can be
  // flipped per row. The plain kinematic body further down has no component and is rejected
  // against a static body.
  Body2DCore* allPairs = kinematic->GetEngineBody();
  Body2DCore* dynamic = NewBody(kBodyDynamic);
  Body2DCore* staticA = NewBody(kBodyStatic);
  Body2DCore* staticB = NewBody(kBodyStatic);
  Body2DCore* plainKinematic = NewBody(kBodyKinematic);
  struct Case {
    const char* name;
    Body2DCore* bodyA;
    Body2DCore* bodyB;
    uint8_t triggerB;
    bool disableA;
    bool kinematicAll;
    bool layersIgnored;
    bool accepted;
  };
  // The last column is the expected answer. The two static rows differ only in the trigger on the
  // second shape: 0 gives a rejected pair, 1 an accepted one.
  const Case cases[] = {
      {"dynamic and static", dynamic, staticB, 0, false, false, false, true},
      {"a disabled collider", dynamic, staticB, 0, true, false, false, false},
      {"two static bodies", staticA, staticB, 0, false, false, false, false},
      {"two static bodies with a trigger", staticA, staticB, 1, false, false, false, true},
      {"kinematic pairing with all", allPairs, staticB, 0, false, true, false, true},
      {"kinematic not pairing with all", allPairs, staticB, 0, false, false, false, false},
      {"plain kinematic", plainKinematic, staticB, 0, false, false, false, false},
      {"ignored layers", dynamic, staticB, 0, false, false, true, false},
  };
  entityA->SetLayer(3);
  entityB->SetLayer(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->SetEnabled(!c.disableA);
    kinematic->SetKinematicContactsOn(c.kinematicAll);
    settings->SetLayerCollisionIgnored(3, 4, c.layersIgnored);
    BodyShape2D* shapeA = ShapeOn(c.bodyA, a, 0);
    BodyShape2D* shapeB = ShapeOn(c.bodyB, b, c.triggerB);
    EXPECT_EQ(AcceptPair2D(shapeA, shapeB), c.accepted);
    // The filter has to be symmetric, so the pair is also asked in reverse order.
    EXPECT_EQ(AcceptPair2D(shapeB, shapeA), c.accepted);
    // Shapes come off before the next row, because several rows share the same bodies.
    c.bodyA->RemoveShape(shapeA, false);
    c.bodyB->RemoveShape(shapeB, false);
  }
}

TEST_F(PairFilter2DTest, AnIgnoredPairIsRejectedAndBothCollidersAreRefilteredAndWoken) {
  circle.radius = 0.5f;
  Entity* entityA = NewEntity(true);
  RigidBodyComponent2D* bodyA = AddBody(entityA);
  BoxCollision2D* a = AddBox(entityA);
  Entity* entityB = NewEntity(true);
  // Half a unit apart, the two unit boxes span -0.5 to 0.5 and 0 to 1 in x, so they overlap and
  // gathering pairs yields a contact. The position is set before the body is added.
  GetTransformOfEntity(entityB)->SetLocalPosition(Float3{0.5f, 0.0f, 0.0f});
  RigidBodyComponent2D* bodyB = AddBody(entityB);
  BoxCollision2D* b = AddBox(entityB);
  World()->contacts.GatherNewPairs();
  ASSERT_NE(bodyA->GetEngineBody()->contactLinks, nullptr);
  // The contact is fetched while the body still links to it; after the update below the body has
  // no contact left to reach it by.
  Contact2D* contact = bodyA->GetEngineBody()->contactLinks->contact;
  EXPECT_TRUE(AcceptPair2D(a->bodyShapes.data[0], b->bodyShapes.data[0]));
  bodyA->WakeBody(true);
  bodyB->WakeBody(true);
  // Clearing the flag first makes the later check meaningful: if it is set again, ignoring the
  // pair has set it.
  contact->contactFlags &= ~kContactRefilter;
  Physics2DModule* module = GetPhysics2DModule();
  EXPECT_TRUE(module->IgnoreCollisionPair(a, b, true));
  EXPECT_FALSE(AcceptPair2D(a->bodyShapes.data[0], b->bodyShapes.data[0]));
  EXPECT_TRUE(bodyA->GetEngineBody()->IsAwake());
  EXPECT_TRUE(bodyB->GetEngineBody()->IsAwake());
  EXPECT_NE(contact->contactFlags & kContactRefilter, 0u);
  // The next update drops the contact of the ignored pair.
  World()->contacts.UpdateContacts();
  EXPECT_EQ(bodyA->GetEngineBody()->contactLinks, nullptr);
  // A collider is never ignored with itself; its own two shapes still pair.
  EXPECT_FALSE(module->IgnoreCollisionPair(a, a, true));
  EXPECT_FALSE(module->IsPairIgnored(a, a));
  Body2DCore* dynamic = NewBody(kBodyDynamic);
  // The extra shape sits on another body but has the same owner as the box's own shape, so the
  // filter sees one collider on both sides.
  BodyShape2D* extra = ShapeOn(dynamic, a, 0);
  EXPECT_TRUE(AcceptPair2D(extra, a->bodyShapes.data[0]));
  dynamic->RemoveShape(extra, false);
  // Deactivation forgets the collider's ignored pairs.
  a->SetEnabled(false);
  entityA->SetActive(false);
  // The pair was entered above and no call here takes it out by name, so a negative answer comes
  // from the deactivation.
  EXPECT_FALSE(module->IsPairIgnored(a, b));
}

// The hierarchy is top, middle, leaf, with the box on the leaf and bodies on the two above.
// Destroying the middle body hands the box to the top one, and destroying that hands it to the
// static ground body. After both steps the box still has exactly one shape.
TEST_F(Collider2DTest, TearingDownABodyMovesItsCollidersUpTheHierarchyNeverBack) {
  Entity* top = NewEntity(true);
  RigidBodyComponent2D* topBody = AddBody(top);
  Entity* middle = NewEntity(true, top);
  RigidBodyComponent2D* middleBody = AddBody(middle);
  Entity* leaf = NewEntity(true, middle);
  BoxCollision2D* box = AddBox(leaf);
  ASSERT_EQ(box->GetEngineBody(), middleBody->GetEngineBody());
  middleBody->DestroyEngineBody(0);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->GetEngineBody(), topBody->GetEngineBody());
  topBody->DestroyEngineBody(0);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->GetEngineBody(), GetSceneGroundBody2D());
  // With its own Entity inactive a collider just drops its shapes.
  topBody->EnsureEngineBody();
  // Bringing the top body back is followed by an explicit rebuild, which looks up the nearest body
  // again. The middle body was not made anew, so the box lands on the top one.
  box->RebuildShapes(false, nullptr);
  ASSERT_EQ(box->GetEngineBody(), topBody->GetEngineBody());
  leaf->SetActive(false);
  EXPECT_EQ(box->bodyShapes.size, 0u);
}

TEST_F(Collider2DTest, AHitNamesTheEntityOfTheCollidersRigidBodyElseItsOwn) {
  Entity* parent = NewEntity(true);
  AddBody(parent);
  Entity* child = NewEntity(true, parent);
  BoxCollision2D* carried = AddBox(child);
  Entity* alone = NewEntity(true);
  BoxCollision2D* grounded = AddBox(alone);
  Physics2DModule* module = GetPhysics2DModule();
  CastHit2D hit{};
  // A hit without a collider names no entity, so callers must expect null.
  EXPECT_EQ(module->GetEntityOfHit(hit), nullptr);
  hit.hitCollider = carried;
  EXPECT_EQ(module->GetEntityOfHit(hit), parent);
  hit.hitCollider = grounded;
  EXPECT_EQ(module->GetEntityOfHit(hit), alone);
}

TEST_F(Collider2DTest, ABodyKindChangeRebuildsEachAttachedColliderOnce) {
  Entity* entity = NewEntity(true);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* box = AddBox(entity);
  auto* circle = AddCollider<CircleCollision2D>(entity, kClassIdCircleCollision2D);
  // Both counters are read after both colliders exist, so the builds made while adding them do not
  // count.
  const uint32_t boxBuilds = box->buildCount, circleBuilds = circle->buildCount;
  body->SetBodyType(kBodyKindKinematic2D);
  EXPECT_EQ(box->buildCount, boxBuilds + 1);
  EXPECT_EQ(circle->buildCount, circleBuilds + 1);
  body->SetBodyType(kBodyKindKinematic2D);  // no change
  EXPECT_EQ(box->buildCount, boxBuilds + 1);
  // The point (0.2, 0.2) lies within the unit box, which reaches 0.5 from the origin, so the
  // rebuilt shapes still answer queries.
  EXPECT_TRUE(body->ContainsPoint(Float2{0.2f, 0.2f}));
  EXPECT_FALSE(body->ContainsPoint(Float2{2.0f, 0.0f}));
}

TEST_F(Collider2DTest, AParticleLaneStartingInsideAColliderIsMarked) {
  Entity* entity = NewEntity(true);
  GetTransformOfEntity(entity)->SetLocalPosition(Float3{5.0f, 0.0f, 0.0f});
  auto* circle = AddCollider<CircleCollision2D>(entity, kClassIdCircleCollision2D);
  circle->SetRadius(1.0f);
  // The first collider in the list has no shapes because its entity is inactive. It must be passed
  // over without ending the search, or the circle after it would never be tested.
  Entity* empty = NewEntity(false);
  BoxCollision2D* withoutShapes = AddBox(empty);
  CollisionComponent2D* colliders[2] = {withoutShapes, circle};
  ParticleGroupWithResults group{};
  // Lane 0 crosses the circle, lane 1 starts inside it and does not move, lane 2 passes above it,
  // lane 3 stops short of it and keeps the value it had.
  const float startX[4] = {0.0f, 5.2f, 0.0f, 0.0f};
  const float startY[4] = {0.0f, 0.1f, 3.0f, 0.0f};
  const float endX[4] = {10.0f, 5.2f, 10.0f, 3.0f};
  const float endY[4] = {0.0f, 0.1f, 3.0f, 0.0f};
  for (int32_t lane = 0; lane < 4; ++lane) {
    group.x[lane] = startX[lane];
    group.y[lane] = startY[lane];
    group.nextX[lane] = endX[lane];
    group.nextY[lane] = endY[lane];
  }
  // The 7 shows that a lane without a hit is not written at all. A caller that wants 0 for a miss
  // has to clear the results beforehand, as the empty braces do for lane 2.
  group.result[3] = 7;
  ParticleBlock<ParticleGroupWithResults> blocks{&group, 1};
  // The circle covers x from 4 to 6 on the axis. Lane 1 starts about 0.22 from its centre, which
  // counts as a hit although the lane has no length; lane 3 ends at x = 3, one unit before the
  // edge.
  GetPhysics2DModule()->TestParticlesInColliders(blocks, colliders, 2);
  EXPECT_EQ(group.result[0], 1);
  EXPECT_EQ(group.result[1], 1);
  EXPECT_EQ(group.result[2], 0);
  EXPECT_EQ(group.result[3], 7);
}

TEST_F(Collider2DTest, TheTriggerFlagAndTheOffsetRebuildOnlyOnAChange) {
  Entity* entity = NewEntity(true);
  BoxCollision2D* box = AddBox(entity);
  const uint32_t builds = box->buildCount;
  box->SetTriggerFlag(true);
  box->SetTriggerFlag(true);
  EXPECT_EQ(box->buildCount, builds + 1);
  EXPECT_EQ(box->bodyShapes.data[0]->trigger, 1);
  // Half the tolerance is too small a change to rebuild for, while the step of 1 further down is
  // large enough. Setting the flag twice likewise adds one build, not two.
  box->SetOffset(Float2{0.5f * ShapeChangeTolerance, 0.0f});
  EXPECT_EQ(box->buildCount, builds + 1);
  box->SetOffset(Float2{1.0f, 0.0f});
  EXPECT_EQ(box->buildCount, builds + 2);
}

TEST_F(Collider2DTest, OutlinePathsFitTheBox) {
  Entity* entity = NewEntity(true);
  BoxCollision2D* box = AddBox(entity);
  DynamicArray<Float2> paths[2];
  for (DynamicArray<Float2>& path : paths) path.tag = kMemoryTagDefault;
  paths[0].PushBack(Float2{-1.0f, 0.0f});
  paths[0].PushBack(Float2{1.0f, 2.0f});
  paths[1].PushBack(Float2{3.0f, 1.0f});
  // The paths are merged into one bounding box: x runs from -1 to 3 and y from 0 to 2, giving the
  // centre (1, 1) as offset and the size (4, 2). The message carries only the address, so the
  // outline must outlive the call.
  const OutlinePaths2D outline{paths, 2};
  SendMessageToEntity(entity, OutlinePathsMessage, MessagePayload{nullptr, reinterpret_cast<intptr_t>(&outline), 0});
  EXPECT_FLOAT_EQ(box->offset.x, 1.0f);
  EXPECT_FLOAT_EQ(box->offset.y, 1.0f);
  EXPECT_FLOAT_EQ(box->size.x, 4.0f);
  EXPECT_FLOAT_EQ(box->size.y, 2.0f);
  const auto* polygon = static_cast<const PolygonShape2D*>(box->bodyShapes.data[0]->shape);
  // The entity stands at the origin, so the mean of the four corners equals the new offset. This
  // proves the shape was rebuilt and not just the fields changed.
  EXPECT_NEAR(0.25f * (polygon->vertices[0].x + polygon->vertices[1].x + polygon->vertices[2].x + polygon->vertices[3].x),
              1.0f, 1e-5f);
  const OutlinePaths2D none{paths, 0};
  box->ApplyOutlinePaths(none);  // no points: the box stays
  EXPECT_FLOAT_EQ(box->size.x, 4.0f);
  for (DynamicArray<Float2>& path : paths) path.FreeStorage();
}

}  // namespace
