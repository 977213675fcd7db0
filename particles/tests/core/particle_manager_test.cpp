#include <gtest/gtest.h>

#include <vector>

#include "objects/transforms/transform.h"
#include "particles/tests/core/particle_test_fixture.h"

namespace {

class ParticleManagerTest : public ParticleTest {
 protected:
  std::vector<ParticleEffectComponent*> PlayMany(int count) {
    std::vector<ParticleEffectComponent*> systems;
    for (int i = 0; i < count; ++i) {
      systems.push_back(NewSystem());
      systems.back()->Play(true);
    }
    return systems;
  }
};

// The order of the update jobs (they run inline).
std::vector<ParticleEffectComponent*>* gJobOrder = nullptr;

void RecordJob(ParticleEffectComponent* system) { gJobOrder->push_back(system); }

TEST_F(ParticleManagerTest, InactiveSystemIsRemovedAndItsReplacementPrepared) {
  ParticleEffectComponent* first = NewSystem();
  first->Play(true);
  ParticleEffectComponent* inactive = NewSystem();
  inactive->Play(true);
  inactive->GetOwner()->SetActive(false);
  inactive->JoinLiveList();  // listed while its entity is inactive
  ParticleEffectComponent* last = NewSystem();
  last->Play(true);
  GetTransformOfEntity(last->GetOwner())->SetLocalPosition({1.0f, 2.0f, 3.0f});
  ASSERT_EQ(manager->liveSystems[1], inactive);
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  ASSERT_EQ(manager->liveSystems.size, 2u);
  EXPECT_EQ(manager->liveSystems[1], last);
  EXPECT_EQ(last->liveIndex, 1);
  EXPECT_EQ(inactive->liveIndex, -1);
  // Prepared in the same pass: its emitter matrix follows the transform.
  EXPECT_EQ(last->GetState()->localToWorld.GetTranslation().x, 1.0f);
  EXPECT_EQ(last->frameDelta, 0.02f);
  GetFrameHook(kParticleRetireFrameHookSlot)();
}

TEST_F(ParticleManagerTest, JobsSplitIntoWaitedAndBackgroundBatches) {
  std::vector<ParticleEffectComponent*> systems = PlayMany(4);
  systems[1]->ModuleAt(kParticleSlotCollision)->enabled = true;
  systems[3]->ModuleAt(kParticleSlotTrigger)->enabled = true;
  for (int i = 0; i < 4; ++i) systems[i]->GetBuffer()->Resize(i + 1);
  std::vector<ParticleEffectComponent*> order;
  gJobOrder = &order;
  SetParticleJobObserver(&RecordJob);
  RunFrame();
  SetParticleJobObserver(nullptr);
  gJobOrder = nullptr;
  // Inline jobs run in schedule order: the waited batch first, each batch largest first.
  EXPECT_EQ(order, (std::vector<ParticleEffectComponent*>{systems[3], systems[1], systems[2], systems[0]}));
}

TEST_F(ParticleManagerTest, OnlyBatchesOfAtMost64AreSorted) {
  for (int count : {64, 65}) {
    SCOPED_TRACE(count);
    std::vector<ParticleEffectComponent*> systems = PlayMany(count);
    for (int i = 0; i < count; ++i) systems[i]->GetBuffer()->Resize(i);
    std::vector<ParticleEffectComponent*> order;
    gJobOrder = &order;
    SetParticleJobObserver(&RecordJob);
    RunFrame();
    SetParticleJobObserver(nullptr);
    gJobOrder = nullptr;
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(order[i], count == 64 ? systems[count - 1 - i] : systems[i]) << i;
    }
    for (ParticleEffectComponent* system : systems) system->Stop(false);
    RunFrame();
    ASSERT_EQ(manager->liveSystems.size, 0u);
  }
}

TEST_F(ParticleManagerTest, WaitsFinishEachSystemOnce) {
  PlayMany(4);
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  EXPECT_TRUE(manager->updateInFlight);
  EXPECT_EQ(manager->finishedUpdates, 0u);
  WaitForParticleUpdate(true);
  WaitForParticleUpdate(true);
  EXPECT_EQ(manager->finishedUpdates, 4u);
  EXPECT_FALSE(manager->updateInFlight);
}

TEST_F(ParticleManagerTest, ZeroDeltaFrameSchedulesNothingButItsWaitFinishes) {
  PlayMany(3);
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  ASSERT_TRUE(manager->updateInFlight);
  clock->current.delta = 0.0f;
  ParticleEffectComponent* system = manager->liveSystems[0];
  system->frameDelta = -1.0f;
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  EXPECT_EQ(system->frameDelta, -1.0f);  // not prepared, not scheduled
  EXPECT_TRUE(manager->updateInFlight);
  GetFrameHook(kParticleRetireFrameHookSlot)();
  EXPECT_EQ(manager->finishedUpdates, 3u);  // the previous frame's jobs are finished
  EXPECT_FALSE(manager->updateInFlight);
}

TEST_F(ParticleManagerTest, StoppedSystemWithoutParticlesRetiresInTheSameFrame) {
  std::vector<ParticleEffectComponent*> systems = PlayMany(2);
  systems[0]->GetBuffer()->Resize(2);
  systems[0]->Stop(true);  // keeps its particles: stays Playing with stopping set
  ASSERT_EQ(systems[0]->GetState()->playState, kParticlePlaying);
  systems[0]->GetBuffer()->Resize(0);  // the last particle died in the update
  RunFrame();
  EXPECT_EQ(systems[0]->GetState()->playState, kParticleStopped);
  EXPECT_EQ(systems[0]->liveIndex, -1);
  EXPECT_EQ(systems[1]->liveIndex, 0);
  EXPECT_EQ(manager->liveSystems.size, 1u);
}

TEST_F(ParticleManagerTest, PendingResourceIsReleasedByTheWait) {
  static void* released = nullptr;
  SetParticleResourceRelease([](void* resource) { released = resource; });
  int token = 0;
  SetPendingDeviceResource(&token);
  WaitForParticleUpdate(false);
  EXPECT_EQ(released, nullptr);
  WaitForParticleUpdate(true);
  EXPECT_EQ(released, &token);
  EXPECT_EQ(manager->pendingDeviceResource, nullptr);
  SetParticleResourceRelease(nullptr);
}

}  // namespace
