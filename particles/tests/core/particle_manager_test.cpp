#include <gtest/gtest.h>

#include <vector>

#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "render/lighting/settings/render_preset_table.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/modules/collision_response_module.h"

namespace {

// The order of the update jobs (they run inline).
std::vector<ParticleEffectComponent*>* gJobOrder = nullptr;

void RecordJob(ParticleEffectComponent* system) { gJobOrder->push_back(system); }

class ParticleManagerTest : public ParticleTest {
 protected:
  // The systems whose update jobs one frame runs, in the order they ran.
  std::vector<ParticleEffectComponent*> FrameJobOrder() {
    std::vector<ParticleEffectComponent*> order;
    gJobOrder = &order;
    SetParticleJobObserver(&RecordJob);
    RunFrame();
    SetParticleJobObserver(nullptr);
    gJobOrder = nullptr;
    return order;
  }
  std::vector<ParticleEffectComponent*> PlayMany(int count) {
    std::vector<ParticleEffectComponent*> systems;
    for (int i = 0; i < count; ++i) {
      systems.push_back(NewSystem());
      systems.back()->Play(true);
    }
    return systems;
  }
};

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
  const std::vector<ParticleEffectComponent*> order = FrameJobOrder();
  // Inline jobs run in schedule order: the waited batch first, each batch largest first.
  EXPECT_EQ(order, (std::vector<ParticleEffectComponent*>{systems[3], systems[1], systems[2], systems[0]}));
}

TEST_F(ParticleManagerTest, OnlyBatchesOfAtMost64AreSorted) {
  for (int count : {64, 65}) {
    SCOPED_TRACE(count);
    std::vector<ParticleEffectComponent*> systems = PlayMany(count);
    for (int i = 0; i < count; ++i) systems[i]->GetBuffer()->Resize(i);
    const std::vector<ParticleEffectComponent*> order = FrameJobOrder();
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
  std::vector<ParticleEffectComponent*> systems = PlayMany(4);
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  EXPECT_TRUE(manager->updateInFlight);
  EXPECT_EQ(manager->finishedUpdates, 0u);
  // Events the update collected are delivered and the lists emptied by the finish.
  DynamicArray<int32_t>& events = systems[2]->GetBuffer()->eventLists[1];
  ASSERT_NE(events.PushBack(5), nullptr);
  WaitForParticleUpdate(true);
  EXPECT_EQ(events.size, 0u);
  WaitForParticleUpdate(true);
  EXPECT_EQ(manager->finishedUpdates, 4u);
  EXPECT_FALSE(manager->updateInFlight);
}

// A job that leaves a temporary spawn-event array for the finish step, as a sub-emitting update
// does.
void LeaveSpawnEvents(ParticleEffectComponent* system) {
  ParticleUpdateLists& lists = system->GetState()->updateLists;
  lists.spawnEvents = static_cast<SubEmitterSpawnEvent*>(AllocateParticleMemory(
      sizeof(SubEmitterSpawnEvent) * 4, kMemoryTagParticleTemporary, 4, __FILE__, __LINE__));
  lists.spawnEventCapacity = 4;
}

TEST_F(ParticleManagerTest, ZeroDeltaFrameSchedulesNothingButItsWaitFinishes) {
  PlayMany(3);
  const int64_t temporaryBefore = ParticleLiveAllocations(kMemoryTagParticleTemporary);
  SetParticleJobObserver(&LeaveSpawnEvents);
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  SetParticleJobObserver(nullptr);
  ASSERT_TRUE(manager->updateInFlight);
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticleTemporary) - temporaryBefore, 3);
  clock->current.delta = 0.0f;
  ParticleEffectComponent* system = manager->liveSystems[0];
  system->frameDelta = -1.0f;
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  EXPECT_EQ(system->frameDelta, -1.0f);  // not prepared, not scheduled
  EXPECT_TRUE(manager->updateInFlight);
  GetFrameHook(kParticleRetireFrameHookSlot)();
  EXPECT_EQ(manager->finishedUpdates, 3u);  // the previous frame's jobs are finished
  EXPECT_FALSE(manager->updateInFlight);
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticleTemporary), temporaryBefore);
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
  static void* released;
  released = nullptr;  // a repeated run starts from nothing released
  SetParticleResourceRelease([](void* resource) { released = resource; });
  int token = 0;
  SetPendingDeviceResource(&token);
  WaitForParticleUpdate(false);
  EXPECT_EQ(released, nullptr);
  WaitForParticleUpdate(true);
  EXPECT_EQ(released, &token);
  EXPECT_EQ(manager->pendingDeviceResource, nullptr);
  // A second pass's resource over a pending one gives the first back; the same one again does not.
  int other = 0;
  SetPendingDeviceResource(&token);
  SetPendingDeviceResource(&token);
  EXPECT_EQ(manager->pendingDeviceResource, &token);
  released = nullptr;
  SetPendingDeviceResource(&other);
  EXPECT_EQ(released, &token);
  EXPECT_EQ(manager->pendingDeviceResource, &other);
  WaitForParticleUpdate(true);
  EXPECT_EQ(released, &other);
  SetParticleResourceRelease(nullptr);
}

// Slot 18 of a system as the budget reads it.
CollisionResponseModule& CollisionOf(ParticleEffectComponent* system) {
  return *static_cast<CollisionResponseModule*>(system->ModuleAt(kParticleSlotCollision));
}

TEST_F(ParticleManagerTest, CollisionBudgetIsShared) {
  RenderPresetTable* table = new RenderPresetTable(kMemoryTagDefault, 0);
  ASSERT_TRUE(ResizeArrayElements(table->presets, 1, kMemoryTagDefault));
  table->presets[0].particleBudget = 80;
  SetGlobalSlot(kSlotRenderPresetTable, table);
  std::vector<ParticleEffectComponent*> systems = PlayMany(4);
  // Two reduced-quality systems of 100 and 10, one at full quality, one whose mode uses no budget.
  const int32_t counts[4] = {100, 10, 30, 50};
  const int32_t qualities[4] = {1, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    systems[i]->GetBuffer()->Reserve(128);
    systems[i]->GetBuffer()->Resize(counts[i]);
    CollisionOf(systems[i]).enabled = true;
    CollisionOf(systems[i]).collisionTarget = i == 3 ? 0 : kCollisionModeBudgeted;
    CollisionOf(systems[i]).cacheQuality = qualities[i];
  }
  DistributeCollisionBudget(manager->liveSystems);
  // First round 40 and 10 of the 80, second round the first takes the 30 left; full quality takes all.
  EXPECT_EQ(systems[0]->collisionBudget, 70);
  EXPECT_EQ(systems[1]->collisionBudget, 10);
  EXPECT_EQ(systems[2]->collisionBudget, 30);
  EXPECT_EQ(systems[3]->collisionBudget, 0);
  // Quality 2 takes part on every fifth frame only: countdown 4, 3, 2, 1, 0.
  CollisionOf(systems[0]).cacheQuality = kCollisionQualityEveryFifthFrame;
  std::vector<int32_t> budgets, countdowns;
  for (int frame = 0; frame < 10; ++frame) {
    countdowns.push_back(systems[0]->collisionCountdown);
    DistributeCollisionBudget(manager->liveSystems);
    budgets.push_back(systems[0]->collisionBudget);
  }
  EXPECT_EQ(budgets, (std::vector<int32_t>{0, 0, 0, 0, 70, 0, 0, 0, 0, 70}));
  EXPECT_EQ(std::vector<int32_t>(countdowns.begin() + 1, countdowns.begin() + 6),
            (std::vector<int32_t>{3, 2, 1, 0, 4}));
  // An inactive object takes no part.
  CollisionOf(systems[1]).cacheQuality = 0;
  systems[1]->GetOwner()->SetActive(false);
  systems[1]->JoinLiveList();  // listed while its entity is inactive
  DistributeCollisionBudget(manager->liveSystems);
  EXPECT_EQ(systems[1]->collisionBudget, 0);
  systems[1]->RemoveFromLiveList();  // as the next frame would: destruction must find it unlisted
  SetGlobalSlot(kSlotRenderPresetTable, nullptr);
  delete table;
}

}  // namespace
