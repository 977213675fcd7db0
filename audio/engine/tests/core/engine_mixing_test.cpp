/*
 * Checks three parts of the engine from the inside: how a channel pool claims channels, how sample
 * memory is sized and guarded, and how mixed blocks reach the output ring. The first two build
 * their objects directly and need no engine. The feeder tests go through MakeFed, which starts an
 * engine on the in-memory ring; a test then moves the ring's play position or changes the effect
 * graph, runs a mixing pass, and compares the ring, the locks or the output block with values
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/voice_channel.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

// Follows four channels through claims that succeed, fail and retry. Arguments to Allocate are the
// output array, a channel index or -1 for no particular one, the count wanted, the number found,
// and whether reserved channels may be taken.
TEST_F(EngineTest, AClaimThatCannotBeMetIsUndone) {
  ChannelPool pool;
  VoiceChannel channels[4];
  ASSERT_EQ(pool.Init(nullptr, nullptr, 4), kAudioOk);
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(pool.SetChannel(i, &channels[i], nullptr), kAudioOk);
  // Valid indexes for a pool of four are 0 to 3, so 4 is refused.
  EXPECT_EQ(pool.SetChannel(4, &channels[0], nullptr), kAudioInvalidArgument);
  VoiceChannel* claimed[4] = {};
  int32_t got = 0;
  ASSERT_EQ(pool.Allocate(claimed, -1, 1, &got, false), kAudioOk);
  channels[1].flags |= kChannelReserved;
  got = -1;
  // Channels 2 and 3 are free, 0 is claimed, 1 reserved.
  EXPECT_EQ(pool.Allocate(claimed, -1, 3, &got, false), kAudioNoFreeSlot);
  // The count reports how many channels were found before the claim failed, although both were
  // handed back. The flag checks below prove the hand-back: free is set again, and neither claimed
  // nor pending remains.
  EXPECT_EQ(got, 2);
  for (int32_t i : {2, 3}) {
    EXPECT_NE(channels[i].flags & kChannelFree, 0u) << i;
    EXPECT_EQ(channels[i].flags & (kChannelClaimed | kChannelClaimPending), 0u) << i;
  }
  // A channel can be free in its flags and still be playing; the next claim has to pass over it,
  // which is why it receives 1 and 3 rather than 1 and 2.
  channels[2].flags |= kChannelPlaying;  // still sounding
  EXPECT_EQ(pool.Allocate(claimed, -1, 2, &got, true), kAudioOk) << "the reserved one is allowed now";
  EXPECT_EQ(claimed[0], &channels[1]);
  EXPECT_EQ(claimed[1], &channels[3]);
  // Claiming a reserved channel uses up the reservation.
  EXPECT_EQ(channels[1].flags & kChannelReserved, 0u);
  EXPECT_EQ(pool.Allocate(claimed, 2, 2, &got, false), kAudioNoFreeSlot);
  // An index beyond the pool reports a lack of slots here, not an invalid argument as SetChannel
  // does.
  EXPECT_EQ(pool.Allocate(claimed, 9, 1, &got, false), kAudioNoFreeSlot);
  int32_t claimedCount = 0;
  EXPECT_EQ(pool.GetClaimedCount(&claimedCount), kAudioOk);
  // Channels 0, 1 and 3 are held. The failed claims in between have left no trace in the count.
  EXPECT_EQ(claimedCount, 3);
}

TEST_F(EngineTest, SampleBuffersHaveGuardRoomAndAlignedData) {
  SoftwareMixer mixer(nullptr);
  struct Case {
    int32_t format;
    uint32_t frames;
    int32_t channels;
    uint32_t byteLength;
    uint32_t bytes;
    uint32_t guard;
  };
  // Columns follow the struct. For formats 1, 2, 3 and 5 the size is frames * channels * bytes per
  // sample, and the guard is four frames: format 2 gives 1000 * 2 * 2 = 4000 bytes and 4 * 4 = 16
  // of guard. Format 7 expects 144 bytes for 65 frames, twice its guard of 72. Format 11 takes the
  // stated byte length, 777, unchanged. Format 0 succeeds with no bytes and no guard.
  const Case cases[] = {{2, 1000, 2, 0, 4000, 16},   {1, 100, 1, 0, 100, 4},     {3, 10, 2, 0, 60, 24},
                        {5, 10, 6, 0, 240, 96},      {7, 65, 2, 0, 144, 72},     {11, 4096, 2, 777, 777, 4},
                        {0, 100, 2, 0, 0, 0}};
  for (const Case& c : cases) {
    SampleDescription description{c.format, c.frames, c.channels, c.byteLength};
    SampleBuffer* sample = nullptr;
    ASSERT_EQ(mixer.CreateSampleBuffer(0, &description, &sample), kAudioOk) << c.format;
    EXPECT_EQ(sample->byteLength, c.bytes) << c.format;
    EXPECT_EQ(sample->guardSize, c.guard) << c.format;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->data) % 16u, 0u);
    // The guard also lies in front of the data, so the data pointer is not the start of the
    // allocation; release has to work from the allocation pointer.
    EXPECT_GE(sample->data, static_cast<unsigned char*>(sample->allocation) + c.guard);
    // The data and the guard after it lie inside the allocation (ASan checks the write).
    std::memset(sample->data - c.guard, 0x5A, c.bytes + 2u * c.guard);
    ReleaseSampleBuffer(sample);
  }
  for (int32_t format : {6, 8, 9, 10, 14, 16}) {
    SampleDescription description{format, 10, 2, 0};
    SampleBuffer* sample = nullptr;
    EXPECT_EQ(mixer.CreateSampleBuffer(0, &description, &sample), kAudioUnsupported) << format;
    EXPECT_EQ(sample, nullptr);
  }
  SampleDescription description{2, 1000, 2, 0};
  SampleBuffer* sample = nullptr;
  // Without data the length is still worked out, but no memory is attached, and release must
  // accept such a buffer.
  ASSERT_EQ(mixer.CreateSampleBuffer(kSampleModeNoData, &description, &sample), kAudioOk);
  EXPECT_EQ(sample->allocation, nullptr);
  EXPECT_EQ(sample->byteLength, 4000u);
  ReleaseSampleBuffer(sample);
}

class FeederTest : public EngineTest {
 protected:
  // Format and buffer size are set before Init because the output's init receives them and sizes
  // the ring from them: four blocks of 256 frames. Mixer passes are triggered by Update, so a test
  // decides when one runs.
  AudioEngine* MakeFed(int32_t format) {
    AudioEngine* engine = Make();
    EXPECT_EQ(engine->SetMixFormat(48000, format, 0, 0, 1), kAudioOk);
    EXPECT_EQ(engine->SetMixBufferSize(256, 4), kAudioOk);
    EXPECT_EQ(engine->Init(0, kAudioInitMixerWokenByUpdate | kAudioInitNoStreamThread, nullptr), kAudioOk);
    return engine;
  }
};

TEST_F(FeederTest, TheFeederFillsEveryBlockPlaybackHasLeft) {
  AudioEngine* engine = MakeFed(2);
  ASSERT_NE(engine->output->mixerThread, nullptr);
  // Frames * channels * bytes per 16-bit sample: 1024 bytes, a quarter of the ring.
  const uint32_t blockBytes = 256 * 2 * 2;
  FakeRing& ring = FakeRing::Get();
  // Clears what Init may have recorded, so the counts below belong to this pass alone.
  ring.locks.clear();
  ring.unlocks = 0;
  // Frame 785 lies 17 frames into block 3. Playback has left blocks 0, 1 and 2, while block 3 is
  // still being played and must not be written.
  ring.position = 3 * 256 + 17;
  ASSERT_EQ(engine->Update(), kAudioOk);
  // Mixing happens on the mixer thread; the ring may be read only after the pass has been waited
  // for.
  ASSERT_EQ(engine->output->WaitMixerPass(), kAudioOk);
  ASSERT_EQ(ring.locks.size(), 3u);
  EXPECT_EQ(ring.unlocks, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ring.locks[i].offset, i * blockBytes);
    EXPECT_EQ(ring.locks[i].length, blockBytes);
  }
  // The mixed blocks are silence in 16-bit (nothing plays): the 0xEE fill is gone.
  for (uint32_t i = 0; i < 3 * blockBytes; ++i) ASSERT_EQ(ring.bytes[i], 0) << i;
  // First byte of block 3, still holding the fill from the ring's init.
  EXPECT_EQ(ring.bytes[3 * blockBytes], 0xEE);
  EXPECT_EQ(engine->mixClock, 3u * 256u);
  ASSERT_EQ(engine->Update(), kAudioOk);
  ASSERT_EQ(engine->output->WaitMixerPass(), kAudioOk);
  EXPECT_EQ(ring.locks.size(), 3u) << "nothing new was played";
}

TEST_F(FeederTest, AnUnknownMixFormatEndsThePassWithoutALock) {
  AudioEngine* engine = MakeFed(14);
  FakeRing::Get().locks.clear();
  // Two blocks are due at this position, so the missing lock comes from the format and not from a
  // lack of work.
  FakeRing::Get().position = 2 * 256;
  EXPECT_EQ(engine->output->MixerThreadPass(), kAudioUnsupported);
  EXPECT_TRUE(FakeRing::Get().locks.empty());
  std::vector<unsigned char> buffer(4096);
  EXPECT_EQ(AudioEngine::MixIntoOutput(engine, buffer.data(), 16), kAudioUnsupported);
}

// Ignores its input and writes a rising ramp over the interleaved samples. It starts again at
// 0.001 on every call, so successive blocks are identical and can be compared with the same
// numbers.
int32_t Ramp(EffectHandle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = 0.001f * static_cast<float>(i + 1);
  return 0;
}

TEST_F(FeederTest, AGraphChangeWithoutMemorySilencesOneBlockAndMixingGoesOn) {
  // Installed before the engine is made, so that the engine's allocations are counted from the
  // start.
  TestHeap::Get().Install();
  RecordNotifications();
  AudioEngine* engine = MakeFed(5);
  MixGroup* group = nullptr;
  ASSERT_EQ(engine->CreateMixGroup("effects", &group), kAudioOk);
  EffectUnit* head = nullptr;
  ASSERT_EQ(group->GetHeadUnit(&head), kAudioOk);
  EffectDescriptor descriptor;
  // Zeroing leaves the callbacks that are not set below null.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.channels = 2;
  descriptor.process = Ramp;
  EffectUnit* source = nullptr;
  ASSERT_EQ(CreateEffectUnitFromDescriptor(engine, &descriptor, &source), kAudioOk);
  source->flags |= kUnitActive;
  ASSERT_EQ(head->AddInput(source, nullptr), kAudioOk);
  // Settles the first connection now; the one added next is then the only change the failing mix
  // has to apply.
  ASSERT_EQ(engine->ApplyGraphChanges(true, nullptr), kAudioOk);
  // A second consumer needs an own buffer for the source: its allocation fails.
  ASSERT_EQ(engine->masterUnit->AddInput(source, nullptr), kAudioOk);
  // The number of allocations so far is the index of the next one. Reading it after AddInput keeps
  // any allocation made there from being the one that fails.
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  constexpr uint32_t kFrames = 64;
  // Filled with 9 so that the zeros expected afterwards prove the block was written, not skipped.
  std::vector<float> block(kFrames * 2, 9.0f);
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), kFrames), kAudioOk);
  EXPECT_EQ(Notifications::Count(kAudioNotifyAllocationFailed), 1);
  for (float sample : block) ASSERT_EQ(sample, 0.0f);
  // The pending change is tried again and now gets its memory, so the notification count stays at
  // one.
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), kFrames), kAudioOk);
  EXPECT_EQ(Notifications::Count(kAudioNotifyAllocationFailed), 1);
  // Through the group head and straight into the master: twice the ramp.
  for (uint32_t i = 0; i < kFrames * 2; ++i)
    ASSERT_NEAR(block[i], 2.0f * 0.001f * static_cast<float>(i + 1), 1e-5f) << i;
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), kFrames), kAudioOk);
  EXPECT_NEAR(block[5], 2.0f * 0.006f, 1e-5f) << "no tone: the mix goes on";
  EXPECT_EQ(AudioEngine::MixIntoOutput(engine, nullptr, kFrames), kAudioInvalidArgument);
}

}  // namespace
