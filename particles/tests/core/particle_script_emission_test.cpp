/*
 * Drives the calls through which a script adds or replaces particles: Emit, EmitParticle,
 * EmitWithOverrides and SetParticles. The tests start from a system whose own emission and shape
 * are off, so the particles in its buffer come from the call under test. Records go in through a
 * small builder and are read back from the buffer slot by slot, next to the play state, the
 * live-list index and the flags of the system state. Several tests build on the slots and flags
 * that their earlier calls left behind, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/modules/spawn_kernels.h"
#include "particles/modules/spin_modules.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"

namespace {

class ParticleScriptEmissionTest : public ParticleTest {
 protected:
  // A world-space system without a shape or emission of its own, its emitter at (3, 4, 5).
  ParticleEffectComponent* NewPlainSystem() {
    ParticleEffectComponent* system = NewSystem();
    // With emission off, the buffer counts below stay exact: a frame that runs adds nothing to
    // them.
    system->emission.enabled = false;
    system->shape.enabled = false;
    system->GetCoreSettings()->particleSpace = kWorldSpace;
    GetTransformOfEntity(system->GetOwner())->SetLocalPosition({3.0f, 4.0f, 5.0f});
    return system;
  }
};

// Builds a white record of unit size at the origin, without velocity or rotation. Equal sizes and
// zero rotation need neither the 3D size nor the 3D rotation stream, so a test that wants one
// changes a single field.
ScriptParticle Record(float remaining, float start) {
  ScriptParticle p{};
  p.size[0] = p.size[1] = p.size[2] = 1.0f;
  p.color = 0xFFFFFFFFu;
  p.remainingLifetime = remaining;
  p.startLifetime = start;
  return p;
}

ScriptParticle ParticleAt(const ParticleBuffer& buffer, int32_t slot) {
  // Zeroed first, so a field that GetParticle might leave alone reads as 0 and not as stack
  // garbage.
  ScriptParticle p{};
  buffer.GetParticle(slot, p);
  return p;
}

TEST(ParticleEmitOverrides, MatchesTheScriptLayersRecord) {
  // The 120 bytes of the record are followed by ten one-byte flags, offsets 120 to 129, with no
  // padding at the end. As 130 is no multiple of 4, the struct cannot have the alignment of a
  // float, which is why the record is copied into it with memcpy further down.
  static_assert(sizeof(ParticleEmitOverrides) == 130);
  static_assert(offsetof(ParticleEmitOverrides, hasPosition) == 120);
  static_assert(offsetof(ParticleEmitOverrides, applyShapeToPosition) == 129);
  static_assert(sizeof(ScriptParticle) == 120);
}

TEST_F(ParticleScriptEmissionTest, EmitOfNothingChangesNothing) {
  ParticleEffectComponent* system = NewPlainSystem();
  // Zero and a negative count must both return before the system starts to play or joins the live
  // list, where liveIndex -1 means not listed.
  for (int32_t count : {0, -3}) {
    system->Emit(count);
    EXPECT_EQ(system->GetState()->playState, kParticleStopped);
    EXPECT_FALSE(system->GetState()->stopping);
    EXPECT_EQ(system->liveIndex, -1);
    EXPECT_EQ(system->GetBuffer()->Count(), 0);
  }
}

TEST_F(ParticleScriptEmissionTest, EmitPlaysAStoppedSystemAtTheEmitterAndRestoresItsMatrices) {
  ParticleEffectComponent* system = NewPlainSystem();
  ParticleEffectState& state = *system->GetState();
  // The saved fields hold values of their own that the emission must give back.
  state.localToWorld.SetIdentity();
  // m[12] is the x translation. It disagrees with the transform's x of 3 on purpose: particles at
  // -7 would show that Emit used the saved matrix instead of the emitter's present place.
  state.localToWorld.m[12] = -7.0f;
  state.worldToLocal.SetIdentity();
  state.worldToLocal.m[13] = 9.0f;
  state.emitterScale = Float3{2.0f, 2.0f, 2.0f};
  state.emitterScaleForShape = Float3{0.5f, 0.5f, 0.5f};
  state.emitterRotation.SetIdentity();
  state.emitterRotation.m[1] = 0.25f;
  // Copies taken before the call, because state is a reference and changes along with the system.
  const Matrix44 localToWorld = state.localToWorld, worldToLocal = state.worldToLocal;
  const Matrix33 rotation = state.emitterRotation;
  system->Emit(5);
  EXPECT_EQ(state.playState, kParticlePlaying);
  // Playing and stopping hold together: the system runs on for the particles it was given and ends
  // when they are gone.
  EXPECT_TRUE(state.stopping);
  EXPECT_NE(system->liveIndex, -1);
  ParticleBuffer& buffer = *system->GetBuffer();
  ASSERT_EQ(buffer.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(buffer.normalizedAge.data[i], 0.0f);
    EXPECT_FLOAT_EQ(buffer.positionX.data[i], 3.0f);
    EXPECT_FLOAT_EQ(buffer.positionY.data[i], 4.0f);
    EXPECT_FLOAT_EQ(buffer.positionZ.data[i], 5.0f);
  }
  EXPECT_EQ(std::memcmp(state.localToWorld.m, localToWorld.m, sizeof(Matrix44)), 0);
  EXPECT_EQ(std::memcmp(state.worldToLocal.m, worldToLocal.m, sizeof(Matrix44)), 0);
  EXPECT_EQ(std::memcmp(state.emitterRotation.m, rotation.m, sizeof(Matrix33)), 0);
  EXPECT_EQ(state.emitterScale.x, 2.0f);
  EXPECT_EQ(state.emitterScaleForShape.x, 0.5f);
}

TEST_F(ParticleScriptEmissionTest, EmittedParticleStopsTheSystemOnceItDied) {
  ParticleEffectComponent* system = NewPlainSystem();
  // 0.03 left of a lifetime of 1 puts the particle at 97 percent of its age, so a few frames
  // finish it.
  system->EmitParticle(Record(0.03f, 1.0f));
  EXPECT_EQ(system->GetState()->playState, kParticlePlaying);
  EXPECT_TRUE(system->GetState()->stopping);
  EXPECT_NE(system->liveIndex, -1);
  EXPECT_EQ(system->GetBuffer()->Count(), 1);
  // The limit of ten frames turns a system that fails to stop into a failed check instead of an
  // endless loop.
  for (int frame = 0; frame < 10 && system->liveIndex != -1; ++frame) {
    // RunFrame does not move the clock, so the test advances the time itself.
    clock->current.time += clock->current.delta;
    RunFrame();
  }
  EXPECT_EQ(system->GetBuffer()->Count(), 0);
  EXPECT_EQ(system->GetState()->playState, kParticleStopped);
  EXPECT_EQ(system->liveIndex, -1);
}

TEST_F(ParticleScriptEmissionTest, EmitParticleClampsLifetimesAndCreatesTheStreamsItNeeds) {
  ParticleEffectComponent* system = NewPlainSystem();
  ParticleBuffer& buffer = *system->GetBuffer();
  ParticleEffectState& state = *system->GetState();

  // Nothing left to live: no particle is stored and the system stays stopped, yet the bounds are
  // still marked for a rescan.
  system->EmitParticle(Record(0.0f, 2.0f));
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_TRUE(state.rescanBounds);
  EXPECT_EQ(state.playState, kParticleStopped);

  // 3 left of a lifetime of 2 is cut to 2. The particle takes slot 0, and the later ones in this
  // test take 1 and 2.
  system->EmitParticle(Record(3.0f, 2.0f));
  ASSERT_EQ(buffer.Count(), 1);
  EXPECT_FLOAT_EQ(ParticleAt(buffer, 0).remainingLifetime, 2.0f);
  EXPECT_FALSE(buffer.has3DRotation);
  EXPECT_FALSE(buffer.has3DSize);

  ScriptParticle turned = Record(1.0f, 1.0f);
  // Rotation about an axis other than the last needs the 3D stream, and the keep flag records that
  // a script asked for it.
  turned.rotation[0] = 0.5f;
  system->EmitParticle(turned);
  EXPECT_TRUE(buffer.has3DRotation);
  EXPECT_TRUE(state.keep3DRotation);
  EXPECT_FLOAT_EQ(ParticleAt(buffer, 1).rotation[0], 0.5f);

  ScriptParticle stretched = Record(1.0f, 1.0f);
  // Sizes 1, 2, 1 are unequal, so one stream no longer holds them; the largest of the three goes
  // into largestScriptSize.
  stretched.size[1] = 2.0f;
  system->EmitParticle(stretched);
  EXPECT_TRUE(buffer.has3DSize);
  EXPECT_TRUE(state.keep3DSize);
  EXPECT_FLOAT_EQ(state.largestScriptSize, 2.0f);
  // No module asks for 3D size or rotation: the script's streams stay all the same.
  system->UpdateStreamRequirements();
  EXPECT_TRUE(buffer.has3DSize);
  EXPECT_TRUE(buffer.has3DRotation);
  EXPECT_FLOAT_EQ(ParticleAt(buffer, 2).size[1], 2.0f);
  // Without the keep flags the unrequested groups go.
  state.keep3DSize = state.keep3DRotation = false;
  system->UpdateStreamRequirements();
  EXPECT_FALSE(buffer.has3DSize);
  EXPECT_FALSE(buffer.has3DRotation);
}

TEST_F(ParticleScriptEmissionTest, EmitWithOverridesTable) {
  struct Case {
    const char* name;
    bool hasPosition, hasVelocity, applyShape, shapeOn;
    int32_t existing, limit;
    uint32_t count;
    int32_t expectedAdded;
  };
  // The expected number is the smaller of the count and the room left, with the room never below
  // 0: 10 particles under a limit of 8 give 0, and 5 under 20 give 15. The two huge counts would
  // be -1 and -16 as signed numbers, so they must be compared unsigned.
  const Case cases[] = {
      {"at its limit", false, false, false, false, 8, 8, 4, 0},
      {"beyond its limit", false, false, false, false, 10, 8, 4, 0},
      {"given positions stay", true, false, false, true, 0, 100, 6, 6},
      {"the shape places given positions", true, false, true, true, 0, 100, 6, 6},
      {"given velocities stay", false, true, false, false, 3, 100, 5, 5},
      {"a count from anywhere", false, false, false, false, 0, 20, 0xFFFFFFFFu, 20},
      {"a count past the room", false, false, false, false, 5, 20, 0xFFFFFFF0u, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleEffectComponent* system = NewPlainSystem();
    system->shape.enabled = c.shapeOn;
    system->GetStartValues()->particleLimit = c.limit;
    system->GetStartValues()->speedAtSpawn.SetScalar(5.0f);
    ParticleBuffer& buffer = *system->GetBuffer();
    // EmitParticle does not hold to particleLimit, which is how the second case gets 10 particles
    // under a limit of 8.
    for (int32_t i = 0; i < c.existing; ++i) system->EmitParticle(Record(1.0f, 1.0f));
    ASSERT_EQ(buffer.Count(), c.existing);
    ParticleEmitOverrides parameters{};
    ScriptParticle given = Record(1.0f, 1.0f);
    given.position[0] = 0.125f, given.position[1] = -2.0f, given.position[2] = 8.0f;
    given.velocity[0] = 1.5f, given.velocity[1] = 0.0f, given.velocity[2] = -0.5f;
    std::memcpy(&parameters.particle, &given, sizeof(given));
    parameters.hasPosition = c.hasPosition;
    parameters.hasVelocity = c.hasVelocity;
    parameters.hasLifetime = 1;
    parameters.applyShapeToPosition = c.applyShape;
    // The count of live temporary allocations must be the same after the call, also in the cases
    // that add nothing.
    const int64_t temporaryBefore = ParticleLiveAllocations(kMemoryTagParticleTemporary);
    system->EmitWithOverrides(parameters, c.count);
    EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticleTemporary), temporaryBefore);
    EXPECT_TRUE(system->GetState()->rescanBounds);
    ASSERT_EQ(buffer.Count(), c.existing + c.expectedAdded);
    // New particles are appended, so the slots below existing are skipped.
    for (int32_t i = c.existing; i < buffer.Count(); ++i) {
      const ScriptParticle p = ParticleAt(buffer, i);
      if (c.hasPosition && !c.applyShape) {
        EXPECT_EQ(p.position[0], 0.125f);
        EXPECT_EQ(p.position[1], -2.0f);
        EXPECT_EQ(p.position[2], 8.0f);
      }
      if (c.hasPosition && c.applyShape) {
        // Fails only if all three coordinates are unchanged, since a shape may leave a single one
        // as it was.
        EXPECT_FALSE(p.position[0] == 0.125f && p.position[1] == -2.0f && p.position[2] == 8.0f);
      }
      if (c.hasVelocity) {
        EXPECT_EQ(p.velocity[0], 1.5f);
        EXPECT_EQ(p.velocity[2], -0.5f);
      } else {
        // The start speed of 5 along the emitter's axis.
        EXPECT_FLOAT_EQ(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                            p.velocity[2] * p.velocity[2],
                        25.0f);
      }
    }
  }
}

TEST_F(ParticleScriptEmissionTest, SetParticlesClampsDropsTheDeadAndBoundsTheRest) {
  ParticleEffectComponent* system = NewPlainSystem();
  system->EmitParticle(Record(1.0f, 1.0f));
  ScriptParticle records[5];
  for (int i = 0; i < 5; ++i) {
    records[i] = Record(1.0f, 2.0f);
    records[i].position[0] = static_cast<float>(i);
    // Position and custom value both carry the record's index, so a particle can be recognised in
    // whatever slot it lands.
    records[i].custom[1] = 100u + static_cast<uint32_t>(i);
  }
  records[0].remainingLifetime = 9.0f;   // stored as the start
  records[1].remainingLifetime = -1.0f;  // dead on arrival
  records[3].remainingLifetime = 0.0f;   // dead on arrival
  system->SetParticles(records, 5);
  ParticleBuffer& buffer = *system->GetBuffer();
  ASSERT_EQ(buffer.Count(), 3);
  float minX = 1e9f, maxX = -1e9f;
  bool sawFirst = false;
  for (int32_t i = 0; i < 3; ++i) {
    const ScriptParticle p = ParticleAt(buffer, i);
    EXPECT_NE(p.position[0], 1.0f);
    EXPECT_NE(p.position[0], 3.0f);
    // A mismatch would mean that dropping the dead mixed the streams of two records.
    EXPECT_EQ(p.custom[1], 100u + static_cast<uint32_t>(p.position[0]));
    if (p.position[0] == 0.0f) {
      sawFirst = true;
      EXPECT_FLOAT_EQ(p.remainingLifetime, 2.0f);
    }
    minX = std::min(minX, p.position[0]);
    maxX = std::max(maxX, p.position[0]);
  }
  EXPECT_TRUE(sawFirst);
  // The survivors lie at x 0, 2 and 4. The box may be larger than their centres, so only
  // containment is checked.
  EXPECT_LE(system->GetState()->boundsMin.x, minX);
  EXPECT_GE(system->GetState()->boundsMax.x, maxX);
  EXPECT_TRUE(system->GetState()->rescanBounds);
  // A count of 0 empties the buffer.
  system->SetParticles(records, 0);
  EXPECT_EQ(buffer.Count(), 0);
}

TEST_F(ParticleScriptEmissionTest, SetParticlesAfterTheSpinModuleIsTurnedOnKeepsTheirTurn) {
  ParticleEffectComponent* system = NewPlainSystem();
  system->EmitParticle(Record(1.0f, 1.0f));
  ParticleBuffer& buffer = *system->GetBuffer();
  ASSERT_FALSE(buffer.hasAngularVelocity);
  // The module is switched on while the buffer has no angular velocity stream. SetParticles has to
  // create the stream before it copies the records, or the 1.5 would have nowhere to go.
  system->ModuleAt(kParticleSlotAgeSpin)->enabled = true;
  ScriptParticle spinning = Record(1.0f, 2.0f);
  spinning.angularVelocity[2] = 1.5f;
  system->SetParticles(&spinning, 1);
  ASSERT_EQ(buffer.Count(), 1);
  EXPECT_TRUE(buffer.hasAngularVelocity);
  EXPECT_FLOAT_EQ(ParticleAt(buffer, 0).angularVelocity[2], 1.5f);
}

}  // namespace
