// The mixer runtime on the recording engine (and, for the top fader's suspension, on the engine
// itself with its mixer thread): transition curves and positions, blends, overrides, the changed-only
// pushes to the engine, suspension, silencing, lookups and the fast decibel conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/mixer_conversions.h"
#include "audio/mixer/mixer_instance.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/effect_plugin_abi.h"
#include "audio/tests/mixer/mixer_fixture.h"
#include "audio/tests/mixer/mixer_test_support.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "objects/geometry/geometry_types.h"

namespace {

class MixerRuntimeTest : public MixerFixture {
 protected:
  // Two groups (volume and pitch parameters 0..3) and three snapshots: A all 0, B all -12, C all 6.
  static MixerRecipe ThreeSnapshots() {
    MixerRecipe recipe = MixerRecipe::Chain(2);
    recipe.snapshots.clear();
    for (float value : {0.0f, -12.0f, 6.0f}) {
      MixerRecipe::Snapshot s;
      s.values.assign(4, value);
      recipe.snapshots.push_back(s);
    }
    recipe.snapshots[0].hash = ComputeCrc32String("A");
    recipe.snapshots[1].hash = ComputeCrc32String("B");
    recipe.snapshots[2].hash = ComputeCrc32String("C");
    recipe.exposedHashes = {ComputeCrc32String("Master Volume")};
    recipe.exposedIndices = {0};
    return recipe;
  }
};

TEST(MixerTransitionCurveTest, EveryKindAtTheMiddleAndEqualEndsGiveTheTarget) {
  struct Case {
    int32_t kind;
    float expected;
  } cases[] = {{0, 0.5f}, {1, 0.5f}, {2, 0.25f}, {3, 0.70710678f}, {4, 1.0f}, {5, 0.0f}, {9, 0.0f}, {-1, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(EvaluateTransitionCurve(c.kind, 0.0f, 1.0f, 0.5f), c.expected, 1e-6f) << "kind " << c.kind;
    // Start equal to target: the target for every kind, an unknown one too.
    EXPECT_EQ(EvaluateTransitionCurve(c.kind, 3.0f, 3.0f, 0.5f), 3.0f) << "kind " << c.kind;
  }
  // Kind 4 jumps at once, kind 5 only at the end; smoothstep clamps its position.
  EXPECT_EQ(EvaluateTransitionCurve(4, 2.0f, 7.0f, 1e-3f), 7.0f);
  EXPECT_EQ(EvaluateTransitionCurve(4, 2.0f, 7.0f, 0.0f), 2.0f);
  EXPECT_EQ(EvaluateTransitionCurve(5, 2.0f, 7.0f, 0.999f), 2.0f);
  EXPECT_EQ(EvaluateTransitionCurve(5, 2.0f, 7.0f, 1.0f), 7.0f);
  EXPECT_EQ(EvaluateTransitionCurve(1, 2.0f, 7.0f, 1.5f), 7.0f);
}

TEST_F(MixerRuntimeTest, TransitionsLandExactlyAndRepeatedRequestsOnlyChangeTheDuration) {
  MixerInstance* m = Build(ThreeSnapshots());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->currentValues[0], 0.0f);
  // Duration 0: the next update is at the target.
  m->StartSnapshotTransition(1, 0.0f);
  m->Update(0.001f, audio, 0.0f);
  EXPECT_EQ(m->transitionPosition, 1.0f);
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(m->currentValues[p], -12.0f);
  // Halfway along a linear 2-second transition, then past its end: exactly 1 and the target.
  m->StartSnapshotTransition(2, 2.0f);
  m->Update(1.0f, audio, 0.0f);
  EXPECT_FLOAT_EQ(m->currentValues[0], -3.0f);
  // The same target again only changes the duration: the position stays.
  m->StartSnapshotTransition(2, 4.0f);
  EXPECT_EQ(m->transitionPosition, 0.5f);
  EXPECT_EQ(m->transitionDuration, 4.0f);
  m->Update(100.0f, audio, 0.0f);
  EXPECT_EQ(m->transitionPosition, 1.0f);
  EXPECT_EQ(m->currentValues[3], 6.0f);
  // A blend, then the same snapshot again: a new transition from the current values.
  const int32_t indices[] = {0, 1};
  const float weights[] = {1.0f, 3.0f};
  m->StartWeightedTransition(indices, weights, 2, 1.0f);
  EXPECT_EQ(m->blendTargets[0], -9.0f);
  m->Update(0.5f, audio, 0.0f);
  EXPECT_FLOAT_EQ(m->currentValues[0], -1.5f);
  m->StartSnapshotTransition(2, 1.0f);
  EXPECT_EQ(m->blendActive, 0);
  EXPECT_EQ(m->transitionPosition, 0.0f);
  EXPECT_FLOAT_EQ(m->startValues[0], -1.5f);
  // Weights that are all 0 or negative give targets of 0.
  const float none[] = {-1.0f, 0.0f};
  m->StartWeightedTransition(indices, none, 2, 0.0f);
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(m->blendTargets[p], 0.0f);
  m->Update(0.0f, audio, 0.0f);
  EXPECT_EQ(m->currentValues[2], 0.0f);
}

TEST_F(MixerRuntimeTest, StoredSnapshotsAreLinearExceptWhereTheirOverridesNameAnotherCurve) {
  MixerRecipe recipe = ThreeSnapshots();
  recipe.snapshots[1].kinds = {5, 2};
  recipe.snapshots[1].indices = {1, 2};
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->definition->Snapshots()[1].transitionKind, 0);
  m->StartSnapshotTransition(1, 1.0f);
  m->Update(0.5f, audio, 0.0f);
  EXPECT_FLOAT_EQ(m->currentValues[0], -6.0f);  // linear
  EXPECT_EQ(m->currentValues[1], 0.0f);         // jumps at the end
  EXPECT_FLOAT_EQ(m->currentValues[2], -3.0f);  // squared
  EXPECT_FLOAT_EQ(m->currentValues[3], -6.0f);
}

TEST_F(MixerRuntimeTest, OverridesAnswerAtOnceAndClearingFallsBackToTheLastUpdate) {
  MixerInstance* m = Build(ThreeSnapshots());
  ASSERT_NE(m, nullptr);
  const int32_t exposed = FindExposedParameter(*m->definition, "Master Volume");
  ASSERT_EQ(exposed, 0);
  EXPECT_EQ(FindExposedParameter(*m->definition, "Other"), -1);
  m->SetExposedOverride(exposed, -20.0f);
  EXPECT_EQ(m->GetExposedParameterValue(exposed), -20.0f);  // before any update
  m->Update(0.0f, audio, 0.0f);
  EXPECT_EQ(m->currentValues[0], -20.0f);
  m->StartSnapshotTransition(1, 1.0f);
  m->Update(0.25f, audio, 0.0f);
  EXPECT_EQ(m->currentValues[0], -20.0f);  // the override holds over the transition
  m->ClearExposedOverride(exposed);
  EXPECT_FLOAT_EQ(m->GetExposedParameterValue(exposed), -20.0f);  // the value of the last update
  // The transition started from the overridden value: halfway from -20 to -12.
  m->Update(0.25f, audio, 0.0f);
  EXPECT_FLOAT_EQ(m->GetExposedParameterValue(exposed), -16.0f);
  // An override equal to the unset marker counts as cleared.
  m->SetExposedOverride(exposed, kMixerUnsetValue);
  EXPECT_FLOAT_EQ(m->GetExposedParameterValue(exposed), -16.0f);
  m->SetExposedOverride(exposed, 1.0f);
  m->ClearAllExposedOverrides();
  EXPECT_EQ(m->exposedOverrides[0], kMixerUnsetValue);
}

TEST_F(MixerRuntimeTest, OnlyChangedParametersReachTheEngine) {
  MixerRecipe recipe = ThreeSnapshots();
  const MixerRecipe::Effect plugin{.kind = 3, .group = 1, .wet = 2, .parameters = {3, 1}};  // an engine effect type
  recipe.effects = {plugin};
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  EffectUnit* unit = m->effectSlots[0].unit;
  ASSERT_NE(unit, nullptr);
  // The first update pushed everything; a settled instance calls nothing that changes the engine.
  engine.ClearLog();
  for (int i = 0; i < 5; ++i) m->Update(0.016f, audio, 0.0f);
  for (const std::string& call : engine.log) {
    EXPECT_EQ(call.find("Set"), std::string::npos) << call;
    EXPECT_EQ(call.find("GetBypass"), std::string::npos) << call;
  }
  // A NaN counts as changed every update.
  m->SetExposedOverride(0, std::numeric_limits<float>::quiet_NaN());
  m->Update(0.0f, audio, 0.0f);
  EXPECT_EQ(m->changedFlags[0], 1);
  m->Update(0.0f, audio, 0.0f);
  EXPECT_EQ(m->changedFlags[0], 1);
  EXPECT_EQ(m->changedFlags[1], 0);
  m->ClearExposedOverride(0);
  m->Update(0.0f, audio, 0.0f);
  // Snapshot B: the wet level goes to -12 dB, then the bypass is read and left; both parameters set.
  engine.ClearLog();
  m->StartSnapshotTransition(1, 0.0f);
  m->Update(0.0f, audio, 0.0f);
  EXPECT_EQ(engine.Count("EffectUnitGetBypass"), 1u);
  EXPECT_EQ(engine.Count("EffectUnitSetBypass"), 0u);
  EXPECT_EQ(engine.Count("EffectUnitSetParameter"), 2u);
  EXPECT_EQ(engine.parameters[unit][0], -12.0f);
  EXPECT_NEAR(m->effectSlots[0].sendLevel.load(), std::pow(10.0, -12.0 / 20.0), 1e-3);
  EXPECT_EQ(engine.Count("MixGroupSetPitch"), 2u);
}

TEST_F(MixerRuntimeTest, AVolumeChangeWithTheGainFlagOnBothFadersSetsTheGroupTwice) {
  MixerInstance* m = Build(ThreeSnapshots());
  ASSERT_NE(m, nullptr);
  m->effectFaderStates[1].flags.fetch_or(kMixerApplyGain);
  m->groupStates[0].flags.fetch_and(~kMixerApplyGain);
  m->effectFaderStates[0].flags.fetch_and(~kMixerApplyGain);
  engine.ClearLog();
  m->StartSnapshotTransition(2, 0.0f);
  m->Update(0.0f, audio, 0.0f);
  // Group 1: both states carry the gain; group 0: neither does, so it gets none.
  const std::vector<std::string> sets = engine.CallsOf("MixGroupSetGain");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0], sets[1]);
  EXPECT_EQ(sets[0].find("G1"), sizeof("MixGroupSetGain(") - 1) << sets[0];
  EXPECT_NEAR(m->groupStates[1].targetGain.load(), std::pow(10.0, 6.0 / 20.0), 1e-3);
  EXPECT_EQ(m->groupStates[1].targetGain.load(), m->effectFaderStates[1].targetGain.load());
}

TEST_F(MixerRuntimeTest, AnEffectWithoutAUnitReceivesNothing) {
  MixerRecipe recipe = ThreeSnapshots();
  const MixerRecipe::Effect send{.kind = -3, .group = 1, .wet = 2, .parameters = {0, 1}};  // a send without a target bus gets no unit
  recipe.effects = {send};
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->effectSlots[0].unit, nullptr);
  engine.ClearLog();
  m->StartSnapshotTransition(1, 0.0f);
  m->Update(0.0f, audio, 0.0f);
  m->RefreshEffectBypass();
  for (const char* call : {"EffectUnitSetParameter", "EffectUnitGetBypass", "EffectUnitSetBypass", "ConnectionSetMix"})
    EXPECT_EQ(engine.Count(call), 0u) << call;
  EXPECT_EQ(m->effectSlots[0].sendLevel.load(), 0.0f);
}

TEST_F(MixerRuntimeTest, TheBypassRuleFollowsKindLevelGroupAndEffect) {
  struct Case {
    int32_t kind;
    float wetDecibels;
    bool groupBypass;
    bool effectBypass;
    bool bypassed;
  } cases[] = {
      {3, 0.0f, false, false, false},     {3, -200.0f, false, false, true}, {3, 0.0f, true, false, true},
      {3, 0.0f, false, true, true},       {-7, -200.0f, false, false, false}, {-7, 0.0f, true, true, false},
  };
  for (const Case& c : cases) {
    MixerRecipe recipe = ThreeSnapshots();
    for (MixerRecipe::Snapshot& s : recipe.snapshots) s.values.push_back(c.wetDecibels);
    recipe.groups[1].bypass = c.groupBypass;
    const MixerRecipe::Effect effect{.kind = c.kind, .group = 1, .wet = 4, .bypass = c.effectBypass};
    recipe.effects = {effect};
    MixerInstance* m = Build(recipe);
    ASSERT_NE(m, nullptr);
    bool bypass = !c.bypassed;
    AudioApi::EffectUnitGetBypass(m->effectSlots[0].unit, &bypass);
    EXPECT_EQ(bypass, c.bypassed) << "kind " << c.kind << " level " << c.wetDecibels;
    // The refresh applies the same rule at the slot's level.
    AudioApi::EffectUnitSetBypass(m->effectSlots[0].unit, !c.bypassed);
    m->RefreshEffectBypass();
    AudioApi::EffectUnitGetBypass(m->effectSlots[0].unit, &bypass);
    EXPECT_EQ(bypass, c.bypassed) << "refreshed kind " << c.kind;
  }
}

TEST_F(MixerRuntimeTest, TheTopFaderSleepsOnlyWhenSilentTrackedAndCountedDown) {
  MixerInstance* m = Build(MixerRecipe::Chain(2), 0, true);
  ASSERT_NE(m, nullptr);
  EffectUnit* head = m->groupFaderUnits[0];
  ASSERT_NE(head, nullptr);
  MixerGroupState& top = m->groupStates[0];
  const VoiceHandle voice = 0x10001;
  auto isActive = [&] {
    bool active = false;
    AudioApi::EffectUnitGetActive(head, &active);
    return active;
  };
  auto fresh = [&] {
    engine.active[head] = true;
    top.countdown.store(0);
    top.flags.fetch_or(kMixerTrackLevel);
    top.levelEnvelope = 0.0f;
    engine.groupVoices.clear();
  };
  // A voice anywhere below the top group keeps it awake and re-arms one second of frames.
  fresh();
  engine.voices[voice].playing = true;
  engine.groupVoices[m->groups[1]] = {voice};
  m->Update(0.0f, audio, 0.5f);
  EXPECT_TRUE(isActive());
  EXPECT_EQ(top.countdown.load(), 48000);
  // Still counting down, level tracking off, or the envelope at the threshold: awake.
  fresh();
  top.countdown.store(10);
  m->Update(0.0f, audio, 0.5f);
  EXPECT_TRUE(isActive());
  fresh();
  top.flags.fetch_and(~kMixerTrackLevel);
  m->Update(0.0f, audio, 0.5f);
  EXPECT_TRUE(isActive());
  fresh();
  top.levelEnvelope = 0.5f;
  m->Update(0.0f, audio, 0.5f);
  EXPECT_TRUE(isActive());
  // A threshold of 0 (suspension off) never suspends.
  fresh();
  m->Update(0.0f, audio, 0.0f);
  EXPECT_TRUE(isActive());
  // Otherwise it sleeps, with countdown -1.
  fresh();
  m->Update(0.0f, audio, 0.5f);
  EXPECT_FALSE(isActive());
  EXPECT_EQ(top.countdown.load(), -1);
  // A voice wakes it; the countdown is re-armed only once an update finds it running.
  engine.groupVoices[m->groups[0]] = {voice};
  m->Update(0.0f, audio, 0.5f);
  EXPECT_TRUE(isActive());
  EXPECT_EQ(top.countdown.load(), -1);
  m->Update(0.0f, audio, 0.5f);
  EXPECT_EQ(top.countdown.load(), 48000);
  // SetSuspended: off and on by hand.
  m->SetSuspended(true);
  EXPECT_FALSE(isActive());
  top.countdown.store(-1);
  m->SetSuspended(false);
  EXPECT_TRUE(isActive());
  EXPECT_EQ(top.countdown.load(), -1);
  m->SetSuspended(false);
  EXPECT_EQ(top.countdown.load(), 48000);
}

TEST_F(MixerRuntimeTest, SilencedGroupsRouteToTheMutedRootAndTellTheirPlugins) {
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const MixerRecipe::Effect effect{.kind = 3, .group = 1};
  recipe.effects = {effect};
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  // The engine effect gets a plug-in state as its user data, as a bridged plug-in has.
  plugin_abi::EffectPluginState state{};
  state.structSize = sizeof state;
  state.flags = EFFECT_PLUGIN_STATE_HOST_BITS;
  engine.unitUserData[m->effectSlots[0].unit] = &state;
  const MixerIdentifier id1 = m->definition->GroupIds()[1];
  EXPECT_EQ(m->GetOutputGroup(id1), m->groups[1]);
  EXPECT_EQ(m->GetOutputGroup(MixerIdentifier{9, 9, 9, 9}), nullptr);
  m->SetGroupSilenced(1, true);
  EXPECT_EQ(m->GetOutputGroup(id1), m->rootGroup);
  EXPECT_EQ(state.flags, EFFECT_PLUGIN_STATE_HOST_BITS | EFFECT_PLUGIN_STATE_SILENCED);
  m->SetGroupSilenced(1, false);
  EXPECT_EQ(m->GetOutputGroup(id1), m->groups[1]);
  EXPECT_EQ(state.flags, EFFECT_PLUGIN_STATE_HOST_BITS);
  engine.unitUserData[m->effectSlots[0].unit] = nullptr;
  EXPECT_EQ(FindGroupById(*m->definition, m->definition->GroupIds()[0]), 0);
}

TEST_F(MixerRuntimeTest, LookupsByNameAndAttachingToAParent) {
  MixerInstance* m = Build(ThreeSnapshots());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FindSnapshotByName(*m->definition, "C"), 2);
  EXPECT_EQ(FindSnapshotByName(*m->definition, "D"), -1);
  MixerRecipe bare = MixerRecipe::Chain(1);
  MixerInstance* plain = Build(bare);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(FindExposedParameter(*plain->definition, "Master Volume"), -1);
  MixGroup* parent = nullptr;
  AudioApi::EngineCreateMixGroup(audio, "parent", &parent);
  m->AttachToParentGroup(parent);
  EXPECT_EQ(engine.childGroups[parent], std::vector<void*>{m->groups[0]});
  EXPECT_TRUE(engine.childGroups[m->rootGroup].empty());
  engine.Script("MixGroupAddGroup", kAudioInvalidHandle);
  m->AttachToParentGroup(parent);  // logged, nothing else
}

TEST_F(MixerRuntimeTest, DestroyReleasesEachGroupAfterItsFaderAndUpdatesTheEngine) {
  MixerInstance* m = Build(MixerRecipe::Chain(2));
  ASSERT_NE(m, nullptr);
  instances.clear();
  engine.ClearLog();
  m->Destroy(audio, allocator);
  std::vector<std::string> names;
  for (const std::string& name : engine.NamesFrom(0)) {
    if (name.find("UserData") == std::string::npos) names.push_back(name);
  }
  const std::vector<std::string> expected = {"EffectUnitRelease", "MixGroupRelease", "EffectUnitRelease",
                                             "MixGroupRelease", "MixGroupRelease", "EngineUpdate"};
  EXPECT_EQ(names, expected);
}

// Frees in the order the definition's blocks were made, each block once.
class RecordingBlobAllocator final : public BlobAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override { return inner.Allocate(size, alignment); }
  void Free(void* block) override {
    freed.push_back(block);
    inner.Free(block);
  }
  RegionBlobAllocator inner{kMemoryTagDefault};
  std::vector<void*> freed;
};

TEST(MixerDefinitionFreeTest, BlocksAreReleasedRecordsFirstAndTheRootLast) {
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const MixerRecipe::Effect effect{.parameters = {0}};
  recipe.effects = {effect};
  recipe.snapshots[0].kinds = {1};
  recipe.snapshots[0].indices = {0};
  recipe.plugins = {"p"};
  recipe.secondNames = "x";
  recipe.exposedHashes = {1};
  recipe.exposedIndices = {0};
  const std::vector<uint8_t> stream = recipe.Stream();
  RecordingBlobAllocator allocator;
  MixerDefinition* d = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), allocator);
  ASSERT_NE(d, nullptr);
  const MixerSnapshotRecord& s = d->Snapshots()[0];
  const std::vector<void*> expected = {
      d->groupRecords.Get<void>(), d->Effects()[0].parameterIndices.Get<void>(), d->effectRecords.Get<void>(),
      d->effectIds.Get<void>(), d->groupIds.Get<void>(), s.values.Get<void>(), s.overrideKinds.Get<void>(),
      s.overrideIndices.Get<void>(), d->snapshots.Get<void>(), d->groupNames.Get<void>(), d->pluginNames.Get<void>(),
      d->exposedParameterNameHashes.Get<void>(), d->exposedParameterIndices.Get<void>(), d->secondNames.Get<void>(),
      d->snapshotIds.Get<void>(), d};
  for (void* block : expected) ASSERT_NE(block, nullptr);
  d->Free(allocator);
  EXPECT_EQ(allocator.freed, expected);
}

TEST(MixerConversionTest, DecibelsAndTheMeterFactorsFollowThePowerWithinATenthOfAPercent) {
  double worst = 0.0;
  for (int i = 0; i <= 100000; ++i) {
    const float db = -80.0f + 100.0f * static_cast<float>(i) / 100000.0f;
    const double reference = std::pow(10.0, static_cast<double>(db) / 20.0);
    worst = std::max(worst, std::fabs(DecibelsToLinear(db) / reference - 1.0));
  }
  EXPECT_LE(worst, 1e-3);
  // The batch form answers as the single one, also past the vector steps and at the floor.
  const float many[] = {-120.0f, -100.0f, -80.0f, -12.0f, 0.0f, 6.0f, 20.0f, 300.0f, -1e30f, 3.5f, -0.5f};
  float converted[11];
  DecibelsToLinear(many, converted, 11);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(converted[i], DecibelsToLinear(many[i])) << many[i];
  EXPECT_EQ(converted[0], 0.0f);
  EXPECT_EQ(DecibelsToLinear(kMixerSilenceFloorDecibels), 0.0f);
  EXPECT_EQ(DecibelsToLinear(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_NEAR(DecibelsToLinear(0.0f), 1.0f, 1e-3f);
  MixerGroupState state;
  state.Clear();
  state.InitForSampleRate(48000);
  EXPECT_EQ(state.holdFrames, 96000);
  // 20 dB a second of hold decay, 99 % of a step in 300 ms and in 1.5 s.
  EXPECT_NEAR(std::pow(static_cast<double>(state.holdDecayCoefficient), 48000.0), 0.1, 2e-3);
  EXPECT_NEAR(std::pow(1.0 - state.meanSquareCoefficient, 48000.0 * 0.3), 0.01, 1e-3);
  EXPECT_NEAR(std::pow(static_cast<double>(state.peakReleaseCoefficient), 48000.0 * 1.5), 0.01, 1e-3);
  EXPECT_EQ(state.flags.load(), 0u);
}

// The top fader on the engine itself, its mixer thread running: a silent, counted-down mixer is
// switched off and woken again.
TEST(MixerOnEngineRuntimeTest, ASilentMixerIsSuspendedAndWokenOnTheEngine) {
  AudioEngine* audio = nullptr;
  ASSERT_EQ(AudioApi::AudioEngineCreate(&audio), kAudioOk);
  ASSERT_EQ(AudioApi::EngineSelectOutputKind(audio, kAudioSilentOutputKind), kAudioOk);
  ASSERT_EQ(AudioApi::EngineInit(audio, 16, 0, nullptr), kAudioOk);
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const std::vector<uint8_t> stream = recipe.Stream();
  RegionBlobAllocator allocator(kMemoryTagDefault);
  MixerDefinition* d = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), allocator);
  MixerInstance* m = MixerInstance::Create(d, audio, allocator, 0, true);
  ASSERT_NE(m, nullptr);
  MixGroup* master = nullptr;
  ASSERT_EQ(AudioApi::EngineGetMasterGroup(audio, &master), kAudioOk);
  m->AttachToParentGroup(master);
  EffectUnit* head = nullptr;
  ASSERT_EQ(AudioApi::MixGroupGetHeadUnit(m->groups[0], &head), kAudioOk);
  ASSERT_NE(head, nullptr);
  // Awake and armed with a second of frames: a silent update leaves it running.
  m->SetSuspended(false);
  int32_t rate = 0;
  AudioApi::EngineGetMixFormat(audio, &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(m->groupStates[0].countdown.load(), rate);
  const float threshold = 1e-6f;
  m->Update(0.01f, audio, threshold);
  bool active = false;
  EXPECT_EQ(AudioApi::EffectUnitGetActive(head, &active), kAudioOk);
  EXPECT_TRUE(active);
  // Counted down and silent (the envelope of an empty mix lies below the threshold): it sleeps.
  m->groupStates[0].countdown.store(0);
  m->Update(0.01f, audio, threshold);
  EXPECT_EQ(AudioApi::EffectUnitGetActive(head, &active), kAudioOk);
  EXPECT_FALSE(active);
  EXPECT_EQ(m->groupStates[0].countdown.load(), -1);
  AudioApi::EngineUpdate(audio);
  m->SetSuspended(false);
  EXPECT_EQ(AudioApi::EffectUnitGetActive(head, &active), kAudioOk);
  EXPECT_TRUE(active);
  m->Destroy(audio, allocator);
  d->Free(allocator);
  AudioApi::EngineRelease(audio);
}

}  // namespace
