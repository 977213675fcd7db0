/*
 * Steps scenes with `simulate`, which hands the work to a dispatcher, and `fetchResults`, which
 * delivers the events, and checks what comes out. `ReportingShader` decides what a pair reports,
 * and event callbacks record it for checking after the fetch. One test swaps the dispatcher for a
 * queue to look at the state between the two calls; another checks that physics objects return
 * their memory to the allocator. Actors are released before their scene.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Keeps the raw event bits of each contact pair and the status of each trigger pair, so tests can
// count events and compare them exactly. `onThread` is set by contacts only and shows which thread
// the last delivery ran on.
class CountingEvents : public PxSimulationEventCallback {
 public:
  void onConstraintBreak(PxConstraint**, uint32_t) override {}
  void onWake(PxRigidActor**, uint32_t) override {}
  void onSleep(PxRigidActor**, uint32_t) override {}
  void onContact(const PxContactPairHeader&, const PxContactPair* pairs, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) contactEvents.push_back(pairs[i].events);
    onThread = std::this_thread::get_id();
  }
  void onTrigger(PxTriggerPair* pairs, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) triggerEvents.push_back(pairs[i].status);
  }
  std::vector<uint16_t> contactEvents;
  std::vector<uint16_t> triggerEvents;
  std::thread::id onThread;
};

PxFilterFlags ReportingShader(PxFilterObjectAttributes a0, PxFilterData, PxFilterObjectAttributes a1, PxFilterData,
                              PxPairFlags& pairFlags, const void*, uint32_t) {
  // One trigger shape is enough to make a trigger pair, so the two attribute words are merged.
  // Persisting touches are not requested, which is why tests can expect a single event from a
  // touch lasting many steps.
  const bool trigger = ((a0 | a1) & PxFilterObjectFlag::eTRIGGER) != 0;
  pairFlags = trigger ? PxPairFlag::eTRIGGER_DEFAULT
                      : PxPairFlag::eCONTACT_DEFAULT | PxPairFlag::eNOTIFY_TOUCH_FOUND | PxPairFlag::eNOTIFY_TOUCH_LOST;
  return PxFilterFlag::eDEFAULT;
}

TEST(PxScene, SphereFallsUnderGravityByTheStepsItTakes) {
  PhysicsFixture fixture;
  ASSERT_NE(fixture.physics, nullptr);
  PxScene* scene = fixture.MakeScene(&ReportingShader);
  ASSERT_NE(scene, nullptr);
  PxRigidDynamic* sphere = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 100.0f, 0.0f)));
  ASSERT_NE(sphere->createShape(PxSphereGeometry(0.5f), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE), nullptr);
  scene->addActor(*sphere);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(scene->simulate(0.02f));
    ASSERT_TRUE(scene->fetchResults(true));
  }
  // 50 steps of 0.02 s make one second, or 0.5 * 10 * 1 = 5 m at a gravity of 10. Updating
  // velocity before position falls slightly further, 10 * 0.02 * 0.02 * (50 * 51 / 2) = 5.1 m,
  // which the tolerance admits.
  EXPECT_NEAR(100.0f - sphere->getGlobalPose().p.y, 5.0f, 0.15f);
  EXPECT_EQ(fixture.dispatcher.submitted, 50);
  sphere->release();
  scene->release();
}

TEST(PxScene, StepRunsAsADispatchedTaskAndEventsWaitForFetch) {
  // The dispatcher queues; another thread runs the step while this one checks nothing is delivered.
  struct QueueDispatcher : PxCpuDispatcher {
    void submitTask(PxBaseTask& task) override { queued.push_back(&task); }
    uint32_t getWorkerCount() const override { return 1; }
    std::vector<PxBaseTask*> queued;
  };
  struct DoneTask : PxLightCpuTask {
    void run() override { done.store(true); }
    const char* getName() const override { return "done"; }
    std::atomic<bool> done{false};
  };
  PhysicsFixture fixture;
  QueueDispatcher dispatcher;
  PxSceneDesc description(fixture.physics->getTolerancesScale());
  description.gravity = PxVec3(0.0f, -10.0f, 0.0f);
  description.cpuDispatcher = &dispatcher;
  description.filterShader = &ReportingShader;
  PxScene* scene = fixture.physics->createScene(description);
  CountingEvents events;
  scene->setSimulationEventCallback(&events);
  PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(10.0f, 0.5f, 10.0f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  // The box's underside is at 0.45 and the ground's top at 0.5, so they touch from the first step.
  PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.95f, 0.0f)));
  box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  scene->addActor(*ground);
  scene->addActor(*box);

  auto runQueued = [&] {
    std::vector<PxBaseTask*> tasks;
    // The queue is emptied before running, because a finishing task may submit another; that one
    // then lands in the fresh queue and not in the vector being looped over. Joining the worker
    // lets the caller see all of its effects.
    tasks.swap(dispatcher.queued);
    std::thread worker([&] {
      for (PxBaseTask* task : tasks) {
        task->run();
        task->release();
      }
    });
    worker.join();
  };
  DoneTask completion;
  // This gives the completion task a reference held by the test, and `simulate` adds one for the
  // step. Dropping the test's own only after `simulate` leaves the step as last holder, so the
  // task is submitted when the step ends and not before.
  completion.setContinuation(*scene->getTaskManager(), nullptr);
  ASSERT_TRUE(scene->simulate(0.02f, &completion));
  completion.removeReference();
  EXPECT_FALSE(scene->simulate(0.02f)) << "a second step while one runs";
  // Must not block: the step still sits in the queue, and only this thread would start it.
  EXPECT_FALSE(scene->fetchResults(false));
  ASSERT_EQ(dispatcher.queued.size(), 1u);
  // The step is taken out and run by hand so that the queue then holds just what the step itself
  // submits, which is checked before it runs.
  PxBaseTask* step = dispatcher.queued[0];
  dispatcher.queued.clear();
  std::thread worker([&] {
    step->run();
    step->release();
  });
  worker.join();
  EXPECT_TRUE(events.contactEvents.empty()) << "nothing is delivered before fetchResults";
  // The step's end dropped the completion task's last reference: it was submitted, not yet run.
  ASSERT_EQ(dispatcher.queued.size(), 1u);
  EXPECT_EQ(dispatcher.queued[0], &completion);
  EXPECT_FALSE(completion.done.load());
  runQueued();
  EXPECT_TRUE(completion.done.load());
  ASSERT_TRUE(scene->fetchResults(true));
  ASSERT_EQ(events.contactEvents.size(), 1u);
  EXPECT_EQ(events.contactEvents[0], PxPairFlag::eNOTIFY_TOUCH_FOUND);
  // Events are delivered by the thread that calls `fetchResults`, not by the worker that ran the
  // step.
  EXPECT_EQ(events.onThread, std::this_thread::get_id());
  EXPECT_TRUE(scene->fetchResults(true)) << "a fetch without a step is harmless";

  // Moving the box away ends the touch at the next step.
  box->setGlobalPose(PxTransform(PxVec3(0.0f, 20.0f, 0.0f)));
  ASSERT_TRUE(scene->simulate(0.02f));
  runQueued();
  ASSERT_TRUE(scene->fetchResults(true));
  ASSERT_EQ(events.contactEvents.size(), 2u);
  EXPECT_EQ(events.contactEvents[1], PxPairFlag::eNOTIFY_TOUCH_LOST);
  box->release();
  ground->release();
  scene->release();
}

TEST(PxScene, TriggerShapesOverlapWithoutPushing) {
  PhysicsFixture fixture;
  PxScene* scene = fixture.MakeScene(&ReportingShader);
  CountingEvents events;
  scene->setSimulationEventCallback(&events);
  PxRigidStatic* zone = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
  zone->createShape(PxBoxGeometry(PxVec3(5.0f, 5.0f, 5.0f)), *fixture.material, PxShapeFlag::eTRIGGER_SHAPE);
  // The ball starts well inside the zone, which spans y = -5 to 5, and is not expected to leave
  // it, so one found event and no lost event should arrive.
  PxRigidDynamic* ball = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 2.0f, 0.0f)));
  ball->createShape(PxSphereGeometry(0.5f), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  scene->addActor(*zone);
  scene->addActor(*ball);
  StepScene(scene, 10);
  EXPECT_LT(ball->getGlobalPose().p.y, 2.0f) << "the trigger does not hold the ball up";
  ASSERT_EQ(events.triggerEvents.size(), 1u);
  EXPECT_EQ(events.triggerEvents[0], PxPairFlag::eNOTIFY_TOUCH_FOUND);
  EXPECT_TRUE(events.contactEvents.empty());
  ball->release();
  zone->release();
  scene->release();
}

TEST(PxFoundation, OneAtATimeAndBulletAllocatesThroughIt) {
  CountingAllocator allocator;
  RecordingErrors errors;
  EXPECT_EQ(PxCreateFoundation(0x03020000, allocator, errors), nullptr);
  PxFoundation* foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
  ASSERT_NE(foundation, nullptr);
  EXPECT_EQ(PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors), nullptr);
  // Taken with the foundation alive, so the comparison covers just the physics object and the
  // scene, whose memory must be back before the foundation goes.
  const int64_t before = allocator.live.load();
  PxPhysics* physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale(), false, nullptr);
  PxSceneDesc description(physics->getTolerancesScale());
  PxScene* scene = physics->createScene(description);
  EXPECT_GT(allocator.live.load(), before + 5) << "the world's parts come from the callback";
  scene->release();
  physics->release();
  EXPECT_EQ(allocator.live.load(), before) << "and go back to it";
  foundation->release();
  EXPECT_EQ(allocator.live.load(), 0);
  // The two refused `PxCreateFoundation` calls, one for its version and one because a foundation
  // already exists, account for both errors.
  EXPECT_EQ(errors.codes.size(), 2u);
}

}  // namespace

namespace {

// A shape detached from an actor of two ends only its own pair, reported as removed at the next
// fetch; the other shape's pair goes on touching.
TEST(PxScene, ADetachedShapeEndsOnlyItsOwnPairsAsRemoved) {
  PhysicsFixture fixture;
  PxScene* scene = fixture.MakeScene(&ReportingShader);
  struct Lost : PxSimulationEventCallback {
    void onConstraintBreak(PxConstraint**, uint32_t) override {}
    void onWake(PxRigidActor**, uint32_t) override {}
    void onSleep(PxRigidActor**, uint32_t) override {}
    void onContact(const PxContactPairHeader&, const PxContactPair* pairs, uint32_t count) override {
      for (uint32_t i = 0; i < count; ++i) {
        if ((pairs[i].events & PxPairFlag::eNOTIFY_TOUCH_LOST) != 0) lost.push_back(pairs[i].flags & 3);
      }
    }
    void onTrigger(PxTriggerPair* pairs, uint32_t count) override {
      for (uint32_t i = 0; i < count; ++i) {
        if (pairs[i].status == PxPairFlag::eNOTIFY_TOUCH_LOST) triggerLost.push_back(pairs[i].flags);
      }
    }
    std::vector<uint16_t> lost;
    std::vector<uint8_t> triggerLost;
  } events;
  scene->setSimulationEventCallback(&events);
  PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(5.0f, 0.5f, 5.0f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  PxShape* zone = ground->createShape(PxBoxGeometry(PxVec3(1.0f, 3.0f, 1.0f)), *fixture.material,
                                      PxShapeFlag::eTRIGGER_SHAPE);
  scene->addActor(*ground);
  // The zone reaches up to y = 3 and the sphere's lowest point starts at 0.5, level with the
  // ground's top, so the body is in both pairs at once.
  PxRigidDynamic* body = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 1.0f, 0.0f)));
  body->createShape(PxSphereGeometry(0.5f), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  scene->addActor(*body);
  // Both touches must be established by earlier steps, otherwise detaching would have no pair to
  // end.
  for (int i = 0; i < 3; ++i) {
    scene->simulate(0.02f);
    scene->fetchResults(true);
  }
  ground->detachShape(*zone);
  scene->simulate(0.02f);
  scene->fetchResults(true);
  // The trigger's end names its own (the trigger's) shape as removed; the ground's contact stays.
  ASSERT_EQ(events.triggerLost.size(), 1u);
  EXPECT_EQ(events.triggerLost[0], 1u);
  // An entry here would mean that the detach had also ended the sphere's contact with the ground
  // box.
  EXPECT_TRUE(events.lost.empty());
  body->release();
  ground->release();
  scene->release();
}

}  // namespace
