/*
 * Drives sub-emitters from the snapshot of a parent's children to the particles those children
 * receive. Preparation copies the live children into entries grouped by kind, triggers append
 * spawn events to a list of fixed capacity, and delivery turns the events into child particles and
 * empties the list. One fixture works with whole systems, in which preparation has to precede
 * delivery and the finish releases what was built. The fixture derived from it triggers hand-made
 * entries against three known particles and inspects the events directly. Event storage lent by a
 * test has to be detached from the system state before the base fixture tears down.
 */
#include "particles/core/sub_emitters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_update.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_curve.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/modules/sub_emitter_module.h"

namespace {

// Keeps the lent event storage and the states that point into it side by side, so that teardown
// can find and clear each borrowed pointer.
class SubEmitterTest : public ParticleTest {
 protected:
  void TearDown() override {
    // The event arrays below belong to the tests, not to the temporary heap.
    for (ParticleEffectState* state : borrowed) state->updateLists.spawnEvents = nullptr;
    // Runs last, so the base teardown meets states whose event pointer is already null and can't
    // treat a vector's storage as a heap block.
    ParticleTest::TearDown();
  }
  // A world-space system that emits nothing by itself and has no shape.
  ParticleEffectComponent* NewPlainSystem() {
    ParticleEffectComponent* system = NewSystem();
    system->emission.enabled = false;
    system->shape.enabled = false;
    system->GetCoreSettings()->particleSpace = kWorldSpace;
    return system;
  }
  // Enabling is a side effect of every call. A test that wants the module off has to clear the
  // flag on the returned reference, and a later AddChild on the same parent turns it on again.
  SubEmitterModule& SubEmittersOf(ParticleEffectComponent* parent) {
    auto* module = static_cast<SubEmitterModule*>(parent->ModuleAt(kParticleSlotSubEmitter));
    module->enabled = true;
    return *module;
  }
  // The entry refers to the child by object id rather than by pointer. The calls may come in any
  // order of kind, because preparation does the grouping.
  void AddChild(ParticleEffectComponent* parent, int32_t kind, ParticleEffectComponent* child, int32_t flags = 0) {
    SubEmitterModule& module = SubEmittersOf(parent);
    module.AddEntry(child->GetObjectId(), kind, flags);
  }
  // Hands the state an event list of capacity records that the test owns.
  void LendEvents(ParticleEffectState& state, int32_t capacity) {
    // One vector backs all loans, so a new loan overwrites the records of the previous one. Lend
    // again only once the earlier events have been delivered or are no longer needed.
    events.assign(static_cast<size_t>(capacity), SubEmitterSpawnEvent{});
    state.updateLists.spawnEvents = events.data();
    state.updateLists.spawnEventCount = 0;
    state.updateLists.spawnEventCapacity = capacity;
    borrowed.push_back(&state);
  }
  // Builds an event with neutral overrides: color -1 has all bits set, the same pattern as the
  // neutral tint 0xFFFFFFFF, and the size is one on each axis. Time, step, velocity and rotation
  // stay zero from the value initialization.
  static SubEmitterSpawnEvent EventAt(float x, int32_t entryIndex, int32_t count) {
    SubEmitterSpawnEvent e{};
    e.position[0] = x;
    e.color = -1;
    e.size[0] = e.size[1] = e.size[2] = 1.0f;
    e.entryIndex = entryIndex;
    e.count = count;
    return e;
  }

  std::vector<SubEmitterSpawnEvent> events;
  std::vector<ParticleEffectState*> borrowed;
};

// The parent does have an entry, but its only child sits on an inactive entity. That has to count
// the same as having no children: null pointers, zero counts and no temporary memory.
TEST_F(SubEmitterTest, ParentWithoutLiveChildrenBuildsNothing) {
  ParticleEffectComponent* parent = NewPlainSystem();
  ParticleEffectComponent* inactive = NewPlainSystem();
  inactive->GetOwner()->SetActive(false);
  AddChild(parent, kSubEmitterDeath, inactive);
  const int64_t temporary = ParticleLiveAllocations(kMemoryTagParticleTemporary);
  PrepareSystemUpdate(*parent, *parent->GetCoreSettings(), *parent->GetState(), 0.02f, 0);
  const ParticleUpdateLists& lists = parent->GetState()->updateLists;
  EXPECT_EQ(lists.subEmitterCount, 0);
  EXPECT_EQ(lists.subEmitterEntries, nullptr);
  EXPECT_EQ(lists.spawnEvents, nullptr);
  EXPECT_EQ(lists.spawnEventCapacity, 0);
  // Compared before the finish call, so it shows that preparation itself kept no block, not merely
  // that the finish gave one back.
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticleTemporary), temporary);
  FinishSystemUpdate(*parent, *parent->GetCoreSettings(), *parent->GetState(), 0);
}

// The children are added as death, birth, collision, yet the entries have to come out as birth,
// collision, death. Each child gets a distinct setting, so an entry copied from the wrong child
// would show.
TEST_F(SubEmitterTest, PreparationSnapshotsEveryKindInOrderAndTheFinishFreesIt) {
  ParticleEffectComponent* parent = NewPlainSystem();
  ParticleEffectComponent* born = NewPlainSystem();
  ParticleEffectComponent* hit = NewPlainSystem();
  ParticleEffectComponent* died = NewPlainSystem();
  born->emission.ratePerSecond.SetScalar(40.0f);
  born->GetCoreSettings()->looping = false;
  born->GetCoreSettings()->duration = 3.0f;
  born->GetStartValues()->lifetimeAtSpawn.SetScalar(1.5f);
  died->emission.SetBurstsInUse(1);
  AddChild(parent, kSubEmitterDeath, died, kInheritColor);
  AddChild(parent, kSubEmitterBirth, born, kInheritSize);
  AddChild(parent, kSubEmitterCollision, hit);
  ScriptParticle particle{};
  particle.size[0] = particle.size[1] = particle.size[2] = 1.0f;
  particle.remainingLifetime = particle.startLifetime = 1.0f;
  parent->EmitParticle(particle);
  const int64_t temporary = ParticleLiveAllocations(kMemoryTagParticleTemporary);
  PrepareSystemUpdate(*parent, *parent->GetCoreSettings(), *parent->GetState(), 0.02f, 0);
  const ParticleUpdateLists& lists = parent->GetState()->updateLists;
  ASSERT_EQ(lists.subEmitterCount, 3);
  EXPECT_EQ(lists.birthCount, 1);
  EXPECT_EQ(lists.collisionCount, 1);
  EXPECT_EQ(lists.deathCount, 1);
  // The three kinds share one contiguous array. With one birth and one collision, collisions start
  // at offset 1 and deaths at offset 2.
  EXPECT_EQ(lists.collisionEntries, lists.birthEntries + 1);
  EXPECT_EQ(lists.deathEntries, lists.birthEntries + 2);
  EXPECT_EQ(lists.birthEntries->emission.ratePerSecond.scalar, 40.0f);
  EXPECT_EQ(lists.birthEntries->childCycleLength, 3.0f);
  EXPECT_EQ(lists.birthEntries->childStartLifetime, 1.5f);
  EXPECT_EQ(lists.birthEntries->inheritFlags, kInheritSize);
  EXPECT_EQ(lists.deathEntries->emission.burstsInUse, 1);
  EXPECT_EQ(lists.deathEntries->inheritFlags, kInheritColor);
  EXPECT_EQ(lists.collisionEntries->childCycleLength, 0.0f);  // only births carry the three floats
  // Preparation also changes the children: each is marked as a sub-emitter and as stopping, so it
  // doesn't go on emitting for itself.
  EXPECT_TRUE(hit->GetState()->isSubEmitter);
  EXPECT_TRUE(hit->GetState()->stopping);
  EXPECT_GT(lists.spawnEventCapacity, 0);
  EXPECT_NE(lists.spawnEvents, nullptr);
  EXPECT_EQ(parent->GetBuffer()->customStreamCount, 1);
  FinishSystemUpdate(*parent, *parent->GetCoreSettings(), *parent->GetState(), 0);
  // The name lists is a reference into the parent's state, so this reads the pointer as the finish
  // left it, not a copy taken earlier.
  EXPECT_EQ(lists.subEmitterEntries, nullptr);
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticleTemporary), temporary);
}

// Calls the preparation and delivery steps directly, without a simulation between them, so each
// case controls exactly which events are in the list.
TEST_F(SubEmitterTest, DeliveryTable) {
  struct Case {
    const char* name;
    bool childInactiveAfterPreparation;
    std::vector<SubEmitterSpawnEvent> events;
    std::vector<float> positions;  // of the child's particles, in order
  };
  // Each parent has one child, so 0 is the only valid entry index; 3 and -1 test both sides of the
  // range. In the first case, counts of 1 at x = 5 and 2 at x = -2 give the positions 5, -2, -2.
  const Case cases[] = {
      {"two events arrive in collection order", false, {EventAt(5.0f, 0, 1), EventAt(-2.0f, 0, 2)}, {5, -2, -2}},
      {"an event of count 0 spawns nothing", false, {EventAt(1.0f, 0, 0)}, {}},
      {"an entry that names no child is skipped", false, {EventAt(1.0f, 3, 1), EventAt(2.0f, -1, 1)}, {}},
      {"a child made inactive receives nothing", true, {EventAt(1.0f, 0, 4)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleEffectComponent* parent = NewPlainSystem();
    ParticleEffectComponent* child = NewPlainSystem();
    AddChild(parent, kSubEmitterCollision, child);
    ParticleEffectState& state = *parent->GetState();
    ASSERT_EQ(PrepareSubEmitters(*parent, state), 1);
    // Deactivated after its entry was built, so the snapshot still lists the child. Delivery has
    // to check again whether the child is live.
    if (c.childInactiveAfterPreparation) child->GetOwner()->SetActive(false);
    LendEvents(state, 8);
    ParticleUpdateLists& lists = state.updateLists;
    // Appends without a capacity check. The cases hold at most two events and the list has room
    // for eight; a longer case needs a larger loan.
    for (const SubEmitterSpawnEvent& e : c.events) lists.spawnEvents[lists.spawnEventCount++] = e;
    DeliverSpawnEvents(*parent, state);
    // Holds in every case: events that were skipped are consumed too and don't stay behind for
    // another delivery.
    EXPECT_EQ(state.updateLists.spawnEventCount, 0);
    const ParticleBuffer& buffer = *child->GetBuffer();
    ASSERT_EQ(buffer.Count(), static_cast<int32_t>(c.positions.size()));
    for (size_t i = 0; i < c.positions.size(); ++i) EXPECT_FLOAT_EQ(buffer.positionX.data[i], c.positions[i]);
    // An event that yields no particle must not start the child either.
    if (c.positions.empty()) {
      EXPECT_EQ(child->GetState()->playState, kParticleStopped);
    }
    // These entries came from PrepareSubEmitters alone and no finish call follows, so each case
    // frees its own.
    DestroySubEmitterEntries(state.updateLists);
  }
}

// A child started by an event is playing and stopping at once. It simulates the particles it was
// given, emits none of its own, and leaves the live list when the last one dies.
TEST_F(SubEmitterTest, AnEventIntoAnEmptyChildPlaysItUntilItsParticlesDied) {
  ParticleEffectComponent* child = NewPlainSystem();
  child->GetStartValues()->lifetimeAtSpawn.SetScalar(0.03f);
  SubEmitterSpawnEvent e = EventAt(1.0f, 0, 3);
  // Any color other than the neutral one will do. It makes the tint check below prove that the
  // override was put back rather than never set.
  e.color = 0x11223344;
  SpawnSubEmitterParticles(*child, e);
  ParticleEffectState& state = *child->GetState();
  EXPECT_EQ(state.playState, kParticlePlaying);
  EXPECT_TRUE(state.stopping);
  EXPECT_NE(child->liveIndex, -1);
  EXPECT_EQ(state.stopTime, clock->current.time);
  ASSERT_EQ(child->GetBuffer()->Count(), 3);
  // The overrides are neutral again once the event was spawned.
  EXPECT_EQ(child->GetStartValues()->spawnOverrides.tint, 0xFFFFFFFFu);
  // The limit of ten frames keeps the test from hanging if the child never leaves the live list;
  // the expectations after the loop then fail instead.
  for (int frame = 0; frame < 10 && child->liveIndex != -1; ++frame) {
    clock->current.time += clock->current.delta;
    RunFrame();
  }
  EXPECT_EQ(state.playState, kParticleStopped);
  EXPECT_EQ(child->liveIndex, -1);
}

TEST_F(SubEmitterTest, OnlyALoopingChildReducesTheEventTime) {
  // Indexed by the looping flag: slot 0 holds the result without looping, slot 1 the one with it.
  float lifetimes[2] = {};
  for (int looping = 0; looping < 2; ++looping) {
    ParticleEffectComponent* child = NewPlainSystem();
    child->GetCoreSettings()->looping = looping == 1;
    child->GetCoreSettings()->duration = 10.0f;
    // The start lifetime follows the cycle time: a ramp from 0 to 4 over the cycle, read from the
    // keyframe curve, which holds its last value past the cycle's end.
    RangeCurve& lifetime = child->GetStartValues()->lifetimeAtSpawn;
    SetRampCurve(lifetime.maxCurve, lifetime.maxSegments);
    lifetime.SetMode(kRangeCurveCurve);
    // In curve mode the scalar multiplies the curve, so a ramp that ends at 1 gives a lifetime of
    // 4 at the cycle's end.
    lifetime.SetScalar(4.0f);
    // Marks the segment form as unusable, so evaluation goes to the keyframes, whose behavior past
    // the end this test depends on.
    lifetime.segmentsValid = 0;
    SubEmitterSpawnEvent e = EventAt(0.0f, 0, 1);
    e.time = 12.0f;
    SpawnSubEmitterParticles(*child, e);
    ASSERT_EQ(child->GetBuffer()->Count(), 1);
    ScriptParticle p{};
    child->GetBuffer()->GetParticle(0, p);
    lifetimes[looping] = p.startLifetime;
  }
  EXPECT_NEAR(lifetimes[1], 0.8f, 1e-4f);  // 12 within a cycle of 10: 2, a fifth of the ramp
  EXPECT_NEAR(lifetimes[0], 4.0f, 1e-4f);  // 12 past a cycle of 10: the ramp's end
}

// Runs the whole path through RunFrame with no direct call to prepare, trigger or deliver. The
// parent's particle has to die and its child's particles have to appear within the same frame.
TEST_F(SubEmitterTest, ADyingParticleSpawnsItsDeathChildThroughTheFrameHooks) {
  ParticleEffectComponent* parent = NewPlainSystem();
  ParticleEffectComponent* child = NewPlainSystem();
  child->emission.SetBurstsInUse(1);
  // Equal minimum and maximum take the randomness out of the burst, so exactly three particles can
  // be expected.
  child->emission.burstMinCounts[0] = child->emission.burstMaxCounts[0] = 3;
  AddChild(parent, kSubEmitterDeath, child);
  ScriptParticle dying{};
  dying.position[0] = 2.0f;
  dying.size[0] = dying.size[1] = dying.size[2] = 1.0f;
  // Short enough to run out within one frame, while the start lifetime of 1 makes it a particle at
  // the end of its life rather than a short-lived one.
  dying.remainingLifetime = 0.01f;
  dying.startLifetime = 1.0f;
  parent->EmitParticle(dying);
  const int64_t temporary = ParticleLiveAllocations(kMemoryTagParticleTemporary);
  RunFrame();
  EXPECT_EQ(parent->GetBuffer()->Count(), 0);
  ASSERT_EQ(child->GetBuffer()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(child->GetBuffer()->positionX.data[i], 2.0f);
  EXPECT_EQ(child->GetState()->playState, kParticlePlaying);
  EXPECT_TRUE(child->GetState()->stopping);
  EXPECT_NE(child->liveIndex, -1);
  EXPECT_EQ(parent->GetState()->updateLists.spawnEvents, nullptr);
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticleTemporary), temporary);
}

// Skips preparation: tests build entries on the stack and set the list counts and pointers
// themselves. Whatever they put there has to be cleared again before the entry goes out of scope.
class TriggerTest : public SubEmitterTest {
 protected:
  // Particle i sits at x = i, so an event's position tells which particle caused it. Size,
  // rotation and color differ from the defaults 1, 0 and -1, so inherited values can be told from
  // defaults.
  void SetUp() override {
    SubEmitterTest::SetUp();
    parent = NewPlainSystem();
    ParticleBuffer& buffer = *parent->GetBuffer();
    for (int i = 0; i < 3; ++i) {
      ScriptParticle p{};
      p.position[0] = static_cast<float>(i);
      p.velocity[1] = 2.0f;
      p.size[0] = p.size[1] = p.size[2] = 0.5f;
      p.rotation[2] = 0.75f;
      p.color = 0xAABBCCDDu;
      p.remainingLifetime = p.startLifetime = 1.0f;
      parent->EmitParticle(p);
    }
    ASSERT_EQ(buffer.Count(), 3);
    LendEvents(*parent->GetState(), 4);
  }
  ParticleUpdateLists& Lists() { return parent->GetState()->updateLists; }
  // The fixed 0 is the entry's index within its kind. The event's index is that plus the counts of
  // the kinds stored before it.
  void Trigger(const SubEmitterEntry& entry, int32_t kind, int32_t particle, float time, float step) {
    TriggerSubEmitter(accumulator, entry, *parent->GetCoreSettings(), *parent->GetState(), *parent->GetBuffer(), kind,
                      0, particle, time, step, 10.0f);
  }
  ParticleEffectComponent* parent = nullptr;
  // Shared by all triggers of one test. The framework builds a new fixture for each test, so
  // nothing carries over between tests.
  SpawnRateAccumulator accumulator;
};

TEST_F(TriggerTest, CollisionWithoutBurstsMakesNoEventAndDeathCarriesDefaults) {
  SubEmitterEntry entry;
  Trigger(entry, kSubEmitterCollision, 1, 0.5f, 0.1f);
  EXPECT_EQ(Lists().spawnEventCount, 0);
  entry.emission.SetBurstsInUse(1);
  entry.emission.burstMinCounts[0] = entry.emission.burstMaxCounts[0] = 3;
  // Only the counts are set, with no entries behind them, because the trigger needs them just for
  // the offset: 2 births + 1 collision + index 0 = 3.
  Lists().birthCount = 2;
  Lists().collisionCount = 1;
  Trigger(entry, kSubEmitterDeath, 2, kDeathTriggerTime, kDeathTriggerTime);
  ASSERT_EQ(Lists().spawnEventCount, 1);
  const SubEmitterSpawnEvent& e = Lists().spawnEvents[0];
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(e.continuousCount, 0);
  EXPECT_EQ(e.entryIndex, 3);  // after two births and one collision
  EXPECT_EQ(e.color, -1);
  EXPECT_EQ(e.size[0], kUnitFloat);
  EXPECT_EQ(e.size[2], kUnitFloat);
  EXPECT_EQ(e.rotation[0], 0.0f);
  EXPECT_EQ(e.rotation[2], 0.0f);
  EXPECT_EQ(e.position[0], 2.0f);
  EXPECT_EQ(e.velocity[1], 2.0f);
  EXPECT_EQ(e.age, 0.0f);
  // Cleared so that nothing running later walks entries that don't exist.
  Lists().birthCount = Lists().collisionCount = 0;
}

TEST_F(TriggerTest, InheritedValuesComeFromTheParticle) {
  SubEmitterEntry entry;
  entry.emission.SetBurstsInUse(1);
  entry.inheritFlags = kInheritColor | kInheritSize | kInheritRotation;
  Trigger(entry, kSubEmitterCollision, 0, 0.5f, 0.1f);
  ASSERT_EQ(Lists().spawnEventCount, 1);
  const SubEmitterSpawnEvent& e = Lists().spawnEvents[0];
  // The event stores its color as a signed integer, so it is cast back before being compared with
  // the unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(e.color), 0xAABBCCDDu);
  EXPECT_EQ(e.size[1], 0.5f);
  // Without 3D rotation the Z rotation stands for all three.
  EXPECT_EQ(e.rotation[0], 0.75f);
  EXPECT_EQ(e.rotation[2], 0.75f);
}

TEST_F(TriggerTest, LocalParticlesReachTheEventInWorldSpace) {
  parent->GetCoreSettings()->particleSpace = kLocalSpace;
  // The matrix is stored by columns, with the translation in elements 12 to 14. Position (2, 0, 0)
  // turns to (0, 2, 0) and moves to (10, 2, 0); velocity (0, 2, 0) turns to (-2, 0, 0) and must
  // not pick up the 10.
  Matrix44& localToWorld = parent->GetState()->localToWorld;
  localToWorld.SetIdentity();
  // A quarter turn about Z, then 10 along X.
  localToWorld.m[0] = 0.0f, localToWorld.m[1] = 1.0f, localToWorld.m[4] = -1.0f, localToWorld.m[5] = 0.0f;
  localToWorld.m[12] = 10.0f;
  SubEmitterEntry entry;
  entry.emission.SetBurstsInUse(1);
  Trigger(entry, kSubEmitterCollision, 2, 0.5f, 0.1f);
  ASSERT_EQ(Lists().spawnEventCount, 1);
  const SubEmitterSpawnEvent& e = Lists().spawnEvents[0];
  EXPECT_FLOAT_EQ(e.position[0], 10.0f);  // local (2, 0, 0)
  EXPECT_FLOAT_EQ(e.position[1], 2.0f);
  EXPECT_FLOAT_EQ(e.velocity[0], -2.0f);  // local (0, 2, 0), turned but not moved
  EXPECT_FLOAT_EQ(e.velocity[1], 0.0f);
}

TEST_F(TriggerTest, BirthCountsTheChildsContinuousEmissionOverItsStep) {
  SubEmitterEntry entry;
  entry.emission.ratePerSecond.SetScalar(40.0f);
  // The child's time is 0.05 although the step is 0.1, so only half of the step lies after its
  // start: 40 * 0.05 = 2 particles, not 4. The event still carries the full step.
  Trigger(entry, kSubEmitterBirth, 0, 0.05f, 0.1f);
  ASSERT_EQ(Lists().spawnEventCount, 1);
  EXPECT_EQ(Lists().spawnEvents[0].count, 2);
  EXPECT_EQ(Lists().spawnEvents[0].continuousCount, 2);
  EXPECT_EQ(Lists().spawnEvents[0].time, 0.05f);
  EXPECT_EQ(Lists().spawnEvents[0].step, 0.1f);
}

TEST_F(TriggerTest, AFullListDropsFurtherEventsSilently) {
  SubEmitterEntry entry;
  entry.emission.SetBurstsInUse(1);
  // Six triggers go to a list with room for four. The count has to stop at the capacity, since it
  // also serves as the write index.
  for (int i = 0; i < 6; ++i) Trigger(entry, kSubEmitterCollision, i % 3, 0.5f, 0.1f);
  EXPECT_EQ(Lists().spawnEventCount, 4);
}

TEST_F(TriggerTest, RemovingTheLastParticleRunsItsDeathTriggers) {
  SubEmitterEntry death;
  death.emission.SetBurstsInUse(1);
  Lists().deathEntries = &death;
  Lists().deathCount = 1;
  ParticleBuffer& buffer = *parent->GetBuffer();
  // A working count passed by reference: each removal lowers it, and the next call has to use the
  // lowered value as the number of live particles.
  int32_t count = buffer.Count();
  RemoveParticleWithDeathTriggers(*parent->GetCoreSettings(), *parent->GetState(), buffer, count - 1, count);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(Lists().spawnEventCount, 1);
  EXPECT_EQ(Lists().spawnEvents[0].position[0], 2.0f);
  // A middle particle takes the last one's place.
  RemoveParticleWithDeathTriggers(*parent->GetCoreSettings(), *parent->GetState(), buffer, 0, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buffer.positionX.data[0], 1.0f);
  // The event has the removed particle's x = 0, not the 1 that now fills its slot, so the triggers
  // have to read the particle before the last one is moved over it.
  EXPECT_EQ(Lists().spawnEvents[1].position[0], 0.0f);
  // Points at a local variable, so it has to be cleared before the test returns and teardown runs.
  Lists().deathEntries = nullptr;
  Lists().deathCount = 0;
}

}  // namespace

// The child's window opens at its start delay and lasts one cycle. Window times of -0.2, 0.3 and
// 0.7 against a length of 0.5 leave only the middle particle emitting.
TEST_F(TriggerTest, TheBirthPassEmitsOnlyInsideTheChildsWindow) {
  SubEmitterEntry entry;
  entry.emission.ratePerSecond.SetScalar(40.0f);
  entry.childStartDelay = 0.2f;
  entry.childCycleLength = 0.5f;
  ParticleBuffer& buffer = *parent->GetBuffer();
  const float ages[3] = {0.0f, 0.5f, 0.9f};  // window times -0.2, 0.3 and 0.7
  // The particles were emitted with a lifetime of 1, so a normalized age equals the age in
  // seconds.
  for (int i = 0; i < 3; ++i) buffer.normalizedAge[i] = ages[i];
  Lists().birthEntries = &entry;
  Lists().birthCount = 1;
  SubEmitterModule::EmitFromLivingParticles(*parent->GetCoreSettings(), *parent->GetState(), buffer, 0, 3,
                                            _mm_set1_ps(0.1f));
  Lists().birthEntries = nullptr;
  Lists().birthCount = 0;
  ASSERT_EQ(Lists().spawnEventCount, 1);
  EXPECT_EQ(Lists().spawnEvents[0].position[0], 1.0f);
  // The exact product is 40 * 0.1 = 4; the tolerance of one allows for rounding of the fractional
  // part.
  EXPECT_NEAR(Lists().spawnEvents[0].count, 4, 1);  // 40 per second over the step
  EXPECT_FLOAT_EQ(Lists().spawnEvents[0].time, 0.3f);
}

TEST_F(SubEmitterTest, ParticlesBornInAStepEmitForTheirBirthChildrenOverTheirOwnAge) {
  ParticleEffectComponent* parent = NewPlainSystem();
  parent->emission.enabled = true;
  // 150 per second over a step of 0.02 gives three particles, born at different moments of the
  // step and therefore with different ages at its end.
  parent->emission.ratePerSecond.SetScalar(150.0f);
  parent->GetCoreSettings()->initialDelay.SetScalar(0.0f);
  parent->GetStartValues()->lifetimeAtSpawn.SetScalar(5.0f);
  ParticleEffectComponent* child = NewPlainSystem();
  child->emission.ratePerSecond.SetScalar(1000.0f);
  child->GetCoreSettings()->initialDelay.SetScalar(0.0f);
  AddChild(parent, kSubEmitterBirth, child);
  parent->Play(false);
  ParticleEffectState& state = *parent->GetState();
  ParticleBuffer& buffer = *parent->GetBuffer();
  const float dt = 0.02f;
  PrepareSystemUpdate(*parent, *parent->GetCoreSettings(), state, dt, 0);
  ASSERT_EQ(state.updateLists.birthCount, 1);
  UpdateSystem(*parent, buffer, dt, 0, 0);
  // The parent had no particle before the step: every event comes from the spawn step.
  ASSERT_EQ(buffer.Count(), 3);
  std::vector<float> ages;
  for (int32_t i = 0; i < buffer.Count(); ++i) {
    // Normalized age is age times inverse lifetime, so the division gives seconds: with a lifetime
    // of 5, an age of 0.01 is stored as 0.002, and 0.002 / 0.2 = 0.01.
    ages.push_back(buffer.normalizedAge.data[i] / buffer.inverseLifetime.data[i]);
  }
  const ParticleUpdateLists& lists = state.updateLists;
  // Two rather than three, because a particle born right at the end of the step may be too young
  // to emit anything.
  ASSERT_GE(lists.spawnEventCount, 2);
  int32_t emitted = 0;
  for (int32_t k = 0; k < lists.spawnEventCount; ++k) {
    const SubEmitterSpawnEvent& e = lists.spawnEvents[k];
    SCOPED_TRACE(e.time);
    // Each particle emits over the part of the step it has lived: its own age, from its birth.
    EXPECT_EQ(e.step, e.time);
    auto match = std::find_if(ages.begin(), ages.end(), [&](float age) { return std::fabs(age - e.time) < 1e-6f; });
    ASSERT_NE(match, ages.end());
    ages.erase(match);  // one event per particle
    EXPECT_GT(e.time, 0.0f);
    // The upper bound leaves room for one particle from rounding: an age of 0.01 at 1000 per
    // second allows at most 11.
    EXPECT_LE(e.count, static_cast<int32_t>(1000.0f * e.time) + 1);
    emitted += e.count;
  }
  EXPECT_GT(emitted, 0);
  // The finish delivers the events and releases the list, so all reads of the events have to come
  // before it.
  FinishSystemUpdate(*parent, *parent->GetCoreSettings(), state, 0);
  EXPECT_EQ(child->GetBuffer()->Count(), emitted);
}

// The result is the second argument plus the largest sum of start lifetimes along any path of live
// children. The root's own lifetime isn't counted: a with b and c below it gives 2 + 2 = 4, not 6.
TEST_F(SubEmitterTest, LongestChainFollowsLiveChildrenAndEndsAtACycle) {
  ParticleEffectComponent* a = NewPlainSystem();
  ParticleEffectComponent* b = NewPlainSystem();
  ParticleEffectComponent* c = NewPlainSystem();
  for (ParticleEffectComponent* system : {a, b, c}) system->GetStartValues()->lifetimeAtSpawn.SetScalar(2.0f);
  EXPECT_EQ(LongestSubEmitterChain(*a, 0.0f), 0.0f);  // no children
  AddChild(a, kSubEmitterBirth, b);
  AddChild(b, kSubEmitterDeath, c);
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 0.0f), 4.0f);
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 1.5f), 5.5f);
  // A longer-lived grandchild on a second branch wins.
  ParticleEffectComponent* d = NewPlainSystem();
  d->GetStartValues()->lifetimeAtSpawn.SetScalar(3.0f);
  AddChild(a, kSubEmitterCollision, d);
  // The new branch has only d so far, and its 3 loses to the 4 through b and c. Once c hangs below
  // d as well, that branch reaches 3 + 2 = 5.
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 0.0f), 4.0f);
  AddChild(d, kSubEmitterBirth, c);
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 0.0f), 5.0f);
  // c -> a closes a cycle a -> b -> c -> a: it ends there instead of running forever.
  AddChild(c, kSubEmitterBirth, a);
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 0.0f), 5.0f);
  // A two-system cycle A -> B -> A.
  ParticleEffectComponent* x = NewPlainSystem();
  ParticleEffectComponent* y = NewPlainSystem();
  y->GetStartValues()->lifetimeAtSpawn.SetScalar(2.0f);
  AddChild(x, kSubEmitterBirth, y);
  AddChild(y, kSubEmitterBirth, x);
  // Only y counts: meeting x again ends the path without adding x's lifetime.
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*x, 0.0f), 2.0f);
  // A child whose entity is inactive is not live.
  b->GetOwner()->SetActive(false);
  // Unchanged, because the longest path runs through d and c and doesn't need b.
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 0.0f), 5.0f);
  SubEmittersOf(d).enabled = false;
  // Turning off d's module cuts off what hangs below d, but d itself is still a live child of a,
  // which leaves its own 3.
  EXPECT_FLOAT_EQ(LongestSubEmitterChain(*a, 0.0f), 3.0f);
}
