// The world, bodies and body shapes: the default filter, the mass reset with and without a
// component, the callback order of a body's destruction and the refusals of a locked world.
#include <gtest/gtest.h>

#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/engine/world_fixture.h"

namespace {

// Checks what single calls leave behind in the world's lists, counts and fields; no test here
// advances time. Contacts come from GatherNewPairs where only the pairs matter, and from
// UpdateLocked where touching or callbacks matter. The mass tests hand a body a TestMassOwner2D,
// whose settings must be in place before the reset that reads them. Two world tests share
// MakePinnedBox, which gives a box one contact and one constraint, so a destruction or a refused
// change has something of each kind to act on. The filter test needs no world, only two shapes
// with their bits set.
TEST(DefaultCollisionFilter2DTest, GroupsThenMasks) {
  struct Case {
    CollisionBits2D a;
    CollisionBits2D b;
    bool collide;
  };
  const Case cases[] = {
      {{0x0001, 0xFFFF, 3}, {0x0001, 0xFFFF, 3}, true},     // same positive group
      {{0x0001, 0xFFFF, -3}, {0x0001, 0xFFFF, -3}, false},  // same negative group
      {{0x0002, 0x0000, 3}, {0x0002, 0x0000, 3}, true},     // the group wins over the masks
      {{0x0001, 0xFFFF, -3}, {0x0001, 0xFFFF, 3}, true},    // different groups: masks decide
      {{0x0002, 0xFFFD, 0}, {0x0002, 0xFFFF, 0}, false},    // A does not accept B's category
      {{0x0002, 0xFFFF, 0}, {0x0002, 0xFFFD, 0}, false},    // nor the other way round
      {{0x0001, 0xFFFF, 0}, {0x0001, 0xFFFF, 0}, true},     // the defaults
  };
  DefaultCollisionFilter2D filter;
  for (const Case& c : cases) {
    BodyShape2D a;
    BodyShape2D b;
    a.bits = c.a;
    b.bits = c.b;
    EXPECT_EQ(filter.ShouldPairCollide(&a, &b), c.collide) << c.a.category << "/" << c.a.acceptMask << "/" << c.a.group;
  }
  BodyShape2D fresh;
  EXPECT_EQ(fresh.bits.category, 0x0001);
  EXPECT_EQ(fresh.bits.acceptMask, 0xFFFF);
  EXPECT_EQ(fresh.bits.group, 0);
}

using MassResetTest = WorldFixture2D;

TEST_F(MassResetTest, TheComponentMassScalesTheShapeInertia) {
  TestMassOwner2D owner(4.0f);
  Body2DCore* body = MakeBody(kBodyDynamic, {3.0f, 5.0f}, &owner);
  AddBox(body, 1.0f, 0.5f);
  // The component's mass wins over the 2 that the shape would give.
  EXPECT_FLOAT_EQ(body->mass, 4.0f);
  EXPECT_FLOAT_EQ(body->massInverse, 0.25f);
  // The box alone: mass 2 (2 x 1 at density 1), inertia 2 (2^2 + 1^2) / 12; scaled by 4 / 2.
  const float inertia = (4.0f / 2.0f) * (2.0f * (2.0f * 2.0f + 1.0f * 1.0f) / 12.0f);
  // The box alone has 2 * 5 / 12 = 0.833, doubled to 1.667.
  EXPECT_NEAR(body->inertia, inertia, 1e-5f);
  EXPECT_NEAR(body->inertiaInverse, 1.0f / inertia, 1e-5f);
  EXPECT_FLOAT_EQ(body->motion.localCentre.x, 0.0f);
  EXPECT_FLOAT_EQ(body->motion.localCentre.y, 0.0f);
  EXPECT_FLOAT_EQ(body->motion.c.x, 3.0f);
  EXPECT_FLOAT_EQ(body->motion.c.y, 5.0f);
  // The shape's cache keeps its own mass of 2; the scaling to 4 happens on the body only.
  EXPECT_FLOAT_EQ(body->shapeList->massCache.mass, 2.0f);
  EXPECT_FLOAT_EQ(body->shapeList->massCache.area, 2.0f);
  // One refresh in total for creating the body and adding the shape. lastRebuild starts as true,
  // so the false below can only come from that call.
  EXPECT_EQ(owner.axisLockRefreshes, 1);
  EXPECT_FALSE(owner.lastRebuild);

  // An offset shape: the inertia moves to the centre of mass before scaling.
  TestMassOwner2D offsetOwner(4.0f);
  Body2DCore* offset = MakeBody(kBodyDynamic, {0.0f, 0.0f}, &offsetOwner);
  PolygonShape2D box;
  box.MakeOrientedBox(1.0f, 0.5f, {2.0f, 0.0f}, 0.0f);
  AddShape(offset, box);
  // About the body's origin the box would have 0.833 + 2 * 2^2 = 8.833, scaled to 17.67. Equality
  // with the centred box shows that the offset part is taken out before the scaling.
  EXPECT_NEAR(offset->inertia, inertia, 1e-4f);
  EXPECT_NEAR(offset->motion.localCentre.x, 2.0f, 1e-6f);
}

TEST_F(MassResetTest, ShapesWithoutMassGiveTheComponentMassAndUnitInertia) {
  for (bool trigger : {true, false}) {
    for (bool inertiaOverride : {false, true}) {
      TestMassOwner2D owner(4.0f);
      owner.hasInertia = inertiaOverride;
      owner.inertia = 3.0f;
      Body2DCore* body = MakeBody(kBodyDynamic, {1.0f, 1.0f}, &owner);
      PolygonShape2D box;
      box.MakeOrientedBox(1.0f, 0.5f, {2.0f, 0.0f}, 0.0f);
      BodyShapeDescription2D description;
      description.shape = &box;
      // Two ways to a shape without mass: a trigger that has a density, or a solid shape with
      // density 0. Both must end in the same fallback.
      description.density = trigger ? 1.0f : 0.0f;
      description.trigger = trigger ? 1 : 0;
      // The false leaves the mass alone, so the explicit reset below is the one under test.
      body->AddShape(description, false);
      body->ResetMass();
      SCOPED_TRACE(trigger ? "trigger" : "zero density");
      EXPECT_FLOAT_EQ(body->mass, 4.0f);
      EXPECT_FLOAT_EQ(body->inertia, inertiaOverride ? 3.0f : 1.0f);
      // The centre of mass stays at the body's origin although the shape lies 2 units to the side:
      // a shape without mass has no say in it.
      EXPECT_FLOAT_EQ(body->motion.localCentre.x, 0.0f);
      EXPECT_FLOAT_EQ(body->motion.c.x, 1.0f);
      EXPECT_FLOAT_EQ(body->shapeList->massCache.mass, 0.0f);
    }
  }
}

TEST_F(MassResetTest, RotationLockAndCentreOverride) {
  TestMassOwner2D owner(4.0f);
  Body2DCore* body = MakeBody(kBodyDynamic, {0.0f, 0.0f}, &owner);
  AddBox(body, 1.0f, 0.5f);
  body->spin = 5.0f;
  // Locking takes effect at once: the spin of 5 is dropped, and an inverse inertia of 0 means that
  // no torque can start it again. The mass stays.
  body->SetRotationLocked(true);
  EXPECT_FLOAT_EQ(body->spin, 0.0f);
  EXPECT_FLOAT_EQ(body->mass, 4.0f);
  EXPECT_EQ(body->inertia, 0.0f);
  EXPECT_EQ(body->inertiaInverse, 0.0f);
  body->SetRotationLocked(false);
  // Unlocking must work the inertia out again from the shapes, since the lock left 0 behind.
  EXPECT_GT(body->inertia, 0.0f);

  // Moving the centre by (1, 2) at spin 2 changes the velocity by 2 (-2, 1).
  owner.hasCentre = true;
  owner.centre = {1.0f, 2.0f};
  body->velocity = {0.5f, 0.0f};
  body->spin = 2.0f;
  body->ResetMass();
  // The velocity belongs to the centre of mass, so on a turning body it must change when that
  // centre moves; otherwise the body's motion would jump. Here (0.5, 0) + (-4, 2) = (-3.5, 2).
  EXPECT_FLOAT_EQ(body->velocity.x, 0.5f - 4.0f);
  EXPECT_FLOAT_EQ(body->velocity.y, 2.0f);
  EXPECT_FLOAT_EQ(body->motion.localCentre.x, 1.0f);
  // Only the centre of mass moves: the body still stands at (0, 0), so the world centre equals the
  // override.
  EXPECT_FLOAT_EQ(body->motion.c.y, 2.0f);
}

TEST_F(MassResetTest, AutomaticMassIsClampedAndWrittenBack) {
  struct Case {
    float density;
    float expected;
  };
  // The box has an area of 2, so the densities give 2, 2e-7 and 2e7. The first is kept, and the
  // others end at the lower and upper limit.
  for (const Case c : {Case{1.0f, 2.0f}, Case{1e-7f, AutoMassMinimum}, Case{1e7f, AutoMassMaximum}}) {
    TestMassOwner2D owner(4.0f);
    owner.automatic = true;
    Body2DCore* body = MakeBody(kBodyDynamic, {0.0f, 0.0f}, &owner);
    AddBox(body, 1.0f, 0.5f, c.density);
    // The clamped value goes back to the component too, so that it and the body agree on the mass.
    EXPECT_FLOAT_EQ(owner.mass, c.expected);
    EXPECT_FLOAT_EQ(body->mass, c.expected);
  }
}

TEST_F(MassResetTest, WithoutAComponentTheShapesGiveTheMass) {
  Body2DCore* body = MakeBody(kBodyDynamic, {0.0f, 0.0f});
  EXPECT_FLOAT_EQ(body->mass, 1.0f);  // a new dynamic body
  PolygonShape2D box;
  box.MakeOrientedBox(1.0f, 0.5f, {2.0f, 0.0f}, 0.0f);
  AddShape(body, box);
  body->spin = 1.0f;
  body->ResetMass();
  EXPECT_FLOAT_EQ(body->mass, 2.0f);
  // Here the inertia is not scaled: it is the shape's own 0.833, taken about the centre of mass at
  // x = 2.
  EXPECT_NEAR(body->inertia, 2.0f * 5.0f / 12.0f, 1e-4f);
  EXPECT_NEAR(body->motion.localCentre.x, 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(body->velocity.y, 0.0f);  // no velocity shift without a component

  Body2DCore* kinematic = MakeBody(kBodyKinematic, {1.0f, 2.0f});
  AddBox(kinematic, 1.0f, 1.0f);
  // The shape has area and density, but a kinematic body takes no mass from it; an inverse mass of
  // 0 keeps impulses from changing its velocity.
  EXPECT_EQ(kinematic->mass, 0.0f);
  EXPECT_EQ(kinematic->massInverse, 0.0f);
}

// A dynamic box resting on the ground, pinned by a pivot that lets the two collide to a second
// body off to the side.
struct PinnedBox2D {
  Body2DCore* box = nullptr;
  BodyShape2D* boxShape = nullptr;
  Body2DCore* other = nullptr;
  // Kept with the result so that a test can try to create the same constraint a second time.
  PivotConstraintDef2D joint;
  Constraint2D* constraint = nullptr;
};

class WorldTest : public WorldFixture2D {
 protected:
  PinnedBox2D MakePinnedBox() {
    PinnedBox2D pinned;
    // At 0.45 the box is sunk 0.05 into the ground, so its contact touches at the first update.
    pinned.box = MakeBody(kBodyDynamic, {0.0f, 0.45f});
    pinned.boxShape = AddBox(pinned.box, 0.5f, 0.5f);
    // Gets no shape, so the ground and the box form the only pair, and any shape found on this
    // body later must have been added by the test.
    pinned.other = MakeBody(kBodyDynamic, {5.0f, 3.0f});
    pinned.joint.kind = kConstraintPivot;
    pinned.joint.firstBody = pinned.box;
    pinned.joint.secondBody = pinned.other;
    pinned.joint.bodiesCollide = 1;
    pinned.constraint = world->CreateConstraint(pinned.joint);
    return pinned;
  }
};

TEST_F(WorldTest, DestroyingABodyReportsConstraintsThenContactsThenShapes) {
  // The fixture registers the listener for contact callbacks only; without this line the two
  // removal events would be missing.
  world->SetRemovalCallbacks(&listener);
  const PinnedBox2D pinned = MakePinnedBox();
  Body2DCore* box = pinned.box;
  Body2DCore* other = pinned.other;
  ASSERT_NE(pinned.constraint, nullptr);
  EXPECT_EQ(world->constraintCount, 1);
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  // Must hold before the destruction: a contact that does not touch has no "end" to report.
  ASSERT_TRUE(world->contacts.contactList->IsTouching());
  listener.events.clear();

  world->DestroyBody(box);
  // The shape comes last, so a listener that handles "end" has not yet been told that the shape is
  // gone.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"constraint-removed", "end", "shape-removed"}));
  EXPECT_EQ(world->constraintCount, 0);
  EXPECT_EQ(world->contacts.contactCount, 0);
  EXPECT_EQ(world->bodyCount, 2);
  EXPECT_EQ(other->constraintLinks, nullptr);
  EXPECT_EQ(ground->contactLinks, nullptr);
  // Only the ground's proxy is left, as the second body never had a shape.
  EXPECT_EQ(world->contacts.broadPhase.ProxyCount(), 1);
}

TEST_F(WorldTest, ALockedWorldRefusesListChangesFromCallbacks) {
  const PinnedBox2D pinned = MakePinnedBox();
  Body2DCore* box = pinned.box;
  BodyShape2D* boxShape = pinned.boxShape;
  Body2DCore* other = pinned.other;
  const PivotConstraintDef2D& joint = pinned.joint;
  Constraint2D* constraint = pinned.constraint;
  int calls = 0;
  // Runs inside the contact update, while the lock is set. The three creating calls show their
  // refusal by returning null; the others are checked after the update through the state they
  // would have changed.
  listener.onEvent = [&](Contact2D*) {
    ++calls;
    PolygonShape2D shape;
    shape.MakeBox(1.0f, 1.0f);
    BodyShapeDescription2D description;
    description.shape = &shape;
    EXPECT_EQ(world->CreateBody(BodyDescription2D()), nullptr);
    EXPECT_EQ(other->AddShape(description, true), nullptr);
    EXPECT_EQ(world->CreateConstraint(joint), nullptr);
    world->DestroyConstraint(constraint);
    world->DestroyBody(other);
    box->RemoveShape(boxShape, true);
    box->SetPose({7.0f, 7.0f}, 1.0f);
    box->SetBodyType(kBodyStatic);
  };
  UpdateLocked();
  // Without at least one callback no change would have been tried, and all the checks below would
  // pass for nothing.
  EXPECT_GT(calls, 0);
  // The ground, the box and the second body; a body created or destroyed in the callback would
  // change the count.
  EXPECT_EQ(world->bodyCount, 3);
  EXPECT_EQ(world->constraintCount, 1);
  EXPECT_EQ(world->constraintList, constraint);
  EXPECT_EQ(other->shapeCount, 0);
  EXPECT_EQ(box->shapeCount, 1);
  EXPECT_EQ(box->bodyType, kBodyDynamic);
  EXPECT_FLOAT_EQ(box->transform.position.y, 0.45f);
  EXPECT_EQ(world->contacts.contactCount, 1);
}

TEST_F(WorldTest, BodyTypesPairsAndTheNewestFirstLists) {
  // Static with static never pairs; kinematic pairs with static and with kinematic.
  Body2DCore* staticBox = MakeBody(kBodyStatic, {0.0f, 0.2f});
  // Overlaps the ground, so the missing contact is due to the body types and not to distance.
  AddBox(staticBox, 0.5f, 0.5f);
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 0);
  Body2DCore* kinematic = MakeBody(kBodyKinematic, {0.6f, 0.2f});
  AddBox(kinematic, 0.5f, 0.5f);
  Body2DCore* kinematic2 = MakeBody(kBodyKinematic, {1.4f, 0.2f});
  AddBox(kinematic2, 0.5f, 0.5f);
  // In x the static box covers -0.5 to 0.5, the first kinematic box 0.1 to 1.1 and the second 0.9
  // to 1.9. The static box and the second one are 0.4 apart, so that pair is missing from the
  // count.
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 4);  // ground-k, ground-k2, static-k, k-k2
  EXPECT_EQ(world->bodyList, kinematic2);
  EXPECT_EQ(kinematic2->nextBody, kinematic);
  EXPECT_EQ(kinematic->prevBody, kinematic2);

  // Waking a static body keeps it at rest.
  staticBox->velocity = {1.0f, 1.0f};
  staticBox->accumulatedTorque = 2.0f;
  staticBox->Wake();
  EXPECT_FALSE(staticBox->IsAwake());
  EXPECT_EQ(staticBox->velocity.x, 0.0f);
  EXPECT_EQ(staticBox->accumulatedTorque, 0.0f);

  // Disabling removes the proxies and the contacts; enabling brings the proxies back.
  const int32_t proxies = world->contacts.broadPhase.ProxyCount();
  kinematic->SetEnabled(false);
  EXPECT_EQ(world->contacts.broadPhase.ProxyCount(), proxies - 1);
  // The contact left is that of the ground with the second kinematic box; the other three involved
  // the disabled body.
  EXPECT_EQ(world->contacts.contactCount, 1);
  EXPECT_EQ(kinematic->contactLinks, nullptr);
  kinematic->SetEnabled(true);
  EXPECT_EQ(world->contacts.broadPhase.ProxyCount(), proxies);
  EXPECT_EQ(kinematic->shapeList->proxyCount, 1);
  // Enabling brings back proxies, not contacts. The pairs return only with this search.
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 4);

  // Changing the type drops the body's contacts and queues its proxies again.
  kinematic->SetBodyType(kBodyStatic);
  EXPECT_EQ(kinematic->contactLinks, nullptr);
  world->contacts.GatherNewPairs();
  // What remains is the ground with the second kinematic box, and the body that is now static with
  // that same box.
  EXPECT_EQ(world->contacts.contactCount, 2);  // its pairs with the two static bodies are gone
}

TEST_F(WorldTest, AConstraintThatForbidsCollisionRemovesTheContactAtTheNextUpdate) {
  Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, 0.45f});
  AddBox(box, 0.5f, 0.5f);
  // The contact must exist before the constraint does; the test is about removing it, not about
  // keeping it from being made.
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  PivotConstraintDef2D joint;
  joint.kind = kConstraintPivot;
  joint.firstBody = box;
  joint.secondBody = ground;
  Constraint2D* constraint = world->CreateConstraint(joint);
  // Creating the constraint only marks the contact; it stays in the list until the next update
  // looks at the mark. bodiesCollide keeps its default here, which forbids the collision.
  EXPECT_TRUE(world->contacts.contactList->contactFlags & kContactRefilter);
  EXPECT_FALSE(box->CanCollideWith(ground));
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 0);
  world->DestroyConstraint(constraint);
  // The answer changes as soon as the constraint is gone, but a contact needs a new pair search.
  EXPECT_TRUE(box->CanCollideWith(ground));
  box->SetPose({0.0f, 0.45f}, 0.0f);
  box->shapeList->Refilter();  // queues the proxy again
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 1);
}

TEST_F(WorldTest, QueriesAndRayCasts) {
  Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, 3.0f});
  BodyShape2D* boxShape = AddBox(box, 0.5f, 0.5f);
  CircleShape2D circle;
  circle.radius = 0.5f;
  Body2DCore* ball = MakeBody(kBodyDynamic, {4.0f, 3.0f});
  AddShape(ball, circle);

  struct Shapes : ShapeQueryCallback2D {
    bool ReportShape(BodyShape2D* s) override {
      found.push_back(s);
      // True keeps the query going, so that all shapes within the bounds are collected.
      return true;
    }
    std::vector<BodyShape2D*> found;
  } shapes;
  world->QueryShapes(&shapes, {{-1.0f, 2.0f}, {1.0f, 4.0f}});
  // The ball starts at x = 3.5 and the ground ends at y = 0, both outside the bounds, so only the
  // box may be found.
  EXPECT_EQ(shapes.found, (std::vector<BodyShape2D*>{boxShape}));

  struct Proxies : ProxyQueryCallback2D {
    bool ReportProxy(BodyShapeProxy2D*) override {
      ++count;
      return false;  // ends the query
    }
    int count = 0;
  } proxies;
  world->QueryProxies(&proxies, {{-30.0f, -30.0f}, {30.0f, 30.0f}});
  // The bounds cover the ground, the box and the ball; a count of one shows that returning false
  // stopped the search at the first proxy.
  EXPECT_EQ(proxies.count, 1);

  struct Closest : RayCastCallback2D {
    float ReportRayHit(BodyShape2D* s, const Float2& p, const Float2& n, float f) override {
      shape = s;
      point = p;
      normal = n;
      return f;  // clip to the hit: the nearest one wins
    }
    BodyShape2D* shape = nullptr;
    Float2 point{};
    Float2 normal{};
  } ray;
  // The ray is 15 long and crosses both shapes: the box at 4.5 / 15 = 0.3 and the ball at 8.5 / 15
  // = 0.57. Clipping makes the box win in whichever order they are reported.
  world->CastRay(&ray, {-5.0f, 3.0f}, {10.0f, 3.0f});
  ASSERT_EQ(ray.shape, boxShape);
  EXPECT_NEAR(ray.point.x, -0.5f, 1e-5f);
  EXPECT_NEAR(ray.point.y, 3.0f, 1e-5f);
  // The normal points out of the box's left side, against the ray.
  EXPECT_NEAR(ray.normal.x, -1.0f, 1e-5f);
}

}  // namespace
