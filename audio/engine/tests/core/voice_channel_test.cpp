/*
 * Pins down how one channel turns mode bits, positions, loop points and levels into its own state
 * and into the volume, pan and input calls it receives. The tests share the fixture's channel_,
 * voice_ and engine_; most write fields directly to reach a state, make a call, then check the
 * fields or the calls that channel_ recorded. Where a test hooks a local pool or local reverb
 * sends into these objects, it takes the pointer out again before returning.
 */
#include "audio/engine/core/voice_channel.h"

#include <gtest/gtest.h>

#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/tests/core/channel_test_support.h"

namespace {

using VoiceChannelTest = ChannelTest;

// When several bits of one group are passed together, the lowest one is kept in these cases: 0x1 |
// 0x4 leaves 0x1, and 0x40000 | 0x80000 leaves 0x40000.
TEST_F(VoiceChannelTest, SetModeKeepsOneOfEachGroup) {
  struct Case {
    uint32_t bits;
    uint32_t want;
  };
  const Case cases[] = {
      {0x1 | 0x4, 0x1},
      {0x2 | 0x4, 0x2},
      {0x200000 | 0x400000, 0x200000},
      {0x4000000, 0x4000000},
      {0x40000 | 0x80000, 0x40000},
      {0x80000000u, 0x80000000u},
  };
  for (const Case& c : cases) {
    // Bits of other groups survive a SetMode call, so each case has to start from an empty mode.
    channel_.mode = 0;
    EXPECT_EQ(channel_.SetMode(c.bits), kAudioOk);
    EXPECT_EQ(channel_.mode, c.want) << std::hex << c.bits;
  }
  // Later calls replace within a group and leave the others.
  channel_.mode = 0;
  // 0x4 pushes out 0x2, which is in its group, while 0x100000 is in another group and stays.
  channel_.SetMode(0x2 | 0x100000);
  channel_.SetMode(0x4);
  EXPECT_EQ(channel_.mode, 0x4u | 0x100000u);
}

// Mode 0x8 is taken only while a voice is attached; without one the channel stays in 0x10. Taking
// it also sets distanceGain to 1 and occlusion to 0, so the 0.25 and 0.5 given below do not
// outlast the switch.
TEST_F(VoiceChannelTest, TwoDimensionalNeedsAVoiceAndResetsItsFactors) {
  channel_.voice = nullptr;
  channel_.mode = 0x10;
  channel_.SetMode(0x8);
  EXPECT_EQ(channel_.mode, 0x10u);
  channel_.voice = &voice_;
  voice_.distanceGain = 0.25f;
  voice_.occlusion = 0.5f;
  channel_.SetMode(0x8);
  EXPECT_EQ(channel_.mode, 0x8u);
  EXPECT_EQ(voice_.distanceGain, 1.0f);
  EXPECT_EQ(voice_.occlusion, 0.0f);
  channel_.SetMode(0x10);
  EXPECT_EQ(channel_.mode, 0x10u);
}

TEST_F(VoiceChannelTest, PositionsConvertByUnitAndFormat) {
  SoundResource* adpcm = MakeSound(7, 1, 100000);
  channel_.sound = adpcm;
  // In this format a 36-byte block holds 64 frames. Frame 65 falls in the second block, so the
  // byte position counts both blocks, and setting 72 bytes gives 2 * 64 = 128 frames. A trip
  // through bytes therefore lands on a block boundary, not back on frame 65.
  channel_.position = 65;
  uint32_t value = 0;
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitBytes), kAudioOk);
  EXPECT_EQ(value, 72u);  // two whole 36-byte blocks
  ASSERT_EQ(channel_.SetPosition(72, kChannelUnitBytes), kAudioOk);
  EXPECT_EQ(channel_.position, 128u);

  SoundResource* pcm = MakeSound(2, 2, 100000, 44100.0f);
  channel_.sound = pcm;
  // 500 ms at 44,100 Hz is 22,050 frames, and a stereo frame of this format takes 4 bytes. The
  // extra flag added to the byte unit does not change the result.
  ASSERT_EQ(channel_.SetPosition(500, kChannelUnitMilliseconds), kAudioOk);
  EXPECT_EQ(channel_.position, 22050u);
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitBytes | kChannelUnitIgnoredFlag), kAudioOk);
  EXPECT_EQ(value, 22050u * 4u);
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitMilliseconds), kAudioOk);
  EXPECT_EQ(value, 500u);
  // Clamped to the length; unknown units refused.
  ASSERT_EQ(channel_.SetPosition(200000, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(channel_.position, 100000u);
  EXPECT_EQ(channel_.SetPosition(1, 8), kAudioUnsupported);
  // A sentence unit without a sentence.
  EXPECT_EQ(channel_.GetPosition(&value, kChannelUnitEntryIndexToo), kAudioInvalidArgument);
  // Format 14 has no byte measure: the value is left as the caller had it.
  channel_.sound = MakeSound(14, 2, 100000);
  channel_.position = 10;
  // The call returns kAudioOk even without a byte measure, so only a preset value can show that
  // nothing was written.
  value = 1234;
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitBytes), kAudioOk);
  EXPECT_EQ(value, 1234u);
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(value, 10u);
}

// Entry units are found by walking the playlist: frame 120 is past the 100 frames of entry 0,
// which leaves 20 frames into entry 1.
TEST_F(VoiceChannelTest, SentencePositionsWalkTheEntries) {
  SoundResource* parent = MakeSound(2, 1, 0);
  ASSERT_EQ(parent->SetPartTableSize(2), kAudioOk);
  SoundResource* first = MakeSound(2, 1, 100);
  SoundResource* second = MakeSound(2, 1, 50);
  parent->parts[0] = first;
  parent->parts[1] = second;
  PlaylistEntry entries[2] = {{0, 100}, {1, 50}};
  parent->playlist = entries;
  parent->playlistCount = 2;
  channel_.sound = parent;
  channel_.position = 120;
  uint32_t value = 0;
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitEntryFrames), kAudioOk);
  EXPECT_EQ(value, 20u);
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitEntryIndex), kAudioOk);
  EXPECT_EQ(value, 1u);
  // The playlist is a local array and the parts are sounds of their own, so the parent lets go of
  // both before the test ends.
  parent->parts[0] = nullptr;
  parent->parts[1] = nullptr;
  parent->playlist = nullptr;
  parent->playlistCount = 0;
}

// The arguments are a start and a length, and start + length may reach the sound's length but not
// pass it: 999 + 1 fits 1000, 999 + 2 does not. A start of 1000 is refused even with length 0. A
// refused call keeps the earlier points.
TEST_F(VoiceChannelTest, LoopPointsStayWithinTheSound) {
  EXPECT_EQ(channel_.SetLoopPoints(0, 1), kAudioInvalidArgument);
  channel_.sound = MakeSound(2, 1, 1000);
  EXPECT_EQ(channel_.SetLoopPoints(999, 1), kAudioOk);
  EXPECT_EQ(channel_.loopStart, 999u);
  EXPECT_EQ(channel_.SetLoopPoints(999, 2), kAudioInvalidArgument);
  EXPECT_EQ(channel_.SetLoopPoints(1000, 0), kAudioInvalidArgument);
  EXPECT_EQ(channel_.loopStart, 999u);
}

TEST_F(VoiceChannelTest, StartStopAndPauseBookkeeping) {
  ChannelPool pool;
  channel_.pool = &pool;
  channel_.sound = MakeSound(2, 1, 10);
  channel_.sound->stateFlags = 0x800;
  channel_.position = 5;
  channel_.BeginPlay();
  EXPECT_EQ(pool.playingChannels, 1);
  EXPECT_EQ(channel_.position, 0u);
  EXPECT_EQ(channel_.sound->stateFlags, 0u);
  // MarkPlaying has to clear both of these bits, since the check compares the whole flag word.
  channel_.flags = kChannelStarting | kChannelStopped;
  channel_.MarkPlaying();
  EXPECT_EQ(channel_.flags, kChannelPlaying);
  bool value = false;
  // Pausing is separate from playing: a paused channel still reports that it plays.
  channel_.SetPaused(true);
  ASSERT_EQ(channel_.GetPaused(&value), kAudioOk);
  EXPECT_TRUE(value);
  ASSERT_EQ(channel_.IsPlaying(&value), kAudioOk);
  EXPECT_TRUE(value);
  // An unrelated bit is added to show that EndPlay replaces the flags outright, dropping this bit
  // and the pause along with kChannelPlaying.
  channel_.flags |= 0x100;
  channel_.EndPlay();
  EXPECT_EQ(pool.playingChannels, 0);
  EXPECT_EQ(channel_.flags, kChannelStopped);
  ASSERT_EQ(channel_.IsPlaying(&value), kAudioOk);
  EXPECT_FALSE(value);
  EXPECT_EQ(channel_.GetPaused(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(channel_.IsPlaying(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(channel_.IsVirtual(nullptr), kAudioInvalidArgument);
  // The pointer starts out non-null, and is not followed, so that the null stored on failure can
  // be seen.
  EffectUnit* head = reinterpret_cast<EffectUnit*>(&value);
  EXPECT_EQ(channel_.GetHeadUnit(&head), kAudioNeedsSoftware);
  EXPECT_EQ(head, nullptr);
  MemoryReport report{};
  report.Init();
  channel_.ReportMemory(&report);
  EXPECT_EQ(report.Sum(kMemoryCategoryVoices, 0), sizeof(PannedChannel));
  channel_.pool = nullptr;
}

// With one channel object per sound channel, each object takes only its own side's level and is
// panned fully there. Left gets 0.8 * 0.5 = 0.4 at pan -1, right gets 0.4 * 0.5 = 0.2 at pan 1.
TEST_F(VoiceChannelTest, SplitStereoPansEachChannelToItsSide) {
  // An output that places one channel per channel object.
  OutputInstance output;
  output.descriptor.getSampleMaxChannels = [](OutputState*, uint32_t, int32_t) { return 1; };
  channel_.output = &output;
  channel_.sound = MakeSound(2, 2, 100);
  voice_.volume = 0.5f;
  RecordingChannel right;
  right.Setup(1, &engine_, &output, nullptr);
  right.voice = &voice_;
  right.sound = channel_.sound;
  right.channelIndex = 1;
  channel_.SetSpeakerLevels(0.8f, 0.4f, 0, 0, 0, 0, 0, 0);
  right.SetSpeakerLevels(0.8f, 0.4f, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(channel_.Last("pan"), nullptr);
  EXPECT_EQ(channel_.Last("pan")->values, (std::vector<float>{-1.0f, 1.0f}));
  EXPECT_FLOAT_EQ(channel_.Last("volume")->values[0], 0.4f);
  EXPECT_EQ(right.Last("pan")->values, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_FLOAT_EQ(right.Last("volume")->values[0], 0.2f);
}

TEST_F(VoiceChannelTest, SpeakerLevelsOfAWholeSoundBecomeVolumeAndPan) {
  channel_.sound = MakeSound(2, 1, 100);
  voice_.volume = 0.5f;
  channel_.SetSpeakerLevels(0.0f, 1.0f, 0, 0, 0, 0.5f, 0, 0);
  // The levels add up to 1.5, and the voice volume of 0.5 brings that to 0.75.
  EXPECT_FLOAT_EQ(channel_.Last("volume")->values[0], 0.75f);
  // x = (1 + 0.5) - 0 clamped; y = 1 - 0.5.
  EXPECT_EQ(channel_.Last("pan")->values, (std::vector<float>{1.0f, 0.5f}));
}

TEST_F(VoiceChannelTest, InputLevelsAreClampedAndMixedIntoVolumeAndPan) {
  const float levels[2] = {2000.0f, -1.0f};
  // Levels are held within 0 to 1000, and a speaker's row starts at speaker * 8 in the voice's
  // matrix.
  ASSERT_EQ(channel_.SetSpeakerInputLevels(1, levels, 2), kAudioOk);
  ASSERT_NE(voice_.levelMatrix, nullptr);
  EXPECT_EQ(voice_.levelMatrix[1 * 8 + 0], 1000.0f);
  EXPECT_EQ(voice_.levelMatrix[1 * 8 + 1], 0.0f);
  // Only front right carries channel 0: full right and front.
  EXPECT_FLOAT_EQ(channel_.Last("volume")->values[0], 1000.0f);
  EXPECT_EQ(channel_.Last("pan")->values, (std::vector<float>{1.0f, 1.0f}));
  // A matrix hands each output row over by its stride.
  float matrix[6][8] = {};
  // The volume is the root of the summed squares: 3 and 4 give 5. Their shares are 0.6 in front
  // and 0.8 behind, so y is -0.2, and both lie on the left, so x is -1.
  matrix[0][0] = 3.0f;
  matrix[4][0] = 4.0f;
  channel_.calls.clear();
  ASSERT_EQ(channel_.SetLevelMatrix(&matrix[0][0], 8, 1), kAudioOk);
  int32_t inputs = 0;
  for (const ChannelCall& call : channel_.calls) inputs += call.name == "input";
  EXPECT_EQ(inputs, 6);
  EXPECT_FLOAT_EQ(channel_.Last("volume")->values[0], 5.0f);
  EXPECT_FLOAT_EQ(channel_.Last("pan")->values[0], -1.0f);
  EXPECT_NEAR(channel_.Last("pan")->values[1], 0.6f - 0.8f, 1e-6f);
  // The matrix came from the engine's row pool, and no voice is stopped here to hand it back.
  engine_.voiceLevelRows.Release(voice_.levelMatrix);
}

TEST_F(VoiceChannelTest, InputLevelsWithoutAMatrixStoreRefuseWithNothingChanged) {
  TestHeap::Get().Install();
  // 0 makes the allocation inside the call fail; -1 further down lets allocations succeed again,
  // so the same call can then go through.
  TestHeap::Get().failAllocation = 0;
  const float levels[1] = {1.0f};
  EXPECT_EQ(channel_.SetSpeakerInputLevels(0, levels, 1), kAudioOutOfMemory);
  EXPECT_EQ(voice_.levelMatrix, nullptr);
  EXPECT_EQ(channel_.Names(), std::vector<std::string>{"input"});  // no volume or pan followed
  TestHeap::Get().failAllocation = -1;
  ASSERT_EQ(channel_.SetSpeakerInputLevels(0, levels, 1), kAudioOk);
  EXPECT_NE(voice_.levelMatrix, nullptr);
}

class FakeSends : public ReverbVoiceSends {
 public:
  // The properties are stored before the failure is reported, and the voice index is ignored, so
  // there is one record per instance.
  int32_t SetVoiceProperties(int32_t instance, int32_t, const ReverbVoiceProperties* properties) override {
    stored[instance] = *properties;
    return failing == instance ? kAudioBadReverbInstance : kAudioOk;
  }
  int32_t GetVoiceProperties(int32_t instance, int32_t, ReverbVoiceProperties* properties) override {
    *properties = stored[instance];
    return kAudioOk;
  }
  ReverbVoiceProperties stored[4];
  // -1 matches no instance, so every write succeeds until a test picks one to fail.
  int32_t failing = -1;
};

// Bits from 0x10 upwards select instances 0 to 3. The room level goes to the selected instances
// only, while the direct level also reaches instance 0, which was not selected.
TEST_F(VoiceChannelTest, ReverbPropertiesGoToTheSelectedInstances) {
  FakeSends sends;
  for (int32_t i = 0; i < 4; ++i) sends.stored[i].room = 100 + i;
  engine_.reverbSends = &sends;
  EXPECT_EQ(channel_.SetReverbProperties(nullptr), kAudioInvalidArgument);
  ReverbVoiceProperties props;
  props.direct = -2000;
  props.room = -5;
  props.flags = 0x20 | 0x80;  // instances 1 and 3
  ASSERT_EQ(channel_.SetReverbProperties(&props), kAudioOk);
  // The level is in hundredths of a decibel: -2000 is -20 dB, a gain of 0.1.
  EXPECT_NEAR(voice_.directLevel, 0.1f, 1e-6f);
  EXPECT_EQ(sends.stored[1].room, -5);
  EXPECT_EQ(sends.stored[3].room, -5);
  EXPECT_EQ(sends.stored[0].room, 100);
  EXPECT_EQ(sends.stored[0].direct, -2000);
  // One selected instance reports its failure.
  sends.failing = 0;
  // Without an instance bit the call falls to instance 0, the one set to fail.
  props.flags = 0;
  EXPECT_EQ(channel_.SetReverbProperties(&props), kAudioBadReverbInstance);
  ReverbVoiceProperties read;
  // For a read, the flags passed in choose the instance: 0x40 is instance 2.
  read.flags = 0x40;
  sends.stored[2].room = 7;
  ASSERT_EQ(channel_.GetReverbProperties(&read), kAudioOk);
  EXPECT_EQ(read.room, 7);
  engine_.reverbSends = nullptr;
}

}  // namespace
