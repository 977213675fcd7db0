/*
 * Checks how the classic affector changes particles over time and when it destroys its object.
 * Some tests call Animate on a hand-filled array with an exact time step, which isolates colour,
 * drag and the removal of dead particles. Others run the emitter through Step, so that emission,
 * growth and the size bounds in the frame state work together. The destruction test follows the
 * path from Step through the affector to a timed call scheduler that has to be in its global slot
 * first. Arrays made by a test are released by that test with FreeStorage.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/core/object_table.h"

#include "objects/updates/timed_call_scheduler.h"
#include "particles/tests/classic/classic_test_fixture.h"

namespace {

using ClassicAffectorTest = ClassicTest;

// One byte of the plain per-channel reference: a + (b - a) f / 256, as the two-channel form rounds.
uint8_t ReferenceChannel(uint8_t a, uint8_t b, uint32_t f) {
  // The difference is taken as a signed number so that falling channels work: 200 to 10 at f 128
  // is 200 - 95 = 105. As f stops at 255, b itself is not quite reached: 0 to 255 ends at 254.
  return static_cast<uint8_t>(a + ((static_cast<int32_t>(b) - a) * static_cast<int32_t>(f)) / 256.0);
}

TEST(ClassicColorLerpTest, MatchesAPlainChannelLoop) {
  // The second pair has rising and falling channels side by side, so a carry or borrow from one
  // channel into its neighbour in the packed word would show.
  const Rgba8Color pairs[][2] = {{{0, 0, 0, 0}, {255, 255, 255, 255}}, {{200, 10, 255, 180}, {10, 200, 0, 10}}};
  for (const auto& pair : pairs) {
    uint32_t a, b;
    std::memcpy(&a, &pair[0], 4);
    std::memcpy(&b, &pair[1], 4);
    for (uint32_t f : {0u, 1u, 128u, 255u}) {
      const uint32_t word = LerpClassicColor(a, b, f);
      Rgba8Color got;
      std::memcpy(&got, &word, 4);
      const uint8_t* ca = &pair[0].r;
      const uint8_t* cb = &pair[1].r;
      const uint8_t* cg = &got.r;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(cg[k], ReferenceChannel(ca[k], cb[k], f), 1) << k << " f " << f;
    }
  }
}

TEST_F(ClassicAffectorTest, ColourFollowsTheReversedKeys) {
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
  auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
  // The red value names the key: 0, 50, 100, 150 and 200 for keys 0 to 4.
  for (int k = 0; k < 5; ++k) affector->colorKeys[k] = Rgba8Color{static_cast<uint8_t>(50 * k), 0, 0, 255};
  ClassicParticleFrameState frame{};
  ClassicParticleArray particles;
  ClassicParticle p{};
  p.lifeTotal = 2.0f;
  // The extra 1e-4 is what the step takes away, so the colour is computed at a life of 2.0, the
  // full length.
  p.lifeLeft = 2.0f + 1e-4f;
  particles.PushBack(p);  // right after birth
  p.lifeLeft = 1.0f + 1e-4f;
  particles.PushBack(p);  // at lifeLeft 1 after the step
  affector->Animate(particles, frame, 1e-4f);
  // t is capped below 4: k = 3, f = 255, so 255/256 of the way from key 1 (50) to key 0 (0).
  EXPECT_EQ(particles[0].color.r, static_cast<uint8_t>(50 + ((0 - 50) * 255) / 256.0));
  // Half of the life is left, so t is 1 / 2 * 4 = 2.
  EXPECT_EQ(particles[1].color.r, 100);  // key 2 exactly
  particles.FreeStorage();
}

TEST_F(ClassicAffectorTest, DragIsIndependentOfTheFrameRate) {
  for (int rate : {30, 60}) {
    ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
    auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
    affector->drag = 0.5f;
    ClassicParticleFrameState frame{};
    ClassicParticleArray particles;
    ClassicParticle p{};
    p.lifeLeft = p.lifeTotal = 10.0f;
    p.velocity = Float3{4.0f, 0.0f, -2.0f};
    particles.PushBack(p);
    // One second in total at either rate. The factor for a step is the drag raised to the step's
    // length, so the steps multiply to 0.5 and 4 becomes 2. A fixed factor per step would depend
    // on the rate.
    for (int i = 0; i < rate; ++i) affector->Animate(particles, frame, 1.0f / rate);
    EXPECT_NEAR(particles[0].velocity.x, 2.0f, 1e-4f) << rate;
    EXPECT_NEAR(particles[0].velocity.z, -1.0f, 1e-4f) << rate;
    particles.FreeStorage();
  }
}

TEST_F(ClassicAffectorTest, NegativeGrowthCollapsesSizesAndKeepsTheLargest) {
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
  auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
  // Size is scaled by a power of 1 + growth, so -1 makes the base zero and the sizes collapse at
  // once.
  affector->growth = -1.0f;
  e->sizeLow = e->sizeHigh = 2.0f;
  e->rateLow = e->rateHigh = 100.0f;
  Step(e, 0.1f);
  ASSERT_GT(e->GetParticleCount(), 0);
  for (const ClassicParticle& p : e->particles) EXPECT_EQ(p.size, 0.0f);
  // Shrinking particles are largest at birth, so the bound stays at the size before growth.
  EXPECT_EQ(e->frameState.largestGrownSize, e->frameState.largestSize);
  affector->growth = 1.0f;
  Step(e, 0.1f);
  EXPECT_FLOAT_EQ(e->frameState.largestGrownSize, std::pow(2.0f, e->frameState.longestLife) * 2.0f);
}

TEST_F(ClassicAffectorTest, DyingParticlesAreReplacedByTheLast) {
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
  auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
  ClassicParticleFrameState frame{};
  ClassicParticleArray particles;
  // Particle 1 alone outlives the step of 0.1. Slot 0 dies and is filled in turn by 4, 3 and 2,
  // all dead too, and at last by 1. The slot must be examined again after each replacement, or a
  // dead particle would stay in it.
  const float lives[5] = {0.05f, 5.0f, 0.05f, 0.05f, 0.05f};
  for (int i = 0; i < 5; ++i) {
    ClassicParticle p{};
    p.lifeLeft = p.lifeTotal = lives[i];
    // The size serves as a label for the particle's first position.
    p.size = static_cast<float>(i);
    particles.PushBack(p);
  }
  affector->Animate(particles, frame, 0.1f);
  ASSERT_EQ(particles.size, 1u);
  EXPECT_EQ(particles[0].size, 1.0f);
  particles.FreeStorage();
}

TEST_F(ClassicAffectorTest, BurstWithDestroyWhenDoneSchedulesOnce) {
  auto* scheduler = static_cast<TimedCallScheduler*>(
      CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(scheduler, nullptr);
  SetGlobalSlot(kSlotTimedCallScheduler, scheduler);
  // Compared as a difference, so calls already waiting in the scheduler do not matter.
  const size_t before = scheduler->GetCallCount();
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
  auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
  affector->SetDestroyWhenDone(true);
  e->burstMode = 1;
  e->rateLow = e->rateHigh = 2.0f;
  e->lifeLow = e->lifeHigh = 0.15f;
  // Goes on well after the burst's lives of 0.15 are over, so a second scheduling would be
  // counted.
  for (int i = 0; i < 10; ++i) Step(e, 0.1f);
  EXPECT_EQ(affector->destroyState, kAffectorDestroyScheduled);
  EXPECT_EQ(scheduler->GetCallCount(), before + 1);
  // An emitter that never emits never destroys its object.
  ClassicVolumeEmitter* idle = NewVolume("ClassicParticleAffector");
  idle->emitting = 0;
  Get<ClassicParticleAffector>(idle->GetOwner())->SetDestroyWhenDone(true);
  for (int i = 0; i < 5; ++i) Step(idle, 0.1f);
  EXPECT_EQ(scheduler->GetCallCount(), before + 1);
  // The scheduler's teardown runs the destruction.
  entities.erase(std::find(entities.begin(), entities.end(), e->GetOwner()));
  // This destroys the emitter's entity as well, which is why it was taken out of the fixture's
  // list just before.
  DestroyObjectNow(scheduler);
}

TEST_F(ClassicAffectorTest, ColorKeysCrossTheScriptBoundaryAsFloats) {
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
  auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
  // Channels are clamped to 0..1, scaled by 255 and rounded: 2 gives 255, -1 gives 0, 0.5 gives
  // 127.5 and so 128, and 0.2 gives 51.
  FloatColor keys[5] = {{2.0f, -1.0f, 0.5f, 1.0f}, {}, {}, {}, {0.0f, 0.0f, 0.0f, 0.2f}};
  affector->SetColorKeys(keys);
  EXPECT_EQ(affector->colorKeys[0].r, 255);
  EXPECT_EQ(affector->colorKeys[0].g, 0);
  EXPECT_EQ(affector->colorKeys[0].b, 128);
  EXPECT_EQ(affector->colorKeys[4].a, 51);
  FloatColor back[5];
  affector->GetColorKeys(back);
  // The keys are kept as bytes, so 0.5 comes back as 128/255, about 0.502.
  EXPECT_FLOAT_EQ(back[0].b, 128.0f / 255.0f);
}

}  // namespace
