// The effect graph edited from this thread while a real mixer thread pulls it: queued connects,
// disconnects and inserts, and the immediate remove, in the lock order the queue keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "audio/engine/core/audio_thread.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

// The mixer thread gets a pointer to this. The two pointers are set before the thread starts and
// not changed after, and both counters are atomic because the test thread reads them.
struct Mixer {
  AudioEngine* engine;
  EffectUnit* root;
  std::atomic<int64_t> passes{0};
  std::atomic<int32_t> failures{0};
};

void MixPass(void* argument) {
  Mixer* mixer = static_cast<Mixer*>(argument);
  float* block = nullptr;
  int32_t channels = 0;
  // The failure is counted before the pass is published with release order, so a thread that
  // acquires the new pass count also sees that pass's failure.
  if (mixer->engine->PullGraph(mixer->root, &block, &channels, 256) != kAudioOk) mixer->failures.fetch_add(1);
  mixer->passes.fetch_add(1, std::memory_order_release);
}

class EffectGraphThreadTest : public GraphTest {
 protected:
  // Waits (10 s at most) until the mixer has run two more passes.
  bool WaitForPasses(Mixer* mixer) {
    // Two passes, because the next one to finish may have begun before the edit. From a count of
    // 5, pass 6 may be half done already, but pass 7 starts after this load.
    const int64_t target = mixer->passes.load(std::memory_order_acquire) + 2;
    for (int i = 0; i < 10000; ++i) {
      if (mixer->passes.load(std::memory_order_acquire) >= target) return true;
      AudioSleep(1);
    }
    return false;
  }
};

TEST_F(EffectGraphThreadTest, EditsWhileTheMixerRuns) {
  MakeEngine();
  EffectUnit* output = MakeOutput();
  EffectUnit* source = MakeSource(2);
  EffectUnit* other = MakeSource(3);
  EffectUnit* half = MakeGain(0.5f);
  EffectUnit* quarter = MakeGain(0.25f);
  Mixer mixer{&engine_, output};
  AudioThread thread;
  ASSERT_EQ(thread.Start("graph mixer", MixPass, &mixer, 0, 0, 65536, false, 0, nullptr), kAudioOk);

  for (int round = 0; round < 60; ++round) {
    ASSERT_EQ(output->AddInput(half, nullptr), kAudioOk);
    ASSERT_EQ(half->AddInput(source, nullptr), kAudioOk);
    ASSERT_EQ(output->AddInput(other, nullptr), kAudioOk);
    ASSERT_TRUE(WaitForPasses(&mixer));
    ASSERT_EQ(output->QueueInsert(quarter, 1, false, nullptr), kAudioOk);
    ASSERT_TRUE(WaitForPasses(&mixer));
    ASSERT_EQ(quarter->Remove(true), kAudioOk);
    int32_t count = 0;
    ASSERT_EQ(output->GetInputCount(&count, true), kAudioOk);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(output->QueueDisconnect(other, nullptr), kAudioOk);
    ASSERT_EQ(half->QueueDisconnectAll(true, true), kAudioOk);
    ASSERT_TRUE(WaitForPasses(&mixer));
    ASSERT_EQ(output->GetInputCount(&count, true), kAudioOk);
    // With no inputs left on output, the next round can add the same units again.
    ASSERT_EQ(count, 0);
  }
  // The mixer is stopped before failures is read for the verdict and before this thread pulls the
  // same graph itself below.
  ASSERT_EQ(thread.Stop(), kAudioOk);
  EXPECT_EQ(mixer.failures.load(), 0);

  // The graph the edits leave still mixes right.
  ASSERT_EQ(output->AddInput(half, nullptr), kAudioOk);
  ASSERT_EQ(half->AddInput(source, nullptr), kAudioOk);
  float* block = nullptr;
  int32_t channels = 0;
  ASSERT_EQ(engine_.PullGraph(output, &block, &channels, 256), kAudioOk);
  ASSERT_EQ(channels, 2);
  // The block is interleaved, so frame * 2 is the first of the two channels.
  for (uint32_t frame = 0; frame < 256; ++frame) ASSERT_NEAR(block[frame * 2], 0.5f * SourceSample(2, frame, 0), 1e-6f);
}

}  // namespace
