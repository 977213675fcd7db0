/*
 * Runs the two outputs that make no sound through their descriptor callbacks, then checks the
 * sample-size and ring-lock helpers on their own. The output tests build a TestOutput, which
 * creates the instance from a getter, and call init before anything else and close at the end. The
 * realtime output is polled: its ring is locked piecewise and its position comes from the clock,
 * while the other mixes a block inside update. PatternMix is shared by the whole process and reset
 * by the TestOutput constructor, so its fields are set only after the output is made.
 */
#include <gtest/gtest.h>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/no_sound_output.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/output_test_support.h"

namespace {

class NoSoundOutputTest : public AudioMemoryTest {};

TEST_F(NoSoundOutputTest, RealtimeRingLocksWrapAndThePositionFollowsTheClock) {
  TestOutput output(GetNoSoundRealtimeOutputDescriptor());
  const OutputDescriptor& d = output.descriptor();
  EXPECT_EQ(d.type, kOutputKindNoSound);
  EXPECT_EQ(d.polled, 1u);
  // A polled output has no update to drive it, and this one leaves unlock null too, so a caller
  // has to test both before calling.
  EXPECT_EQ(d.update, nullptr);
  EXPECT_EQ(d.unlock, nullptr);
  int32_t rate = 48000, format = kSampleFormatPcm8;
  // 250 frames x 4 blocks of one 8-bit channel: a 1000-byte ring.
  ASSERT_EQ(d.init(output.state(), 0, 0, &rate, 1, &format, 250, 4, nullptr), kAudioOk);
  void* ring = nullptr;
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  // Locking at offset 0 yields the ring's base address, which the later pointer checks are
  // measured from.
  ASSERT_EQ(d.lock(output.state(), 0, 1, &ring, &second, &firstLength, &secondLength), kAudioOk);
  // 950 + 100 runs 50 bytes past the 1000-byte ring, so the lock comes back as 50 bytes up to the
  // end and 50 from the start.
  ASSERT_EQ(d.lock(output.state(), 950, 100, &first, &second, &firstLength, &secondLength), kAudioOk);
  EXPECT_EQ(first, static_cast<char*>(ring) + 950);
  EXPECT_EQ(firstLength, 50u);
  EXPECT_EQ(second, ring);
  EXPECT_EQ(secondLength, 50u);
  // Offsets past the end are reduced modulo the ring.
  ASSERT_EQ(d.lock(output.state(), 2100, 100, &first, &second, &firstLength, &secondLength), kAudioOk);
  EXPECT_EQ(first, static_cast<char*>(ring) + 100);
  EXPECT_EQ(firstLength, 100u);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondLength, 0u);
  // Rate x milliseconds in 32 bits, wrapping as it goes: read where the clock stood still around it.
  uint32_t before = 0, after = 1, position = 0;
  // The unequal starting values force a first attempt. A millisecond tick between the two clock
  // reads leaves it unknown which one the position used, so the attempt is repeated.
  for (int attempt = 0; attempt < 1000 && before != after; ++attempt) {
    GetAudioClockMs(&before);
    ASSERT_EQ(d.getPosition(output.state(), &position), kAudioOk);
    GetAudioClockMs(&after);
  }
  ASSERT_EQ(before, after);
  // The unsigned product must wrap just as the output's does: at 48000 Hz it passes 32 bits once
  // the clock exceeds 89478 ms.
  EXPECT_EQ(position, 48000u * before / 1000u);
  EXPECT_EQ(d.close(output.state()), kAudioOk);
  format = 14;
  EXPECT_EQ(d.init(output.state(), 0, 0, &rate, 1, &format, 250, 4, nullptr), kAudioUnsupported);
}

TEST_F(NoSoundOutputTest, NonRealtimeMixesOneBlockPerUpdate) {
  TestOutput output(GetNoSoundOutputDescriptor());
  const OutputDescriptor& d = output.descriptor();
  EXPECT_EQ(d.type, kOutputKindNoSoundNonRealtime);
  EXPECT_EQ(d.polled, 0u);
  int32_t rate = 48000, format = kSampleFormatFloat;
  ASSERT_EQ(d.init(output.state(), 0, 0, &rate, 6, &format, 512, 4, nullptr), kAudioOk);
  // Mix writes this many bytes whatever frame count it is given, so it has to equal one block: 512
  // frames x 6 channels x 4 bytes = 12288.
  PatternMix::Get().bytesPerCall = 512 * 6 * 4;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.update(output.state()), kAudioOk);
  PatternMix::Get().fail = true;
  EXPECT_EQ(d.update(output.state()), kAudioOk);  // a failed mix is dropped with its block
  // Mix counts a call before it reports failure, so the failed one makes four.
  EXPECT_EQ(PatternMix::Get().calls, 4u);
  EXPECT_EQ(PatternMix::Get().lastFrames, 512u);
  EXPECT_EQ(d.close(output.state()), kAudioOk);
}

TEST_F(NoSoundOutputTest, AllocationFailureRefusesInit) {
  TestHeap::Get().Install();
  for (auto getter : {GetNoSoundRealtimeOutputDescriptor, GetNoSoundOutputDescriptor}) {
    // The limit is lifted for each getter so that the instance itself can be created; the 4000
    // left by the previous round would still apply otherwise.
    TestHeap::Get().failAbove = UINT64_MAX;
    TestOutput output(getter());
    // One block of 1024 stereo 16-bit frames is already 4096 bytes, over this limit.
    TestHeap::Get().failAbove = 4000;
    int32_t rate = 48000, format = kSampleFormatPcm16;
    ReportCapture reports;
    EXPECT_EQ(output.descriptor().init(output.state(), 0, 0, &rate, 2, &format, 1024, 4, nullptr), kAudioOutOfMemory);
    // Close has to succeed even after an init that failed.
    EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
  }
}

TEST(SampleFormatSize, BytesByTheFormatRule) {
  // Format 5 shows the plain product, 100 x 6 x 4 = 2400 bytes, whereas 11 and 15 give one byte
  // per frame whatever the channel count.
  struct Case {
    int32_t format;
    uint32_t frames;
    int32_t channels;
    int32_t result;
    uint32_t bytes;
  } cases[] = {
      {0, 100, 2, kAudioOk, 0},      {1, 100, 2, kAudioOk, 200},   {2, 100, 2, kAudioOk, 400},
      {3, 100, 2, kAudioOk, 600},    {4, 100, 2, kAudioOk, 800},   {5, 100, 6, kAudioOk, 2400},
      {6, 15, 2, kAudioOk, 32},      {7, 65, 1, kAudioOk, 72},     {8, 28, 2, kAudioOk, 32},
      {9, 29, 1, kAudioOk, 32},      {11, 100, 2, kAudioOk, 100},  {15, 7, 8, kAudioOk, 7},
      {14, 100, 2, kAudioUnsupported, 0}, {16, 100, 2, kAudioUnsupported, 0}, {-1, 1, 1, kAudioUnsupported, 0},
  };
  for (const Case& c : cases) {
    uint32_t bytes = 0;
    EXPECT_EQ(SampleFormatBytes(c.format, c.frames, c.channels, &bytes), c.result) << c.format;
    EXPECT_EQ(bytes, c.bytes) << c.format;
  }
}

TEST(OutputRing, LockClipsAndRefusesBadArguments) {
  char ring[16];
  void* first = nullptr;
  void* second = nullptr;
  uint32_t a = 0, b = 0;
  // The 40 bytes asked for are cut to 16: 12 from offset 4 to the end, then 4 from the start.
  EXPECT_EQ(LockOutputRing(ring, 16, 4, 40, &first, &second, &a, &b), kAudioOk);
  EXPECT_EQ(a + b, 16u);  // never more than the ring
  EXPECT_EQ(second, static_cast<void*>(ring));
  EXPECT_EQ(LockOutputRing(nullptr, 16, 0, 4, &first, &second, &a, &b), kAudioInvalidArgument);
  EXPECT_EQ(LockOutputRing(ring, 0, 0, 4, &first, &second, &a, &b), kAudioInvalidArgument);
  EXPECT_EQ(LockOutputRing(ring, 16, 0, 4, nullptr, &second, &a, &b), kAudioInvalidArgument);
}

}  // namespace
