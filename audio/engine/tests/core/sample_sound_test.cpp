/*
 * Checks how a SampleSound keeps its loop guard, the few frames right behind the loop end that are
 * overwritten with what playback reaches next. SetMode writes the guard and saves the sound's own
 * bytes from there; switching the loop off puts them back, and Lock and Unlock have to hide it
 * from callers in between. The tests fill samples with counting values and look at the raw buffer
 * to see which frames lie where. Others cover lock ranges, memory reports and sounds split into
 * one part per channel.
 */
#include "audio/engine/core/sample_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

class SampleSoundTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_ = Make();
    ASSERT_NE(engine_, nullptr);
    ASSERT_EQ(engine_->Init(32, 0, nullptr), kAudioOk);
  }
  // A sample of frames frames whose 16-bit mono sample i is i (through Lock and Unlock).
  SampleSound* Counting(uint32_t frames, int32_t format = 2, int32_t channels = 1) {
    WaveFormatRecord description{};
    description.format = format;
    description.channels = channels;
    description.rate = 44100;
    description.lengthSamples = frames;
    SoundResource* sound = nullptr;
    EXPECT_EQ(engine_->CreateSampleFromDescription(kSoundSoftware, &description, &sound), kAudioOk);
    SampleSound* sample = sound != nullptr ? sound->AsSample() : nullptr;
    if (sample == nullptr) return nullptr;
    if (format == 2) {
      void* data = nullptr;
      uint32_t bytes = 0;
      EXPECT_EQ(sample->Lock(0, frames * 2, &data, nullptr, &bytes, nullptr), kAudioOk);
      for (uint32_t i = 0; i < bytes / 2; ++i) static_cast<int16_t*>(data)[i] = static_cast<int16_t>(i);
      EXPECT_EQ(sample->Unlock(data, nullptr, bytes, 0), kAudioOk);
    }
    return sample;
  }
  // Frames read straight from the data, past its end too (the guard room), without a lock.
  static std::vector<int> Frames(SampleSound* sample, uint32_t first, uint32_t count) {
    const int16_t* data = reinterpret_cast<const int16_t*>(sample->buffer->data);
    return std::vector<int>(data + first, data + first + count);
  }

  AudioEngine* engine_ = nullptr;
};

TEST_F(SampleSoundTest, TheGuardRepeatsWhatPlaybackMeetsAfterTheLoopEndUntilTheLoopIsOff) {
  struct Case {
    uint32_t loop;
    uint32_t start;
    std::vector<int> guard;
  } cases[] = {
      {kSoundLoopNormal, 100, {100, 101, 102, 103}},
      // The frames before the end in reverse; set twice in a row, the first guard is not saved over.
      {kSoundLoopBidirectional, 50, {199, 198, 197, 196}},
  };
  for (const Case& c : cases) {
    SampleSound* sample = Counting(1000);
    ASSERT_NE(sample, nullptr);
    // The end is inclusive: 100 to 199 is a loop of 100 frames, and the guard begins at frame 200.
    ASSERT_EQ(sample->SetLoopRange(c.start, kAudioUnitSamples, 199, kAudioUnitSamples), kAudioOk);
    ASSERT_EQ(sample->SetMode(c.loop), kAudioOk);
    // If the second call saved again, it would save the guard itself, and switching the loop off
    // would then restore 100 to 103 instead of 200 to 203.
    ASSERT_EQ(sample->SetMode(c.loop), kAudioOk);
    EXPECT_EQ(Frames(sample, 200, 4), c.guard);
    ASSERT_EQ(sample->SetMode(kSoundLoopOff), kAudioOk);
    EXPECT_EQ(Frames(sample, 200, 4), (std::vector<int>{200, 201, 202, 203}));
    EXPECT_EQ(sample->guardOffset, kSampleNoGuard);
    EXPECT_EQ(sample->Release(), kAudioOk);
  }
}

TEST_F(SampleSoundTest, ALockOverTheGuardSeesAndKeepsTheSoundsOwnBytes) {
  SampleSound* sample = Counting(1000);
  ASSERT_NE(sample, nullptr);
  ASSERT_EQ(sample->SetLoopRange(100, kAudioUnitSamples, 199, kAudioUnitSamples), kAudioOk);
  ASSERT_EQ(sample->SetMode(kSoundLoopNormal), kAudioOk);
  void* data = nullptr;
  uint32_t bytes = 0;
  // Offsets and lengths are bytes: 404 and 8 cover frames 202 to 205, of which the first two lie
  // under the guard.
  ASSERT_EQ(sample->Lock(202 * 2, 8, &data, nullptr, &bytes, nullptr), kAudioOk);
  const int16_t* frames = static_cast<const int16_t*>(data);
  // The raw buffer holds 102 here while the loop is on; the lock brings the sound's own 202 back.
  EXPECT_EQ(frames[0], 202);
  EXPECT_EQ(frames[1], 203);
  ASSERT_EQ(sample->Unlock(data, nullptr, bytes, 0), kAudioOk);
  // A write that covers the guard is kept, and the guard is written again after it.
  ASSERT_EQ(sample->Lock(190 * 2, 40, &data, nullptr, &bytes, nullptr), kAudioOk);
  // Frame 190 + i gets -1 - i, so the frames under the guard, 200 to 203, receive -11 to -14.
  for (int i = 0; i < 20; ++i) static_cast<int16_t*>(data)[i] = static_cast<int16_t>(-1 - i);
  ASSERT_EQ(sample->Unlock(data, nullptr, bytes, 0), kAudioOk);
  // The loop start was outside the lock, so the guard is again 100 to 103.
  EXPECT_EQ(Frames(sample, 200, 4), (std::vector<int>{100, 101, 102, 103}));
  ASSERT_EQ(sample->SetMode(kSoundLoopOff), kAudioOk);
  // The written values come back, so Unlock saved the new bytes and not those from before the
  // lock.
  EXPECT_EQ(Frames(sample, 198, 6), (std::vector<int>{-9, -10, -11, -12, -13, -14}));
  EXPECT_EQ(sample->Release(), kAudioOk);
}

TEST_F(SampleSoundTest, ALockRunningPastTheEndWrapsAndOneOutsideIsRefused) {
  SampleSound* sample = Counting(100);
  ASSERT_NE(sample, nullptr);
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  // The sound has 200 bytes. From 180, 20 reach the end and the other 20 come from the start as a
  // second piece.
  ASSERT_EQ(sample->Lock(180, 40, &first, &second, &firstLength, &secondLength), kAudioOk);
  EXPECT_EQ(first, sample->buffer->data + 180);
  EXPECT_EQ(firstLength, 20u);
  EXPECT_EQ(second, sample->buffer->data);
  EXPECT_EQ(secondLength, 20u);
  // An offset equal to the size is already outside. The refusal also clears the outputs, which
  // still held the earlier lock's pointers.
  EXPECT_EQ(sample->Lock(200, 2, &first, &second, &firstLength, &secondLength), kAudioInvalidArgument);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(firstLength, 0u);
  // A lock may wrap, but not be longer than the whole sound.
  EXPECT_EQ(sample->Lock(0, 201, &first, &second, &firstLength, &secondLength), kAudioInvalidArgument);
  EXPECT_EQ(sample->Release(), kAudioOk);
}

TEST_F(SampleSoundTest, AnAttachedSoundIsCountedOnceUntilDetached) {
  SampleSound* sample = Counting(100);
  ASSERT_NE(sample, nullptr);
  MemoryReport alone{};
  alone.Init();
  ASSERT_EQ(sample->ReportMemory(&alone), kAudioOk);
  const uint32_t size = alone.Sum(0xFFFFFFFFu, 0xFFFFFFFFu);
  // 100 frames of 2 bytes are the data alone; the objects around them come on top.
  ASSERT_GT(size, 200u);
  MemoryReport report{};
  report.Init();
  ASSERT_EQ(sample->Attach(&report), kAudioOk);
  // Attaching again to the same report adds nothing.
  ASSERT_EQ(sample->Attach(&report), kAudioOk);
  EXPECT_EQ(report.Sum(0xFFFFFFFFu, 0xFFFFFFFFu), size);
  // Detached, the next holder's report counts it again.
  ASSERT_EQ(sample->Attach(nullptr), kAudioOk);
  ASSERT_EQ(sample->Attach(&report), kAudioOk);
  EXPECT_EQ(report.Sum(0xFFFFFFFFu, 0xFFFFFFFFu), 2 * size);
  EXPECT_EQ(sample->Release(), kAudioOk);
}

TEST_F(SampleSoundTest, AWideFloatSampleSavesItsGuardInASeparateArea) {
  SampleSound* sample = Counting(64, 5, 8);
  ASSERT_NE(sample, nullptr);
  // A frame is 8 floats or 32 bytes, so four guard frames take 128 bytes.
  EXPECT_EQ(sample->buffer->guardSize, 128u);
  EXPECT_NE(sample->buffer->guard, sample->buffer->inlineGuard);
  // The report counts the data with its guard room both sides and the separate save area.
  MemoryReport bare{};
  bare.Init();
  // Calls the base class version on purpose: the difference between the two reports leaves just
  // the bytes of the sample's buffer.
  ASSERT_EQ(sample->SoundResource::ReportMemory(&bare), kAudioOk);
  MemoryReport report{};
  report.Init();
  ASSERT_EQ(sample->ReportMemory(&report), kAudioOk);
  EXPECT_EQ(report.Sum(kMemoryCategorySounds, 0) - bare.Sum(kMemoryCategorySounds, 0), 64u * 32u + 2u * 128u + 16u + 128u);
  float* data = reinterpret_cast<float*>(sample->buffer->data);
  // Written without a lock, which works here because the loop isn't on yet and no guard lies in
  // the data.
  for (int i = 0; i < 64 * 8; ++i) data[i] = static_cast<float>(i);
  ASSERT_EQ(sample->SetLoopRange(10, kAudioUnitSamples, 29, kAudioUnitSamples), kAudioOk);
  ASSERT_EQ(sample->SetMode(kSoundLoopNormal), kAudioOk);
  // 32 floats are four frames of 8 channels. Frame 30, right after the loop end, repeats frame 10,
  // so data[240] is 80.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(data[30 * 8 + i], static_cast<float>(10 * 8 + i)) << i;
  ASSERT_EQ(sample->SetMode(kSoundLoopOff), kAudioOk);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(data[30 * 8 + i], static_cast<float>(30 * 8 + i)) << i;
  EXPECT_EQ(sample->Release(), kAudioOk);
}

TEST_F(SampleSoundTest, LoopPointsPastTheDataAreClampedBeforeTheGuardIsWritten) {
  SampleSound* sample = Counting(1000);
  ASSERT_NE(sample, nullptr);
  // As a file's loop chunk might set them: the end 400 frames past the data.
  sample->loopStart = 900;
  // Set directly in the fields, past whatever SetLoopRange would check: 900 + 500 = 1400 in a
  // sound of 1000 frames.
  sample->loopLength = 500;
  ASSERT_EQ(sample->SetMode(kSoundLoopNormal), kAudioOk);
  // A byte offset: 1000 frames of 2 bytes. The end was pulled back to 1000, so the guard lies in
  // the room behind the data.
  EXPECT_EQ(sample->guardOffset, 2000u);
  EXPECT_EQ(Frames(sample, 1000, 4), (std::vector<int>{900, 901, 902, 903}));
  // The last real frames are untouched.
  EXPECT_EQ(Frames(sample, 996, 4), (std::vector<int>{996, 997, 998, 999}));
  // A start at or past the end: no guard at all.
  sample->loopStart = 1000;
  ASSERT_EQ(sample->SetMode(kSoundLoopNormal), kAudioOk);
  EXPECT_EQ(sample->guardOffset, kSampleNoGuard);
  EXPECT_EQ(sample->Release(), kAudioOk);
}

TEST_F(SampleSoundTest, ASplitSoundRepeatsPropertyChangesOnItsChannelParts) {
  // With one channel per part, the stereo sound below is built as a parent with two mono parts.
  engine_->softwareMixer->channelsPerPart = 1;
  WaveFormatRecord description{};
  description.format = 2;
  description.channels = 2;
  description.rate = 44100;
  description.lengthSamples = 100;
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine_->CreateSampleFromDescription(kSoundSoftware, &description, &sound), kAudioOk);
  ASSERT_EQ(sound->partCount, 2);
  ASSERT_EQ(sound->SetRepeatCount(3), kAudioOk);
  ASSERT_EQ(sound->Set3DDistanceRange(2.0f, 9.0f), kAudioOk);
  // A minimum above the maximum is refused, and the parts must still hold 2 and 9 afterwards.
  EXPECT_EQ(sound->Set3DDistanceRange(5.0f, 1.0f), kAudioInvalidArgument);
  ASSERT_EQ(sound->SetLoopRange(10, kAudioUnitSamples, 49, kAudioUnitSamples), kAudioOk);
  for (int32_t i = 0; i < 2; ++i) {
    SoundResource* part = sound->parts[i];
    EXPECT_EQ(part->loopCount, 3);
    EXPECT_EQ(part->minDistance, 2.0f);
    EXPECT_EQ(part->maxDistance, 9.0f);
    EXPECT_EQ(part->loopStart, 10u);
    // 10 to 49 inclusive is 40 frames.
    EXPECT_EQ(part->loopLength, 40u);
  }
  // The parent's release takes its channel parts along (the fixture checks every byte came back).
  EXPECT_EQ(sound->Release(), kAudioOk);
}

}  // namespace
