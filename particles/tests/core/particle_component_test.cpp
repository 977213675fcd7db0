/*
 * Checks single particle systems through their own calls: seeding, the play, pause, stop and cull
 * cycle, the release of shared modules, the data prepared for rendering, the script setters, the
 * emitter matrices and auto play across a hierarchy. The fixture tests create systems with
 * NewSystem, drive them by hand without running frames, and then read the state, the modules and
 * the manager directly. A liveIndex of -1 means that a system is not in the manager's live list.
 * The final test does without the fixture, because it starts and stops the object system itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/math/quaternion.h"
#include "graphics/device/graphics_capabilities.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/values/simd_random.h"
#include "particles/modules/sprite_sheet_module.h"
#include "render/pipeline/nodes/renderer.h"

namespace {

// gtest builds a new fixture for each test, and the tests lean on that: two of them expect the
// same first seed, 2262068647, which holds only if the manager's generator starts again from 5.
class ParticleComponentTest : public ParticleTest {};

TEST_F(ParticleComponentTest, ManagerSeedsSystems) {
  // The four words form a chain: each is the one before times 1812433253 plus 1, cut to 32 bits.
  // From 5 that gives 9062166266, and less 2 * 2^32 it is 472231674.
  EXPECT_EQ(manager->random[0], 5u);
  EXPECT_EQ(manager->random[1], 472231674u);
  EXPECT_EQ(manager->random[2], 2253902499u);
  EXPECT_EQ(manager->random[3], 2262062416u);
  ParticleEffectComponent* system = NewSystem();
  system->GetCoreSettings()->reseedOnPlay = true;
  system->Play(true);
  // The seed is one xorshift step over the four words. With t = 5 ^ (5 << 11) = 10245 and w =
  // 2262062416, it is w ^ (w >> 19) ^ t ^ (t >> 8) = 2262068647. The DrawSeed below gives the
  // second step of the same sequence, so Play must have drawn exactly once.
  EXPECT_EQ(system->GetCoreSettings()->randomSeed, 2262068647u);
  EXPECT_EQ(manager->DrawSeed(), 3082244601u);
}

TEST_F(ParticleComponentTest, FixedSeedRestartsIdentically) {
  ParticleEffectComponent* system = NewSystem();
  CoreSettingsModule& settings = *system->GetCoreSettings();
  settings.reseedOnPlay = false;
  settings.randomSeed = 42;
  for (int restart = 0; restart < 3; ++restart) {
    // The system is stopped and cleared ahead of each Play, so every pass starts a new run.
    // Expecting the same words three times shows that neither generator carries anything over from
    // the run before.
    system->Stop(false);
    system->Play(true);
    const uint32_t* r = system->GetState()->emission.random;
    EXPECT_EQ(r[0], 42u);
    // The same chain as in the manager, here from the system's own seed: 42 * 1812433253 + 1 =
    // 76122196627, less 17 * 2^32, is 3107752595.
    EXPECT_EQ(r[1], 3107752595u);
    EXPECT_EQ(r[2], 1225807616u);
    EXPECT_EQ(r[3], 4076950273u);
    EXPECT_EQ(settings.randomSeed, 42u);
    // The start values' spawn generator reseeds too: lane k from 42 + 367 k.
    const SimdRandom& spawn = system->GetStartValues()->spawnRandom;
    EXPECT_EQ(spawn.x[0], 42u);
    // Lane 3 starts from 42 + 1101 = 1143; the offset keeps the lanes from producing identical
    // numbers. Lane 0 has no offset, so its words equal those of the emission generator above.
    EXPECT_EQ(spawn.x[3], 42u + 3u * 367u);
    EXPECT_EQ(spawn.y[0], 3107752595u);
  }
}

TEST_F(ParticleComponentTest, InitialDelayIsSampledFromTheSeed) {
  ParticleEffectComponent* system = NewSystem();
  CoreSettingsModule& settings = *system->GetCoreSettings();
  settings.reseedOnPlay = false;
  settings.randomSeed = 2;
  RangeCurve& delay = settings.initialDelay;
  // A flat maximum of 3 and a flat minimum of 1 make the delay 1 + (3 - 1) * fraction. For seed 2
  // the fraction is about 0.41488, hence the 1.829757 expected below.
  SetFlatCurve(delay.maxCurve, delay.maxSegments, 3.0f);
  SetFlatCurve(delay.minCurve, delay.minSegments, 1.0f);
  delay.SetScalar(1.0f);
  delay.SetMode(kRangeCurveRandomBetweenConstants);
  system->Play(true);
  // The literal pins the value itself. The check after it would still pass if
  // RandomFractionFromSeed and the sampling changed together.
  EXPECT_NEAR(system->GetState()->delayRemaining, 1.829757f, 1e-6f);
  EXPECT_FLOAT_EQ(system->GetState()->delayRemaining, 1.0f + 2.0f * RandomFractionFromSeed(2));
}

TEST_F(ParticleComponentTest, LifeCycleTable) {
  enum Event { kPlay, kPause, kStopKeep, kStopClear, kSimulate, kDeactivate };
  enum Start { kFresh, kPlaying, kPaused, kPlayingWithParticles, kPlayingNeedsRestart };
  struct Case {
    Start from;
    Event event;
    ParticlePlayState playState;
    bool needsRestart, stopping, listed;
    int32_t particles;
  };
  // Rows worth comparing: Stop(true) with three particles leaves the system Playing with stopping
  // set, but without particles it is Stopped at once, and in both cases it stays listed. Pause,
  // Simulate and Deactivate take it off the list. Play after a pause resumes with needsRestart
  // false, whereas Play on a stopping system leaves it true and keeps the three particles.
  const Case cases[] = {
      {kFresh, kPlay, kParticlePlaying, true, false, true, 0},
      {kPaused, kPlay, kParticlePlaying, false, false, true, 0},
      {kPlayingNeedsRestart, kPlay, kParticlePlaying, true, false, true, 3},
      {kPlaying, kPause, kParticlePaused, false, false, false, 0},
      {kPlayingWithParticles, kStopKeep, kParticlePlaying, true, true, true, 3},
      {kPlaying, kStopKeep, kParticleStopped, true, true, true, 0},
      {kPlayingWithParticles, kStopClear, kParticleStopped, true, true, true, 0},
      {kPlayingWithParticles, kSimulate, kParticlePaused, false, false, false, 3},
      {kPlayingWithParticles, kDeactivate, kParticleStopped, true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " event " << c.event);
    ParticleEffectComponent* system = NewSystem();
    ParticleEffectState& state = *system->GetState();
    // The counts below are the particles set here: the system emits none of its own.
    system->emission.enabled = false;
    if (c.from != kFresh) system->Play(true);
    if (c.from == kPaused) system->Pause();
    // The particles have to be there before the Stop(true) below: with an empty buffer that call
    // would stop the system at once, as the kPlaying row shows, and the start state would be a
    // different one.
    if (c.from == kPlayingWithParticles || c.from == kPlayingNeedsRestart) system->GetBuffer()->Resize(3);
    if (c.from == kPlayingNeedsRestart) {
      system->Stop(true);
      // Any time other than zero will do; it lets the check at the end of the pass prove that Play
      // set the time back to 0.
      state.systemTime = 2.0f;
    }
    switch (c.event) {
      case kPlay: system->Play(true); break;
      case kPause: system->Pause(); break;
      case kStopKeep: system->Stop(true); break;
      case kStopClear: system->Stop(false); break;
      case kSimulate: system->Simulate(0.5f, 1); break;
      case kDeactivate: system->Deactivate(0); break;
    }
    EXPECT_EQ(state.playState, c.playState);
    EXPECT_EQ(state.needsRestart, c.needsRestart);
    EXPECT_EQ(state.stopping, c.stopping);
    EXPECT_EQ(system->liveIndex != -1, c.listed);
    EXPECT_EQ(system->GetBuffer()->Count(), c.particles);
    if (c.from == kPlayingNeedsRestart) {
      EXPECT_EQ(state.systemTime, 0.0f);  // a new cycle
    }
  }
}

TEST_F(ParticleComponentTest, PlayOnAnInactiveEntityChangesNothing) {
  ParticleEffectComponent* system = NewSystem();
  // With reseeding on, a Play that went through would draw a seed and so change both randomSeed
  // and the manager's generator. The checks at the end rule out both.
  system->GetCoreSettings()->reseedOnPlay = true;
  system->GetOwner()->SetActive(false);
  const ParticleEffectState before = *system->GetState();
  const uint32_t seed = system->GetCoreSettings()->randomSeed;
  system->Play(true);
  const ParticleEffectState& after = *system->GetState();
  EXPECT_EQ(std::memcmp(&before.pendingTime, &after.pendingTime, offsetof(ParticleEffectState, pendingSpawns)), 0);
  EXPECT_EQ(system->GetCoreSettings()->randomSeed, seed);
  EXPECT_EQ(system->liveIndex, -1);
  EXPECT_EQ(manager->random[0], 5u);
}

// The observer is a plain function pointer and cannot carry data, so its destination is passed
// through this global. It points to a vector local to the test and must be null again before that
// vector goes out of scope.
std::vector<int32_t>* gReleased = nullptr;
void RecordRelease(int32_t slot) {
  if (gReleased != nullptr) gReleased->push_back(slot);
}

TEST_F(ParticleComponentTest, RenderHolderKeepsTheSnapshotModules) {
  std::vector<int32_t> released;
  gReleased = &released;
  SetParticleModuleReleaseObserver(&RecordRelease);
  // Allocations are compared with this starting count, so whatever else is already held under the
  // same tag does not matter.
  const int64_t recordsBefore = ParticleLiveAllocations(kMemoryTagParticles);
  ParticleEffectComponent* system = NewSystem();
  // The state, the core settings, the start values, slots 5 to 22 and the buffer.
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticles) - recordsBefore, 22);
  system->GetBuffer()->Resize(3);
  // The snapshot has to be taken while the system is alive. Its references keep nine modules and
  // the buffer from being freed when the entity is destroyed below.
  ParticleRenderSnapshot snapshot = TakeParticleSnapshot(*system);  // a render job's reference
  // Objects are deleted here and now, not on the deletion thread.
  StopObjectDeletionThread();
  DestroyEntityHierarchy(entities.back());
  entities.pop_back();
  // The state, the core settings, ten modules and the inline shape and emission went; the nine and
  // the buffer stay.
  const std::vector<int32_t> atDestruction{9, 10, 11, 12, 13, 18, 14, 19, 20, 21, 4, 3};
  // Twelve slots are reported and the live count falls by twelve, from 22 to 10, but they are not
  // the same twelve. Slots 3 and 4 are reported although they are inline and have no allocation of
  // their own; the state and the core settings each give up an allocation but report no slot.
  EXPECT_EQ(released.size(), atDestruction.size());
  EXPECT_TRUE(released == atDestruction);
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticles) - recordsBefore, 10);  // nine modules and the buffer
  // What the holder reads is still there (the address sanitizer sees any early free).
  EXPECT_GE(snapshot.buffer->Capacity(), 3);
  // The index is a position in the snapshot, not a slot number. The release order further down
  // begins 7, 17, 2, so position 2 happens to hold slot 2, the start values.
  EXPECT_EQ(static_cast<StartValuesModule*>(snapshot.modules[2])->particleLimit, kDefaultParticleLimit);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(snapshot.modules[i]->enabled, i == 2);  // the start values are always on
  // Emptied so that the next comparison sees only what the snapshot's release frees.
  released.clear();
  // The holder lets go: it frees in snapshot order.
  ReleaseParticleSnapshot(snapshot);
  EXPECT_EQ(released, (std::vector<int32_t>{7, 17, 2, 6, 16, 5, 15, 8, 22}));
  EXPECT_EQ(ParticleLiveAllocations(kMemoryTagParticles), recordsBefore);
  SetParticleModuleReleaseObserver(nullptr);
  gReleased = nullptr;
}

TEST_F(ParticleComponentTest, CullingAndExpiry) {
  ParticleEffectComponent* system = NewSystem();
  system->Play(true);
  // While this flag is false, Cull refuses: it returns false and the system stays listed and is
  // not marked as culled.
  SetGlobalModeFlag(false);
  EXPECT_FALSE(system->Cull());
  EXPECT_FALSE(system->GetState()->culled);
  EXPECT_NE(system->liveIndex, -1);
  SetGlobalModeFlag(true);
  CoreSettingsModule& settings = *system->GetCoreSettings();
  settings.looping = false;
  settings.duration = 5.0f;
  system->GetStartValues()->lifetimeAtSpawn.SetScalar(2.0f);
  // Culling takes the system off the list without stopping it. From here on only the clock moves,
  // so the answers of IsPlaying and IsAlive have to follow from elapsed time.
  EXPECT_TRUE(system->Cull());
  EXPECT_EQ(system->liveIndex, -1);
  EXPECT_TRUE(system->IsPlaying());
  EXPECT_TRUE(system->IsAlive());
  // The limit is 5 + 2 = 7 seconds: 6.5 lies within it, and the further second below makes 7.5,
  // which lies beyond.
  clock->current.time += 6.5;  // within duration plus lifetime: its last particles may still live
  EXPECT_TRUE(system->IsPlaying());
  EXPECT_TRUE(system->IsAlive());
  clock->current.time += 1.0;  // more than duration plus lifetime
  EXPECT_FALSE(system->IsPlaying());
  EXPECT_FALSE(system->IsAlive());
  EXPECT_TRUE(system->IsStopped());
  // Play keeps a culled system with procedural bounds out of the list.
  system->Play(true);
  EXPECT_EQ(system->liveIndex, -1);
  EXPECT_TRUE(system->GetState()->culled);
  // Made visible after its cycle ended unseen, it is stopped rather than simulated.
  clock->current.time += 7.5;
  // Two particles are put in by hand so that the final count of 0 proves the buffer was cleared.
  // The 7.5 seconds are again past the limit of 7.
  system->GetBuffer()->Resize(2);
  system->OnBecameVisible();
  EXPECT_FALSE(system->GetState()->culled);
  EXPECT_EQ(system->GetState()->playState, kParticleStopped);
  EXPECT_EQ(system->GetBuffer()->Count(), 0);
  // A looping system never expires while it emits, and joins the list again when seen.
  settings.looping = true;
  system->Play(true);
  ASSERT_TRUE(system->Cull());
  // Twelve seconds would be well past the 7 second limit if the system were not looping.
  clock->current.time += 12.0;
  EXPECT_TRUE(system->IsPlaying());
  system->OnBecameVisible();
  EXPECT_EQ(system->GetState()->playState, kParticlePlaying);
  EXPECT_NE(system->liveIndex, -1);
}

TEST_F(ParticleComponentTest, ColourBytesSwapForBgraDevices) {
  ParticleEffectComponent* system = NewSystem();
  ParticleBuffer& buffer = *system->GetBuffer();
  buffer.Reserve(32);
  buffer.Resize(2);
  buffer.color[0] = 0x11223344u;  // bytes 44 33 22 11 in memory
  buffer.color[1] = 0x11223344u;
  buffer.sizeX[0] = 1.5f;
  buffer.sizeX[1] = 2.5f;
  // There are two particles but room for four, because the output is padded to a full group of
  // four. Shorter arrays would be overrun.
  uint32_t colors[4];
  float sizes[4], unused[4];
  ParticleRenderAttributes out{colors, sizes, unused, unused, nullptr};
  GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  ASSERT_NE(capabilities, nullptr);
  // The capabilities object is shared, so the old value is put back right after the call and ahead
  // of the checks.
  const uint8_t saved = capabilities->swapsColorBytes;
  capabilities->swapsColorBytes = 1;
  PrepareRenderAttributes(*system, out);
  capabilities->swapsColorBytes = saved;
  // Bytes 0 and 2 change places and the other two stay: 44 33 22 11 becomes 22 33 44 11. Both
  // particles have the same colour, so it is the sizes below that show which one the padding
  // repeats.
  const uint8_t expected[4] = {0x22, 0x33, 0x44, 0x11};
  EXPECT_EQ(std::memcmp(&colors[0], expected, 4), 0);
  EXPECT_EQ(std::memcmp(&colors[3], expected, 4), 0);  // the padding repeats the last particle
  EXPECT_EQ(sizes[1], 2.5f);
  EXPECT_EQ(sizes[3], 2.5f);
}

TEST_F(ParticleComponentTest, ScriptAccessors) {
  ParticleEffectComponent* system = NewSystem();
  ParticleEffectComponent& s = *system;
  const StartValuesModule& start = *s.GetStartValues();
  const ParticleEffectState& state = *s.GetState();
  // Each row sets through the accessor, then checks the field (through the getter where there is
  // one) and whether the bounds must be rescanned afterwards.
  struct Row {
    const char* name;
    // Lambdas without captures convert to these plain function pointers, so a row works only on
    // the component handed to it.
    void (*set)(ParticleEffectComponent&);
    bool (*holds)(ParticleEffectComponent&);
    bool rescans;
  };
  // The rows run in order on one system, and the order matters: automatic seeding is switched on
  // just before the random seed row, which can then show that it was switched off. Only the last
  // three rows, lifetime, speed and gravity, expect a rescan.
  const Row rows[] = {
      {"initial delay", [](ParticleEffectComponent& c) { c.SetInitialDelay(1.25f); },
       [](ParticleEffectComponent& c) {
         return c.GetInitialDelay() == 1.25f && c.GetCoreSettings()->initialDelay.segmentsValid != 0;
       },
       false},
      {"duration", [](ParticleEffectComponent& c) { c.SetDuration(7.0f); },
       [](ParticleEffectComponent& c) { return c.GetDuration() == 7.0f; }, false},
      {"time scale", [](ParticleEffectComponent& c) { c.SetTimeScale(0.5f); },
       [](ParticleEffectComponent& c) { return c.GetTimeScale() == 0.5f; }, false},
      {"looping", [](ParticleEffectComponent& c) { c.SetLooping(false); },
       [](ParticleEffectComponent& c) { return !c.GetLooping(); }, false},
      {"warm start", [](ParticleEffectComponent& c) { c.SetWarmStart(true); },
       [](ParticleEffectComponent& c) { return c.GetWarmStart(); }, false},
      {"auto play", [](ParticleEffectComponent& c) { c.SetAutoPlay(false); },
       [](ParticleEffectComponent& c) { return !c.GetAutoPlay(); }, false},
      {"particle space", [](ParticleEffectComponent& c) { c.SetParticleSpace(kWorldSpace); },
       [](ParticleEffectComponent& c) { return c.GetParticleSpace() == kWorldSpace; }, false},
      {"scale source", [](ParticleEffectComponent& c) { c.SetScaleSource(kShapeScale); },
       [](ParticleEffectComponent& c) { return c.GetScaleSource() == kShapeScale; }, false},
      {"space transform", [](ParticleEffectComponent& c) { c.SetSpaceTransform(77); },
       [](ParticleEffectComponent& c) { return c.GetSpaceTransform() == 77; }, false},
      {"auto random seed", [](ParticleEffectComponent& c) { c.SetAutoRandomSeed(true); },
       [](ParticleEffectComponent& c) { return c.GetAutoRandomSeed(); }, false},
      // Setting the seed turns automatic seeding off.
      {"random seed", [](ParticleEffectComponent& c) { c.SetRandomSeed(99); },
       [](ParticleEffectComponent& c) { return c.GetRandomSeed() == 99u && !c.GetAutoRandomSeed(); }, false},
      {"time", [](ParticleEffectComponent& c) { c.SetTime(1.5f); },
       [](ParticleEffectComponent& c) { return c.GetState()->systemTime == 1.5f; }, false},
      {"start size", [](ParticleEffectComponent& c) { c.SetStartSize(0.3f); },
       [](ParticleEffectComponent& c) { return c.GetStartValues()->sizeAtSpawnX.scalar == 0.3f; }, false},
      {"start rotation", [](ParticleEffectComponent& c) { c.SetStartRotation(0.7f); },
       [](ParticleEffectComponent& c) { return c.GetStartRotation3D().z == 0.7f; }, false},
      {"start rotation 3D", [](ParticleEffectComponent& c) { c.SetStartRotation3D({0.1f, 0.2f, 0.3f}); },
       [](ParticleEffectComponent& c) {
         const Float3 r = c.GetStartRotation3D();
         return r.x == 0.1f && r.y == 0.2f && r.z == 0.3f && c.GetStartValues()->rotationAtSpawnY.segmentsValid != 0;
       },
       false},
      // Each channel through QuantizeUnitFloat: clamped, times 255, rounded; read back divided by 255.
      {"start colour", [](ParticleEffectComponent& c) { c.SetStartColor({0.5f, 1.5f, -0.25f, 0.2f}); },
       [](ParticleEffectComponent& c) {
         // 0.5 * 255 = 127.5 is stored as 128, so it reads back as 128 / 255, about 0.502, and not
         // as 0.5. The inputs 1.5 and -0.25 clamp to 255 and 0, and 0.2 gives 51.
         const Rgba8Color stored = c.GetStartValues()->colorAtSpawn.maxColor;
         const FloatColor read = c.GetStartColor();
         return stored.r == 128 && stored.g == 255 && stored.b == 0 && stored.a == 51 && read.r == 128.0f / 255.0f &&
                read.g == 1.0f && read.b == 0.0f && read.a == 51.0f / 255.0f;
       },
       false},
      {"maximum particles", [](ParticleEffectComponent& c) { c.SetMaxParticles(12); },
       [](ParticleEffectComponent& c) { return c.GetMaxParticles() == 12; }, false},
      {"start lifetime", [](ParticleEffectComponent& c) { c.SetStartLifetime(2.5f); },
       [](ParticleEffectComponent& c) { return c.GetStartValues()->lifetimeAtSpawn.scalar == 2.5f; }, true},
      {"start speed", [](ParticleEffectComponent& c) { c.SetStartSpeed(4.0f); },
       [](ParticleEffectComponent& c) { return c.GetStartValues()->speedAtSpawn.scalar == 4.0f; }, true},
      {"gravity scale", [](ParticleEffectComponent& c) { c.SetGravityScale(0.25f); },
       [](ParticleEffectComponent& c) { return c.GetStartValues()->gravityScale.scalar == 0.25f; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, or a flag raised by an earlier setter would be taken for the work of
    // this one.
    s.GetState()->rescanBounds = false;
    row.set(s);
    EXPECT_TRUE(row.holds(s));
    EXPECT_EQ(state.rescanBounds, row.rescans);
  }
  EXPECT_EQ(start.lifetimeAtSpawn.scalar, 2.5f);
  // Sheet tiles: (1, 1) while the sprite sheet is disabled, its grid once enabled.
  auto& sheet = *static_cast<SpriteSheetModule*>(s.ModuleAt(kParticleSlotSpriteSheet));
  // The grid is filled in while the module is still disabled, so a result of (1, 1) shows that the
  // getter goes by the enabled flag. Since x and y start at 0, the ones must come from the call.
  sheet.tilesX = 3;
  sheet.tilesY = 2;
  int32_t x = 0, y = 0;
  s.GetSheetTiles(x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  sheet.enabled = true;
  s.GetSheetTiles(x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 2);
  ASSERT_TRUE(ResizeArrayElements(s.GetBuffer()->moduleRecords, 2, kMemoryTagParticleStream));
  EXPECT_EQ(s.GetCollisionRecordCount(), 2);
}

// A root emitter takes a shorter way to its matrices; it must give what the world queries of its
// transform give, for every scale source.
TEST_F(ParticleComponentTest, EmitterMatricesFollowTheTransform) {
  ParticleEffectComponent* root = NewSystem();
  ParticleEffectComponent* child = NewSystem();
  TransformComponent* rootTransform = GetTransformOfEntity(root->GetOwner());
  TransformComponent* childTransform = GetTransformOfEntity(child->GetOwner());
  childTransform->SetParent(rootTransform, 0);
  rootTransform->SetLocalPosition({1.0f, -2.0f, 3.5f});
  rootTransform->SetLocalRotation(QuaternionNormalize(Quat{0.2f, -0.4f, 0.1f, 0.9f}));
  // Uneven scales, one of them negative, combined with rotations on both levels make the order of
  // the factors matter. Uniform positive scales could hide a mistake in it.
  rootTransform->SetLocalScale({2.0f, -0.5f, 1.25f});
  childTransform->SetLocalPosition({0.5f, 0.25f, -1.0f});
  childTransform->SetLocalRotation(QuaternionNormalize(Quat{-0.3f, 0.1f, 0.5f, 0.8f}));
  childTransform->SetLocalScale({0.75f, 1.5f, 3.0f});
  for (ParticleEffectComponent* system : {root, child}) {
    TransformComponent* t = GetTransformOfEntity(system->GetOwner());
    for (ScaleSource source : {kInheritScale, kOwnScale, kShapeScale}) {
      SCOPED_TRACE(testing::Message() << (system == root ? "root" : "child") << " source " << source);
      system->GetCoreSettings()->scaleSource = source;
      Matrix44 localToWorld;
      Matrix33 rotation;
      Float3 shapeScale, scale;
      system->ComputeEmitterMatrices(t, localToWorld, rotation, shapeScale, scale);
      // Inherited scale uses the full world matrix. The other two start from the matrix without
      // scale: own scale then applies the local scale, while shape scale leaves the matrix alone
      // and hands the world scale to shapeScale instead.
      Matrix44 expected = source == kInheritScale ? t->GetLocalToWorldMatrix() : t->GetLocalToWorldMatrixNoScale();
      if (source == kOwnScale) expected.Scale(t->GetLocalScale());
      const Float3 world = t->GetApproximateWorldScale();
      const Float3 expectedScale = source == kInheritScale ? world : source == kOwnScale ? t->GetLocalScale()
                                                                                         : Float3{1.0f, 1.0f, 1.0f};
      const Float3 expectedShapeScale = source == kShapeScale ? world : Float3{1.0f, 1.0f, 1.0f};
      Matrix33 expectedRotation;
      // The rotation comes from the local rotation for the child as well, so its parent's turn is
      // not part of it.
      QuaternionToMatrix3x3(t->GetLocalRotation(), expectedRotation);
      // The comparison is exact, with no tolerance, so the shorter way must round just as the
      // transform does. The memcmp calls below even tell 0 from -0.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(localToWorld.m[i], expected.m[i]) << i;
      for (int i = 0; i < 9; ++i) EXPECT_EQ(rotation.m[i], expectedRotation.m[i]) << i;
      EXPECT_EQ(std::memcmp(&scale, &expectedScale, sizeof scale), 0);
      EXPECT_EQ(std::memcmp(&shapeScale, &expectedShapeScale, sizeof scale), 0);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(system->GetState()->emitterToSimulation.m[i], expected.m[i]);
    }
  }
  entities.pop_back();  // the child goes with the root
}

TEST_F(ParticleComponentTest, ReparentedSystemsTakeTheRootsAutoPlay) {
  ParticleEffectComponent* root = NewSystem();
  ParticleEffectComponent* middle = NewSystem();
  ParticleEffectComponent* leaf = NewSystem();
  root->GetCoreSettings()->autoPlay = false;
  GetTransformOfEntity(leaf->GetOwner())->SetParent(GetTransformOfEntity(middle->GetOwner()), 0);
  GetTransformOfEntity(middle->GetOwner())->SetParent(GetTransformOfEntity(root->GetOwner()), 0);
  // The search climbs past the middle system to the topmost one.
  EXPECT_EQ(leaf->FindRootParticleEffect(), root);
  leaf->OnTransformChanged(0x40);
  // The call was made on the leaf, yet the middle must hold the root's false too: the value comes
  // from the top of the chain, not from the nearest parent.
  EXPECT_FALSE(middle->GetCoreSettings()->autoPlay);
  EXPECT_FALSE(leaf->GetCoreSettings()->autoPlay);
  // The script setter applies from the root down.
  leaf->SetAutoPlay(true);
  EXPECT_TRUE(root->GetCoreSettings()->autoPlay);
  EXPECT_TRUE(middle->GetCoreSettings()->autoPlay);
  // Only the parent's root: the children go with the root's destruction.
  entities.resize(entities.size() - 2);
}

TEST_F(ParticleComponentTest, ResetDrawsASeedAndLogsAMissingRenderer) {
  ParticleEffectComponent* system = NewSystem();
  // This and the assignments below move the settings off their defaults, so that the checks after
  // Reset cannot pass on untouched values.
  system->GetCoreSettings()->duration = 9.0f;
  StartValuesModule& start = *system->GetStartValues();
  start.particleLimit = 7;
  start.lifetimeAtSpawn.SetScalar(0.5f);
  start.rotationAtSpawnZ.SetMode(kRangeCurveRandomBetweenConstants);
  start.colorAtSpawn.maxColor = Rgba8Color{1, 2, 3, 4};
  start.enabled = false;
  ReportCapture capture;
  system->Reset();
  // The manager's first draw from its starting state, the same number that a reseeding Play gets.
  EXPECT_EQ(system->GetCoreSettings()->randomSeed, 2262068647u);
  EXPECT_EQ(system->GetCoreSettings()->duration, kDefaultDuration);
  EXPECT_EQ(start.particleLimit, kDefaultParticleLimit);
  EXPECT_EQ(start.lifetimeAtSpawn.scalar, kStartScalarDefault);
  EXPECT_EQ(start.rotationAtSpawnZ.mode, kRangeCurveConstant);
  EXPECT_EQ(start.rotationAtSpawnZ.scalar, 0.0f);
  EXPECT_EQ(start.colorAtSpawn.maxColor.r, 255);
  EXPECT_TRUE(start.enabled);
  // No renderer class exists here: the object model's text is logged as a plain line.
  ASSERT_GE(capture.Count(), 1u);
  // Calling back() on an empty list is undefined, which is why the count above is an ASSERT that
  // ends the test.
  EXPECT_EQ(capture.Reports().back().flags & kReportLog, kReportLog);
  // With position 0, rfind can match only at the very beginning, so a result of 0 means that the
  // text starts with this prefix.
  EXPECT_EQ(capture.Last().rfind("particles: ", 0), 0u) << capture.Last();
}

// A run of the object system with the renderer class defined fills that class's type record; in a
// later run without it the particle renderer must not hang from the record left behind (as a
// component that could be added though nothing draws it).
TEST(ParticleRendererClassTest, IsRegisteredOnlyWhileTheRendererClassIsDefined) {
  // The class must be defined before the object system starts, since RegisterParticleClasses is
  // passed to that start. Likewise it is undefined only after the system has stopped.
  ASSERT_TRUE(DefineRendererClass());
  ASSERT_TRUE(StartObjectSystem(&RegisterParticleClasses));
  EXPECT_NE(FindTypeById(kClassIdParticleEffectRenderer), nullptr);
  StopObjectSystem();
  UndefineRendererClass();
  // The second run happens in the same process, so a type record filled by the first run could
  // still be around; the null lookup shows that it is not used.
  ASSERT_TRUE(StartObjectSystem(&RegisterParticleClasses));
  EXPECT_EQ(FindTypeById(kClassIdParticleEffectRenderer), nullptr);
  StopObjectSystem();
}

}  // namespace
