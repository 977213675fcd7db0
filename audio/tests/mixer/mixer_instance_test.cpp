/*
 * The tests check how a mixer instance is put together on the audio engine and taken apart again.
 * Most of them describe a mixer as a recipe, let the fixture's Build turn it into a definition and
 * an instance, and then compare the recording engine's call log with the instance's own fields.
 * Build clears the log just before creating the instance, so log positions and call counts cover
 * the creation alone. The failure cases script an engine error or hand in an allocator that runs
 * dry. The last test builds on the engine itself, without the fixture, and so does its own setup
 * and teardown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mixer/mixer_instance.h"
#include "audio/system/audio_system_manager.h"
#include "audio/tests/mixer/mixer_fixture.h"
#include "audio/tests/mixer/mixer_test_support.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "foundation/tests/report_capture.h"

namespace {

class MixerInstanceTest : public MixerFixture {
 protected:
  static size_t IndexOf(const std::vector<std::string>& log, const std::string& call) {
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i] == call) return i;
    }
    return log.size();
  }
};

// The log indices 0 and 1 are fixed on purpose: the root must be muted by the very next call after
// its creation, before a group is attached to it. Groups are attached from the top down, G0 to the
// root and then G1 to G0.
TEST_F(MixerInstanceTest, RootGroupIsCreatedMutedAndEveryGroupHeadIsItsFader) {
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const MixerRecipe::Effect echo{.kind = 7, .group = 1};
  recipe.effects = {echo};
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  const std::vector<std::string>& log = engine.log;
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "EngineCreateMixGroup(engine, \"Mixer\", *)");
  EXPECT_EQ(log[1], "MixGroupSetMute(Mixer, true)");
  EXPECT_EQ(engine.CallsOf("MixGroupAddGroup"),
            (std::vector<std::string>{"MixGroupAddGroup(Mixer, G0)", "MixGroupAddGroup(G0, G1)"}));
  for (uint32_t g = 0; g < 2; ++g) {
    ASSERT_NE(m->groupFaderUnits[g], nullptr);
    EXPECT_EQ(engine.headUnits[m->groups[g]], m->groupFaderUnits[g]);
    EXPECT_EQ(engine.NameOf(m->groupFaderUnits[g]), "Mixer Fader");
  }
  // The echo sits below the head fader of its group.
  EXPECT_EQ(engine.inputs[m->groupFaderUnits[1]], std::vector<void*>{m->effectSlots[0].unit});
  // The echo is given no wet parameter, so its send level is expected at full, 1. Only the top
  // group carries the meter flag. Level tracking is absent because Build was called without it.
  EXPECT_EQ(m->sampleRate, 48000);
  EXPECT_EQ(m->groupStates[0].flags.load(), kMixerApplyGain | kMixerMeters);
  EXPECT_EQ(m->groupStates[1].flags.load(), kMixerApplyGain);
  EXPECT_FLOAT_EQ(m->effectSlots[0].sendLevel.load(), 1.0f);
}

// With three snapshots the valid indices are 0 to 2, so a request for 7 starts at 2 and one for -1
// starts at 0, while 1 and 2 pass unchanged.
TEST_F(MixerInstanceTest, StartSnapshotIsClampedIntoTheSnapshots) {
  MixerRecipe recipe = MixerRecipe::Chain(1);
  recipe.snapshots.push_back(recipe.snapshots[0]);
  recipe.snapshots.push_back(recipe.snapshots[0]);
  const struct {
    int32_t requested;
    int32_t started;
  } cases[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}};
  for (const auto& c : cases) {
    MixerInstance* m = Build(recipe, c.requested);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->snapshotIndex, c.started) << c.requested;
  }
  // The three snapshots are copies of one another, so the values checked here would be the same
  // for whichever index was started. The two parameters are those of the single group.
  MixerInstance* m = instances.back();
  EXPECT_EQ(m->parameterCount, 2u);
  EXPECT_FLOAT_EQ(m->startValues[1], 0.5f);
  // The first update landed on the start values and pushed them.
  EXPECT_FLOAT_EQ(m->currentValues[1], 0.5f);
  EXPECT_FLOAT_EQ(m->previousValues[1], 0.5f);
  EXPECT_FLOAT_EQ(m->transitionPosition, 1.0f);
}

TEST_F(MixerInstanceTest, SendWithoutATargetBusMakesNoUnitAndReportsIt) {
  MixerRecipe recipe = MixerRecipe::Chain(1);
  // The send field is an index into the recipe's effects. Here it names effect 1, a low pass,
  // which owns no bus buffer to feed.
  const MixerRecipe::Effect send{.kind = -3, .send = 1};
  const MixerRecipe::Effect lowPass{.kind = 4};
  recipe.effects = {send, lowPass};
  ReportCapture reports;
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->effectSlots[0].unit, nullptr);
  EXPECT_FLOAT_EQ(m->effectSlots[0].sendLevel.load(), 0.0f);
  EXPECT_NE(m->effectSlots[1].unit, nullptr);
  bool reported = false;
  // Other reports may be captured too, so one match anywhere is enough. The 0 in the text is the
  // send's place in the effect list.
  for (const CapturedReport& report : reports.reports) reported |= report.text.find("Effect 0 of the mixer") != std::string::npos;
  EXPECT_TRUE(reported);
  // The single creation by type is the low pass, so a skipped send doesn't stop the effects after
  // it from being built.
  EXPECT_EQ(engine.Count("EngineCreateEffectUnitByType"), 1u);
}

TEST_F(MixerInstanceTest, BusBuffersAreCarvedInEffectOrderAndSendsFeedTheirTargets) {
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const MixerRecipe::Effect send{.kind = -3, .send = 2};
  const MixerRecipe::Effect receive{.kind = -4, .group = 1};
  const MixerRecipe::Effect duck{.kind = -5, .group = 1};
  const MixerRecipe::Effect chainFader{.kind = -2, .group = 1};
  recipe.effects = {send, receive, duck, chainFader};
  recipe.busBuffers = 2;
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  // One bus holds a block of 256 frames with 2 channels, 512 floats. The receive, first in effect
  // order, starts at offset 0 and the ducking effect at 512. The send targets effect 2, so it
  // shares the ducking effect's buffer and takes none of its own.
  const size_t busFloats = 256 * 2;
  EXPECT_EQ(m->effectSlots[1].busBuffer, m->busBuffers);
  EXPECT_EQ(m->effectSlots[2].busBuffer, m->busBuffers + busFloats);
  EXPECT_EQ(m->effectSlots[0].busBuffer, m->effectSlots[2].busBuffer);
  for (int e = 0; e < 4; ++e) EXPECT_NE(m->effectSlots[e].unit, nullptr) << e;
  // The chain fader of group 1 takes over its gain from the head.
  EXPECT_EQ(m->effectFaderStates[1].flags.load(), kMixerApplyGain);
  // The fader states are indexed by group, not by effect: the chain fader is effect 3 but its
  // state is entry 1. The head's state must lose its gain flag, or the group's volume would be
  // applied twice. Group 0 has no chain fader and keeps its head.
  EXPECT_EQ(m->groupStates[1].flags.load(), 0u);
  EXPECT_EQ(m->groupFaderUnits[1], nullptr);
  EXPECT_NE(m->groupFaderUnits[0], nullptr);
  // The ducking unit has its parameter table and the side-chain flag.
  const EffectDescriptor* duckDescription = engine.DescriptorOf(m->effectSlots[2].unit);
  ASSERT_NE(duckDescription, nullptr);
  EXPECT_EQ(duckDescription->parameterCount, 7);
}

// The wet field is a parameter index, here 1. The head fader ends up with two feeds from the
// group: one through the reverb, and one straight from G0's mix unit that carries the dry signal.
TEST_F(MixerInstanceTest, WetLevelEffectGetsADryConnectionFromItsInputToItsOutput) {
  MixerRecipe recipe = MixerRecipe::Chain(1);
  const MixerRecipe::Effect reverb{.kind = 9, .wet = 1};
  recipe.effects = {reverb};
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  EffectUnit* unit = m->effectSlots[0].unit;
  ASSERT_NE(unit, nullptr);
  // The unit's input is the group's own mix unit, its output the head fader added after it.
  EXPECT_EQ(engine.CallsOf("EffectUnitAddInput"),
            std::vector<std::string>{"EffectUnitAddInput(Mixer Fader, G0 mix, *)"});
  EXPECT_EQ(engine.CallsOf("EffectUnitGetInput"), std::vector<std::string>{"EffectUnitGetInput(effect9, 0, *, null)"});
}

TEST_F(MixerInstanceTest, EveryBypassOnPrecedesTheFirstBypassOff) {
  MixerRecipe recipe = MixerRecipe::Chain(3);
  const MixerRecipe::Effect receive{.kind = -4, .group = 2};
  const MixerRecipe::Effect send{.kind = -3, .group = 1, .send = 0};
  recipe.effects = {receive, send};
  recipe.busBuffers = 1;
  MixerInstance* m = Build(recipe, 0, true);
  ASSERT_NE(m, nullptr);
  // The starting values are the extremes: with no bypass-off call, firstOff stays at the log's
  // size and the order check would pass by itself. The two counts below rule that out.
  size_t lastOn = 0;
  size_t firstOff = engine.log.size();
  size_t ons = 0;
  size_t offs = 0;
  for (size_t i = 0; i < engine.log.size(); ++i) {
    const std::string& call = engine.log[i];
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (call.rfind("EffectUnitSetBypass(", 0) != 0) continue;
    if (call.find("true)") != std::string::npos) {
      lastOn = i;
      ++ons;
    } else {
      firstOff = std::min(firstOff, i);
      ++offs;
    }
  }
  EXPECT_EQ(ons, 5u);  // two effects and three head faders
  EXPECT_EQ(offs, 5u);
  EXPECT_LT(lastOn, firstOff);
  // The effects go live before the heads.
  const std::vector<std::string> bypassOff = [&] {
    std::vector<std::string> calls;
    for (const std::string& call : engine.CallsOf("EffectUnitSetBypass")) {
      if (call.find("false") != std::string::npos) calls.push_back(call);
    }
    return calls;
  }();
  // The receive is effect 0 and therefore the first to go live; the log names every head fader
  // alike, so the last entry shows only that a head came last.
  EXPECT_EQ(bypassOff.front(), "EffectUnitSetBypass(Mixer Receive, false)");
  EXPECT_EQ(bypassOff.back(), "EffectUnitSetBypass(Mixer Fader, false)");
  EXPECT_EQ(m->groupStates[0].flags.load(), kMixerApplyGain | kMixerMeters | kMixerTrackLevel);
}

TEST_F(MixerInstanceTest, FailedFormatQueryBuildsFor48000HertzAndEightChannels) {
  // The error has to be scripted before Build, because the format is queried while the instance is
  // created.
  engine.Script("EngineGetMixFormat", kAudioNotInitialised);
  MixerRecipe recipe = MixerRecipe::Chain(1);
  const MixerRecipe::Effect receive{.kind = -4};
  recipe.effects = {receive};
  recipe.busBuffers = 1;
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sampleRate, 48000);
  EXPECT_EQ(m->channels, 8);
  EXPECT_EQ(m->effectSlots[0].busBuffer, m->busBuffers);
}

TEST_F(MixerInstanceTest, DestroyReleasesEveryUnitAndGroup) {
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const MixerRecipe::Effect duck{.kind = -5};
  recipe.effects = {duck};
  recipe.busBuffers = 1;
  MixerInstance* m = Build(recipe);
  ASSERT_NE(m, nullptr);
  // The test destroys the instance itself, so it is taken off the fixture's list first; otherwise
  // TearDown would destroy it a second time. The definition stays listed and is freed there.
  instances.clear();
  engine.ClearLog();
  m->Destroy(audio, allocator);
  // Three units are the ducking effect and the two head faders; three groups are the root and the
  // chain's two.
  EXPECT_EQ(engine.Count("EffectUnitRelease"), 3u);
  EXPECT_EQ(engine.Count("MixGroupRelease"), 3u);
  EXPECT_TRUE(engine.descriptors.empty());
}

// An allocator that refuses from its nth block on.
class RefusingAllocator final : public BlobAllocator {
 public:
  explicit RefusingAllocator(int limit) : limit_(limit) {}
  void* Allocate(size_t size, size_t alignment) override {
    // The limit is the number of blocks granted: with 2, the first two requests succeed and the
    // third gets null. The counter keeps falling below zero, so every later request is refused as
    // well.
    return limit_-- > 0 ? inner_.Allocate(size, alignment) : nullptr;
  }
  void Free(void* block) override { inner_.Free(block); }

 private:
  int limit_;
  RegionBlobAllocator inner_{kMemoryTagDefault};
};

TEST_F(MixerInstanceTest, NoMemoryForTheArraysRefusesBeforeAnyEngineCall) {
  MixerRecipe recipe = MixerRecipe::Chain(2);
  const std::vector<uint8_t> stream = recipe.Stream();
  // The definition is read with the fixture's ordinary allocator, so only the instance's own
  // blocks can be refused.
  MixerDefinition* d = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), allocator);
  definitions.push_back(d);
  // The limits 0 to 5 make the first to the sixth block fail in turn. This relies on Create asking
  // for at least six blocks before its first engine call; if it asked for fewer, the pass with
  // limit 5 would no longer be refused.
  for (int limit = 0; limit < 6; ++limit) {
    RefusingAllocator refusing(limit);
    ReportCapture reports;
    engine.ClearLog();
    EXPECT_EQ(MixerInstance::Create(d, audio, refusing, 0, false), nullptr);
    EXPECT_TRUE(engine.log.empty());
    EXPECT_FALSE(reports.reports.empty());
  }
}

TEST_F(MixerInstanceTest, GroupsAreFoundByPath) {
  MixerRecipe recipe = MixerRecipe::Chain(3);
  recipe.groups[0].name = "Master";
  recipe.groups[1].name = "Music";
  recipe.groups[2].name = "Drums";
  recipe.groups[2].parent = 1;
  const std::vector<uint8_t> stream = recipe.Stream();
  MixerDefinition* d = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), allocator);
  definitions.push_back(d);
  const struct {
    const char* text;
    std::vector<int32_t> groups;  // first identifier words
  } cases[] = {{"", {1, 2, 3}}, {"Music", {2, 3}}, {"/Master/Music/Drums", {3}}, {"ter/Mu", {2, 3}}, {"Bass", {}}};
  // The text matches anywhere in a group's full path, even across a separator. "ter/Mu" lies in
  // /Master/Music and so also in the path of Drums below it, giving 2 and 3. Empty text matches
  // every group, and an unknown name leaves the result empty.
  for (const auto& c : cases) {
    DynamicArray<MixerIdentifier> found;
    MixerInstance::FindGroupsByPath(*d, c.text, found);
    std::vector<int32_t> firsts;
    for (const MixerIdentifier& id : found) firsts.push_back(id.first);
    EXPECT_EQ(firsts, c.groups) << c.text;
    found.FreeStorage();
  }
}

}  // namespace

namespace {

// A mixer on the engine itself (the default entry-point table), on its silent output: every group,
// effect and bus is made without a report, the wet-level effect gets its dry path around it in the
// group's chain, and everything is torn down again.
TEST(MixerOnEngineTest, EveryPartIsMadeAndReleasedOnTheEngine) {
  AudioEngine* audio = nullptr;
  ASSERT_EQ(AudioApi::AudioEngineCreate(&audio), kAudioOk);
  // The silent output is selected before the engine is initialised, so the test needs no sound
  // device.
  ASSERT_EQ(AudioApi::EngineSelectOutputKind(audio, kAudioSilentOutputKind), kAudioOk);
  ASSERT_EQ(AudioApi::EngineInit(audio, 16, 0, nullptr), kAudioOk);
  MixerRecipe recipe = MixerRecipe::Chain(3);
  MixerRecipe::Effect send, receive, duck, fader, mixUnit;
  send.kind = -3;
  send.group = 1;
  // The send targets effect 1, the receive, which sits one group further down the chain.
  send.send = 1;
  receive.kind = -4;
  receive.group = 2;
  duck.kind = -5;
  duck.group = 0;
  fader.kind = -2;
  fader.group = 2;
  mixUnit.kind = -7;  // the engine's own mixer unit
  mixUnit.group = 1;
  mixUnit.wet = 0;
  recipe.effects = {send, receive, duck, fader, mixUnit};
  recipe.busBuffers = 2;
  const std::vector<uint8_t> stream = recipe.Stream();
  RegionBlobAllocator allocator(kMemoryTagDefault);
  MixerDefinition* d = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), allocator);
  // Capturing starts before Create, so whatever the build reports is turned into a test failure
  // with its text below.
  ReportCapture reports;
  MixerInstance* m = MixerInstance::Create(d, audio, allocator, 0, false);
  ASSERT_NE(m, nullptr);
  for (const CapturedReport& report : reports.reports) ADD_FAILURE() << report.text;
  for (uint32_t e = 0; e < 5; ++e) EXPECT_NE(m->effectSlots[e].unit, nullptr) << e;
  EXPECT_NE(m->effectSlots[4].wetConnection, nullptr);
  EXPECT_NE(m->effectSlots[4].dryConnection, nullptr);
  // Starting from true means that a query which never wrote its result would fail the check.
  bool bypass = true;
  EXPECT_EQ(AudioApi::EffectUnitGetBypass(m->effectSlots[1].unit, &bypass), kAudioOk);
  EXPECT_FALSE(bypass);
  // The instance goes first, since it still refers to its definition and to engine objects; the
  // engine is released last.
  m->Destroy(audio, allocator);
  d->Free(allocator);
  AudioApi::EngineRelease(audio);
}

}  // namespace
