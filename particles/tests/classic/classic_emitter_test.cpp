/*
 * Checks the classic particle emitter from its random numbers up to its stored form. Most tests
 * build an emitter through the fixture, set each low and high limit to the same value so that the
 * random draw cannot change the result, advance it with Step and compare particle counts or
 * fields. Others go through the direct calls for emitting, reading and writing particles, the
 * per-frame hook, or a store and read back.
 */
#include <cstring>

#include "particles/tests/classic/classic_test_fixture.h"
#include "serialization/tests/stored_object.h"

namespace {

// Seeding puts the seed in x and fills the other words by a recurrence modulo 2^32. For seed 2, y
// is 2 * 0x6C078965 + 1 = 0xD80F12CB; for seed 5 the product passes 32 bits and wraps to
// 0x1C25AEFA.
TEST(ClassicRandomStreamTest, SeedsAndFirstStepMatchTheRecurrence) {
  ClassicRandomStream s;
  s.Seed(2);
  EXPECT_EQ(s.x, 2u);
  EXPECT_EQ(s.y, 0xD80F12CBu);
  EXPECT_EQ(s.z, 0x768E0D18u);
  EXPECT_EQ(s.w, 0x46B50279u);
  s.Seed(5);
  EXPECT_EQ(s.x, 5u);
  EXPECT_EQ(s.y, 0x1C25AEFAu);
  EXPECT_EQ(s.z, 0x8657D2A3u);
  EXPECT_EQ(s.w, 0x86D45550u);
  EXPECT_EQ(s.Draw(), 0x86D46DA7u);
  // The low 23 bits of the new w, 0x546DA7, are the raw number behind the uniform draw below.
  EXPECT_EQ(s.w & 0x7FFFFFu, 5533095u);
  // The uniform draw weights the high end by 1 - r.
  s.Seed(5);
  const float r = 5533095.0f * kClassicRandomScale;
  // Seeding again makes this call use the same first draw as above. Swapping the two weights would
  // still stay in range but would change every sequence, so the exact form is pinned.
  EXPECT_FLOAT_EQ(ClassicUniform(s, 10.0f, 20.0f), (1.0f - r) * 20.0f + r * 10.0f);
}

using ClassicEmitterTest = ClassicTest;

// Each step owes 10 * 0.033 = 0.33 particles. Three steps bring the carry to 0.99 and emit
// nothing; the fourth reaches 1.32 and emits one. Dropping the fraction at each step would mean
// that such short frames never emit.
TEST_F(ClassicEmitterTest, TimedEmissionCarriesFractions) {
  ClassicVolumeEmitter* e = NewVolume();
  e->rateLow = e->rateHigh = 10.0f;
  e->lifeLow = e->lifeHigh = 5.0f;
  const float carries[3] = {0.33f, 0.66f, 0.99f};
  for (float carry : carries) {
    Step(e, 0.033f);
    EXPECT_EQ(e->GetParticleCount(), 0);
    EXPECT_NEAR(e->rateCarry, carry, 1e-5f);
  }
  Step(e, 0.033f);
  EXPECT_EQ(e->GetParticleCount(), 1);
  // The capacity is reserved from the settings before emission: life x rate, rounded up.
  EXPECT_GE(e->particles.Capacity(), 50u);
}

TEST_F(ClassicEmitterTest, BurstEmitsAgainOnlyWhenAllHaveDied) {
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
  e->burstMode = 1;
  // In burst mode the rate is a count, not a count per second: 3.6 gives 4 particles at once,
  // where timed emission would owe 0.36 for this step.
  e->rateLow = e->rateHigh = 3.6f;
  e->lifeLow = e->lifeHigh = 0.5f;
  Step(e, 0.1f);
  EXPECT_EQ(e->GetParticleCount(), 4);
  int bursts = 1;
  int previous = 4;
  for (int i = 0; i < 12; ++i) {
    Step(e, 0.1f);
    const int count = e->GetParticleCount();
    // A count can rise only through a new burst, so the step before must have ended with none
    // alive. The 12 steps cover 1.2 seconds against a life of 0.5, enough for a second burst.
    if (count > previous) {
      EXPECT_EQ(previous, 0);
      EXPECT_EQ(count, 4);
      ++bursts;
    }
    previous = count;
  }
  EXPECT_GE(bursts, 2);
}

TEST_F(ClassicEmitterTest, InactiveOwnerKeepsItsParticlesAndIsNotUpdated) {
  ClassicVolumeEmitter* e = NewVolume();
  e->Emit(5, 1.0f);
  EXPECT_TRUE(e->IsListed());
  e->GetOwner()->SetActive(false);
  EXPECT_FALSE(e->IsListed());
  // Neither the update of all emitters nor a step aimed at this one may change the count while the
  // owner is inactive.
  UpdateClassicParticleEmitters();
  Step(e, 0.5f);
  EXPECT_EQ(e->GetParticleCount(), 5);
  e->GetOwner()->SetActive(true);
  EXPECT_TRUE(e->IsListed());
}

TEST_F(ClassicEmitterTest, EmitCountsNeverWrapOrPassTheLimit) {
  ClassicVolumeEmitter* e = NewVolume();
  // 2^31 does not fit a signed 32-bit count and would turn negative if narrowed before the limit
  // is applied.
  e->Emit(int64_t{1} << 31, 1.0f);
  EXPECT_EQ(e->GetParticleCount(), kClassicMaxParticles);
  e->EmitOne(Float3{}, Float3{}, 1.0f, 1.0f, Rgba8Color{}, 0.0f, 0.0f);
  EXPECT_EQ(e->GetParticleCount(), kClassicMaxParticles);
  e->ClearParticles();
  e->Emit(5, 1.0f);
  // The third value, -4294967295, becomes +1 when cut to 32 bits, so a test for negative counts
  // made after narrowing would emit one particle.
  for (int64_t bad : {int64_t{-1}, int64_t{0}, int64_t{0xFFFFFFFF} * -1, int64_t{INT32_MIN}}) {
    e->Emit(bad, 1.0f);
    EXPECT_EQ(e->GetParticleCount(), 5);
  }
}

TEST_F(ClassicEmitterTest, GetParticlesChecksTheRangeWithoutOverflow) {
  ClassicVolumeEmitter* e = NewVolume();
  e->Emit(12, 1.0f);
  ClassicParticleSnapshot out[12];
  std::memset(out, 0xAB, sizeof out);
  struct Case {
    int32_t first, count;
  };
  // With 12 particles, 5 + 10 runs past the end, and 1 + INT32_MAX overflows a 32-bit sum, which
  // could then look like a range that fits.
  for (Case c : {Case{5, 10}, Case{1, INT32_MAX}, Case{-1, 2}, Case{0, -1}}) {
    EXPECT_FALSE(e->GetParticles(out, c.first, c.count));
  }
  // A refused call must leave the caller's buffer untouched, so every byte still has the fill
  // value.
  for (const uint8_t byte : std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out + 12))) {
    ASSERT_EQ(byte, 0xAB);
  }
  // 2 + 10 = 12 ends exactly at the last particle and is allowed; output starts at index 0,
  // whatever the first particle asked for.
  ASSERT_TRUE(e->GetParticles(out, 2, 10));
  EXPECT_FLOAT_EQ(out[0].lifeLeft, e->particles[2].lifeLeft);
}

TEST_F(ClassicEmitterTest, SetParticlesConvertsAndDropsTheDead) {
  ClassicVolumeEmitter* e = NewVolume();
  ClassicParticleSnapshot records[3] = {};
  records[0].lifeLeft = 0.0f;  // dropped
  records[1].lifeLeft = 2.0f;
  records[1].lifeTotal = 1.0f;
  records[1].rotation = 180.0f;
  records[1].color[0] = 2.0f;
  records[1].color[3] = 0.5f;
  records[2].lifeLeft = 1.0f;
  records[2].lifeTotal = 3.0f;
  e->SetParticles(records, 3);
  // The dropped record leaves no gap: records 1 and 2 become particles 0 and 1.
  ASSERT_EQ(e->GetParticleCount(), 2);
  // The total life is raised from 1 to the 2 still left, so that it is never less than the
  // remaining life.
  EXPECT_FLOAT_EQ(e->particles[0].lifeTotal, 2.0f);
  EXPECT_NEAR(e->particles[0].rotation, 3.14159265f, 1e-5f);
  // Colour 2.0 is clamped to 1 before scaling, and 0.5 * 255 = 127.5 rounds up to 128. The clamp
  // is lasting: reading back gives 1.0.
  EXPECT_EQ(e->particles[0].color.r, 255);
  EXPECT_EQ(e->particles[0].color.a, 128);
  EXPECT_FLOAT_EQ(e->particles[1].lifeTotal, 3.0f);
  ClassicParticleSnapshot back;
  ASSERT_TRUE(e->GetParticles(&back, 0, 1));
  EXPECT_NEAR(back.rotation, 180.0f, 1e-3f);
  EXPECT_FLOAT_EQ(back.color[0], 1.0f);
}

TEST_F(ClassicEmitterTest, ReseedingReproducesTheSequence) {
  auto run = [&](std::vector<ClassicParticle>& out) {
    // Invoking this event puts the random state back, so both runs must draw the same numbers in
    // the same order for emission and for the affector's force.
    GetEngineEventList(kEventListSceneReplacedOthers).InvokeAll();
    ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector");
    e->rateLow = 20.0f;
    e->rateHigh = 40.0f;
    e->velocityJitter = Float3{1.0f, 2.0f, 3.0f};
    e->randomAngle = 1;
    Get<ClassicParticleAffector>(e->GetOwner())->forceJitter = Float3{1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 5; ++i) Step(e, 0.05f);
    out.assign(e->particles.begin(), e->particles.end());
  };
  std::vector<ClassicParticle> first, second;
  run(first);
  run(second);
  // An empty result would make the byte comparison pass without testing anything, and unequal
  // sizes would let it read past the shorter vector.
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(ClassicParticle)), 0);
}

TEST_F(ClassicEmitterTest, ModuleStartInstallsTheHook) {
  StartClassicParticleModule(nullptr);
  EXPECT_EQ(GetFrameHook(kClassicParticleFrameHookSlot), &UpdateClassicParticleEmitters);
  ClassicVolumeEmitter* e = NewVolume();
  e->rateLow = e->rateHigh = 100.0f;
  // The hook takes no argument and gets its time step from the clock: 100 * 0.1 = 10 particles.
  clock->current.delta = 0.1f;
  GetFrameHook(kClassicParticleFrameHookSlot)();
  EXPECT_EQ(e->GetParticleCount(), 10);
  // Not while the world stands still.
  SetGlobalModeFlag(false);
  GetFrameHook(kClassicParticleFrameHookSlot)();
  EXPECT_EQ(e->GetParticleCount(), 10);
}

TEST_F(ClassicEmitterTest, StoredFormsReadBackAndUpgradeTheInheritShare) {
  ClassicVolumeEmitter* e = NewVolume("ClassicParticleAffector", "ClassicParticleCollider");
  e->sizeLow = 0.25f;
  e->rateHigh = 33.0f;
  e->inheritFactor = 0.5f;
  e->velocityShape = Float3{1.0f, 2.0f, 3.0f};
  e->burstMode = 1;
  e->radii = Float3{2.0f, 3.0f, 4.0f};
  StoredObject stored;
  stored.Store(*e, "ClassicVolumeEmitter");
  EXPECT_EQ(stored.tree.nodes[0].version, 2);
  ClassicVolumeEmitter* copy = NewVolume();
  ASSERT_GT(stored.ReadBinary<BinaryReader>(*copy), 0u);
  EXPECT_FLOAT_EQ(copy->sizeLow, 0.25f);
  EXPECT_FLOAT_EQ(copy->rateHigh, 33.0f);
  EXPECT_FLOAT_EQ(copy->velocityShape.z, 3.0f);
  EXPECT_EQ(copy->burstMode, 1);
  EXPECT_FLOAT_EQ(copy->radii.y, 3.0f);
  ClassicVolumeEmitter* named = NewVolume();
  stored.ReadNamed(*named, "ClassicVolumeEmitter");
  EXPECT_FLOAT_EQ(named->inheritFactor, 0.5f);
  // Version 1 kept the share a hundred times larger.
  stored.tree.nodes[0].version = 1;
  stored.tree.MarkChanged();
  stored.ReadNamed(*named, "ClassicVolumeEmitter");
  // The emitter already holds 0.5 from the read before, so this value shows that the old version
  // was really read again and converted.
  EXPECT_FLOAT_EQ(named->inheritFactor, 0.5f / kClassicInheritV1Divisor);

  auto* affector = Get<ClassicParticleAffector>(e->GetOwner());
  affector->drag = 0.25f;
  affector->colorKeys[2] = Rgba8Color{1, 2, 3, 4};
  affector->SetDestroyWhenDone(true);
  StoredObject storedAffector;
  storedAffector.Store(*affector, "ClassicParticleAffector");
  ClassicVolumeEmitter* other = NewVolume("ClassicParticleAffector");
  auto* readAffector = Get<ClassicParticleAffector>(other->GetOwner());
  storedAffector.ReadBinary<BinaryReader>(*readAffector);
  EXPECT_FLOAT_EQ(readAffector->drag, 0.25f);
  EXPECT_EQ(readAffector->colorKeys[2].b, 3);
  // The armed state has to survive storing, not just the plain numbers.
  EXPECT_EQ(readAffector->destroyState, kAffectorDestroyArmed);

  auto* collider = Get<ClassicParticleCollider>(e->GetOwner());
  collider->layerMask = 0x5u;
  collider->killBelowSpeed = 2.0f;
  StoredObject storedCollider;
  storedCollider.Store(*collider, "ClassicParticleCollider");
  ClassicVolumeEmitter* third = NewVolume("ClassicParticleCollider");
  auto* readCollider = Get<ClassicParticleCollider>(third->GetOwner());
  storedCollider.ReadNamed(*readCollider, "ClassicParticleCollider");
  EXPECT_EQ(readCollider->layerMask, 0x5u);
  EXPECT_FLOAT_EQ(readCollider->killBelowSpeed, 2.0f);
}

}  // namespace
