// A step whose narrow phase and islands are shared among workers comes out exactly as one thread's:
// the same poses bit for bit and the same events in the same order, with workers that run the
// shared work at once and with a dispatcher that runs it only after the step (the step must not
// wait for it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/tests/px_test_support.h"

// Bullet's count of the split-impulse rows it solved, one global for every solver of the process.
extern int gNumSplitImpulseRecoveries;

namespace {

// Tasks run on a few threads of the test's own.
class ThreadDispatcher : public PxCpuDispatcher {
 public:
  explicit ThreadDispatcher(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~ThreadDispatcher() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  void submitTask(PxBaseTask& task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(&task);
    }
    wake_.notify_one();
  }
  uint32_t getWorkerCount() const override { return static_cast<uint32_t>(threads_.size()); }

 private:
  void Work() {
    for (;;) {
      PxBaseTask* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
      }
      task->run();
      task->release();
    }
  }
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PxBaseTask*> queue_;
  bool stop_ = false;
};

// Claims workers but runs nothing until the test says so.
class LateDispatcher : public PxCpuDispatcher {
 public:
  void submitTask(PxBaseTask& task) override { queued.push_back(&task); }
  uint32_t getWorkerCount() const override { return 3; }
  void RunQueued() {
    while (!queued.empty()) {
      std::vector<PxBaseTask*> tasks;
      tasks.swap(queued);
      for (PxBaseTask* task : tasks) {
        task->run();
        task->release();
      }
    }
  }
  std::vector<PxBaseTask*> queued;
};

PxFilterFlags ReportingShader(PxFilterObjectAttributes a0, PxFilterData, PxFilterObjectAttributes a1, PxFilterData,
                              PxPairFlags& pairFlags, const void*, uint32_t) {
  const bool trigger = ((a0 | a1) & PxFilterObjectFlag::eTRIGGER) != 0;
  pairFlags = trigger ? PxPairFlag::eTRIGGER_DEFAULT
                      : PxPairFlag::eCONTACT_DEFAULT | PxPairFlag::eNOTIFY_TOUCH_FOUND |
                            PxPairFlag::eNOTIFY_TOUCH_LOST | PxPairFlag::eNOTIFY_CONTACT_POINTS;
  return PxFilterFlag::eDEFAULT;
}

int IndexOf(const PxRigidActor* actor) {
  return actor != nullptr ? static_cast<int>(reinterpret_cast<intptr_t>(actor->userData)) : -1;
}

// Every event as numbers: kind, the actors' indices, the flags and the first point.
class RecordingEvents : public PxSimulationEventCallback {
 public:
  void onConstraintBreak(PxConstraint**, uint32_t) override {}
  void onWake(PxRigidActor**, uint32_t) override {}
  void onSleep(PxRigidActor**, uint32_t) override {}
  void onContact(const PxContactPairHeader& header, const PxContactPair* pairs, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      float first[4] = {0, 0, 0, 0};
      if (pairs[i].contactCount > 0) {
        first[0] = pairs[i].points[0].position.x;
        first[1] = pairs[i].points[0].position.y;
        first[2] = pairs[i].points[0].position.z;
        first[3] = pairs[i].points[0].impulse.y;
      }
      log.insert(log.end(), {1.0f, static_cast<float>(IndexOf(header.actors[0])), static_cast<float>(IndexOf(header.actors[1])),
                             static_cast<float>(pairs[i].events), static_cast<float>(pairs[i].contactCount), first[0],
                             first[1], first[2], first[3]});
    }
  }
  void onTrigger(PxTriggerPair* pairs, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      log.insert(log.end(), {2.0f, static_cast<float>(IndexOf(pairs[i].triggerShape->getActor())),
                             static_cast<float>(IndexOf(pairs[i].otherShape->getActor())),
                             static_cast<float>(pairs[i].status)});
    }
  }
  std::vector<float> log;
};

struct SteppedRun {
  std::vector<float> poses;
  std::vector<float> events;
};

// Separate stacks (islands of their own), a pile that is one island, spheres through a trigger,
// an actor of two shapes and a kinematic box pushing through a stack.
SteppedRun StepScene(PhysicsFixture& fixture, PxCpuDispatcher& dispatcher, LateDispatcher* late) {
  PxScene* scene = fixture.MakeScene(&ReportingShader, PxVec3(0.0f, -10.0f, 0.0f), &dispatcher);
  RecordingEvents events;
  scene->setSimulationEventCallback(&events);
  std::vector<PxRigidActor*> actors;
  auto add = [&](PxRigidActor* actor) {
    actor->userData = reinterpret_cast<void*>(static_cast<intptr_t>(actors.size()));
    scene->addActor(*actor);
    actors.push_back(actor);
  };
  PxMaterial& material = *fixture.material;
  PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(60.0f, 0.5f, 60.0f)), material, PxShapeFlag::eSIMULATION_SHAPE);
  add(ground);
  PxRigidStatic* trigger = fixture.physics->createRigidStatic(PxTransform(PxVec3(20.0f, 2.0f, 20.0f)));
  trigger->createShape(PxBoxGeometry(PxVec3(4.0f, 1.0f, 4.0f)), material, PxShapeFlag::eTRIGGER_SHAPE);
  add(trigger);
  for (int stack = 0; stack < 16; ++stack) {
    for (int level = 0; level < 4; ++level) {
      const PxVec3 p(-30.0f + 4.0f * static_cast<float>(stack % 4), 0.5f + 1.05f * static_cast<float>(level),
                     -30.0f + 4.0f * static_cast<float>(stack / 4));
      // A small turn about the vertical per level.
      const float half = 0.05f * static_cast<float>(level);
      PxRigidDynamic* box =
          fixture.physics->createRigidDynamic(PxTransform(p, PxQuat(0.0f, std::sin(half), 0.0f, std::cos(half))));
      box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), material, PxShapeFlag::eSIMULATION_SHAPE);
      add(box);
    }
  }
  for (int i = 0; i < 200; ++i) {
    const PxVec3 p(static_cast<float>(i % 10) * 0.9f, 0.5f + static_cast<float>(i / 100) * 1.1f + 0.01f * static_cast<float>(i % 7),
                   static_cast<float>((i / 10) % 10) * 0.9f);
    PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(p));
    box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), material, PxShapeFlag::eSIMULATION_SHAPE);
    add(box);
  }
  for (int i = 0; i < 30; ++i) {
    const PxVec3 p(18.0f + static_cast<float>(i % 5) * 0.9f, 4.0f + static_cast<float>(i / 5) * 1.1f, 18.0f + static_cast<float>(i % 3));
    PxRigidDynamic* sphere = fixture.physics->createRigidDynamic(PxTransform(p));
    sphere->createShape(PxSphereGeometry(0.4f), material, PxShapeFlag::eSIMULATION_SHAPE);
    add(sphere);
  }
  PxRigidDynamic* pair = fixture.physics->createRigidDynamic(PxTransform(PxVec3(4.0f, 4.0f, 4.0f)));
  pair->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), material, PxShapeFlag::eSIMULATION_SHAPE);
  PxShape* second = pair->createShape(PxSphereGeometry(0.5f), material, PxShapeFlag::eSIMULATION_SHAPE);
  second->setLocalPose(PxTransform(PxVec3(1.0f, 0.0f, 0.0f)));
  add(pair);
  PxRigidDynamic* pusher = fixture.physics->createRigidDynamic(PxTransform(PxVec3(-34.0f, 0.6f, -30.0f)));
  pusher->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), material, PxShapeFlag::eSIMULATION_SHAPE);
  pusher->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
  add(pusher);

  SteppedRun run;
  for (int step = 0; step < 150; ++step) {
    pusher->setKinematicTarget(PxTransform(PxVec3(-34.0f + 0.1f * static_cast<float>(step), 0.6f, -30.0f)));
    EXPECT_TRUE(scene->simulate(0.02f));
    if (late != nullptr) late->RunQueued();
    EXPECT_TRUE(scene->fetchResults(true));
    for (PxRigidActor* actor : actors) {
      const PxTransform pose = actor->getGlobalPose();
      run.poses.insert(run.poses.end(), {pose.p.x, pose.p.y, pose.p.z, pose.q.x, pose.q.y, pose.q.z, pose.q.w});
    }
  }
  run.events = events.log;
  for (PxRigidActor* actor : actors) actor->release();
  scene->release();
  return run;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(PxSharedStep, WorkersGiveTheResultsOfOneThread) {
  PhysicsFixture fixture;
  ASSERT_NE(fixture.physics, nullptr);
  InlineDispatcher inline_;
  const SteppedRun reference = StepScene(fixture, inline_, nullptr);
  ASSERT_FALSE(reference.events.empty());
  // The scene moves: the same poses of a frozen scene would prove nothing.
  const size_t perStep = reference.poses.size() / 150;
  ASSERT_FALSE(std::equal(reference.poses.begin(), reference.poses.begin() + static_cast<std::ptrdiff_t>(perStep),
                          reference.poses.end() - static_cast<std::ptrdiff_t>(perStep)));
  for (int threads : {1, 3}) {
    ThreadDispatcher workers(threads);
    const SteppedRun shared = StepScene(fixture, workers, nullptr);
    EXPECT_TRUE(SameBits(reference.poses, shared.poses)) << threads << " worker threads";
    EXPECT_TRUE(SameBits(reference.events, shared.events)) << threads << " worker threads";
  }
  LateDispatcher late;
  const SteppedRun deferred = StepScene(fixture, late, &late);
  EXPECT_TRUE(SameBits(reference.poses, deferred.poses)) << "workers that start after the step";
  EXPECT_TRUE(SameBits(reference.events, deferred.events)) << "workers that start after the step";
  EXPECT_EQ(fixture.errors.codes.size(), 0u);
}

// Boxes sunk into the ground, each an island of its own, take the solver's split-impulse path,
// which counts its rows in that global. Workers sharing the islands must leave the count as one
// thread does: islands solved at once would lose some of each other's counts (and race on it).
int SplitRowsOfSunkenBoxes(PhysicsFixture& fixture, PxCpuDispatcher& dispatcher) {
  PxScene* scene = fixture.MakeScene(&ReportingShader, PxVec3(0.0f, -10.0f, 0.0f), &dispatcher);
  std::vector<PxRigidActor*> actors;
  PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(60.0f, 0.5f, 60.0f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  actors.push_back(ground);
  for (int i = 0; i < 400; ++i) {
    const PxVec3 p(-50.0f + 2.5f * static_cast<float>(i % 40), 0.2f, -50.0f + 2.5f * static_cast<float>(i / 40));
    PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(p));
    box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
    actors.push_back(box);
  }
  for (PxRigidActor* actor : actors) scene->addActor(*actor);
  const int before = gNumSplitImpulseRecoveries;
  for (int step = 0; step < 8; ++step) {
    EXPECT_TRUE(scene->simulate(0.02f));
    EXPECT_TRUE(scene->fetchResults(true));
  }
  const int rows = gNumSplitImpulseRecoveries - before;
  for (PxRigidActor* actor : actors) actor->release();
  scene->release();
  return rows;
}

TEST(PxSharedStep, SplitImpulseIslandsLeaveBulletsCountAsOneThreadDoes) {
  PhysicsFixture fixture;
  ASSERT_NE(fixture.physics, nullptr);
  InlineDispatcher inline_;
  const int reference = SplitRowsOfSunkenBoxes(fixture, inline_);
  ASSERT_GT(reference, 400 * 8);  // every box, every step
  ThreadDispatcher workers(3);
  for (int round = 0; round < 4; ++round) EXPECT_EQ(SplitRowsOfSunkenBoxes(fixture, workers), reference) << round;
  EXPECT_EQ(fixture.errors.codes.size(), 0u);
}

}  // namespace
