// The island solver and the contact solver, driven directly on contacts the world has built.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/island.h"
#include "physics2d/tests/engine/world_fixture.h"

namespace {

// Records its calls and what it sees of the first island body in each of them.
class CallLogConstraint2D final : public Constraint2D {
 public:
  CallLogConstraint2D(std::vector<std::string>* sharedLog, const char* constraintName, int32_t failingPasses,
                      Body2DCore* a, Body2DCore* b)
      : Constraint2D(Description(a, b)), log(sharedLog), name(constraintName), failuresLeft(failingPasses) {}

  void PrepareVelocities(SolverData2D& data) override {
    log->push_back(name + ".prepare");
    firstPose = data.poses[0];
  }
  void SolveVelocities(SolverData2D& data) override {
    log->push_back(name + ".velocity");
    if (velocitySeen.empty()) velocitySeen.push_back(data.motions[0].velocity.y);
  }
  bool SolvePositions(SolverData2D& data) override {
    log->push_back(name + ".position");
    if (positionSeen.empty()) positionSeen.push_back(data.poses[0].centre.y);
    if (failuresLeft > 0) {
      --failuresLeft;
      return false;
    }
    return true;
  }

  std::vector<std::string>* log;
  std::string name;
  int32_t failuresLeft;
  SolverPose2D firstPose{};
  std::vector<float> velocitySeen;
  std::vector<float> positionSeen;

 private:
  static ConstraintDef2D Description(Body2DCore* a, Body2DCore* b) {
    ConstraintDef2D description;
    description.firstBody = a;
    description.secondBody = b;
    return description;
  }
};

class IslandTest : public WorldFixture2D {
 protected:
  // A unit box sunk `depth` into the ground and moving down at `speed`, with its contact built.
  Body2DCore* SunkBox(float depth, float speed, float hx = 0.5f, float hy = 0.5f) {
    Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, hy - depth});
    AddBox(box, hx, hy);
    box->velocity = {0.0f, -speed};
    UpdateLocked();
    return box;
  }
  Contact2D* OnlyContact() {
    EXPECT_EQ(world->contacts.contactCount, 1);
    Contact2D* contact = world->contacts.contactList;
    EXPECT_TRUE(contact->IsTouching());
    return contact;
  }
  StepInfo2D Step(uint8_t warm, float ratio = 1.0f) {
    return StepInfo2D{kFixtureStep2D, 1.0f / kFixtureStep2D, ratio, kFixtureVelocityPasses2D,
                      kFixturePositionPasses2D, warm};
  }
  // One island of the box on the ground with their contact and the constraints, solved for a step;
  // the island is gone again on return.
  void SolveBoxIsland(Body2DCore* box, Contact2D* contact, std::initializer_list<Constraint2D*> constraints,
                      const StepInfo2D& step, const Float2& gravity) {
    Island2D island(2, 1, static_cast<int32_t>(constraints.size()), &world->stepStack, nullptr);
    island.Add(box);
    island.Add(ground);
    island.Add(contact);
    for (Constraint2D* constraint : constraints) island.Add(constraint);
    StepTimings2D timings{};
    island.Solve(&timings, step, gravity, false);
  }
};

TEST_F(IslandTest, ConstraintsAreCalledInTheSolverOrder) {
  Body2DCore* box = SunkBox(0.2f, 1.0f);
  Contact2D* contact = OnlyContact();
  std::vector<std::string> log;
  // The first constraint fails one position pass, the second never does.
  CallLogConstraint2D first(&log, "first", 1, box, ground);
  CallLogConstraint2D second(&log, "second", 0, box, ground);
  SolveBoxIsland(box, contact, {&first, &second}, Step(0), world->gravity);
  EXPECT_EQ(world->stepStack.EntryCount(), 0);

  std::vector<std::string> expected = {"first.prepare", "second.prepare"};
  for (int pass = 0; pass < kFixtureVelocityPasses2D; ++pass) {
    expected.push_back("first.velocity");
    expected.push_back("second.velocity");
  }
  // The contacts are deep, so the position passes run to the limit; every constraint is called
  // in each pass, also after one has failed.
  for (int pass = 0; pass < kFixturePositionPasses2D; ++pass) {
    expected.push_back("first.position");
    expected.push_back("second.position");
  }
  EXPECT_EQ(log, expected);
  // Velocity pass: the constraints run before the contacts, so the first call sees the velocity
  // after gravity only. Position pass: the contacts run first and have already lifted the box.
  EXPECT_FLOAT_EQ(first.velocitySeen[0], -1.0f - 10.0f * kFixtureStep2D);
  const float integrated = first.firstPose.centre.y + kFixtureStep2D * first.velocitySeen[0];
  EXPECT_GT(first.positionSeen[0], integrated + 1e-3f);
}

TEST_F(IslandTest, PositionPassesStopOnceContactsAndConstraintsAreSolved) {
  // The two skins overlap by 0.005 less than their sum: within the accepted error.
  Body2DCore* box = SunkBox(-0.015f, 0.0f);
  Contact2D* contact = OnlyContact();
  std::vector<std::string> log;
  CallLogConstraint2D failing(&log, "c", 1, box, ground);
  StepInfo2D step = Step(0);
  step.positionPasses = 10;
  SolveBoxIsland(box, contact, {&failing}, step, {0.0f, 0.0f});
  // A resting box: contacts solve at once, the constraint on its second call.
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string("c.position")), 2);
}

TEST_F(IslandTest, WarmStartScalesTheStoredImpulsesByTheStepRatio) {
  SunkBox(0.01f, 0.0f);
  Contact2D* contact = OnlyContact();
  ContactManifold2D& manifold = contact->geometry.manifold;
  ASSERT_EQ(manifold.pointCount, 2);
  for (int32_t j = 0; j < 2; ++j) {
    manifold.points[j].normalImpulse = 2.0f + static_cast<float>(j);
    manifold.points[j].tangentImpulse = -1.0f;
  }
  SolverPose2D poses[2] = {};
  SolverMotion2D motions[2] = {};
  struct Case {
    uint8_t warm;
    float ratio;
    float scale;
  };
  for (const Case& c : {Case{1, 0.5f, 0.5f}, Case{1, 1.0f, 1.0f}, Case{0, 1.0f, 0.0f}}) {
    ContactSolver2D solver(Step(c.warm, c.ratio), &contact, 1, poses, motions, &world->stepStack);
    for (int32_t j = 0; j < 2; ++j) {
      EXPECT_EQ(solver.velocityRows[0].points[j].normalImpulse, c.scale * (2.0f + static_cast<float>(j)));
      EXPECT_EQ(solver.velocityRows[0].points[j].tangentImpulse, c.scale * -1.0f);
    }
  }
  EXPECT_EQ(world->stepStack.EntryCount(), 0);
}

TEST_F(IslandTest, IllConditionedTwoPointRowsFallBackToOnePoint) {
  struct Case {
    float hx;
    float hy;
    int32_t points;
  };
  // Two points close together under a tall thin box, whose inertia dwarfs its spread of arms,
  // make K nearly singular.
  for (const Case& c : {Case{0.5f, 0.5f, 2}, Case{0.01f, 5.0f, 1}}) {
    SetUp();
    Body2DCore* box = SunkBox(0.01f, 0.0f, c.hx, c.hy);
    Contact2D* contact = OnlyContact();
    ASSERT_EQ(contact->geometry.manifold.pointCount, 2);
    Island2D island(2, 1, 0, &world->stepStack, nullptr);
    island.Add(box);
    island.Add(ground);
    island.poses[0] = {box->motion.c, box->motion.a};
    island.poses[1] = {ground->motion.c, ground->motion.a};
    island.motions[0] = island.motions[1] = {{0.0f, 0.0f}, 0.0f};
    ContactSolver2D solver(Step(0), &contact, 1, island.poses, island.motions, &world->stepStack);
    solver.PrepareVelocityRows();
    EXPECT_EQ(solver.velocityRows[0].pointCount, c.points) << c.hx;
  }
}

TEST_F(IslandTest, ImpactSolveMovesOnlyTheTwoNamedBodies) {
  // Two boxes sunk into the ground; only the first and the ground may move.
  Body2DCore* left = MakeBody(kBodyDynamic, {-2.0f, 0.3f});
  AddBox(left, 0.5f, 0.5f);
  Body2DCore* right = MakeBody(kBodyDynamic, {2.0f, 0.3f});
  AddBox(right, 0.5f, 0.5f);
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 2);
  Island2D island(3, 2, 0, &world->stepStack, nullptr);
  island.Add(left);
  island.Add(ground);
  island.Add(right);
  for (Contact2D* c = world->contacts.contactList; c != nullptr; c = c->nextContact) island.Add(c);
  const Float2 rightBefore = right->motion.c;
  StepInfo2D subStep{0.0f, 0.0f, 1.0f, kFixtureVelocityPasses2D, 20, 0};
  island.SolveImpact(subStep, left->islandIndex, ground->islandIndex);
  EXPECT_GT(left->motion.c.y, 0.45f);
  EXPECT_EQ(left->motion.c0.y, left->motion.c.y);
  EXPECT_EQ(right->motion.c, rightBefore);
  for (Contact2D* c = world->contacts.contactList; c != nullptr; c = c->nextContact) {
    for (int32_t j = 0; j < c->geometry.manifold.pointCount; ++j) {
      EXPECT_EQ(c->geometry.manifold.points[j].normalImpulse, 0.0f);  // impulses are not kept
    }
  }
}

}  // namespace
