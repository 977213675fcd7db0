// The module set's stored form on whole components, the start values, spawn rate and emitter
// velocity modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/module_interfaces.h"
#include "particles/core/particle_module_set.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/values/stored_form_support.h"
#include "physics/system/physics_module_interface.h"
#include "tools/content/stored_record.h"

namespace {

class ParticleModuleSetTest : public ParticleTest {};

// Every slot's stored fields away from their defaults.
void ChangeEverySlot(ParticleEffectComponent& system) {
  // Every value here has to differ from its default and survive a stored round trip unchanged,
  // because the tests compare bytes. A value that loading would clamp or replace belongs in a
  // validation test instead.
  CoreSettingsModule& settings = *system.GetCoreSettings();
  settings.duration = 7.5f;
  settings.looping = false;
  settings.randomSeed = 99;
  settings.particleSpace = kWorldSpace;
  settings.scaleSource = kShapeScale;
  StartValuesModule& start = *system.GetStartValues();
  start.lifetimeAtSpawn.SetScalar(2.5f);
  start.speedAtSpawn.SetMode(kRangeCurveRandomBetweenConstants);
  start.speedAtSpawn.SetScalar(-3.0f);
  start.colorAtSpawn.minColor = Rgba8Color{1, 2, 3, 4};
  start.colorAtSpawn.mode = 2;
  start.sizeAtSpawnY.SetScalar(0.25f);
  start.rotationAtSpawnZ.SetScalar(1.5f);
  start.flipRotationChance = 0.5f;
  start.particleLimit = 77;
  start.sizePerAxis = true;
  start.rotationPerAxis = true;
  start.gravityScale.SetMode(kRangeCurveCurve);
  start.gravityScale.SetScalar(0.75f);
  SpawnRateModule& rate = system.emission;
  rate.enabled = false;
  rate.ratePerSecond.SetScalar(33.0f);
  rate.ratePerDistance.SetScalar(2.0f);
  // All four burst entries are filled although only three are in use, so the byte comparisons also
  // cover the entry past the count. The pairs run from 1..10 to 4..13, and the minimum stays below
  // the maximum in each.
  for (int i = 0; i < 4; ++i) {
    rate.burstTimes[i] = 0.1f * static_cast<float>(i + 1);
    rate.burstMinCounts[i] = i + 1;
    rate.burstMaxCounts[i] = 10 + i;
  }
  rate.burstsInUse = 3;
  auto& velocity = *static_cast<EmitterVelocityModule*>(system.ModuleAt(kParticleSlotEmitterVelocity));
  velocity.followMode = kEmitterVelocityCurrent;
  velocity.velocityScale.SetScalar(4.0f);
  // Slot numbers run up to and including kParticleModuleSlotCount, hence the <=. Slots 4 and 10
  // are left out, so this loop does not touch their enabled flags.
  for (int slot = 3; slot <= kParticleModuleSlotCount; ++slot) {
    if (slot != 4 && slot != 10) system.ModuleAt(slot)->enabled = true;
  }
}

// The stored form of an older component: its version, and the few nodes a test gives.
struct OldStartValues {
  // The struct stores itself under the current module's type name, so the reader takes the old
  // form for that module's data.
  static constexpr const char* kTransferTypeName = "StartValuesModule";
  int16_t version = 1;
  bool withFactor = true;
  float factor = 0.0f;
  bool plainGravity = true;
  float gravity = 0.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Only the layout tree builder is given a version. For other archives the branch is discarded
    // at compile time, so they need no SetVersion.
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) archive.SetVersion(version);
    // Skipping the transfer leaves the node out of the stored form altogether. That is different
    // from storing a zero, and the tests use both.
    if (withFactor) archive.Transfer(factor, "emitterVelocityFactor");
    if (plainGravity) archive.Transfer(gravity, "gravityScale");
  }
};
// Holds the single rate curve with a type beside it, and one burst count under the name
// burstMinCount0. No maximum is stored, so a reader has to derive it from that count.
struct OldSpawnRate {
  static constexpr const char* kTransferTypeName = "SpawnRateModule";
  int16_t version = 1;
  int32_t type = 0;
  RangeCurve rate;
  int32_t singleCount = 7;
  int32_t inUse = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) archive.SetVersion(version);
    archive.Transfer(type, "rateType");
    archive.Transfer(rate, "rate");
    archive.Transfer(singleCount, "burstMinCount0");
    archive.Transfer(inUse, "burstsInUse");
  }
};
// By default this writes a version 1 component with start values and no spawn rate. A test sets
// version 5 when it wants to look at a nested module's upgrade or at one field by itself.
struct OldSystem {
  int16_t version = 1;
  bool withStart = true;
  bool withRate = false;
  int32_t scaleSource = kOwnScale;
  OldStartValues start;
  OldSpawnRate rate;
  template <class Archive>
  void Transfer(Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) archive.SetVersion(version);
    archive.Transfer(scaleSource, "scaleSource");
    if (withStart) archive.Transfer(start, "StartValuesModule");
    if (withRate) archive.Transfer(rate, "SpawnRateModule");
  }
};

// Writes the old struct as a named tree and reads that tree over the component. The component is
// not reset first, so values set beforehand show what the read overwrites and what it leaves
// alone.
void ReadOld(OldSystem& old, ParticleEffectComponent& into) {
  StoredObject stored;
  stored.Store(old, "ParticleEffectComponent");
  stored.ReadNamed(into, "ParticleEffectComponent");
  EXPECT_FALSE(stored.failed);
}

// The cast is unchecked and relies on the slot constant naming an EmitterVelocityModule. The
// reference points into the component, so writes through it change the system under test.
EmitterVelocityModule& VelocityOf(ParticleEffectComponent& system) {
  return *static_cast<EmitterVelocityModule*>(system.ModuleAt(kParticleSlotEmitterVelocity));
}

TEST_F(ParticleModuleSetTest, BinaryRoundTripReproducesEveryByteInBothByteOrders) {
  ParticleEffectComponent* system = NewSystem();
  const std::vector<uint8_t> defaults = WriteStoredBytes(*system);
  ChangeEverySlot(*system);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*system);
  // Without this check the round trip would prove little: if the changes never reached the stored
  // form, a reader that did nothing would pass as well.
  ASSERT_NE(bytes, defaults);
  ParticleEffectComponent* native = NewSystem();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*native, bytes));
  EXPECT_EQ(WriteStoredBytes(*native), bytes);
  EXPECT_EQ(native->GetStartValues()->particleLimit, 77);
  EXPECT_EQ(native->emission.burstsInUse, 3);
  EXPECT_EQ(VelocityOf(*native).followMode, kEmitterVelocityCurrent);
  // The last argument asks for the opposite byte order. The check below that the bytes differ from
  // the native ones keeps the swapped read from being a repeat of the first.
  const std::vector<uint8_t> reversed =
      content_tools::Store(*system, "ParticleEffectComponent", kClassIdParticleEffectComponent, 1, true).data;
  ASSERT_NE(reversed, bytes);
  ParticleEffectComponent* swapped = NewSystem();
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*swapped, reversed));
  // The owner reference (12 bytes) is stored as a file reference there; the modules follow.
  const std::vector<uint8_t> again = WriteStoredBytes(*swapped);
  // The sizes must match before the comparison, since std::equal takes its length from the first
  // range alone and would run past the end of a shorter second one.
  ASSERT_EQ(again.size(), bytes.size());
  EXPECT_TRUE(std::equal(again.begin() + 12, again.end(), bytes.begin() + 12));
  // The named form reads back to the same bytes too.
  StoredObject stored;
  stored.Store(*system, "ParticleEffectComponent");
  ParticleEffectComponent* named = NewSystem();
  stored.ReadNamed(*named, "ParticleEffectComponent");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(WriteStoredBytes(*named), bytes);
  // The readers leave the bounds to rescan.
  EXPECT_TRUE(native->GetState()->rescanBounds);
  EXPECT_TRUE(swapped->GetState()->rescanBounds);
}

TEST_F(ParticleModuleSetTest, WritersStoreTheStartValuesEnabledByteAsTrue) {
  ParticleEffectComponent* system = NewSystem();
  system->GetStartValues()->enabled = false;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*system);
  // Checked on the component that was written, not on a copy: storing sets the flag in the source
  // object itself, so a write is not free of side effects here.
  EXPECT_TRUE(system->GetStartValues()->enabled);
  ParticleEffectComponent* read = NewSystem();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_TRUE(read->GetStartValues()->enabled);
}

TEST_F(ParticleModuleSetTest, NamedReadWithoutAModuleKeepsItsDefaultsAndRunsItsPostLoadStep) {
  ParticleEffectComponent* system = NewSystem();
  system->emission.burstsInUse = 9;  // only the post-load step can bring it back into range
  // The field is assigned directly, and the stored form has no spawn rate node to replace it. The
  // negative rate can only become 0 through the post-load step, just as the 9 becomes 4.
  system->emission.ratePerSecond.scalar = -4.0f;
  OldSystem old;
  old.version = 5;
  old.withStart = false;
  ReadOld(old, *system);
  EXPECT_EQ(system->emission.burstsInUse, 4);
  EXPECT_EQ(system->emission.ratePerSecond.scalar, 0.0f);
  EXPECT_EQ(system->emission.burstMinCounts[0], kDefaultBurstCount);
  EXPECT_EQ(system->GetStartValues()->lifetimeAtSpawn.scalar, kStartScalarDefault);
  EXPECT_TRUE(system->GetStartValues()->enabled);
}

TEST_F(ParticleModuleSetTest, VersionOneEmitterVelocityFactorConvertsIntoSlotTen) {
  struct Case {
    int16_t version;
    bool withFactor;
    float factor;
    bool converts;
  };
  // The factor moves over only from a version 1 form and only when it is above zero. With 0.5 the
  // module is enabled with scale 0.5; with 0, or from version 2, it stays disabled with scale 0.
  for (const Case& c : {Case{1, true, 0.5f, true}, Case{1, true, 0.0f, false}, Case{2, true, 0.5f, false}}) {
    // The trace number tells the cases apart: 11 for version 1 with a factor, 10 for version 1
    // with zero, 21 for version 2.
    SCOPED_TRACE(c.version * 10 + (c.factor > 0));
    ParticleEffectComponent* system = NewSystem();
    OldSystem old;
    old.version = c.version;
    old.start.version = c.version;
    old.start.withFactor = c.withFactor;
    old.start.factor = c.factor;
    ReadOld(old, *system);
    EmitterVelocityModule& velocity = VelocityOf(*system);
    EXPECT_EQ(velocity.enabled, c.converts);
    EXPECT_EQ(velocity.velocityScale.scalar, c.converts ? 0.5f : 0.0f);
    EXPECT_EQ(velocity.velocityScale.mode, kRangeCurveConstant);
    EXPECT_EQ(velocity.velocityScale.segmentsValid, 1);
  }
}

TEST_F(ParticleModuleSetTest, ReadingAnotherScaleSourceMarksTheChange) {
  ParticleEffectComponent* system = NewSystem();
  ASSERT_EQ(system->GetCoreSettings()->scaleSource, kOwnScale);
  OldSystem old;
  old.version = 5;
  old.withStart = false;
  old.scaleSource = kOwnScale;
  // The first of three reads, whose order matters: own to own leaves the flag clear, own to
  // inherit sets it, and inherit to inherit must not clear it again.
  ReadOld(old, *system);
  EXPECT_FALSE(system->GetState()->scaleSourceChanged);
  old.scaleSource = kInheritScale;
  ReadOld(old, *system);
  EXPECT_TRUE(system->GetState()->scaleSourceChanged);
  // It stays set through a read that changes nothing.
  ReadOld(old, *system);
  EXPECT_TRUE(system->GetState()->scaleSourceChanged);
}

TEST_F(ParticleModuleSetTest, TruncatedStoredFormsFailAndKeepDefaults) {
  ParticleEffectComponent* system = NewSystem();
  ChangeEverySlot(*system);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*system);
  // The first cut falls inside the 12-byte owner reference, the second halfway, the third just
  // before the end. In the last case nearly all the data is there, yet the component must show its
  // defaults and not the stored limit of 77 or the three bursts.
  for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 5}) {
    SCOPED_TRACE(cut);
    ParticleEffectComponent* read = NewSystem();
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    // Created anew for each cut and before the read, so the count below belongs to this failure
    // alone.
    ReportCapture capture;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, part));
    EXPECT_GE(capture.Count(), 1u);
    EXPECT_EQ(read->GetStartValues()->particleLimit, kDefaultParticleLimit);
    EXPECT_EQ(read->emission.burstsInUse, 0);
    EXPECT_EQ(read->GetCoreSettings()->duration, kDefaultDuration);
  }
}

// --- start values ---

TEST_F(ParticleModuleSetTest, StartValuesValidationTable) {
  ParticleEffectComponent* system = NewSystem();
  StartValuesModule& start = *system->GetStartValues();
  // A lifetime that is too small is replaced by a positive minimum and not by zero, unlike the
  // sizes below, which stop at 0.
  start.lifetimeAtSpawn.scalar = 0.00001f;
  start.speedAtSpawn.scalar = -1e9f;
  start.gravityScale.scalar = 1e9f;
  start.sizeAtSpawnX.scalar = -1.0f;
  start.sizeAtSpawnY.scalar = -1.0f;
  start.sizeAtSpawnZ.scalar = -1.0f;
  // Rotation has no lower limit at zero: -50 must come through unchanged, while the same sign on a
  // size or on the particle limit is cut to 0.
  start.rotationAtSpawnX.scalar = -50.0f;
  start.particleLimit = -5;
  start.flipRotationChance = 1.5f;
  start.ValidateAfterLoad();
  EXPECT_EQ(start.lifetimeAtSpawn.scalar, kMinLifetimeReplacement);
  EXPECT_EQ(start.speedAtSpawn.scalar, kMinSignedScalar);
  EXPECT_EQ(start.gravityScale.scalar, kMaxScalar);
  EXPECT_EQ(start.sizeAtSpawnX.scalar, 0.0f);
  EXPECT_EQ(start.sizeAtSpawnY.scalar, 0.0f);
  EXPECT_EQ(start.sizeAtSpawnZ.scalar, 0.0f);
  EXPECT_EQ(start.rotationAtSpawnX.scalar, -50.0f);
  EXPECT_EQ(start.particleLimit, 0);
  EXPECT_EQ(start.flipRotationChance, 1.0f);
  // The upper bound needs a second pass because the first used the same field for the lower one.
  start.lifetimeAtSpawn.scalar = 1e9f;
  start.ValidateAfterLoad();
  EXPECT_EQ(start.lifetimeAtSpawn.scalar, kMaxScalar);
}

TEST_F(ParticleModuleSetTest, StartValuesVersionTwoPlainGravityBecomesAConstantCurve) {
  ParticleEffectComponent* system = NewSystem();
  // The curve mode is set beforehand so that the constant mode expected below can only come from
  // the conversion.
  system->GetStartValues()->gravityScale.SetMode(kRangeCurveCurve);
  OldSystem old;
  old.version = 5;
  old.start.version = 2;
  old.start.withFactor = false;
  old.start.gravity = 0.5f;
  ReadOld(old, *system);
  const RangeCurve& gravity = system->GetStartValues()->gravityScale;
  EXPECT_EQ(gravity.mode, kRangeCurveConstant);
  EXPECT_EQ(gravity.scalar, 0.5f);
  EXPECT_EQ(gravity.segmentsValid, 1);
  // Without the field the curve stays as it was.
  ParticleEffectComponent* other = NewSystem();
  other->GetStartValues()->gravityScale.SetScalar(0.25f);
  // With the node absent there is nothing to convert, and the 0.25 set above must not be replaced
  // by a zero.
  old.start.plainGravity = false;
  ReadOld(old, *other);
  EXPECT_EQ(other->GetStartValues()->gravityScale.scalar, 0.25f);
}

TEST_F(ParticleModuleSetTest, StartValuesProperties) {
  ParticleEffectComponent* system = NewSystem();
  StartValuesModule& start = *system->GetStartValues();
  StartValuesModule::SetProperty(*system, 11, 65.2f);
  EXPECT_EQ(start.colorAtSpawn.minColor.g, 65);
  EXPECT_EQ(StartValuesModule::GetProperty(*system, 11), 65.0f);
  // The value loses its fraction and then wraps to a byte: 300.7 becomes 300, and 300 - 256 = 44.
  // Rounding would give 45 and clamping 255.
  StartValuesModule::SetProperty(*system, 10, 300.7f);
  EXPECT_EQ(start.colorAtSpawn.minColor.r, 44);
  // Valid indices are 0 to 19. The snapshot shows that a write just past either end changes no
  // stored byte, and a read past the end gives 0.
  const std::vector<uint8_t> before = WriteStoredBytes(*system);
  StartValuesModule::SetProperty(*system, 20, 3.0f);
  StartValuesModule::SetProperty(*system, -1, 3.0f);
  EXPECT_EQ(StartValuesModule::GetProperty(*system, 20), 0.0f);
  EXPECT_EQ(WriteStoredBytes(*system), before);
  StartValuesModule::SetProperty(*system, 19, 0.5f);
  EXPECT_EQ(start.gravityScale.scalar, 0.5f);
  // Index 0 does not belong to the start values themselves: it reaches across to the looping flag
  // in the core settings.
  StartValuesModule::SetProperty(*system, 0, 0.0f);
  EXPECT_FALSE(system->GetCoreSettings()->looping);
  const std::vector<int32_t> types = RegisteredPropertyTypes(&StartValuesModule::RegisterProperties, &start);
  ASSERT_EQ(types.size(), 20u);
  EXPECT_EQ(types[0], kAnimatedPropertyBool);
  EXPECT_EQ(types[19], kAnimatedPropertyFloat);
}

TEST_F(ParticleModuleSetTest, StartValueSettersFromIndexTwoWaitForTheUpdate) {
  ParticleEffectComponent* system = NewSystem();
  for (int index : {0, 1, 2, 18, 19}) {
    // The flag is raised by hand to stand for a running update. A setter that waits for the update
    // leaves it cleared, so the flag afterwards tells which indices wait: 2 and up do, 0 and 1 do
    // not.
    manager->updateInFlight = true;
    StartValuesModule::SetProperty(*system, index, 1.0f);
    EXPECT_EQ(manager->updateInFlight, index < 2) << index;
    // Indices 0 and 1 leave the flag raised, so it is lowered here before the next round or the
    // teardown can take it for a real update.
    manager->updateInFlight = false;
  }
}

// --- gravity ---

class CountingPhysics : public Physics3DModuleInterface {
 public:
  void GetGravity(Float3& out) override {
    // Counting the calls lets the tests tell a module that skipped the query from one that asked
    // and got a gravity without effect.
    ++calls;
    out = gravity;
  }
  int calls = 0;
  Float3 gravity{0.0f, -10.0f, 0.0f};
};

class GravityTest : public ParticleModuleSetTest {
 protected:
  void SetUp() override {
    ParticleModuleSetTest::SetUp();
    // The previous interface is remembered before it is replaced, because the pointer is global
    // and the tests that follow share it.
    previous = GetPhysics3DModuleInterface();
    SetPhysics3DModuleInterface(&physics);
    system = NewSystem();
    ParticleBuffer& buffer = *system->GetBuffer();
    ASSERT_TRUE(buffer.Resize(8));
    for (int i = 0; i < 8; ++i) {
      // Each axis starts with its own velocity, so a mixed-up axis shows. The module velocities
      // start at 5 so that a step clearing them is visible.
      buffer.velocityX.data[i] = 1.0f;
      buffer.velocityY.data[i] = 2.0f;
      buffer.velocityZ.data[i] = 3.0f;
      buffer.moduleVelocityX.data[i] = 5.0f;
      buffer.moduleVelocityY.data[i] = 5.0f;
      buffer.moduleVelocityZ.data[i] = 5.0f;
    }
  }
  void TearDown() override {
    // The global pointer must let go of the physics member before the fixture is destroyed, or it
    // would dangle. This also restores it after a test that set it to null.
    SetPhysics3DModuleInterface(previous);
    ParticleModuleSetTest::TearDown();
  }
  void Step(float dt, bool rotation = false) {
    // Steps all eight particles, two groups of four lanes, with the same time step in every lane.
    system->GetStartValues()->UpdateStep(*system->GetCoreSettings(), *system->GetState(), *system->GetBuffer(), 0, 8,
                                         _mm_set1_ps(dt), rotation);
  }
  Physics3DModuleInterface* previous = nullptr;
  CountingPhysics physics;
  ParticleEffectComponent* system = nullptr;
};

TEST_F(GravityTest, ScaleZeroNeverAsksThePhysicsModule) {
  // The gravity scale is still at its default here, so there is nothing to ask for. The velocities
  // stay as they were, but the module velocity is cleared all the same.
  Step(0.1f);
  EXPECT_EQ(physics.calls, 0);
  EXPECT_EQ(system->GetBuffer()->velocityY.data[3], 2.0f);
  EXPECT_EQ(system->GetBuffer()->moduleVelocityX.data[7], 0.0f);
}

TEST_F(GravityTest, ConstantScaleAddsGravityInWorldAndLocalSpace) {
  system->GetStartValues()->gravityScale.SetScalar(0.5f);
  system->GetCoreSettings()->particleSpace = kWorldSpace;
  Step(0.1f);
  ParticleBuffer& buffer = *system->GetBuffer();
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(buffer.velocityX.data[i], 1.0f);
    // Gravity -10 times scale 0.5 times 0.1 s is -0.5, which takes y from 2 to 1.5.
    EXPECT_FLOAT_EQ(buffer.velocityY.data[i], 1.5f);
    EXPECT_FLOAT_EQ(buffer.velocityZ.data[i], 3.0f);
    EXPECT_EQ(buffer.moduleVelocityY.data[i], 0.0f);
  }
  // A local system turned 90 degrees about z: world -y is local -x.
  system->GetCoreSettings()->particleSpace = kLocalSpace;
  Matrix44& toLocal = system->GetState()->worldToLocal;
  toLocal.SetIdentity();
  // world-to-local of a +90 degree turn about z is a -90 degree turn: (x, y) -> (y, -x).
  toLocal.m[0] = 0.0f;
  toLocal.m[1] = -1.0f;
  toLocal.m[4] = 1.0f;
  toLocal.m[5] = 0.0f;
  Step(0.1f);
  EXPECT_NEAR(buffer.velocityX.data[0], 0.5f, 1e-6f);
  EXPECT_NEAR(buffer.velocityY.data[0], 1.5f, 1e-6f);
  // One query per step, not one per particle or per group of four.
  EXPECT_EQ(physics.calls, 2);
}

TEST_F(GravityTest, AngularVelocityIsClearedOnlyWithARotationModule) {
  ParticleBuffer& buffer = *system->GetBuffer();
  buffer.EnableAngularVelocity();
  ASSERT_TRUE(buffer.hasAngularVelocity);
  for (int i = 0; i < 8; ++i) buffer.angularVelocityZ.data[i] = 4.0f;
  Step(0.1f, false);
  EXPECT_EQ(buffer.angularVelocityZ.data[5], 4.0f);
  Step(0.1f, true);
  EXPECT_EQ(buffer.angularVelocityZ.data[5], 0.0f);
}

TEST_F(GravityTest, WithoutPhysicsOneWarningForManyCalls) {
  SetPhysics3DModuleInterface(nullptr);
  // The warning is given once and remembered beyond a single test. Without the reset, an earlier
  // test could already have used it up and the count below would be 0.
  ResetFallbackGravityWarning();
  system->GetStartValues()->gravityScale.SetScalar(1.0f);
  ReportCapture capture;
  for (int i = 0; i < 5; ++i) Step(0.1f);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Last(), kNoPhysicsGravityText);
  EXPECT_EQ(capture.reports[0].flags, static_cast<uint32_t>(kNoPhysicsGravityFlags));
  // The fallback gravity still acts in each of the five steps, including the four that give no
  // warning.
  EXPECT_NEAR(system->GetBuffer()->velocityY.data[0], 2.0f + 5 * 0.1f * kFallbackGravity[1], 1e-5f);
}

// --- spawn rate ---

TEST(SpawnRateModule, CountTable) {
  SpawnRateModule rate;
  rate.ratePerSecond.SetScalar(6.0f);
  SpawnRateAccumulator acc;
  // Starts at a value no count can have, so that it must have been written.
  int32_t continuous = -1;
  // A quarter second at 6 per second is 1.5: one particle now and 0.5 carried. The next quarter
  // adds 1.5 to the carry, giving exactly 2 and leaving nothing.
  EXPECT_EQ(rate.CountOverTime(acc, continuous, 0.25f, 0.5f, 1.0f), 1);
  EXPECT_FLOAT_EQ(acc.carry, 0.5f);
  EXPECT_EQ(rate.CountOverTime(acc, continuous, 0.5f, 0.75f, 1.0f), 2);
  EXPECT_FLOAT_EQ(acc.carry, 0.0f);
  EXPECT_EQ(continuous, 2);

  // The wrapped span 0.9 -> 0.1 counts the bursts at 0.05 and 0.95, not the one at 0.5.
  SpawnRateModule bursts;
  bursts.ratePerSecond.SetScalar(0.0f);
  const float times[3] = {0.05f, 0.5f, 0.95f};
  for (int i = 0; i < 3; ++i) {
    bursts.burstTimes[i] = times[i];
    // The counts 10, 20 and 30 give every combination of bursts except 10 + 20 against 30 its own
    // sum, so 40 can only mean the first and the third.
    bursts.burstMinCounts[i] = bursts.burstMaxCounts[i] = 10 * (i + 1);
  }
  bursts.burstsInUse = 3;
  SpawnRateAccumulator wrap;
  EXPECT_EQ(bursts.CountOverTime(wrap, continuous, 0.9f, 0.1f, 1.0f), 10 + 30);
  // This output covers the steady rate alone; burst particles are in the return value but not
  // here.
  EXPECT_EQ(continuous, 0);

  // A 5..5 burst adds exactly 5 and draws nothing.
  SpawnRateAccumulator fixed;
  // A copy of the random state taken before counting. Comparing it afterwards shows that no number
  // was drawn, which matters because an extra draw would shift every later value from the same
  // seed.
  const SpawnRateAccumulator before = fixed;
  bursts.burstsInUse = 1;
  bursts.burstMinCounts[0] = bursts.burstMaxCounts[0] = 5;
  EXPECT_EQ(bursts.CountBursts(fixed, 0.0f, 1.0f), 5);
  EXPECT_EQ(std::memcmp(before.random, fixed.random, sizeof fixed.random), 0);

  // Rate over distance at kBaselineFloat leaves the random state alone.
  EXPECT_EQ(rate.CountOverDistance(fixed, Float3{3, 4, 0}, 0.0f, 1.0f, 1.0f), 0);
  EXPECT_EQ(std::memcmp(before.random, fixed.random, sizeof fixed.random), 0);
}

TEST(SpawnRateModule, RandomBurstFromTheAccumulatorSeed) {
  SpawnRateModule rate;
  rate.ratePerSecond.SetScalar(0.0f);
  rate.burstsInUse = 1;
  // The burst lies exactly on the start of the counted span, so this also pins the start as
  // included.
  rate.burstTimes[0] = 0.0f;
  rate.burstMinCounts[0] = 2;
  rate.burstMaxCounts[0] = 5;
  SpawnRateAccumulator acc;
  SeedParticleRandom(acc.random, 5);
  // The reference: the first draw feeds the rate fraction, the second the burst: 2 + w % 4.
  uint32_t reference[4];
  SeedParticleRandom(reference, 5);
  NextParticleRandom(reference);
  const uint32_t w = NextParticleRandom(reference);
  int32_t continuous = 0;
  const int32_t count = rate.CountOverTime(acc, continuous, 0.0f, 0.1f, 1.0f);
  EXPECT_EQ(count, static_cast<int32_t>(2 + w % 4));
  // The reference above uses the same generator, so a change to the generator would move both
  // sides together. The fixed 3 pins the sequence itself for seed 5.
  EXPECT_EQ(count, 3);
}

TEST(SpawnRateModule, CountOverDistance) {
  SpawnRateModule rate;
  rate.ratePerDistance.SetScalar(4.0f);
  SpawnRateAccumulator acc;
  // The velocity (3, 4, 0) has length 5. Over half a second that is 2.5 units, and at 4 per unit
  // it makes 10 particles, spaced by an interval of 0.1.
  EXPECT_EQ(rate.CountOverDistance(acc, Float3{3, 4, 0}, 0.0f, 0.5f, 1.0f), 10);
  EXPECT_FLOAT_EQ(acc.interval, 0.1f);
}

TEST_F(ParticleModuleSetTest, SpawnRateStoredUpgradesAndBurstClamp) {
  {
    // Version 1: one count per burst.
    ParticleEffectComponent* system = NewSystem();
    OldSystem old;
    old.version = 5;
    old.withStart = false;
    old.withRate = true;
    old.rate.version = 1;
    old.rate.rate.SetScalar(12.0f);
    ReadOld(old, *system);
    // The old form has one count of 7, which becomes both ends of the range, so the upgraded burst
    // still gives exactly 7.
    EXPECT_EQ(system->emission.burstMinCounts[0], 7);
    EXPECT_EQ(system->emission.burstMaxCounts[0], 7);
    EXPECT_EQ(system->emission.ratePerSecond.scalar, 12.0f);
    EXPECT_EQ(system->emission.ratePerDistance.scalar, 0.0f);
    EXPECT_EQ(system->emission.burstsInUse, 1);
  }
  {
    // Version 2 type 1: the rate is by distance, and the bursts go.
    ParticleEffectComponent* system = NewSystem();
    OldSystem old;
    old.version = 5;
    old.withStart = false;
    old.withRate = true;
    old.rate.version = 2;
    // The stored form still says one burst in use; the upgrade of a by-distance rate has to drop
    // it and move the curve from the time rate to the distance rate.
    old.rate.type = 1;
    old.rate.rate.SetScalar(3.0f);
    ReadOld(old, *system);
    EXPECT_EQ(system->emission.ratePerDistance.scalar, 3.0f);
    EXPECT_EQ(system->emission.ratePerSecond.scalar, 0.0f);
    EXPECT_EQ(system->emission.burstsInUse, 0);
  }
  {
    // A stored count of 9 counts four bursts only.
    ParticleEffectComponent* system = NewSystem();
    SpawnRateModule& rate = system->emission;
    for (int i = 0; i < 4; ++i) rate.burstMinCounts[i] = rate.burstMaxCounts[i] = 1;
    rate.burstsInUse = 9;
    const std::vector<uint8_t> bytes = WriteStoredBytes(*system);
    ParticleEffectComponent* read = NewSystem();
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
    EXPECT_EQ(read->emission.burstsInUse, 4);
    SpawnRateAccumulator acc;
    // Set again so that the count below meets the out-of-range 9 whatever the write did to the
    // field. CountBursts has to stop at four by itself, without relying on the clamp made on
    // loading.
    rate.burstsInUse = 9;
    EXPECT_EQ(rate.CountBursts(acc, 0.0f, 1.0f), 4);
  }
}

// --- emitter velocity ---

TEST_F(ParticleModuleSetTest, EmitterVelocitySteps) {
  ParticleEffectComponent* system = NewSystem();
  ParticleBuffer& buffer = *system->GetBuffer();
  ASSERT_TRUE(buffer.Resize(4));
  // The step adds to the module velocity and does not overwrite it, so the buffer must start from
  // zero for the sums below.
  for (int i = 0; i < 4; ++i) buffer.moduleVelocityX.data[i] = buffer.moduleVelocityY.data[i] = 0.0f;
  EmitterVelocityModule& velocity = VelocityOf(*system);
  velocity.enabled = true;
  velocity.followMode = kEmitterVelocityCurrent;
  velocity.velocityScale.SetScalar(2.0f);
  system->GetState()->emitterVelocity = Float3{1.0f, 0.0f, 0.0f};
  // Everything is captured by reference, so each call sees the follow mode and particle space set
  // just before it.
  auto step = [&] { velocity.UpdateStep(*system->GetCoreSettings(), *system->GetState(), buffer, 0, 4); };
  system->GetCoreSettings()->particleSpace = kLocalSpace;
  step();
  EXPECT_EQ(buffer.moduleVelocityX.data[0], 0.0f);
  system->GetCoreSettings()->particleSpace = kWorldSpace;
  step();
  step();
  for (int i = 0; i < 4; ++i) {
    // Two world-space steps each add velocity 1 times scale 2, which makes 4. The earlier
    // local-space step added nothing.
    EXPECT_EQ(buffer.moduleVelocityX.data[i], 4.0f);
    EXPECT_EQ(buffer.moduleVelocityY.data[i], 0.0f);
  }
  // In this mode the update step adds nothing, so the 4 stays.
  velocity.followMode = kEmitterVelocityAtBirth;
  step();
  EXPECT_EQ(buffer.moduleVelocityX.data[0], 4.0f);
}

TEST_F(ParticleModuleSetTest, EmitterVelocityStoredModeAndClamp) {
  ParticleEffectComponent* system = NewSystem();
  EmitterVelocityModule& velocity = VelocityOf(*system);
  // Neither value is valid: 7 is no follow mode and must read back as at-birth, and the huge scale
  // must come back as the maximum.
  velocity.followMode = static_cast<EmitterVelocityMode>(7);
  velocity.velocityScale.scalar = 1e9f;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*system);
  ParticleEffectComponent* read = NewSystem();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_EQ(VelocityOf(*read).followMode, kEmitterVelocityAtBirth);
  EXPECT_EQ(VelocityOf(*read).velocityScale.scalar, kMaxScalar);
  EmitterVelocityModule::SetProperty(*read, 0, 3.0f);
  EXPECT_EQ(EmitterVelocityModule::GetProperty(*read, 0), 3.0f);
  EXPECT_EQ(EmitterVelocityModule::GetProperty(*read, 1), 0.0f);
}

}  // namespace

namespace {

TEST_F(ParticleModuleSetTest, HugeCurveKeyCountFailsWithAClearError) {
  ParticleEffectComponent* system = NewSystem();
  std::vector<uint8_t> bytes = WriteStoredBytes(*system);
  // After the owner reference (12 bytes), the duration, the time scale and four flags: the initial
  // delay's scalar, then its first curve's key count.
  const size_t countAt = 12 + 4 + 4 + 4 + 4;
  uint32_t stored;
  std::memcpy(&stored, bytes.data() + countAt, 4);
  // Also guards the offset: 12 + 4 + 4 + 4 + 4 = 28 is worked out by hand, and if the stored
  // layout changes this fails before the wrong bytes are overwritten.
  ASSERT_EQ(stored, 2u);  // the flat curve's two keys
  // The largest positive 32-bit count, far beyond the data that follows. The read has to fail with
  // a report and leave the defaults in place.
  const uint32_t huge = 0x7FFFFFFFu;
  std::memcpy(bytes.data() + countAt, &huge, 4);
  ParticleEffectComponent* read = NewSystem();
  ReportCapture capture;
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_GE(capture.Count(), 1u);
  EXPECT_EQ(read->GetStartValues()->particleLimit, kDefaultParticleLimit);
  EXPECT_EQ(read->GetStartValues()->lifetimeAtSpawn.scalar, kStartScalarDefault);
  EXPECT_EQ(read->emission.ratePerSecond.scalar, kDefaultEmissionRate);
}

}  // namespace

namespace {

// The hook is a plain function and cannot carry state, so the lines live in a function-local
// static that it shares with the test. They outlast a test and have to be cleared before use.
std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}
bool KeepLine(int, const char* format, va_list arguments) {
  char text[512];
  // Longer lines are cut to 511 characters and a terminator, and the text is copied into the list
  // before the buffer goes out of scope.
  vsnprintf(text, sizeof text, format, arguments);
  LoggedLines().push_back(text);
  return false;
}

TEST_F(ParticleModuleSetTest, ASystemLoadedFromAFileLogsOneLine) {
  ParticleEffectComponent* system = NewSystem();
  system->emission.ratePerSecond.SetScalar(20.0f);
  system->GetStartValues()->lifetimeAtSpawn.SetScalar(2.0f);
  LoggedLines().clear();
  SetLogFilterHook(&KeepLine);
  system->CompleteSetup(kSetupLoadedFromFile);
  system->CompleteSetup(kSetupCreatedAtRunTime);
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // hook installed for later tests.
  SetLogFilterHook(nullptr);
  // Setup is completed twice, but only the load from a file logs; creation at run time stays
  // silent.
  ASSERT_EQ(LoggedLines().size(), 1u);
  // The rate of 20 and the lifetime of 2 come from the values set above, the other figures from
  // the defaults, so changing a default changes this text too.
  EXPECT_EQ(LoggedLines()[0],
            "particles: 'p' loaded: duration 5 s, looping, 20/s, lifetime 2 s, limit 1000, playing\n");
}

}  // namespace
