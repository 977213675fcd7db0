/*
 * Builds small trees of mix groups on a running engine and checks what reaches the voices and the
 * mixed sound. Volume, pitch, mute and pause are set on a group and passed down to its members,
 * which read the combined value back from their group; FakeVoice stores that value for the tests.
 * The sound takes the opposite way, from the source units into a group's target unit, through its
 * effects to the head unit, whose history the tests read after mixing a block by hand. Members and
 * children of a released group go to the master group.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

// A voice as its group sees it: what it last applied.
class FakeVoice : public MixGroupMember {
 public:
  explicit FakeVoice(uint32_t slot) : slot_(slot) {}
  // The group's call carries no value; the voice asks its group for the product along the path.
  // That makes the result independent of which group above was changed.
  void ApplyVolume(bool) override { volume = Group()->EffectiveVolume() * Group()->EffectiveGain(); }
  void ApplyFrequency() override { pitch = Group()->EffectivePitch(); }
  void ApplyMute() override { silent = Group()->MutedOnPath(); }
  void ApplyPaused() override { paused = Group()->PausedOnPath(); }
  // Keeps the new target so that a test can tell where the voice was sent; nothing is connected
  // here.
  void Reconnect(EffectUnit*, EffectUnit* target) override { this->target = target; }
  // The slot is packed into the handle, so VoiceHandleSlot can tell one fake voice from another.
  VoiceHandle Handle() const override { return MakeVoiceHandle(0, slot_, 1); }

  float volume = 1.0f;
  float pitch = 1.0f;
  bool silent = false;
  bool paused = false;
  EffectUnit* target = nullptr;

 private:
  uint32_t slot_;
};

class MixGroupTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_ = Make();
    // The engine gets no voices of its own; FakeVoice objects take their place.
    ASSERT_EQ(engine_->Init(0, kAudioInitMixerWokenByUpdate | kAudioInitNoStreamThread, nullptr), kAudioOk);
    ASSERT_EQ(engine_->GetMasterMixGroup(&master_), kAudioOk);
  }
  MixGroup* Group(const char* name) {
    MixGroup* group = nullptr;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. On failure
    // the null pointer goes back to the test.
    EXPECT_EQ(engine_->CreateMixGroup(name, &group), kAudioOk);
    return group;
  }
  AudioEngine* engine_ = nullptr;
  MixGroup* master_ = nullptr;
};

TEST_F(MixGroupTest, SettingsMultiplyDownTheTreeAndMuteActsOnThePath) {
  MixGroup* parent = Group("music");
  MixGroup* child = Group("drums");
  ASSERT_EQ(parent->AddGroup(child), kAudioOk);
  FakeVoice voice(1);
  child->AddMember(&voice);
  ASSERT_EQ(parent->SetVolume(0.5f), kAudioOk);
  ASSERT_EQ(child->SetVolume(0.5f), kAudioOk);
  EXPECT_FLOAT_EQ(child->EffectiveVolume(), 0.25f);
  // 0.5 * 0.5 = 0.25. The child's SetVolume reached the voice by itself, without an Update.
  EXPECT_FLOAT_EQ(voice.volume, 0.25f);
  ASSERT_EQ(parent->SetPitch(2.0f), kAudioOk);
  // The child's pitch is stored as 0, so the product is 2 * 0 = 0 and not -2.
  ASSERT_EQ(child->SetPitch(-1.0f), kAudioOk);
  EXPECT_FLOAT_EQ(child->EffectivePitch(), 0.0f) << "a negative pitch becomes 0";
  ASSERT_EQ(parent->SetVolume(5000.0f), kAudioOk);
  EXPECT_FLOAT_EQ(parent->EffectiveVolume(), kMixGroupMaxVolume);

  ASSERT_EQ(parent->SetMute(true), kAudioOk);
  EXPECT_TRUE(voice.silent);
  // Mute is looked up along the path instead of being copied into the children. Unmuting the
  // parent can therefore bring the voice back without losing what the child had set for itself.
  EXPECT_FALSE(child->Muted()) << "the child's own flag stays";
  ASSERT_EQ(parent->SetMute(false), kAudioOk);
  EXPECT_FALSE(voice.silent);
  ASSERT_EQ(parent->SetPaused(true), kAudioOk);
  EXPECT_TRUE(voice.paused);
  bool paused = true;
  // GetPaused answers for the child's own flag, which is still false while the voice is paused
  // through the parent.
  EXPECT_EQ(child->GetPaused(&paused), kAudioOk);
  EXPECT_FALSE(paused);
  // The child already lies below the parent, so taking the parent in would close a ring that walks
  // along the path could not leave.
  EXPECT_EQ(child->AddGroup(parent), kAudioInvalidArgument) << "no cycles";
  EXPECT_EQ(parent->AddGroup(nullptr), kAudioInvalidArgument);
  // The voice lives on this function's stack while the group lives on, so it must leave the member
  // list before it is destroyed.
  child->RemoveMember(&voice);
}

TEST_F(MixGroupTest, ReleasingAGroupMovesItsVoicesAndChildrenToTheMaster) {
  MixGroup* parent = Group("ambience");
  MixGroup* child = Group("wind");
  ASSERT_EQ(parent->AddGroup(child), kAudioOk);
  FakeVoice first(1), second(2);
  parent->AddMember(&first);
  parent->AddMember(&second);
  int32_t count = 0;
  ASSERT_EQ(parent->GetVoiceCount(&count), kAudioOk);
  EXPECT_EQ(count, 2);
  VoiceHandle handle = 0;
  // Voices are numbered in the order they were added, so index 1 is the second voice, whose slot
  // is 2.
  EXPECT_EQ(parent->GetVoice(1, &handle), kAudioOk);
  EXPECT_EQ(VoiceHandleSlot(handle), 2u);
  EXPECT_EQ(parent->GetVoice(2, &handle), kAudioInvalidArgument);
  int32_t masterChildrenBefore = 0;
  master_->GetGroupCount(&masterChildrenBefore);

  ASSERT_EQ(parent->Release(), kAudioOk);
  EXPECT_EQ(first.Group(), master_);
  EXPECT_EQ(second.Group(), master_);
  // Changing the group is not enough: the voice must also be reconnected to the master's target
  // unit, or its sound would still go to the released group.
  EXPECT_EQ(first.target, master_->TargetUnit());
  MixGroup* above = nullptr;
  ASSERT_EQ(child->GetParent(&above), kAudioOk);
  EXPECT_EQ(above, master_);
  int32_t masterChildren = 0;
  ASSERT_EQ(master_->GetGroupCount(&masterChildren), kAudioOk);
  // The master gains one entry, for the child, and it is added at the end of the list.
  EXPECT_EQ(masterChildren, masterChildrenBefore + 1);
  MixGroup* found = nullptr;
  EXPECT_EQ(master_->GetGroup(masterChildren - 1, &found), kAudioOk);
  EXPECT_EQ(found, child);
  // The master takes in what other groups leave behind and cannot be released itself.
  EXPECT_EQ(master_->Release(), kAudioInvalidHandle);
  master_->RemoveMember(&first);
  master_->RemoveMember(&second);
}

// The sine's position, set back by each case that mixes it.
uint32_t gSineFrame = 0;

// Writes interleaved frames with the same phase in all channels and an amplitude of (c + 1) * 0.1,
// so channel 1 peaks at 0.2 and cannot be taken for channel 0. The counter runs on from one call
// to the next, which keeps the wave whole if a block is mixed in pieces.
int32_t Sine(EffectHandle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  uint32_t& frame = gSineFrame;
  for (uint32_t f = 0; f < frames; ++f, ++frame)
    for (int32_t c = 0; c < channels; ++c)
      output[f * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] =
          (c + 1) * 0.1f * std::sin(0.05f * static_cast<float>(frame));
  return 0;
}

TEST_F(MixGroupTest, BandsAndRecentSamplesComeFromTheHeadUnitsHistory) {
  gSineFrame = 0;
  MixGroup* group = Group("voices");
  std::vector<float> values(16384);
  // Band counts of 32 and 12000 are refused, while 64 passes further down. The buffer has room for
  // 16384 values, so its size is not the reason.
  EXPECT_EQ(group->GetFrequencyBands(values.data(), 32, 0, 0), kAudioInvalidArgument);
  EXPECT_EQ(group->GetFrequencyBands(values.data(), 12000, 0, 0), kAudioInvalidArgument);
  // Channels count from 0, so the number of output channels is itself one too many.
  EXPECT_EQ(group->GetRecentSamples(values.data(), 8, engine_->outputChannels), kAudioInvalidArgument);
  EXPECT_EQ(group->GetRecentSamples(values.data(), kUnitHistoryFrames + 1, 0), kAudioInvalidArgument);
  // This call has to come before the mixing: history is recorded from here on, and the block would
  // otherwise leave nothing to read.
  ASSERT_EQ(group->GetRecentSamples(values.data(), 4, 1), kAudioOk) << "switches the history on";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], 0.0f) << "a new history is silent";

  EffectUnit* head = nullptr;
  ASSERT_EQ(group->GetHeadUnit(&head), kAudioOk);
  EffectDescriptor descriptor;
  // Clears every callback and field, so that just the two set below take part.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.channels = 2;
  descriptor.process = Sine;
  EffectUnit* source = nullptr;
  ASSERT_EQ(CreateEffectUnitFromDescriptor(engine_, &descriptor, &source), kAudioOk);
  source->flags |= kUnitActive;
  ASSERT_EQ(head->AddInput(source, nullptr), kAudioOk);
  std::vector<float> block(256 * 2);
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine_, block.data(), 256), kAudioOk);
  ASSERT_EQ(group->GetFrequencyBands(values.data(), 64, 0, 0), kAudioOk);
  ASSERT_EQ(group->GetRecentSamples(values.data(), 8, 1), kAudioOk);
  // The last 8 frames of the 256 mixed (frames 248..255), channel 1, from a plain loop.
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(values[i], 0.2f * std::sin(0.05f * static_cast<float>(248 + i)), 1e-6f) << i;
}

// A source: it writes a constant and leaves its input unread, unlike the two effects below.
int32_t Quarter(EffectHandle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = 0.25f;
  return 0;
}
int32_t Halve(EffectHandle, const float* input, float* output, uint32_t frames, int32_t, int32_t channels) {
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = input[i] * 0.5f;
  return 0;
}
int32_t AddHalf(EffectHandle, const float* input, float* output, uint32_t frames, int32_t, int32_t channels) {
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = input[i] + 0.5f;
  return 0;
}

// The group's effects process what reaches its target, in the order they were added: a constant
// 0.25 halved and then raised by 0.5 gives 0.625 at the head (the other order 0.375; units beside
// the chain, summed at the head, 0.75).
TEST_F(MixGroupTest, EffectUnitsJoinTheChainBetweenTheTargetAndTheHead) {
  MixGroup* group = Group("effects");
  EffectUnit* units[3] = {};
  int32_t (*const processes[3])(EffectHandle, const float*, float*, uint32_t, int32_t, int32_t) = {Quarter, Halve,
                                                                                                    AddHalf};
  for (int i = 0; i < 3; ++i) {
    EffectDescriptor descriptor;
    std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
    // The source states two channels; the effects are given 0 and work with the channel count
    // passed to each call.
    descriptor.channels = i == 0 ? 2 : 0;
    descriptor.process = processes[i];
    ASSERT_EQ(CreateEffectUnitFromDescriptor(engine_, &descriptor, &units[i]), kAudioOk);
    units[i]->flags |= kUnitActive;
  }
  // The source feeds the target directly, below the place where AddEffectUnit puts the effects.
  ASSERT_EQ(group->TargetUnit()->AddInput(units[0], nullptr), kAudioOk);
  ASSERT_EQ(group->AddEffectUnit(units[1], nullptr), kAudioOk);
  // Each new effect goes in just below the head, above those added earlier. The chain is then
  // target, units[1], units[2], head.
  ASSERT_EQ(group->AddEffectUnit(units[2], nullptr), kAudioOk);
  EffectUnit* head = nullptr;
  ASSERT_EQ(group->GetHeadUnit(&head), kAudioOk);
  ASSERT_NE(head, group->TargetUnit());
  EffectUnit* below = nullptr;
  int32_t count = 0;
  ASSERT_EQ(head->GetInputCount(&count, true), kAudioOk);
  // A single input shows that nothing bypasses the chain; a second one would be summed with it at
  // the head.
  EXPECT_EQ(count, 1);
  ASSERT_EQ(head->GetInput(0, &below, nullptr, true), kAudioOk);
  EXPECT_EQ(below, units[2]);
  ASSERT_EQ(units[2]->GetInput(0, &below, nullptr, true), kAudioOk);
  EXPECT_EQ(below, units[1]);
  ASSERT_EQ(units[1]->GetInput(0, &below, nullptr, true), kAudioOk);
  EXPECT_EQ(below, group->TargetUnit());
  float values[8] = {};
  // Switches the history on before the block is mixed; the values read here are not used.
  ASSERT_EQ(group->GetRecentSamples(values, 8, 0), kAudioOk);
  std::vector<float> block(256 * 2);
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine_, block.data(), 256), kAudioOk);
  ASSERT_EQ(group->GetRecentSamples(values, 8, 0), kAudioOk);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(values[i], 0.25f * 0.5f + 0.5f) << i;
}

TEST_F(MixGroupTest, AGroupReportsItselfItsNameAndItsChildren) {
  MixGroup* parent = Group("music");
  MixGroup* child = Group(nullptr);
  ASSERT_EQ(parent->AddGroup(child), kAudioOk);
  MemoryReport report;
  report.Init();
  ASSERT_EQ(parent->ReportMemory(&report), kAudioOk);
  EXPECT_EQ(report.Sum(kMemoryCategoryMixGroups, 0), 2 * sizeof(MixGroup));
  // The name counts with its terminating zero, 6 bytes for "music"; the child has no name and adds
  // nothing.
  EXPECT_EQ(report.Sum(kMemoryCategoryNames, 0), sizeof "music");
  EXPECT_GT(report.Sum(kMemoryCategoryEffectUnits, 0), 2 * sizeof(EffectUnit) - 1) << "both head units";
}

TEST_F(MixGroupTest, GroupsWithoutSoftwareMixingHaveNoHeadUnit) {
  AudioEngine* plain = Make();
  ASSERT_EQ(plain->Init(0, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr), kAudioOk);
  MixGroup* group = nullptr;
  ASSERT_EQ(plain->CreateMixGroup(nullptr, &group), kAudioOk);
  // Starts as a non-null pointer that is not dereferenced, so the null checked below must have
  // been written by GetHeadUnit.
  EffectUnit* head = reinterpret_cast<EffectUnit*>(1);
  EXPECT_EQ(group->GetHeadUnit(&head), kAudioNoSuchPart);
  EXPECT_EQ(head, nullptr);
  float values[8];
  EXPECT_EQ(group->GetRecentSamples(values, 8, 0), kAudioNoSuchPart);
  // head is null by now, so the call is refused for its missing unit.
  EXPECT_EQ(group->AddEffectUnit(head, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(plain->CreateMixGroup("x", nullptr), kAudioInvalidArgument);
}

TEST_F(MixGroupTest, AGroupWithoutMemoryLeavesNothing) {
  TestHeap::Get().Install();
  // The level to return to after a failed creation, taken while no group of this test exists.
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  for (int failing = 0; failing < 3; ++failing) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + failing;
    MixGroup* group = nullptr;
    const int32_t result = engine_->CreateMixGroup("short of memory", &group);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      // If creation needs fewer allocations than the loop tries, the group is made after all.
      // Releasing it keeps the byte count comparable in later rounds.
      ASSERT_EQ(group->Release(), kAudioOk);
      continue;
    }
    EXPECT_EQ(result, kAudioOutOfMemory) << failing;
    EXPECT_EQ(group, nullptr);
    // Whatever was allocated before the refused request has to be given back, down to the last
    // byte.
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes) << failing;
  }
}

}  // namespace
