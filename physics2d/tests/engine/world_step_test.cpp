// Whole steps of a world: integration, resting contacts and sleep, bounce and friction, the impact
// phase of bullets, island membership, triggers and replay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/island.h"
#include "physics2d/tests/engine/world_fixture.h"

namespace {

// Runs whole steps of a small world and compares bodies, contacts and recorded events with figures
// that can be worked out by hand. Tests place bodies with the helpers, move time on with StepN or
// Advance, then read the world's fields directly. ImpulseListener2D replaces the fixture's
// listener where a test needs the solver's impulses or must know which contacts were solved. The
// translation limits are process-wide, so TearDown has to restore them for the next test. The
// replay test stays outside the fixture and builds its own world twice.
class ImpulseListener2D : public RecordingListener2D {
 public:
  void OnAfterSolve(Contact2D* contact, const ContactImpulses2D& impulses) override {
    // The base call keeps the "after" event in the list and runs onEvent before the impulses are
    // stored.
    RecordingListener2D::OnAfterSolve(contact, impulses);
    solved.push_back({contact, impulses});
  }
  struct Entry {
    // Not owned: reading through it after the steps needs a contact that still exists. The
    // impulses beside it are a copy, since the callback only lends a reference.
    Contact2D* contact;
    ContactImpulses2D impulses;
  };
  std::vector<Entry> solved;
};

class WorldStepTest : public WorldFixture2D {
 protected:
  // Some cases raise the translation limit; the tunables are process-wide.
  void TearDown() override { ResetEngineTunables2D(); }
  void StepN(int n) {
    for (int i = 0; i < n; ++i) world->Advance(kFixtureStep2D, kFixtureVelocityPasses2D, kFixturePositionPasses2D);
  }
  Body2DCore* Circle(Float2 position, float radius, float bounciness = 0.0f, bool bullet = false,
                     int32_t type = kBodyDynamic) {
    BodyDescription2D description;
    description.bodyType = type;
    description.position = position;
    description.bullet = bullet ? 1 : 0;
    Body2DCore* body = world->CreateBody(description);
    CircleShape2D circle;
    circle.radius = radius;
    BodyShapeDescription2D shape;
    shape.shape = &circle;
    shape.density = 1.0f;
    shape.bounciness = bounciness;
    body->AddShape(shape, true);
    return body;
  }
  Body2DCore* Box(int32_t type, Float2 position, float hx, float hy, bool maySleep = true) {
    BodyDescription2D description;
    description.bodyType = type;
    description.position = position;
    description.maySleep = maySleep ? 1 : 0;
    Body2DCore* body = world->CreateBody(description);
    AddBox(body, hx, hy);
    return body;
  }
  // Steps until the body sleeps; false when it is still awake after the limit.
  bool StepUntilAsleep(Body2DCore* body, int limit) {
    // Sleep is tested before each step, so the world stops right after the step that put the body
    // to sleep, and a body already asleep costs no step.
    for (int i = 0; i < limit && body->IsAwake(); ++i) StepN(1);
    return !body->IsAwake();
  }
};

TEST_F(WorldStepTest, FreeFallIsSemiImplicitEulerAndClearsForces) {
  // x = 100 is far beyond the ground's edge at 20, so nothing stops the fall.
  Body2DCore* ball = Circle({100.0f, 0.0f}, 0.5f);
  for (int i = 0; i < 50; ++i) {
    // A sideways push for this step only: it never touches the vertical motion checked below.
    ball->accumulatedForce = {1.0f, 0.0f};
    ball->accumulatedTorque = 1.0f;
    world->Advance(kFixtureStep2D, 8, 3);
    EXPECT_EQ(ball->accumulatedForce, (Float2{0.0f, 0.0f}));
    EXPECT_EQ(ball->accumulatedTorque, 0.0f);
  }
  // The velocity is updated before the position, so step k moves by 10 * 0.02^2 * k. The sum over
  // 50 steps is 0.004 * 1275 = 5.1; updating the position first would give 0.004 * 1225 = 4.9, far
  // outside the tolerance.
  EXPECT_NEAR(ball->motion.c.y, -10.0f * kFixtureStep2D * kFixtureStep2D * 50.0f * 51.0f / 2.0f, 1e-4f);
  EXPECT_NEAR(ball->velocity.y, -10.0f, 1e-4f);
  EXPECT_FLOAT_EQ(world->inverseLastStep, 1.0f / kFixtureStep2D);

  // A step of zero length updates contacts but moves nothing and keeps the last inverse step.
  Body2DCore* box = Box(kBodyDynamic, {0.0f, 0.4f}, 0.5f, 0.5f);
  const Float2 before = ball->motion.c;
  const Float2 velocityBefore = ball->velocity;
  world->Advance(0.0f, 8, 3);
  EXPECT_EQ(ball->motion.c, before);
  EXPECT_EQ(ball->velocity, velocityBefore);
  EXPECT_EQ(box->motion.c, (Float2{0.0f, 0.4f}));
  EXPECT_FLOAT_EQ(world->inverseLastStep, 1.0f / kFixtureStep2D);
  ASSERT_NE(world->contacts.contactList, nullptr);
  EXPECT_TRUE(world->contacts.contactList->IsTouching());
  ASSERT_FALSE(listener.events.empty());
  // The ball met nothing during its fall, so the first event belongs to the box.
  EXPECT_EQ(listener.events[0], "begin");
}

TEST_F(WorldStepTest, ABoxComesToRestAndSleepsOnlyWhenAllowed) {
  Body2DCore* box = Box(kBodyDynamic, {0.0f, 1.0f}, 0.5f, 0.5f);
  // Same drop, but this body may not sleep; it shows that the first box stops through sleep and
  // not because the whole world does.
  Body2DCore* restless = Box(kBodyDynamic, {5.0f, 1.0f}, 0.5f, 0.5f, false);
  ASSERT_TRUE(StepUntilAsleep(box, 500));
  // The two skins (0.01 each) less the slop: the box rests a little inside them.
  const float gap = box->motion.c.y - 0.5f;
  EXPECT_GT(gap, 0.02f - 3.0f * ContactSlop);
  EXPECT_LT(gap, 0.02f);
  EXPECT_EQ(box->velocity, (Float2{0.0f, 0.0f}));
  const Float2 rest = box->motion.c;
  StepN(100);
  EXPECT_FALSE(box->IsAwake());
  // Compared exactly, since a sleeping body is not integrated. The restless box is still being
  // solved and only has to stay within 0.001 of the same height.
  EXPECT_EQ(box->motion.c, rest);
  EXPECT_TRUE(restless->IsAwake());
  EXPECT_NEAR(restless->motion.c.y, rest.y, 1e-3f);
}

TEST_F(WorldStepTest, OneStepMovesAtMostTheTranslationLimit) {
  Body2DCore* ball = Circle({-50.0f, 20.0f}, 0.1f);
  world->gravity = {0.0f, 0.0f};
  ball->velocity = {1000.0f, 0.0f};
  StepN(1);
  // The speed asks for 1000 * 0.02 = 20 units. With the default limit of two the ball gets to x =
  // -48, and the velocity is cut to match: 2 / 0.02 = 100.
  EXPECT_NEAR(ball->motion.c.x, -50.0f + MaxStepTranslation, 1e-4f);
  EXPECT_NEAR(ball->velocity.x, MaxStepTranslation / kFixtureStep2D, 1e-2f);
}

TEST_F(WorldStepTest, BouncesAboveTheThresholdOnly) {
  struct Case {
    float height;
    bool bounces;
  };
  // From 5 units the impact speed is 10; from 0.02 it is about 0.63, below the threshold of 1.
  for (const Case& c : {Case{5.0f, true}, Case{0.02f, false}}) {
    // Called again to replace the world, so the second case does not meet the first case's ball.
    // In the first case it only rebuilds what was just set up.
    SetUp();
    Body2DCore* ball = Circle({0.0f, 0.5f + c.height}, 0.5f, 1.0f);
    bool hit = false;
    float highest = 0.0f;
    for (int i = 0; i < 300; ++i) {
      StepN(1);
      // A bounce can be over by the end of a step, so an upward velocity counts as a hit just as a
      // touching contact does.
      if (ball->velocity.y > 0.0f) hit = true;
      if (world->contacts.contactList != nullptr && world->contacts.contactList->IsTouching()) hit = true;
      // Heights count only after the hit; otherwise the starting height would pass for a bounce.
      // Subtracting the radius of 0.5 gives the height of the ball's lowest point.
      if (hit && ball->motion.c.y - 0.5f > highest) highest = ball->motion.c.y - 0.5f;
    }
    ASSERT_TRUE(hit);
    if (c.bounces) {
      EXPECT_GE(highest, 0.9f * c.height);
    } else {
      EXPECT_LT(highest, 0.02f);
      EXPECT_LT(std::fabs(ball->velocity.y), 0.05f);
    }
  }
}

TEST_F(WorldStepTest, FrictionImpulsesStayWithinTheFrictionCone) {
  ImpulseListener2D impulses;
  world->SetContactCallbacks(&impulses);
  // The box's lower edge is 0.02 above the ground, which is the sum of the two skins, so it starts
  // to slide almost at once.
  Body2DCore* box = Box(kBodyDynamic, {0.0f, 0.52f}, 0.5f, 0.5f);
  box->velocity = {4.0f, 0.0f};
  box->spin = 1.0f;
  StepN(60);
  ASSERT_FALSE(impulses.solved.empty());
  float largestTangent = 0.0f;
  for (const ImpulseListener2D::Entry& e : impulses.solved) {
    for (int32_t j = 0; j < e.impulses.count; ++j) {
      // Holds for each contact point by itself: with a friction of 0.4 and a normal impulse of 2,
      // the tangent impulse may reach 0.8 either way. The factor only forgives float rounding.
      EXPECT_LE(std::fabs(e.impulses.tangentImpulses[j]),
                e.contact->friction * e.impulses.normalImpulses[j] * (1.0f + 1e-6f));
      largestTangent = std::fmax(largestTangent, std::fabs(e.impulses.tangentImpulses[j]));
    }
  }
  // The bound above also holds for impulses of zero, so some friction must really have acted.
  EXPECT_GT(largestTangent, 0.0f);
  EXPECT_LT(box->velocity.x, 4.0f);
}

TEST_F(WorldStepTest, WithoutWarmStartEveryStepStartsFromZeroImpulses) {
  world->warmStart = 0;
  Box(kBodyDynamic, {0.0f, 0.51f}, 0.5f, 0.5f);
  StepN(20);
  Contact2D* contact = world->contacts.contactList;
  ASSERT_NE(contact, nullptr);
  // The stored impulse must not be zero here; otherwise the zeros checked below would prove
  // nothing about warmStart.
  ASSERT_GT(contact->geometry.manifold.points[0].normalImpulse, 0.0f);
  Body2DCore* bodyA = contact->shapeA->body;
  Body2DCore* bodyB = contact->shapeB->body;
  // No island is being solved, so the two bodies get their slots in poses and motions by hand. The
  // indices must differ and stay below the array size of 2.
  bodyA->islandIndex = 0;
  bodyB->islandIndex = 1;
  SolverPose2D poses[2] = {};
  SolverMotion2D motions[2] = {};
  StepInfo2D step{kFixtureStep2D, 1.0f / kFixtureStep2D, 1.0f, 8, 3, world->warmStart};
  ContactSolver2D solver(step, &contact, 1, poses, motions, &world->stepStack);
  // No solve runs between the constructor and these checks, so the rows still show the impulses a
  // step would start from.
  EXPECT_EQ(solver.velocityRows[0].points[0].normalImpulse, 0.0f);
  EXPECT_EQ(solver.velocityRows[0].points[1].tangentImpulse, 0.0f);
}

TEST_F(WorldStepTest, BulletsStopAtThinWallsOthersPassThrough) {
  world->gravity = {0.0f, 0.0f};
  Box(kBodyStatic, {0.0f, 5.0f}, 0.05f, 2.0f);
  for (bool bullet : {false, true}) {
    Body2DCore* ball = Circle({-5.0f, 5.0f}, 0.1f, 0.0f, bullet);
    ball->velocity = {500.0f, 0.0f};
    // Ten units per step is above the default limit of two.
    MaxStepTranslation = 20.0f;
    // The square is a tunable of its own and must change together with the limit: 20^2 = 400.
    MaxStepTranslationSquared = 400.0f;
    StepN(1);
    if (bullet) {
      // The wall's near face is at -0.05 and the radius is 0.1, so the centre should stop near
      // -0.15; 0.05 is allowed for sinking in, which puts the bound at -0.10.
      EXPECT_LT(ball->motion.c.x, -0.05f - 0.1f + 0.05f);
      // More steps follow because a bullet stopped at the wall must not slip through it later
      // either.
      StepN(5);
      EXPECT_LT(ball->motion.c.x, 0.0f);
    } else {
      // Nothing stops this ball: it goes from -5 to about 5 in one step.
      EXPECT_GT(ball->motion.c.x, 4.0f);
    }
    // Removed so that the bullet of the next pass flies alone.
    world->DestroyBody(ball);
  }
}

// Fifty units a step: a bouncing bullet between two walls meets them many more times in one step
// than a contact has sub-steps, and the rest of the step must still not carry it through a wall.
TEST_F(WorldStepTest, ABulletBouncingBetweenTwoWallsStaysBetweenThem) {
  world->gravity = {0.0f, 0.0f};
  MaxStepTranslation = 100.0f;
  MaxStepTranslationSquared = 10000.0f;
  Box(kBodyStatic, {-1.0f, 5.0f}, 0.05f, 2.0f);
  Box(kBodyStatic, {1.0f, 5.0f}, 0.05f, 2.0f);
  // With a bounciness of 1 the ball keeps its speed. Its centre has 1.7 units between the walls
  // (0.85 either way), so 50 units of travel would take about 29 crossings in one step.
  Body2DCore* ball = Circle({0.0f, 5.0f}, 0.1f, 1.0f, true);
  ball->velocity = {2500.0f, 0.0f};
  for (int i = 0; i < 10; ++i) {
    StepN(1);
    // The walls' inner faces are at -0.95 and 0.95. The centre may come closer than the radius
    // allows, but it may not reach a face.
    ASSERT_GT(ball->motion.c.x, -0.95f) << "after step " << i;
    ASSERT_LT(ball->motion.c.x, 0.95f) << "after step " << i;
  }
}

TEST_F(WorldStepTest, TwoBulletsAreBothMovedBackToTheirImpact) {
  world->gravity = {0.0f, 0.0f};
  MaxStepTranslation = 20.0f;
  MaxStepTranslationSquared = 400.0f;
  Body2DCore* left = Circle({-3.0f, 5.0f}, 0.1f, 0.0f, true);
  Body2DCore* right = Circle({3.0f, 5.0f}, 0.1f, 0.0f, true);
  left->velocity = {250.0f, 0.0f};
  right->velocity = {-250.0f, 0.0f};
  StepN(1);
  // Each bullet would travel 250 * 0.02 = 5 units and they would swap sides, ending at 2 and -2.
  // They meet at x = 0 instead, where the radii keep the centres 0.1 to either side.
  EXPECT_NEAR(left->motion.c.x, -0.1f, 0.03f);
  EXPECT_NEAR(right->motion.c.x, 0.1f, 0.03f);
  EXPECT_LT(left->motion.c.x, right->motion.c.x);
}

TEST_F(WorldStepTest, PyramidStandsAndSleeps) {
  constexpr int kRows = 10;
  std::vector<Body2DCore*> boxes;
  for (int row = 0; row < kRows; ++row) {
    for (int i = 0; i < kRows - row; ++i) {
      // Centres each row on x = 0 with gaps of 0.05 between boxes one unit wide: the ten boxes of
      // row 0 run from -4.725 to 4.725, and the single box of row 9 stands at 0.
      const float x = (static_cast<float>(i) - 0.5f * static_cast<float>(kRows - row - 1)) * 1.05f;
      // Each row starts 0.02 above the one below, the sum of two skins, so the boxes begin close
      // to rest and do not drop. The top box starts at 0.52 + 9 * 1.02 = 9.7.
      boxes.push_back(Box(kBodyDynamic, {x, 0.52f + 1.02f * static_cast<float>(row)}, 0.5f, 0.5f));
    }
  }
  ASSERT_EQ(boxes.size(), 55u);
  Body2DCore* top = boxes.back();
  StepN(50);  // settle for one second
  // Taken after the first second, so the small movements of settling do not count as drift. The
  // same reference serves again once the pile sleeps.
  const Float2 settled = top->motion.c;
  StepN(450);
  EXPECT_LT(Length2D(top->motion.c - settled), 0.05f);
  // Allows up to ten more seconds and stops early once every box sleeps; the check after the loop
  // decides whether they all did.
  for (int i = 0; i < 500; ++i) {
    bool allAsleep = true;
    for (Body2DCore* b : boxes) allAsleep = allAsleep && !b->IsAwake();
    if (allAsleep) break;
    StepN(1);
  }
  for (Body2DCore* b : boxes) EXPECT_FALSE(b->IsAwake());
  EXPECT_LT(Length2D(top->motion.c - settled), 0.05f);
}

TEST_F(WorldStepTest, SeparateStacksOnOneGroundAreSeparateIslands) {
  // The right stack holds a body that may not sleep; the left one still sleeps and both stand
  // on the ground, which joins both islands.
  Body2DCore* leftLow = Box(kBodyDynamic, {-5.0f, 0.52f}, 0.5f, 0.5f);
  Body2DCore* leftHigh = Box(kBodyDynamic, {-5.0f, 1.54f}, 0.5f, 0.5f);
  Box(kBodyDynamic, {5.0f, 0.52f}, 0.5f, 0.5f);
  Body2DCore* rightHigh = Box(kBodyDynamic, {5.0f, 1.54f}, 0.5f, 0.5f, false);
  ASSERT_TRUE(StepUntilAsleep(leftHigh, 500));
  EXPECT_FALSE(leftLow->IsAwake());
  // If the shared ground merged the stacks into one island, this box would have kept the left
  // stack awake too.
  EXPECT_TRUE(rightHigh->IsAwake());
  StepN(100);
  // 1.5 leaves out the skins. They lift a box by up to 0.02 at each of the two contacts below it,
  // so the true height is up to 1.54 and the tolerance has to cover that.
  EXPECT_NEAR(rightHigh->motion.c.y, 1.5f, 0.05f);
  EXPECT_NEAR(leftHigh->motion.c.y, 1.5f, 0.05f);
}

TEST_F(WorldStepTest, KinematicBodiesPushDynamicOnesButNotEachOther) {
  world->gravity = {0.0f, 0.0f};
  ImpulseListener2D impulses;
  world->SetContactCallbacks(&impulses);
  // The gap to the dynamic box is 0.2, closed in about five steps at speed 2. After one second the
  // pusher's centre is at 0.8, which forces the other box well past 0.5.
  Body2DCore* pusher = Box(kBodyKinematic, {-1.2f, 5.0f}, 0.5f, 0.5f);
  Body2DCore* pushed = Box(kBodyDynamic, {0.0f, 5.0f}, 0.5f, 0.5f);
  pusher->velocity = {2.0f, 0.0f};
  Body2DCore* kinematicA = Box(kBodyKinematic, {10.0f, 5.0f}, 0.5f, 0.5f);
  // Overlaps the other kinematic box by 0.5 from the start, and the two move towards each other,
  // so the pair is sure to touch.
  Body2DCore* kinematicB = Box(kBodyKinematic, {10.5f, 5.0f}, 0.5f, 0.5f);
  kinematicA->velocity = {0.5f, 0.0f};
  kinematicB->velocity = {-0.5f, 0.0f};
  StepN(50);
  EXPECT_GT(pushed->motion.c.x, 0.5f);
  EXPECT_GT(pushed->velocity.x, 1.0f);
  EXPECT_EQ(kinematicA->velocity, (Float2{0.5f, 0.0f}));
  EXPECT_EQ(kinematicB->velocity, (Float2{-0.5f, 0.0f}));
  bool kinematicPairTouched = false;
  for (Contact2D* c = world->contacts.contactList; c != nullptr; c = c->nextContact) {
    const bool kinematicPair = c->shapeA->body->bodyType == kBodyKinematic &&
                               c->shapeB->body->bodyType == kBodyKinematic;
    if (!kinematicPair) continue;
    // The flag shows that the pair had a contact and touched; without it, the absence of solved
    // impulses could simply mean that no contact existed.
    kinematicPairTouched = kinematicPairTouched || c->IsTouching();
    for (const ImpulseListener2D::Entry& e : impulses.solved) EXPECT_NE(e.contact, c);
  }
  EXPECT_TRUE(kinematicPairTouched);
}

TEST_F(WorldStepTest, TriggersBeginInTheStepThatBringsTheOverlap) {
  world->gravity = {0.0f, 0.0f};
  Body2DCore* sensor = world->CreateBody(BodyDescription2D{});
  PolygonShape2D box;
  box.MakeBox(0.2f, 0.2f);
  AddShape(sensor, box, 0.0f, true);
  Body2DCore* ball = Circle({-0.45f, 10.0f}, 0.1f);
  sensor->SetPose({0.0f, 10.0f}, 0.0f);
  ball->velocity = {5.0f, 0.0f};
  StepN(1);
  // The ball moved 5 * 0.02 = 0.1 to x = -0.35, so its edge is at -0.25, still short of -0.21. The
  // pair has a contact by now, but it does not touch yet.
  ASSERT_LT(ball->motion.c.x + 0.1f, -0.2f - 0.01f);  // the box keeps a skin of 0.01
  ASSERT_NE(world->contacts.contactList, nullptr);
  ASSERT_FALSE(world->contacts.contactList->IsTouching());
  listener.events.clear();
  StepN(1);  // moves 0.1: now inside
  // The edge is now at -0.15, past the box's side at -0.2. The exact list also shows that a
  // trigger causes no "before" or "after" event, as it is not solved.
  EXPECT_EQ(listener.events, std::vector<std::string>({"begin"}));
}

// Poses after 500 steps of a mixed pile, as raw bits.
std::vector<uint32_t> ReplayPile() {
  PhysicsWorld2D world({0.0f, -10.0f});
  BodyDescription2D groundDescription;
  groundDescription.position = {0.0f, -0.5f};
  Body2DCore* ground = world.CreateBody(groundDescription);
  PolygonShape2D groundBox;
  groundBox.MakeBox(20.0f, 0.5f);
  BodyShapeDescription2D groundShape;
  groundShape.shape = &groundBox;
  ground->AddShape(groundShape, true);
  std::vector<Body2DCore*> bodies;
  PolygonShape2D box;
  box.MakeBox(0.4f, 0.3f);
  CircleShape2D circle;
  circle.radius = 0.35f;
  for (int i = 0; i < 40; ++i) {
    BodyDescription2D description;
    description.bodyType = kBodyDynamic;
    // Seven columns, filled row by row: i = 39 falls in column 4 of row 5, at x = 0.4 and y = 5.5.
    // Columns are 0.6 apart, less than the shapes' width, so neighbours start overlapped and push
    // each other away.
    description.position = {static_cast<float>(i % 7) * 0.6f - 2.0f, 1.0f + static_cast<float>(i / 7) * 0.9f};
    description.angle = 0.1f * static_cast<float>(i);
    Body2DCore* body = world.CreateBody(description);
    BodyShapeDescription2D shape;
    // Odd bodies are boxes and even ones circles. The cast gives both branches a common pointer
    // type, which two unrelated derived types would not have.
    shape.shape = (i % 2) ? static_cast<const Shape2D*>(&box) : &circle;
    shape.density = 1.0f;
    shape.bounciness = 0.2f;
    body->AddShape(shape, true);
    bodies.push_back(body);
  }
  for (int i = 0; i < 500; ++i) world.Advance(1.0f / 50.0f, 8, 3);
  std::vector<uint32_t> bits;
  for (Body2DCore* body : bodies) {
    float values[3] = {body->motion.c.x, body->motion.c.y, body->motion.a};
    for (float v : values) {
      uint32_t word;
      // Copies the bits without breaking aliasing rules. Comparing words is stricter than
      // comparing floats, which would accept 0 and -0 as equal.
      std::memcpy(&word, &v, sizeof(word));
      bits.push_back(word);
    }
  }
  return bits;
}

// Both runs share one process, so an order that depends on addresses, or state left behind by the
// first run, could show up as a difference.
TEST(WorldStepReplayTest, TheSameSceneReplaysBitForBit) { EXPECT_EQ(ReplayPile(), ReplayPile()); }

}  // namespace
