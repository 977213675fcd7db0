#include <gtest/gtest.h>

#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/transforms/transform.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/values/simd_random.h"

namespace {

class ParticleComponentTest : public ParticleTest {};

TEST_F(ParticleComponentTest, ManagerSeedsSystems) {
  EXPECT_EQ(manager->random[0], 5u);
  EXPECT_EQ(manager->random[1], 472231674u);
  EXPECT_EQ(manager->random[2], 2253902499u);
  EXPECT_EQ(manager->random[3], 2262062416u);
  ParticleEffectComponent* system = NewSystem();
  system->GetCoreSettings()->reseedOnPlay = true;
  system->Play(true);
  EXPECT_EQ(system->GetCoreSettings()->randomSeed, 2262068647u);
  EXPECT_EQ(manager->DrawSeed(), 3082244601u);
}

TEST_F(ParticleComponentTest, FixedSeedRestartsIdentically) {
  ParticleEffectComponent* system = NewSystem();
  CoreSettingsModule& settings = *system->GetCoreSettings();
  settings.reseedOnPlay = false;
  settings.randomSeed = 42;
  for (int restart = 0; restart < 3; ++restart) {
    system->Stop(false);
    system->Play(true);
    const uint32_t* r = system->GetState()->systemRandom;
    EXPECT_EQ(r[0], 42u);
    EXPECT_EQ(r[1], 3107752595u);
    EXPECT_EQ(r[2], 1225807616u);
    EXPECT_EQ(r[3], 4076950273u);
    EXPECT_EQ(settings.randomSeed, 42u);
  }
}

TEST_F(ParticleComponentTest, InitialDelayIsSampledFromTheSeed) {
  ParticleEffectComponent* system = NewSystem();
  CoreSettingsModule& settings = *system->GetCoreSettings();
  settings.reseedOnPlay = false;
  settings.randomSeed = 2;
  RangeCurve& delay = settings.initialDelay;
  SetFlatCurve(delay.maxCurve, delay.maxSegments, 3.0f);
  SetFlatCurve(delay.minCurve, delay.minSegments, 1.0f);
  delay.SetScalar(1.0f);
  delay.SetMode(kRangeCurveRandomBetweenConstants);
  system->Play(true);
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
    if (c.from != kFresh) system->Play(true);
    if (c.from == kPaused) system->Pause();
    if (c.from == kPlayingWithParticles || c.from == kPlayingNeedsRestart) system->GetBuffer()->Resize(3);
    if (c.from == kPlayingNeedsRestart) {
      system->Stop(true);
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

std::vector<int32_t>* gReleased = nullptr;
void RecordRelease(int32_t slot) {
  if (gReleased != nullptr) gReleased->push_back(slot);
}

TEST_F(ParticleComponentTest, RenderHolderKeepsTheSnapshotModules) {
  std::vector<int32_t> released;
  gReleased = &released;
  SetParticleModuleReleaseObserver(&RecordRelease);
  ParticleEffectComponent* system = NewSystem();
  system->GetBuffer()->Resize(3);
  ParticleRenderSnapshot snapshot = TakeParticleSnapshot(*system);  // a render job's reference
  // Objects are deleted here and now, not on the deletion thread.
  StopObjectDeletionThread();
  DestroyEntityHierarchy(entities.back());
  entities.pop_back();
  // The state, the core settings, ten modules and the inline shape and emission went; the nine and
  // the buffer stay.
  const std::vector<int32_t> atDestruction{9, 10, 11, 12, 13, 18, 14, 19, 20, 21, 4, 3};
  EXPECT_EQ(released.size(), atDestruction.size());
  EXPECT_TRUE(released == atDestruction);
  // What the holder reads is still there (the address sanitizer sees any early free).
  EXPECT_GE(snapshot.buffer->Capacity(), 3);
  EXPECT_EQ(static_cast<StartValuesModule*>(snapshot.modules[2])->particleLimit, kDefaultParticleLimit);
  for (ParticleModule* module : snapshot.modules) EXPECT_FALSE(module->enabled);
  released.clear();
  // The holder lets go: it frees in snapshot order.
  ReleaseParticleSnapshot(snapshot);
  EXPECT_EQ(released, (std::vector<int32_t>{7, 17, 2, 6, 16, 5, 15, 8, 22}));
  SetParticleModuleReleaseObserver(nullptr);
  gReleased = nullptr;
}

TEST_F(ParticleComponentTest, CullingAndExpiry) {
  ParticleEffectComponent* system = NewSystem();
  system->Play(true);
  SetGlobalModeFlag(false);
  EXPECT_FALSE(system->Cull());
  EXPECT_FALSE(system->GetState()->culled);
  EXPECT_NE(system->liveIndex, -1);
  SetGlobalModeFlag(true);
  CoreSettingsModule& settings = *system->GetCoreSettings();
  settings.looping = false;
  settings.duration = 5.0f;
  EXPECT_TRUE(system->Cull());
  EXPECT_EQ(system->liveIndex, -1);
  EXPECT_TRUE(system->IsPlaying());
  EXPECT_TRUE(system->IsAlive());
  clock->current.time += 5.5;  // more than duration plus lifetime
  EXPECT_FALSE(system->IsPlaying());
  EXPECT_FALSE(system->IsAlive());
  EXPECT_TRUE(system->IsStopped());
  // Play keeps a culled system with procedural bounds out of the list.
  system->Play(true);
  EXPECT_EQ(system->liveIndex, -1);
  EXPECT_TRUE(system->GetState()->culled);
  // Made visible after its cycle ended unseen, it is stopped rather than simulated.
  clock->current.time += 5.5;
  system->GetBuffer()->Resize(2);
  system->OnBecameVisible();
  EXPECT_FALSE(system->GetState()->culled);
  EXPECT_EQ(system->GetState()->playState, kParticleStopped);
  EXPECT_EQ(system->GetBuffer()->Count(), 0);
  // A looping system never expires while it emits, and joins the list again when seen.
  settings.looping = true;
  system->Play(true);
  ASSERT_TRUE(system->Cull());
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
  uint32_t colors[4];
  float sizes[4], unused[4];
  ParticleRenderAttributes out{colors, sizes, unused, unused, nullptr};
  GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  ASSERT_NE(capabilities, nullptr);
  const uint8_t saved = capabilities->swapsColorBytes;
  capabilities->swapsColorBytes = 1;
  PrepareRenderAttributes(*system, out);
  capabilities->swapsColorBytes = saved;
  const uint8_t expected[4] = {0x22, 0x33, 0x44, 0x11};
  EXPECT_EQ(std::memcmp(&colors[0], expected, 4), 0);
  EXPECT_EQ(std::memcmp(&colors[3], expected, 4), 0);  // the padding repeats the last particle
  EXPECT_EQ(sizes[1], 2.5f);
  EXPECT_EQ(sizes[3], 2.5f);
}

TEST_F(ParticleComponentTest, ScriptAccessors) {
  ParticleEffectComponent* system = NewSystem();
  ParticleEffectComponent& s = *system;
  s.SetInitialDelay(1.25f);
  EXPECT_EQ(s.GetInitialDelay(), 1.25f);
  s.SetDuration(7.0f);
  EXPECT_EQ(s.GetDuration(), 7.0f);
  s.SetTimeScale(0.5f);
  EXPECT_EQ(s.GetTimeScale(), 0.5f);
  for (bool v : {true, false}) {
    s.SetLooping(v);
    EXPECT_EQ(s.GetLooping(), v);
    s.SetWarmStart(v);
    EXPECT_EQ(s.GetWarmStart(), v);
    s.SetAutoPlay(v);
    EXPECT_EQ(s.GetAutoPlay(), v);
    s.SetAutoRandomSeed(v);
    EXPECT_EQ(s.GetAutoRandomSeed(), v);
  }
  s.SetParticleSpace(kWorldSpace);
  EXPECT_EQ(s.GetParticleSpace(), kWorldSpace);
  s.SetScaleSource(kShapeScale);
  EXPECT_EQ(s.GetScaleSource(), kShapeScale);
  s.SetSpaceTransform(77);
  EXPECT_EQ(s.GetSpaceTransform(), 77);
  s.SetAutoRandomSeed(true);
  s.SetRandomSeed(99);
  EXPECT_EQ(s.GetRandomSeed(), 99u);
  EXPECT_FALSE(s.GetAutoRandomSeed());  // setting the seed turns automatic seeding off
  s.SetTime(1.5f);
  EXPECT_EQ(s.GetState()->systemTime, 1.5f);
  s.SetMaxParticles(12);
  EXPECT_EQ(s.GetMaxParticles(), 12);
  int32_t x = 0, y = 0;
  s.GetSheetTiles(x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(s.GetCollisionRecordCount(), 0);
}

TEST_F(ParticleComponentTest, ReparentedSystemsTakeTheRootsAutoPlay) {
  ParticleEffectComponent* root = NewSystem();
  ParticleEffectComponent* middle = NewSystem();
  ParticleEffectComponent* leaf = NewSystem();
  root->GetCoreSettings()->autoPlay = false;
  GetTransformOfEntity(leaf->GetOwner())->SetParent(GetTransformOfEntity(middle->GetOwner()), 0);
  GetTransformOfEntity(middle->GetOwner())->SetParent(GetTransformOfEntity(root->GetOwner()), 0);
  EXPECT_EQ(leaf->FindRootParticleEffect(), root);
  leaf->OnTransformChanged(0x40);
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
  system->GetCoreSettings()->duration = 9.0f;
  ReportCapture capture;
  system->Reset();
  EXPECT_EQ(system->GetCoreSettings()->randomSeed, 2262068647u);
  EXPECT_EQ(system->GetCoreSettings()->duration, kDefaultDuration);
  // No renderer class exists here: the object model's text is logged as a plain line.
  ASSERT_GE(capture.Count(), 1u);
  EXPECT_EQ(capture.Reports().back().flags & kReportLog, kReportLog);
  EXPECT_EQ(capture.Last().rfind("particles: ", 0), 0u) << capture.Last();
}

}  // namespace
