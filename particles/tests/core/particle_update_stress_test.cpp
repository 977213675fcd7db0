#include <gtest/gtest.h>

#include "foundation/jobs/job_scheduler.h"
#include "particles/tests/core/particle_test_fixture.h"

namespace {

// Each update job (on a worker) adds 1 to its system's first particle; the barrier must make every
// addition visible to the main thread before it reads or writes particle data.
void CountUpdate(ParticleEffectComponent* system) { system->GetBuffer()->positionX[0] += 1.0f; }

class ParticleUpdateStressTest : public ParticleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartGlobalJobScheduler());
    ParticleTest::SetUp();
  }
  void TearDown() override {
    WaitForParticleUpdate(true);
    ParticleTest::TearDown();
    DestroyGlobalJobScheduler();
  }
};

TEST_F(ParticleUpdateStressTest, TheBarrierPublishesEveryJobsWrites) {
  constexpr int kSystems = 200;
  constexpr int kFrames = 60;
  std::vector<ParticleEffectComponent*> systems;
  for (int i = 0; i < kSystems; ++i) {
    systems.push_back(NewSystem());
    // The counts read below are the particles set here: no emission.
    systems.back()->emission.enabled = false;
    systems.back()->Play(true);
    systems.back()->GetBuffer()->Reserve(32);
    systems.back()->GetBuffer()->Resize(1 + i % 7);
    systems.back()->GetBuffer()->positionX[0] = 0.0f;
    // Every fifth system blocks the hook (the waited batch), the rest run in the background.
    if (i % 5 == 0) systems.back()->ModuleAt(kParticleSlotCollision)->enabled = true;
  }
  SetParticleJobObserver(&CountUpdate);
  for (int frame = 1; frame <= kFrames; ++frame) {
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    if (frame % 2 == 0) {
      // A script reads in the middle of the frame: the accessor passes the barrier.
      EXPECT_EQ(systems[frame % kSystems]->GetParticleCount(), 1 + (frame % kSystems) % 7);
    }
    GetFrameHook(kParticleRetireFrameHookSlot)();
    for (int i = 0; i < kSystems; i += 37) {
      EXPECT_EQ(systems[i]->GetBuffer()->positionX[0], static_cast<float>(frame)) << i;
      systems[i]->GetBuffer()->positionX[0] = static_cast<float>(frame);  // a main-thread write between frames
    }
  }
  SetParticleJobObserver(nullptr);
  EXPECT_EQ(manager->finishedUpdates, static_cast<uint64_t>(kSystems) * kFrames);
}

}  // namespace
