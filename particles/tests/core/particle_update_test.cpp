/*
 * Checks how a particle system advances: splitting time into steps, emitting, integrating,
 * removing the dead, prefilling, computing bounds and estimating work. Most tests build a system
 * with one of two helpers, one filling the buffer by hand and one emitting at a set rate, and then
 * push it forward with direct updates; others run the frame hooks or call a single stage. The
 * frame clock, the installed gravity and the global pass log are shared by the helpers and reset
 * for each test, so a test that needs other step sizes sets them itself before it updates.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "foundation/math/quaternion.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_update.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/modules/trail_history_module.h"
#include "physics/system/physics_module_interface.h"

namespace {

// World gravity from a physics module that holds nothing else.
class GravityOnlyPhysics : public Physics3DModuleInterface {
 public:
  // With a gravity scale of 1 and steps of 0.01, this gravity changes the y velocity by -0.1 a
  // step, the number the integration test builds on.
  void GetGravity(Float3& out) override { out = gravity; }
  Float3 gravity{0.0f, -10.0f, 0.0f};
};

// Counts the module passes and keeps the length of the last one, which shows how an update was
// divided.
struct PassLog {
  int calls = 0;
  float lastStep = 0.0f;
};
// Global because the observer is a plain function without a context pointer; tests clear it
// between measurements.
PassLog gPasses;
// Runs once for each pass the update reports, so with the small buffers used here the calls equal
// the steps.
void CountPass(const ParticleEffectComponent&, int32_t, int32_t, float step) {
  ++gPasses.calls;
  gPasses.lastStep = step;
}

class ParticleUpdateTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // These limits can only be set after the base SetUp, which installs the clock. Ordinary
    // updates split at 0.03, fixed-step ones advance by 0.01.
    clock->fixed.delta = 0.01f;
    clock->maximumParticleDelta = 0.03f;
    // Kept for TearDown: physics is a member of the test object, so the global pointer must be put
    // back before that object goes away.
    previousPhysics = GetPhysics3DModuleInterface();
    SetPhysics3DModuleInterface(&physics);
    gPasses = PassLog{};
  }
  void TearDown() override {
    // The observer is global too and would otherwise go on counting in the next test.
    SetParticlePassObserver(nullptr);
    SetPhysics3DModuleInterface(previousPhysics);
    ParticleTest::TearDown();
  }
  // A playing system without emission holding count particles of long life.
  ParticleEffectComponent* SystemWithParticles(int32_t count) {
    // Play comes before the buffer is filled by hand, so starting the system cannot disturb the
    // particles placed afterwards.
    ParticleEffectComponent* system = NewSystem();
    system->emission.enabled = false;
    system->Play(false);
    ParticleBuffer& buffer = *system->GetBuffer();
    // Room for 32, more than the counts used here, so the steps that work on groups of four have
    // whole groups to touch even with 5 or 7 particles.
    buffer.Reserve(32);
    buffer.Resize(count);
    std::vector<ScriptParticle> particles(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      ScriptParticle& p = particles[static_cast<size_t>(i)];
      p = ScriptParticle{};
      // x equals the index and nothing moves along x, so a particle can still be identified after
      // removal has changed its slot.
      p.position[0] = static_cast<float>(i);
      p.velocity[1] = 1.0f;
      // At 100 seconds no particle dies by itself within these tests; a test that needs deaths
      // edits the age or the inverse lifetime.
      p.startLifetime = p.remainingLifetime = 100.0f;
      p.size[0] = p.size[1] = p.size[2] = 1.0f;
      p.color = 0xFFFFFFFFu;
    }
    buffer.SetParticles(particles.data(), count, 0);
    return system;
  }
  // A system of rate particles a second, lifetime and no gravity; looping as asked.
  ParticleEffectComponent* EmittingSystem(float rate, float lifetime, float duration, bool looping) {
    ParticleEffectComponent* system = NewSystem();
    system->emission.ratePerSecond.SetScalar(rate);
    system->startValues->lifetimeAtSpawn.SetScalar(lifetime);
    system->coreSettings->duration = duration;
    system->coreSettings->looping = looping;
    // Without a delay the first update already emits; the test of the delay sets its own
    // afterwards.
    system->coreSettings->initialDelay.SetScalar(0.0f);
    return system;
  }
  // Updates one system directly, without the frame hooks, so the retire hook does not follow and
  // the step length is the caller's choice instead of the clock's.
  static void Update(ParticleEffectComponent* system, float dt, uint32_t flags = 0) {
    RunUpdateNow(*system, dt, flags, 0);
  }

  GravityOnlyPhysics physics;
  Physics3DModuleInterface* previousPhysics = nullptr;
};

// Copies the first n values, which gives a snapshot that later updates cannot change and lets two
// streams be compared element by element.
std::vector<float> Stream(const ParticleStream& s, int32_t n) { return std::vector<float>(s.data, s.data + n); }

TEST_F(ParticleUpdateTest, StepsFollowTheClockAndTheTimeScale) {
  SetParticlePassObserver(&CountPass);
  ParticleEffectComponent* system = SystemWithParticles(4);
  // 0.04 over a maximum step of 0.03: two steps of 0.02.
  Update(system, 0.04f);
  EXPECT_EQ(gPasses.calls, 2);
  EXPECT_FLOAT_EQ(gPasses.lastStep, 0.02f);
  // The fixed-step flag: steps of the clock's fixed delta.
  gPasses = PassLog{};
  // 0.04 in fixed steps of 0.01 makes four passes, although 0.04 under the ordinary limit made
  // two.
  Update(system, 0.04f, kParticleUpdateFixedStep);
  EXPECT_EQ(gPasses.calls, 4);
  EXPECT_FLOAT_EQ(gPasses.lastStep, 0.01f);
  // Time scale 0, and a negative one, change nothing at all, bounds included.
  for (float scale : {0.0f, -2.0f}) {
    system->coreSettings->timeScale = scale;
    ParticleEffectState& state = *system->GetState();
    // Particle 0 sits at x 0, so a recomputed box could not have its minimum at 7. If the 7
    // survives, the bounds were left alone.
    state.boundsMin = Float3{7.0f, 7.0f, 7.0f};
    const ParticleEffectState before = state;
    const std::vector<float> y = Stream(system->GetBuffer()->positionY, 4);
    const std::vector<float> age = Stream(system->GetBuffer()->normalizedAge, 4);
    gPasses = PassLog{};
    Update(system, 0.04f);
    EXPECT_EQ(gPasses.calls, 0);
    // Covers boundsMin and the 12 bytes behind it, so the check depends on the order of the
    // members in ParticleEffectState; the next line does the same for pendingTime and the float
    // after it.
    EXPECT_EQ(std::memcmp(&before.boundsMin, &state.boundsMin, sizeof(Float3) * 2), 0);
    EXPECT_EQ(std::memcmp(&before.pendingTime, &state.pendingTime, sizeof(float) * 2), 0);
    EXPECT_EQ(before.systemTime, state.systemTime);
    EXPECT_EQ(Stream(system->GetBuffer()->positionY, 4), y);
    EXPECT_EQ(Stream(system->GetBuffer()->normalizedAge, 4), age);
  }
  // A paused system only gets its bounds.
  system->coreSettings->timeScale = 1.0f;
  system->GetState()->playState = kParticlePaused;
  // Makes the bounds come from scanning the particles instead of from the start values.
  system->GetState()->proceduralBounds = false;
  system->GetState()->boundsMin = Float3{7.0f, 7.0f, 7.0f};
  const std::vector<float> y = Stream(system->GetBuffer()->positionY, 4);
  gPasses = PassLog{};
  UpdateSystem(*system, *system->GetBuffer(), 0.04f, 0, 0);
  EXPECT_EQ(gPasses.calls, 0);
  EXPECT_EQ(Stream(system->GetBuffer()->positionY, 4), y);
  // The scan replaced the 7: particle 0 at x 0 plus its size margin puts the minimum below 0.
  EXPECT_LT(system->GetState()->boundsMin.x, 0.0f);
}

// The velocity is the emitter's move divided by the step: 0.1 / 0.02 = 5 along x and -0.2 / 0.02 =
// -10 along z. In local space it stays 0, as the particles are carried along with the emitter.
TEST_F(ParticleUpdateTest, EmitterVelocityFollowsTheMovedEmitter) {
  for (ParticleSpace space : {kWorldSpace, kLocalSpace}) {
    ParticleEffectComponent* system = SystemWithParticles(4);
    system->coreSettings->particleSpace = space;
    TransformComponent* transform = GetTransformOfEntity(system->GetOwner());
    // The first update records where the emitter stands; without it the move below would have no
    // starting point.
    Update(system, 0.02f);
    transform->SetLocalPosition(Float3{0.1f, 0.0f, -0.2f});
    Update(system, 0.02f);
    const Float3 v = system->GetState()->emitterVelocity;
    const float scale = space == kWorldSpace ? 1.0f : 0.0f;
    EXPECT_NEAR(v.x, 5.0f * scale, 1e-4f) << space;
    EXPECT_NEAR(v.y, 0.0f, 1e-4f) << space;
    EXPECT_NEAR(v.z, -10.0f * scale, 1e-4f) << space;
  }
}

TEST_F(ParticleUpdateTest, InitialDelayHoldsBackEmission) {
  // A limit above the step keeps each update in one piece. The values 0.125 and 0.375 are exact in
  // binary, so the delay runs out without a rounding remainder.
  clock->maximumParticleDelta = 1.0f;
  for (float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    ParticleEffectComponent* system = EmittingSystem(16.0f, 5.0f, 5.0f, true);
    system->coreSettings->initialDelay.SetScalar(0.375f);
    system->coreSettings->timeScale = scale;
    system->Play(false);
    ParticleEffectState& state = *system->GetState();
    for (int update = 1; update <= 3; ++update) {
      Update(system, 0.125f);
      EXPECT_EQ(system->GetBuffer()->Count(), 0);
      EXPECT_EQ(state.systemTime, 0.0f);
      // The delay shrinks by scaled time: at scale 1 it goes 0.25, 0.125, 0, at scale 0.5 it goes
      // 0.3125, 0.25, 0.1875. System time stands still meanwhile.
      EXPECT_FLOAT_EQ(state.delayRemaining, 0.375f - update * 0.125f * scale);
    }
    // Only at scale 1 is the delay used up by now. The fourth update then emits 16 * 0.125 = 2
    // particles.
    if (scale == 1.0f) {
      Update(system, 0.125f);
      EXPECT_EQ(system->GetBuffer()->Count(), 2);
    }
  }
}

TEST_F(ParticleUpdateTest, TheEndOfACycleStopsTheSystem) {
  clock->current.delta = 0.125f;
  clock->maximumParticleDelta = 0.125f;
  // A cycle of 1 second in frames of 0.125 ends in frame 8, and the lifetime of 0.3 lets the last
  // particles outlive it.
  ParticleEffectComponent* system = EmittingSystem(10.0f, 0.3f, 1.0f, false);
  system->Play(false);
  ParticleEffectState& state = *system->GetState();
  for (int frame = 1; frame <= 8; ++frame) {
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    // Checked between the two hooks: the update itself marks the end of the cycle, before the
    // retire hook runs.
    EXPECT_EQ(state.stopping, frame == 8) << frame;
    GetFrameHook(kParticleRetireFrameHookSlot)();
  }
  EXPECT_GT(system->GetBuffer()->Count(), 0);
  bool stopped = false;
  for (int frame = 9; frame <= 20 && !stopped; ++frame) {
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    // Read before the retire hook, because that hook acts on what the update left in the buffer.
    const bool empty = system->GetBuffer()->Count() == 0;
    // Even with an empty buffer the update leaves the play state alone; the retire hook stops the
    // system and takes it off the live list in the same frame.
    EXPECT_EQ(state.playState, kParticlePlaying);
    GetFrameHook(kParticleRetireFrameHookSlot)();
    EXPECT_EQ(state.playState == kParticleStopped, empty);
    EXPECT_EQ(system->liveIndex == -1, empty);
    stopped = empty;
  }
  EXPECT_TRUE(stopped);
  // Particles living shorter than their place in the step never reach the buffer.
  clock->maximumParticleDelta = 0.1f;
  // 400 a second over 0.1 makes 40 births an update. With a lifetime of 0.02 only those born in
  // the last fifth of the step, about 8, are still alive at its end.
  ParticleEffectComponent* brief = EmittingSystem(400.0f, 0.02f, 5.0f, true);
  brief->Play(false);
  int32_t seen = 0;
  for (int update = 0; update < 10; ++update) {
    Update(brief, 0.1f);
    const ParticleBuffer& buffer = *brief->GetBuffer();
    seen += buffer.Count();
    // A particle whose life ended within its birth step must not appear here with an age past the
    // end.
    for (int32_t i = 0; i < buffer.Count(); ++i) EXPECT_LE(buffer.normalizedAge.data[i], kAgeEnd);
  }
  EXPECT_GT(seen, 0);
  // Ten updates make about 400 births; a sum below that shows that the short-lived ones were
  // dropped.
  EXPECT_LT(seen, 10 * 40);
}

// Fixes the order inside a step: velocity first, then position with the new velocity. After k
// steps the y velocity is -0.1 * k, so ten steps move the particle by -0.001 * (1 + 2 + ... + 10)
// = -0.055. Moving first would give -0.045.
TEST_F(ParticleUpdateTest, IntegrationAppliesGravityThenMoves) {
  ParticleEffectComponent* system = SystemWithParticles(1);
  system->startValues->gravityScale.SetScalar(1.0f);
  ParticleBuffer& buffer = *system->GetBuffer();
  ScriptParticle p{};
  p.velocity[2] = 2.0f;
  p.startLifetime = p.remainingLifetime = 10.0f;
  buffer.SetParticles(&p, 1, 0);
  // The step length is spread over four lanes, since the passes handle four particles at a time.
  const __m128 dt = _mm_set1_ps(0.01f);
  for (int i = 0; i < 10; ++i) {
    // Both stages run in each step, in the order of the separate passes; count is read again each
    // time because integration can remove particles.
    RunModulePassA(*system, *system->coreSettings, *system->state, buffer, 0, buffer.Count(), dt);
    IntegrateParticles(*system, *system->coreSettings, *system->state, buffer, 0, dt, nullptr);
  }
  ScriptParticle out{};
  buffer.GetParticle(0, out);
  EXPECT_NEAR(out.velocity[0], 0.0f, 1e-5f);
  EXPECT_NEAR(out.velocity[1], -1.0f, 1e-5f);
  EXPECT_NEAR(out.velocity[2], 2.0f, 1e-5f);
  EXPECT_NEAR(out.position[0], 0.0f, 1e-5f);
  EXPECT_NEAR(out.position[1], -0.055f, 1e-5f);
  EXPECT_NEAR(out.position[2], 0.2f, 1e-5f);
}

// Seven particles make one full group of four and one partial group, so both paths must agree on
// the unused lanes as well.
TEST_F(ParticleUpdateTest, TheSingleLoopStepMatchesTheSeparatePasses) {
  // Slot 9 enabled (it adds nothing yet) takes the separate passes; the results must be the same.
  ParticleEffectComponent* systems[2] = {SystemWithParticles(7), SystemWithParticles(7)};
  systems[1]->ModuleAt(9)->enabled = true;
  for (ParticleEffectComponent* system : systems) {
    system->startValues->gravityScale.SetScalar(0.5f);
    // Inverse lifetimes from 0.5 to 2 in steps of 0.25. Over 60 * 0.02 = 1.2 seconds those above
    // about 0.83 die, which leaves the first two.
    for (int32_t i = 0; i < 7; ++i) system->GetBuffer()->inverseLifetime.data[i] = 0.5f + 0.25f * static_cast<float>(i);
  }
  for (int update = 0; update < 60; ++update) {
    for (ParticleEffectComponent* system : systems) Update(system, 0.02f);
  }
  const ParticleBuffer& a = *systems[0]->GetBuffer();
  const ParticleBuffer& b = *systems[1]->GetBuffer();
  ASSERT_EQ(a.Count(), b.Count());
  EXPECT_LT(a.Count(), 7);  // some died on the way
  EXPECT_GT(a.Count(), 0);
  // Exact equality, not nearness: both paths must do the same arithmetic and remove particles in
  // the same order, otherwise the slots would differ.
  EXPECT_EQ(Stream(a.positionX, a.Count()), Stream(b.positionX, b.Count()));
  EXPECT_EQ(Stream(a.positionY, a.Count()), Stream(b.positionY, b.Count()));
  EXPECT_EQ(Stream(a.velocityY, a.Count()), Stream(b.velocityY, b.Count()));
  EXPECT_EQ(Stream(a.normalizedAge, a.Count()), Stream(b.normalizedAge, b.Count()));
}

// A dead particle is overwritten by the last one. From x 0 1 2 3 4 with 0, 1 and 3 dead, lane 3
// takes the 4, lane 1 takes that 4 from slot 3, and lane 0 takes the 2, which leaves 2 4. Going
// upwards could move a dead particle into a lane that was already checked.
TEST_F(ParticleUpdateTest, RemovalFromTheHighestLaneDown) {
  ParticleEffectComponent* system = SystemWithParticles(5);
  ParticleBuffer& buffer = *system->GetBuffer();
  for (int32_t dead : {0, 1, 3}) buffer.normalizedAge.data[dead] = kAgeUnit + 0.25f;
  int32_t count = buffer.Count();
  // One less than the three deaths, so the counter reaches 0 before the last removal.
  int32_t removals = 2;
  RemoveDeadParticles(count, false, *system->coreSettings, *system->state, buffer, 0, &removals);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buffer.Count(), 2);
  EXPECT_EQ(buffer.positionX.data[0], 2.0f);
  EXPECT_EQ(buffer.positionX.data[1], 4.0f);
  EXPECT_EQ(removals, 0);  // counted down, never below 0
}

TEST_F(ParticleUpdateTest, FrozenParticlesWaitForTheirHistory) {
  ParticleEffectComponent* system = SystemWithParticles(2);
  auto* trail = static_cast<TrailHistoryModule*>(system->ModuleAt(kParticleSlotTrail));
  trail->enabled = true;
  ParticleBuffer& buffer = *system->GetBuffer();
  // The rings must exist before a count can be written into them below.
  buffer.EnableHistoryRings();
  buffer.normalizedAge.data[0] = kAgeUnit - 1e-4f;  // dies in the next step
  buffer.inverseLifetime.data[0] = 1.0f;
  // As long as this count is not 0 the dead particle keeps its slot, so that its trail can still
  // run out.
  buffer.historyRings.count[0] = 3;
  const __m128 dt = _mm_set1_ps(0.01f);
  for (int step = 0; step < 3; ++step) {
    IntegrateParticles(*system, *system->coreSettings, *system->state, buffer, 0, dt, nullptr);
    ASSERT_EQ(buffer.Count(), 2);
    EXPECT_EQ(buffer.positionX.data[0], 0.0f);
    // Frozen means that the velocity is cleared as well, so later steps cannot carry the particle
    // away from the end of its trail.
    EXPECT_EQ(buffer.velocityY.data[0], 0.0f);
    // The age is held at a clamp, so it does not keep growing while the particle waits.
    EXPECT_LE(buffer.normalizedAge.data[0], kAgeClamp);
    EXPECT_EQ(buffer.velocityY.data[1], 1.0f);  // the living one moves on
  }
  // The test empties the history by hand; the next integration then removes the particle.
  buffer.historyRings.count[0] = 0;
  IntegrateParticles(*system, *system->coreSettings, *system->state, buffer, 0, dt, nullptr);
  ASSERT_EQ(buffer.Count(), 1);
  // The living particle, recognised by its x of 1, has moved into slot 0.
  EXPECT_EQ(buffer.positionX.data[0], 1.0f);
  // The plain form removes at once.
  trail->removeDeadWithHistory = 1;
  // Slot 0 now holds the second particle. It is dead with three history entries, but the flag
  // makes removal ignore them.
  buffer.normalizedAge.data[0] = kAgeUnit + 0.5f;
  buffer.historyRings.count[0] = 3;
  IntegrateParticles(*system, *system->coreSettings, *system->state, buffer, 0, dt, nullptr);
  EXPECT_EQ(buffer.Count(), 0);
}

// Normalised ages in tenths.
std::vector<int> AgeHistogram(const ParticleBuffer& buffer) {
  std::vector<int> bins(10, 0);
  for (int32_t i = 0; i < buffer.Count(); ++i) {
    // An age of 0.37 falls into tenth 3. The clamp keeps an age of exactly 1, which would index
    // slot 10, in the last tenth.
    ++bins[static_cast<size_t>(std::clamp(static_cast<int>(buffer.normalizedAge.data[i] * 10.0f), 0, 9))];
  }
  return bins;
}

TEST_F(ParticleUpdateTest, PrefillMatchesPlainUpdates) {
  clock->fixed.delta = 0.02f;
  ParticleEffectComponent* plain = EmittingSystem(20.0f, 1.0f, 2.0f, false);
  plain->Play(false);
  // 75 fixed steps of 0.02 make the same 1.5 seconds that the other system simulates in a single
  // call.
  for (int i = 0; i < 75; ++i) Update(plain, 0.02f, kParticleUpdateFixedStep);
  ParticleEffectComponent* prefilled = EmittingSystem(20.0f, 1.0f, 2.0f, false);
  // Asserted first, since the pass count below only means something if this system qualifies for
  // the direct prefill.
  ASSERT_TRUE(CanUseProceduralBounds(*prefilled));
  // Installed after the plain updates, so their passes are not counted.
  SetParticlePassObserver(&CountPass);
  prefilled->Simulate(1.5f, kParticleSimulateRestart);
  SetParticlePassObserver(nullptr);
  // The prefill path runs no module pass: nothing is simulated step by step.
  EXPECT_EQ(gPasses.calls, 0);
  EXPECT_EQ(prefilled->GetState()->playState, kParticlePaused);
  EXPECT_EQ(prefilled->liveIndex, -1);
  // At 20 a second and a lifetime of 1, the births of the last second are alive: about 20. One
  // either way is allowed for births on the edge.
  EXPECT_GE(plain->GetBuffer()->Count(), 19);
  EXPECT_NEAR(prefilled->GetBuffer()->Count(), plain->GetBuffer()->Count(), 1);
  const std::vector<int> a = AgeHistogram(*plain->GetBuffer());
  const std::vector<int> b = AgeHistogram(*prefilled->GetBuffer());
  // Equal totals could hide wrong ages, so the distribution is compared too; one particle may fall
  // on the other side of a tenth.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1) << "tenth " << i;
}

TEST_F(ParticleUpdateTest, PrefillRequestsEndContiguous) {
  ParticleEffectComponent* system = EmittingSystem(20.0f, 1.0f, 2.0f, false);
  system->Play(false);
  ParticleEffectState& state = *system->GetState();
  // Queues two spawn requests by hand, with room reserved first, and has them realised in one
  // call.
  state.pendingSpawns.ReserveElements(2);
  state.pendingSpawns.PushBack(SpawnRequest{0.5f, 0.1f, 0.0f, 0.01f, 6, 6});
  state.pendingSpawns.PushBack(SpawnRequest{0.6f, 0.0f, 0.5f, 0.01f, 26, 20});
  RealisePendingSpawns(*system, *system->coreSettings, state, *system->GetBuffer());
  const ParticleBuffer& buffer = *system->GetBuffer();
  ASSERT_EQ(buffer.Count(), 32);
  // The list must be empty afterwards, or the same requests would be realised again.
  EXPECT_EQ(state.pendingSpawns.size, 0u);
  // Duplicates collapse in a set, so a slot that was copied twice would make it smaller than the
  // particle count.
  std::set<uint32_t> seeds;
  for (int32_t i = 0; i < 32; ++i) {
    seeds.insert(buffer.randomSeed.data[i]);
    EXPECT_NEAR(buffer.inverseLifetime.data[i], 1.0f, 1e-5f) << i;
    EXPECT_GE(buffer.normalizedAge.data[i], 0.0f) << i;
    EXPECT_LE(buffer.normalizedAge.data[i], 0.35f) << i;
  }
  EXPECT_EQ(seeds.size(), 32u);  // no slot left over from a gap
}

TEST_F(ParticleUpdateTest, RestartAndWarmStart) {
  clock->fixed.delta = 0.02f;
  ParticleEffectComponent* ended = EmittingSystem(20.0f, 1.0f, 2.0f, false);
  // Emission ends at 2 seconds and the last particle dies by 3, so at 3.5 nothing is left, and the
  // system ends stopped instead of paused.
  ended->Simulate(3.5f, kParticleSimulateRestart);
  EXPECT_EQ(ended->GetBuffer()->Count(), 0);
  EXPECT_EQ(ended->GetState()->playState, kParticleStopped);
  EXPECT_EQ(ended->liveIndex, -1);
  // Looping, duration 2, lifetime 3: 3 s simulated from cycle time fmod(2 * 2 - 3, 2) = 1.
  ParticleEffectComponent* warm = EmittingSystem(10.0f, 3.0f, 2.0f, true);
  warm->coreSettings->warmStart = true;
  warm->Play(false);
  float simulated = 0.0f;
  // Called directly first, to see the length and the start time that it works out; it also writes
  // that start time into the state.
  ASSERT_TRUE(ComputeFastForward(*warm, simulated, 0.0f));
  EXPECT_FLOAT_EQ(simulated, 3.0f);
  EXPECT_FLOAT_EQ(warm->GetState()->systemTime, 1.0f);
  warm->WarmStart();
  EXPECT_EQ(warm->GetState()->playState, kParticlePaused);
  EXPECT_EQ(warm->liveIndex, -1);
  // 10 a second over a lifetime of 3 is 30 living particles; the tolerance takes in births at
  // either end.
  EXPECT_NEAR(warm->GetBuffer()->Count(), 30, 2);
  const float t = warm->GetState()->systemTime;
  // The sum is exactly two cycles, so rounding may leave the time just after 0 or just before 2.
  EXPECT_TRUE(t < 0.15f || t > 1.85f) << t;  // 1 + 3 wraps to the start of a cycle
  // A fixed step lost in the precision of the time is reported and refused.
  ParticleEffectComponent* far = EmittingSystem(10.0f, 1.0f, 100000.0f, false);
  far->Play(false);
  // Between 32768 and 65536 floats lie about 0.0039 apart, so adding 0.001 to 50000 returns 50000
  // and the time would never advance.
  clock->fixed.delta = 0.001f;  // below the float spacing near 50000
  EXPECT_FALSE(ComputeFastForward(*far, simulated, 50000.0f));
}

TEST_F(ParticleUpdateTest, ScannedBounds) {
  ParticleEffectComponent* system = SystemWithParticles(2);
  system->startValues->sizeAtSpawnX.SetScalar(0.5f);
  ParticleBuffer& buffer = *system->GetBuffer();
  const float at[2][3] = {{1.0f, 2.0f, 3.0f}, {-1.0f, 0.0f, 5.0f}};
  for (int i = 0; i < 2; ++i) {
    buffer.positionX.data[i] = at[i][0];
    buffer.positionY.data[i] = at[i][1];
    buffer.positionZ.data[i] = at[i][2];
  }
  ParticleEffectState& state = *system->GetState();
  // Selects the scan over the particles, the path this test measures.
  state.proceduralBounds = false;
  ComputeSystemBounds(*system, buffer, state);
  // The box is the extremes of the particle centres widened by the size at spawn times
  // kSizeMargin, so x runs from -1 - m to 1 + m.
  const float m = 0.5f * kSizeMargin;
  EXPECT_FLOAT_EQ(state.boundsMin.x, -1.0f - m);
  EXPECT_FLOAT_EQ(state.boundsMin.y, 0.0f - m);
  EXPECT_FLOAT_EQ(state.boundsMin.z, 3.0f - m);
  EXPECT_FLOAT_EQ(state.boundsMax.x, 1.0f + m);
  EXPECT_FLOAT_EQ(state.boundsMax.y, 2.0f + m);
  EXPECT_FLOAT_EQ(state.boundsMax.z, 5.0f + m);
  // Local space: the world box goes through the emitter's matrix.
  state.localToWorld.SetIdentity();
  // m[12] is the x translation: the local box centred on x 0 ends up centred on 10. The extent is
  // half the box, so z from 3 to 5 gives 1 plus the margin.
  state.localToWorld.m[12] = 10.0f;
  const AABB world = GetWorldBounds(*system);
  EXPECT_FLOAT_EQ(world.center.x, 10.0f);
  EXPECT_FLOAT_EQ(world.extent.z, 1.0f + m);
  // An empty world-space system boxes its world position.
  buffer.Resize(0);
  // With no particles to scan, the box closes around the emitter at (10, 0, 0), still widened by
  // the margin, so it does not turn inside out.
  system->coreSettings->particleSpace = kWorldSpace;
  ComputeSystemBounds(*system, buffer, state);
  EXPECT_FLOAT_EQ(state.boundsMin.x, 10.0f - m);
  EXPECT_FLOAT_EQ(state.boundsMax.x, 10.0f + m);
  EXPECT_FLOAT_EQ(state.boundsMax.y, m);
}

TEST_F(ParticleUpdateTest, ProceduralBoundsAllowedTable) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*change)(ParticleEffectComponent&);
  };
  const Case cases[] = {
      {"world space", [](ParticleEffectComponent& c) { c.coreSettings->particleSpace = kWorldSpace; }},
      {"distance rate", [](ParticleEffectComponent& c) { c.emission.ratePerDistance.SetScalar(1.0f); }},
      {"slot 12", [](ParticleEffectComponent& c) { c.ModuleAt(12)->enabled = true; }},
      {"slot 13", [](ParticleEffectComponent& c) { c.ModuleAt(13)->enabled = true; }},
      {"slot 14", [](ParticleEffectComponent& c) { c.ModuleAt(14)->enabled = true; }},
      {"slot 16", [](ParticleEffectComponent& c) { c.ModuleAt(16)->enabled = true; }},
      {"slot 18", [](ParticleEffectComponent& c) { c.ModuleAt(18)->enabled = true; }},
      {"slot 19", [](ParticleEffectComponent& c) { c.ModuleAt(19)->enabled = true; }},
      {"slot 20", [](ParticleEffectComponent& c) { c.ModuleAt(20)->enabled = true; }},
      {"slot 22", [](ParticleEffectComponent& c) { c.ModuleAt(22)->enabled = true; }},
      {"gravity curve", [](ParticleEffectComponent& c) { c.startValues->gravityScale.SetMode(kRangeCurveCurve); }},
  };
  // The control: an unchanged system qualifies, so a refusal below comes from the one change its
  // case makes.
  ParticleEffectComponent* plain = NewSystem();
  EXPECT_TRUE(CanUseProceduralBounds(*plain));
  // The velocity by age proves its box with curves of segmented form.
  ParticleEffectComponent* byAge = NewSystem();
  // An enabled module does not rule out the procedural box in general.
  byAge->ModuleAt(9)->enabled = true;
  EXPECT_TRUE(CanUseProceduralBounds(*byAge));
  for (const Case& c : cases) {
    ParticleEffectComponent* system = NewSystem();
    // Each case gets a new system, so that changes do not add up and hide a case that has no
    // effect by itself.
    c.change(*system);
    EXPECT_FALSE(CanUseProceduralBounds(*system)) << c.what;
  }
}

TEST_F(ParticleUpdateTest, EveryParticleStaysInsideTheProceduralBox) {
  // A fixed seed makes a failing index n repeatable. The draws below are conditional, so adding or
  // moving one changes the systems that follow it.
  std::mt19937 random(199);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  clock->maximumParticleDelta = 0.03f;
  for (int n = 0; n < 200; ++n) {
    SCOPED_TRACE(n);
    ParticleEffectComponent* system = EmittingSystem(uniform(1.0f, 60.0f), uniform(0.05f, 2.0f), 5.0f, true);
    StartValuesModule& start = *system->startValues;
    if (n % 2 == 0) {
      // Every second system draws its lifetime between two constants. The lower curve is written
      // directly, so RefreshSegments must follow to bring the curve's derived data up to date.
      start.lifetimeAtSpawn.SetMode(kRangeCurveRandomBetweenConstants);
      SetFlatCurve(start.lifetimeAtSpawn.minCurve, start.lifetimeAtSpawn.minSegments, uniform(0.05f, 1.0f));
      start.lifetimeAtSpawn.RefreshSegments();
    }
    start.speedAtSpawn.SetScalar(uniform(-4.0f, 6.0f));
    if (n % 3 == 0) {
      start.speedAtSpawn.SetMode(kRangeCurveRandomBetweenConstants);
      SetFlatCurve(start.speedAtSpawn.minCurve, start.speedAtSpawn.minSegments, uniform(-1.0f, 1.0f));
      start.speedAtSpawn.RefreshSegments();
    }
    start.gravityScale.SetScalar(uniform(-1.0f, 2.0f));
    start.sizeAtSpawnX.SetScalar(uniform(0.0f, 0.3f));
    // Every primitive shape, with random sizes and direction blends.
    static constexpr int32_t kPrimitives[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 16};
    SpawnShapeModule& shape = system->shape;
    // The table has 14 entries, so the divisor must change with it; 200 systems use each shape at
    // least 14 times.
    shape.shapeType = kPrimitives[n % 14];
    shape.radius = uniform(0.05f, 2.0f);
    shape.angle = uniform(0.0f, 90.0f);
    shape.length = uniform(0.0f, 3.0f);
    shape.boxSizeX = uniform(0.0f, 2.0f);
    shape.boxSizeY = uniform(0.0f, 2.0f);
    shape.boxSizeZ = uniform(0.0f, 2.0f);
    shape.arc = uniform(0.0f, 360.0f);
    // The divisors 4 and 5 share no factor, so the systems include either blend alone, both
    // together, as for n = 17, and neither.
    shape.randomDirectionBlend = n % 4 == 1 ? uniform(0.0f, 1.0f) : 0.0f;
    shape.sphericalDirectionBlend = n % 5 == 2 ? uniform(0.0f, 1.0f) : 0.0f;
    if (n % 3 == 1) {
      // The velocity by age: constant, or a ramp, in the system's space or in world space.
      auto* byAge = static_cast<AgeVelocityModule*>(system->ModuleAt(kParticleSlotAgeVelocity));
      byAge->enabled = true;
      // World frame needs an even n and a ramp an n of 4k + 1, so n = 4 is constant in world space
      // and n = 1 a ramp in the system's own space.
      byAge->inWorldFrame = n % 2 == 0;
      for (RangeCurve* curve : {&byAge->velocityCurveX, &byAge->velocityCurveY, &byAge->velocityCurveZ}) {
        if (n % 4 == 1) {
          SetRampCurve(curve->maxCurve, curve->maxSegments);
          curve->SetMode(kRangeCurveCurve);
        }
        curve->SetScalar(uniform(-3.0f, 3.0f));
      }
    }
    const float angle = uniform(0.0f, 3.0f);
    // sin and cos of the same angle make a unit quaternion, a turn about x by twice that angle,
    // here up to 6 radians.
    GetTransformOfEntity(system->GetOwner())->SetLocalRotation(Quat{std::sin(angle), 0.0f, 0.0f, std::cos(angle)});
    ASSERT_TRUE(CanUseProceduralBounds(*system));
    system->Play(false);
    // Steps above the maximum of 0.03 are split by the update, so both single and divided steps
    // occur.
    const float step = uniform(0.01f, 0.05f);
    // Counts the particles compared, so a system that never emitted cannot pass by having nothing
    // to check.
    int32_t checked = 0;
    for (int update = 0; update < 120; ++update) {
      Update(system, step);
      const ParticleEffectState& state = *system->GetState();
      // Checked after each update, because a system that fell back to the scan would satisfy the
      // comparisons without testing the procedural box.
      ASSERT_TRUE(state.proceduralBounds);
      const ParticleBuffer& buffer = *system->GetBuffer();
      checked += buffer.Count();
      for (int32_t i = 0; i < buffer.Count(); ++i) {
        const float p[3] = {buffer.positionX.data[i], buffer.positionY.data[i], buffer.positionZ.data[i]};
        const float lo[3] = {state.boundsMin.x, state.boundsMin.y, state.boundsMin.z};
        const float hi[3] = {state.boundsMax.x, state.boundsMax.y, state.boundsMax.z};
        for (int a = 0; a < 3; ++a) {
          // The tolerance of 1e-4 only absorbs rounding; a particle further out means that the box
          // was derived too small.
          ASSERT_GE(p[a], lo[a] - 1e-4f) << "axis " << a << " update " << update;
          ASSERT_LE(p[a], hi[a] + 1e-4f) << "axis " << a << " update " << update;
        }
      }
    }
    EXPECT_GT(checked, 0);
  }
}

TEST_F(ParticleUpdateTest, WorkEstimates) {
  ParticleEffectComponent* system = NewSystem();
  system->emission.ratePerSecond.SetScalar(7.0f);
  system->startValues->lifetimeAtSpawn.SetScalar(1.3f);
  // 7 a second over 1.3 seconds is 9.1, rounded up to 10 so that the last particle has a place.
  EXPECT_EQ(EstimateInitialCapacity(*system), 10);
  // Bursts at 0, 0.5 and 3 within a lifetime of 1: the first two share a window.
  system->startValues->lifetimeAtSpawn.SetScalar(1.0f);
  system->emission.ratePerSecond.SetScalar(0.0f);
  SpawnRateModule& rate = system->emission;
  // The number of bursts is set before the arrays are filled. With the rate at 0 the estimate
  // comes from the bursts alone.
  rate.SetBurstsInUse(3);
  const float times[3] = {0.0f, 0.5f, 3.0f};
  const int32_t maxima[3] = {10, 20, 5};
  for (int i = 0; i < 3; ++i) {
    rate.burstTimes[i] = times[i];
    rate.burstMinCounts[i] = 0;
    rate.burstMaxCounts[i] = maxima[i];
  }
  // The window holds 10 + 20, using the maximum counts, as the minima are 0; the burst at 3 falls
  // outside it.
  EXPECT_EQ(EstimateInitialCapacity(*system), 30);
  // The reservation of the live list: the estimate under the limit, in multiples of 32.
  for (auto [limit, reserved] : {std::pair{1000, 64}, std::pair{30, 32}}) {
    // The estimate is 40. Under a limit of 1000 it rounds up to 64, under a limit of 30 it is cut
    // to 30 and rounds up to 32.
    ParticleEffectComponent* listed = NewSystem();
    listed->emission.ratePerSecond.SetScalar(40.0f);
    listed->startValues->lifetimeAtSpawn.SetScalar(1.0f);
    listed->startValues->particleLimit = limit;
    listed->JoinLiveList();
    EXPECT_EQ(listed->GetBuffer()->Capacity(), reserved) << limit;
    listed->RemoveFromLiveList();
  }
  // Update cost: nothing for a step below the time epsilon, at most 1024.
  ParticleEffectComponent* busy = NewSystem();
  busy->emission.ratePerSecond.SetScalar(1000.0f);
  clock->fixed.delta = 0.5f * static_cast<float>(kTimeEpsilon);
  // With the fourth argument true the cost follows the clock's fixed delta, here half the epsilon,
  // and not the 0.02 passed in.
  EXPECT_EQ(EstimateUpdateCost(*busy, *busy->GetState(), 0.02f, true, 4), 0);
  // 1000 a second over 0.02 seconds is 20 births. The sum of 45 times 4 is 180, well below the
  // cap.
  EXPECT_EQ(EstimateUpdateCost(*busy, *busy->GetState(), 0.02f, false, 4), (20 + 5 + 20) * 4);
  // A full second brings 1000 births, which pushes the product past the limit, so the cap is
  // returned.
  EXPECT_EQ(EstimateUpdateCost(*busy, *busy->GetState(), 1.0f, false, 4), kMaxUpdateCost);
}

}  // namespace
