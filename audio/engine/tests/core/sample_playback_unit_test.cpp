/*
 * Plays samples whose frames hold their own index through a SamplePlaybackUnit, so the output
 * spells out which frame was played when. Play sets sound, frequency and position; each call of
 * Block then reads one block under a new tick and moves the engine's mix clock on by its length.
 * Loops, start and stop clocks, playlists and backward play are checked by writing out the
 * expected frame sequence and comparing it exactly. Only the cubic test compares within a
 * tolerance, against a resampler written out in the test.
 */
#include "audio/engine/core/sample_playback_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/tests/core/mono_float_sample.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

constexpr uint32_t kBlock = 512;

class SamplePlaybackTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    MakeEngineWithBlock(kBlock);
    clock_ = MakeOutput();
    ASSERT_EQ(SamplePlaybackUnit::Create(&engine_, &unit_), kAudioOk);
    // Set by hand because this engine has no root, and Create leaves the clock unit null then.
    unit_->clockUnit = clock_;
  }
  void TearDown() override {
    // The unit points at the sounds, so it goes before them.
    if (unit_ != nullptr) unit_->Release(false);
    for (SoundResource* sound : sounds_) sound->Release();
    GraphTest::TearDown();
  }
  // A mono float sample whose frame i holds value(i) (the frame index by default).
  SampleSound* Sample(uint32_t frames, float offset = 0.0f) {
    SampleSound* sample = MakeMonoFloatSample(&engine_, frames);
    if (sample == nullptr) return nullptr;
    float* data = reinterpret_cast<float*>(sample->buffer->data);
    // Indexes this small are exact in a float, which allows the tests to compare with ==. The
    // offset tells the parts of a sentence apart.
    for (uint32_t i = 0; i < frames; ++i) data[i] = offset + static_cast<float>(i);
    sounds_.push_back(sample);
    return sample;
  }
  // Plays at the output rate: step 1.0, so the output is the frame index sequence.
  void Play(SoundResource* sound, uint32_t from = 0) {
    // The sound comes first: SetPosition is refused while there is none.
    unit_->sound = sound;
    ASSERT_EQ(unit_->SetFrequency(48000.0f), kAudioOk);
    ASSERT_EQ(unit_->SetPosition(from, false), kAudioOk);
  }
  std::vector<float> Block() {
    float* block = nullptr;
    int32_t channels = 0;
    EXPECT_EQ(unit_->Read(&block, &channels, kBlock, 2, 2, ++tick_), kAudioOk);
    EXPECT_EQ(channels, 1);
    // Stamps the clock unit with the tick just read. Finished is asked after this, and its answer
    // depends on which tick counts as current.
    clock_->tickStamp = tick_;
    // After this, mixClock is the start of the next block; the clock test adds its offsets to
    // that.
    engine_.mixClock += kBlock;
    // A missing block becomes an empty vector, which ExpectSequence then rejects by its size.
    return block != nullptr ? std::vector<float>(block, block + kBlock) : std::vector<float>();
  }
  bool Finished() {
    bool finished = false;
    EXPECT_EQ(unit_->IsFinished(&finished), kAudioOk);
    return finished;
  }
  // The plain expectation: the index sequence, with nothing once ended.
  static void ExpectSequence(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i;
  }

  EffectUnit* clock_ = nullptr;
  SamplePlaybackUnit* unit_ = nullptr;
  std::vector<SoundResource*> sounds_;
  uint32_t tick_ = 0;
};

// The kind's reset drops a position not yet played (the unit plays on from where it was); its two
// parameter callbacks answer 37.
TEST_F(SamplePlaybackTest, AResetDropsThePendingPositionAndParametersAreRefused) {
  SampleSound* sample = Sample(4 * kBlock);
  ASSERT_NE(sample, nullptr);
  Play(sample, 0);
  // The sample's 2048 frames outlast both blocks, so its end plays no part here.
  std::vector<float> expected(kBlock);
  for (uint32_t i = 0; i < kBlock; ++i) expected[i] = static_cast<float>(i);
  ExpectSequence(Block(), expected);
  ASSERT_EQ(unit_->SetPosition(3 * kBlock, false), kAudioOk);
  EXPECT_EQ(unit_->Reset(), kAudioOk);
  // Had the position survived the reset, this block would begin at 1536 instead of 512.
  for (uint32_t i = 0; i < kBlock; ++i) expected[i] = static_cast<float>(kBlock + i);
  ExpectSequence(Block(), expected);
  float value = 0.0f;
  EXPECT_EQ(unit_->SetParameterFloat(0, 1.0f), kAudioInvalidArgument);
  EXPECT_EQ(unit_->GetParameterFloat(0, &value, nullptr, 0), kAudioInvalidArgument);
}

TEST_F(SamplePlaybackTest, ALoopEndInsideTheBlockJumpsBackToTheLoopStartThere) {
  Play(Sample(1000), 150);
  // Only a reference, so the changes below act on the unit's own voice.
  PlaybackVoice& voice = *unit_->Voice();
  voice.loopMode = kSoundLoopNormal;
  voice.loopStart = 100;
  voice.loopLength = 100;
  std::vector<float> expected;
  // The loop covers 100 to 199. Starting at 150, the block holds 50 frames up to 199, four full
  // laps of 100 and the first 62 of a fifth.
  for (uint32_t f = 150; expected.size() < kBlock; f = f + 1 == 200 ? 100 : f + 1) expected.push_back(static_cast<float>(f));
  ExpectSequence(Block(), expected);
  // The jumps leave a count of -1 as it is, so the loop never runs out.
  EXPECT_EQ(voice.loopCount, -1);
  EXPECT_FALSE(Finished());
}

TEST_F(SamplePlaybackTest, ALoopCountOfTwoPlaysTheLoopThreeTimesThenTheRestThenSilence) {
  Play(Sample(400), 0);
  PlaybackVoice& voice = *unit_->Voice();
  voice.loopMode = kSoundLoopNormal;
  voice.loopStart = 100;
  voice.loopLength = 100;
  voice.loopCount = 2;
  std::vector<float> expected;
  for (uint32_t f = 0; f < 200; ++f) expected.push_back(static_cast<float>(f));
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t f = 100; f < 200; ++f) expected.push_back(static_cast<float>(f));
  for (uint32_t f = 200; f < 400; ++f) expected.push_back(static_cast<float>(f));
  // 200 + 2 x 100 + 200 = 600 frames of sound end 88 frames into the second block. The third is
  // silent but still has to come at full length, or the sizes would differ.
  expected.resize(3 * kBlock, 0.0f);
  std::vector<float> got;
  for (int b = 0; b < 3; ++b) {
    const std::vector<float> block = Block();
    got.insert(got.end(), block.begin(), block.end());
  }
  ExpectSequence(got, expected);
  EXPECT_EQ(voice.loopCount, 0);
  EXPECT_TRUE(Finished());
  // The position rests one past the last frame, 399.
  EXPECT_EQ(SampleWhole(unit_->position), 400u);
}

TEST_F(SamplePlaybackTest, ABidirectionalLoopTurnsAtBothEndsWithoutCounting) {
  Play(Sample(1000), 90);
  PlaybackVoice& voice = *unit_->Voice();
  voice.loopMode = kSoundLoopBidirectional;
  voice.loopStart = 100;
  voice.loopLength = 50;
  voice.loopCount = 3;
  // Forward to 149, back down to 100 (the end frame 150 is the turn), up again...
  std::vector<float> expected;
  for (uint32_t f = 90; f < 150; ++f) expected.push_back(static_cast<float>(f));
  while (expected.size() < kBlock) {
    // A lap is 100 frames: 150 down to 101, then 100 up to 149. After the first 60 frames the
    // block holds four laps and 52 frames of a fifth, so both inner loops must watch the size.
    for (uint32_t f = 150; f > 100 && expected.size() < kBlock; --f) expected.push_back(static_cast<float>(f));
    for (uint32_t f = 100; f < 150 && expected.size() < kBlock; ++f) expected.push_back(static_cast<float>(f));
  }
  ExpectSequence(Block(), expected);
  // Turns are not counted, so the 3 is untouched.
  EXPECT_EQ(voice.loopCount, 3);
}

TEST_F(SamplePlaybackTest, StartAndStopClocksInsideABlock) {
  Play(Sample(2000));
  unit_->startClock = engine_.mixClock + 100;
  std::vector<float> expected(100, 0.0f);
  // The delay doesn't skip anything: the sound begins at frame 0 after 100 silent frames and
  // reaches 411 in this block.
  for (uint32_t f = 0; expected.size() < kBlock; ++f) expected.push_back(static_cast<float>(f));
  ExpectSequence(Block(), expected);
  EXPECT_FALSE(Finished());
  // A stop 200 frames into the next block.
  unit_->stopClock = engine_.mixClock + 200;
  expected.clear();
  // Goes on at 512 - 100 = 412 and plays 200 frames, up to 611.
  for (uint32_t f = kBlock - 100; expected.size() < 200; ++f) expected.push_back(static_cast<float>(f));
  expected.resize(kBlock, 0.0f);
  ExpectSequence(Block(), expected);
  // The stop clock alone ends the sound; most of its 2000 frames are unplayed.
  EXPECT_TRUE(Finished());
}

TEST_F(SamplePlaybackTest, ASentencePlaysItsEntriesBackToBack) {
  SoundResource* parent = nullptr;
  ASSERT_EQ(SoundResource::Create(nullptr, &parent), kAudioOk);
  // At the front, so that the pop_back in the loop below takes off the part just added and not the
  // parent.
  sounds_.insert(sounds_.begin(), parent);
  parent->mode |= kSoundSoftware;
  ASSERT_EQ(parent->SetPartTableSize(3), kAudioOk);
  const float offsets[3] = {1000.0f, 2000.0f, 3000.0f};
  const uint32_t lengths[3] = {100, 200, 150};
  for (int32_t i = 0; i < 3; ++i) {
    SampleSound* part = Sample(lengths[i], offsets[i]);
    // The test releases the parts itself at its end, so TearDown must not do it too.
    sounds_.pop_back();
    ASSERT_EQ(parent->SetPart(i, part), kAudioOk);
  }
  parent->format = kSampleFormatFloat;
  parent->channels = 1;
  parent->length = 450;
  // Playlist entries are part indexes: 150 frames from 3000, then 100 from 1000, then 200 from
  // 2000. That makes 450 frames, and 62 zeros fill the block.
  const int32_t order[3] = {2, 0, 1};
  ASSERT_EQ(parent->SetPartPlaylist(order, 3), kAudioOk);
  Play(parent);
  std::vector<float> expected;
  for (int32_t entry : order)
    for (uint32_t f = 0; f < lengths[entry]; ++f) expected.push_back(offsets[entry] + static_cast<float>(f));
  expected.resize(kBlock, 0.0f);
  ExpectSequence(Block(), expected);
  EXPECT_TRUE(Finished());
  for (int32_t i = 0; i < 3; ++i) parent->parts[i]->Release();
}

TEST_F(SamplePlaybackTest, NegativeFrequencyPlaysBackwardAndStopsAtTheFirstFrame) {
  Play(Sample(1000), 300);
  // The sign of the frequency picks the direction, 1 being backward; the position set by Play
  // stays.
  ASSERT_EQ(unit_->SetFrequency(-48000.0f), kAudioOk);
  EXPECT_EQ(unit_->direction, 1);
  std::vector<float> expected;
  // Frames 300 down to 1, then zeros. Frame 0 holds 0.0 itself and so looks the same as the
  // silence after it.
  for (int f = 300; f > 0; --f) expected.push_back(static_cast<float>(f));
  expected.resize(kBlock, 0.0f);
  ExpectSequence(Block(), expected);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(unit_->position, 0u);
}

TEST_F(SamplePlaybackTest, AnInterpolatedRunMatchesThePlainResampler) {
  engine_.resampler = kResamplerCubic;
  SampleSound* sample = Sample(2000);
  float* data = reinterpret_cast<float*>(sample->buffer->data);
  for (uint32_t i = 0; i < 2000; ++i) data[i] = std::sin(0.01f * static_cast<float>(i));
  unit_->sound = sample;
  ASSERT_EQ(unit_->SetFrequency(44100.0f), kAudioOk);
  const std::vector<float> got = Block();
  // Fixed point with 32 fraction bits, the same form the unit uses, so adding step repeats its
  // positions exactly.
  SamplePosition at = 0;
  for (uint32_t f = 0; f < kBlock; ++f, at += unit_->step) {
    const int64_t i = SampleWhole(at);
    const float x = static_cast<float>(SampleFraction(at)) / 4294967296.0f;
    // Frames before the start count as 0, which matters for y(-1) at the first frames. The upper
    // side needs no check: 512 steps of about 0.919 stay far below frame 2000.
    auto y = [&](int64_t k) { return i + k >= 0 ? data[i + k] : 0.0f; };
    // Catmull-Rom coefficients over four neighbouring frames. The curve gives y(0) at x = 0 and
    // y(1) at x = 1, so it passes through the samples.
    const float c1 = 0.5f * (y(1) - y(-1));
    const float c2 = y(-1) - 2.5f * y(0) + 2.0f * y(1) - 0.5f * y(2);
    const float c3 = 0.5f * (y(2) - y(-1)) + 1.5f * (y(0) - y(1));
    ASSERT_NEAR(got[f], y(0) + x * (c1 + x * (c2 + x * c3)), 1e-5f) << f;
  }
  // Exact, since both sides add the same integer step 512 times.
  EXPECT_EQ(unit_->position, at);
}

TEST_F(SamplePlaybackTest, FinishingAfterTheCurrentTickAndReviving) {
  Play(Sample(5000));
  Block();
  // The request lets the tick in progress play out, so Finished turns true only after later
  // blocks. The 5000 frames are far from used up by then.
  ASSERT_EQ(unit_->SetFinished(true, false), kAudioOk);
  EXPECT_FALSE(Finished()) << "the current tick still plays";
  Block();
  Block();
  EXPECT_TRUE(Finished());
  // Takes the finish back at once; no further block has to be read.
  ASSERT_EQ(unit_->SetFinished(false, false), kAudioOk);
  EXPECT_FALSE(Finished());
  // Released by the test, as TearDown only knows unit_.
  SamplePlaybackUnit* bare = nullptr;
  ASSERT_EQ(SamplePlaybackUnit::Create(&engine_, &bare), kAudioOk);
  EXPECT_EQ(bare->clockUnit, nullptr) << "an engine without a root";
  EXPECT_EQ(bare->SetPosition(3, false), kAudioInvalidArgument) << "no sound";
  float* block = nullptr;
  int32_t channels = 0;
  EXPECT_EQ(bare->Read(&block, &channels, kBlock, 2, 2, 1), kAudioInvalidArgument);
  bare->Release(false);
}

}  // namespace
