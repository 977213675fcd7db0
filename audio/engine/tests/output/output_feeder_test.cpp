#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/no_sound_output.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/output_test_support.h"

namespace {

constexpr uint32_t kLength = 256;
constexpr uint32_t kBlockBytes = kLength * 2 * 2;  // stereo 16-bit
constexpr uint32_t kBlocks = 4;
constexpr uint32_t kExtra = 3;

// A polled output whose play position the test sets; it records the blocks locked and unlocked.
struct PolledFields {
  uint8_t ring[kBlockBytes * (kBlocks + kExtra)];
  uint32_t position;
  uint32_t locked[64];
  uint32_t lockCount;
  uint32_t unlockCount;
  int32_t failLock;
};
using PolledRecord = OutputRecord<PolledFields>;

int32_t Position(OutputState* state, uint32_t* frames) {
  *frames = PolledRecord::FromState(state)->fields.position;
  return kAudioOk;
}

int32_t Lock(OutputState* state, uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
             uint32_t* secondLength) {
  PolledFields& own = PolledRecord::FromState(state)->fields;
  if (own.failLock != 0) return own.failLock;
  own.locked[own.lockCount++ % 64] = offset / kBlockBytes;
  return LockOutputRing(own.ring, sizeof(own.ring), offset, length, first, second, firstLength, secondLength);
}

int32_t Unlock(OutputState* state, void*, void*, uint32_t, uint32_t) {
  ++PolledRecord::FromState(state)->fields.unlockCount;
  return kAudioOk;
}

const OutputDescriptor* PolledDescriptor() {
  static OutputDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.polled = 1;
  descriptor.getPosition = Position;
  descriptor.lock = Lock;
  descriptor.unlock = Unlock;
  descriptor.type = 6;
  descriptor.instanceSize = sizeof(PolledRecord);
  return &descriptor;
}

class OutputFeederTest : public AudioMemoryTest {
 protected:
  // Stereo 16-bit blocks of kLength frames, kBlocks of them plus kExtra, one block per mix call.
  static PolledFields& FeedStereo16(OutputInstance* instance) {
    instance->extraBlocks = kExtra;
    instance->feedFormat = kSampleFormatPcm16;
    instance->feedChannels = 2;
    instance->feedBlockLength = kLength;
    instance->feedBlockCount = kBlocks;
    PatternMix::Get().bytesPerCall = kBlockBytes;
    return reinterpret_cast<PolledRecord*>(instance)->fields;
  }
};

TEST_F(OutputFeederTest, MixStaysBlockCountLessOneAheadOfPlay) {
  TestOutput output(PolledDescriptor());
  OutputInstance* instance = output.instance();
  PolledFields& own = FeedStereo16(instance);
  const uint32_t total = kBlocks + kExtra;
  // Nothing to mix while play and fill are on the same block.
  ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
  EXPECT_EQ(own.lockCount, 0u);
  for (uint32_t play = 1; play < 20; ++play) {
    own.position = play * kLength + kLength / 2;
    const uint32_t before = own.lockCount;
    ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
    const uint32_t playBlock = play % total;
    ASSERT_EQ(own.lockCount - before, 1u) << play;
    const uint32_t fill = (play - 1) % total;
    // The block locked is (fillBlock - extraBlocks) mod T: the third block ahead of the one playing.
    EXPECT_EQ(own.locked[before % 64], (fill + total - kExtra) % total);
    EXPECT_EQ((own.locked[before % 64] + total - playBlock) % total, kBlocks - 1);
    EXPECT_EQ(PatternMix::Get().lastFrames, kLength);
  }
  EXPECT_EQ(own.unlockCount, own.lockCount);
  // A jump of three blocks fills exactly the three blocks ahead of the new play block.
  own.position = 22 * kLength;
  const uint32_t before = own.lockCount;
  ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
  ASSERT_EQ(own.lockCount - before, 3u);
  const uint32_t playBlock = 22 % total;
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ((own.locked[(before + i) % 64] + total - playBlock) % total, i + 1);
  // A refused lock ends the pass with its result.
  own.failLock = kAudioDeviceFailed;
  own.position = 23 * kLength;
  EXPECT_EQ(instance->MixerThreadPass(), kAudioDeviceFailed);
}

// Without a play position the cursor alone paces the feed: a pass fills up to the end of the ring
// and wraps to its first block, so a pass from that block fills the whole ring.
TEST_F(OutputFeederTest, WithoutAPlayPositionEachPassFillsToTheRingsEndAndWraps) {
  TestOutput output(PolledDescriptor());
  OutputInstance* instance = output.instance();
  PolledFields& own = FeedStereo16(instance);
  const uint32_t total = kBlocks + kExtra;
  // A positioned pass leaves the cursor at block 3; then the output stops giving a position.
  own.position = 3 * kLength;
  ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
  ASSERT_EQ(own.lockCount, 3u);
  instance->descriptor.getPosition = nullptr;
  const uint32_t mixedBefore = PatternMix::Get().calls;
  ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
  ASSERT_EQ(own.lockCount, 3u + (total - 3u)) << "blocks 3 to the end";
  for (uint32_t cursor = 3; cursor < total; ++cursor)
    EXPECT_EQ(own.locked[cursor], (cursor + total - kExtra) % total) << cursor;
  EXPECT_EQ(instance->fillBlock, 0u);
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t before = own.lockCount;
    ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
    ASSERT_EQ(own.lockCount - before, total) << "the whole ring, pass " << pass;
    for (uint32_t cursor = 0; cursor < total; ++cursor)
      EXPECT_EQ(own.locked[(before + cursor) % 64], (cursor + total - kExtra) % total) << cursor;
  }
  EXPECT_EQ(own.unlockCount, own.lockCount);
  EXPECT_EQ(PatternMix::Get().calls.load() - mixedBefore, (total - 3u) + 2u * total);
  EXPECT_EQ(PatternMix::Get().lastFrames, kLength);
  // Without a lock callback the blocks are passed over unmixed, and the cursor still wraps.
  instance->descriptor.lock = nullptr;
  const uint32_t unlocksBefore = own.unlockCount;
  const uint32_t mixed = PatternMix::Get().calls;
  ASSERT_EQ(instance->MixerThreadPass(), kAudioOk);
  EXPECT_EQ(PatternMix::Get().calls.load(), mixed);
  EXPECT_EQ(own.unlockCount - unlocksBefore, total);
  EXPECT_EQ(instance->fillBlock, 0u);
}

TEST_F(OutputFeederTest, ThreadFeedsTheClockPacedNoSoundOutput) {
  TestOutput output(GetNoSoundRealtimeOutputDescriptor());
  OutputInstance* instance = output.instance();
  int32_t rate = 48000, format = kSampleFormatFloat;
  ASSERT_EQ(output.descriptor().init(output.state(), 0, 0, &rate, 2, &format, 256, 4, nullptr), kAudioOk);
  EXPECT_EQ(instance->StartMixerThread(0), kAudioInvalidArgument);  // no feed settings
  instance->feedFormat = format;
  instance->feedChannels = 2;
  instance->feedBlockLength = 256;
  instance->feedBlockCount = 4;
  instance->feedRate = rate;
  ASSERT_EQ(instance->StartMixerThread(0), kAudioOk);
  // The clock advances a 256-frame block every 5.3 ms; wait for ten blocks, however long it takes.
  uint32_t started = 0, now = 0;
  GetAudioClockMs(&started);
  while (PatternMix::Get().calls < 10) {
    AudioSleep(2);
    GetAudioClockMs(&now);
    ASSERT_LT(now - started, 60000u);
  }
  instance->StopMixerThread();
  EXPECT_EQ(PatternMix::Get().lastFrames, 256u);
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
}

}  // namespace
