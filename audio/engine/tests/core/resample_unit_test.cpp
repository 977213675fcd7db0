/*
 * Pulls blocks out of a ResampleUnit and compares them with the exact signal its input produces.
 * Each reading test creates the unit on a GraphTest engine, connects a plugin source whose samples
 * can be computed for any frame, and calls Read with a tick number; a new tick gives the next
 * block, a repeated one the same block. The last fixture puts TestHeap under the engine instead
 * and makes the unit's own allocations fail one at a time.
 */
#include "audio/engine/core/resample_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

constexpr uint32_t kBlock = 256;
// Radians the sine advances per input frame, about 0.0627.
constexpr double kOmega = 2.0 * 3.14159265358979323846 * 440.0 / 44100.0;

// A 440 Hz sine at 44.1 kHz that runs on across blocks: block k starts at input frame k x frames.
int32_t SineProcess(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  TestPluginState* state = EffectPluginState<TestPluginState>(handle);
  // The call count serves as the block index, so the sine is only continuous if each call asks for
  // the same number of frames.
  const uint32_t first = static_cast<uint32_t>(state->processCalls++) * frames;
  for (uint32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c)
      output[f * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] =
          static_cast<float>(std::sin(kOmega * (first + f)));
  return 0;
}

class ResampleUnitTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    MakeEngineWithBlock(kBlock);
  }
};

TEST_F(ResampleUnitTest, ASineStaysContinuousAcrossInputBlocksAndTheRingStartIsCopiedBehindItsEnd) {
  ResampleUnit* unit = nullptr;
  ASSERT_EQ(ResampleUnit::Create(&engine_, 1, 44100, &unit), kAudioOk);
  EffectUnit* source = Make(kUnitKindPlugin, 1, SineProcess);
  ASSERT_EQ(unit->Connect(source, false, nullptr, nullptr, true), kAudioOk);
  const uint32_t ring = unit->ringLength;
  const uint32_t guard = ResampleUnit::kGuardFrames;
  std::vector<float> got;
  // The ticks must rise: a tick read twice would add the same block to got again.
  for (uint32_t tick = 1; tick <= 12; ++tick) {
    float* block = nullptr;
    int32_t channels = 0;
    ASSERT_EQ(unit->Read(&block, &channels, kBlock, 2, 1, tick), kAudioOk);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(channels, 1);
    got.insert(got.end(), block, block + kBlock);
    // The frames behind the ring's end repeat its start.
    for (uint32_t i = 0; i < 2 * guard; ++i) ASSERT_EQ(unit->ring[ring + i], unit->ring[i]) << "tick " << tick;
  }
  // 12 x 256 = 3072 output frames use up about 2822 input frames at 44100 / 48000, so the ring is
  // refilled many times along the way.
  EXPECT_GT(State(source)->processCalls, 8) << "the input ran through several blocks";
  // Output frame n stands at input frame G + n x step; linear interpolation of a sine errs by at most
  // omega^2 / 8.
  const double step = static_cast<double>(unit->step) / 4294967296.0;
  // 0.0627 squared over 8 is about 0.00049. The extra 1e-5 leaves room for float rounding.
  const double bound = kOmega * kOmega / 8.0 + 1e-5;
  // One formula covers all 12 blocks, so a frame lost or repeated at a block border would show up
  // in everything after it.
  for (size_t n = 0; n < got.size(); ++n)
    ASSERT_NEAR(got[n], std::sin(kOmega * (guard + static_cast<double>(n) * step)), bound) << n;
  unit->Release(false);
}

TEST_F(ResampleUnitTest, NothingAfterTheEndTickAndAReadTickCostsNothing) {
  ResampleUnit* unit = nullptr;
  ASSERT_EQ(ResampleUnit::Create(&engine_, 2, 48000, &unit), kAudioOk);
  EffectUnit* source = MakeSource(3, 2);
  ASSERT_EQ(unit->Connect(source, false, nullptr, nullptr, true), kAudioOk);
  float* block = nullptr;
  int32_t channels = 0;
  ASSERT_EQ(unit->Read(&block, &channels, kBlock, 2, 2, 1), kAudioOk);
  // Step 1.0 copies: frame n is source frame G + n.
  for (uint32_t f = 0; f < 8; ++f)
    EXPECT_EQ(block[f * 2 + 1], SourceSample(3, f + ResampleUnit::kGuardFrames, 1)) << f;
  // The second Read below uses tick 1 again and must not run the source.
  const int32_t calls = State(source)->processCalls;
  ASSERT_EQ(unit->Read(&block, &channels, kBlock, 2, 2, 1), kAudioOk);
  EXPECT_EQ(State(source)->processCalls, calls);
  const uint32_t end = 2;
  // The unit keeps the address, so end has to live as long as the unit reads it. Tick 1 played;
  // tick 2, the end tick itself, already gives no block and 0 channels.
  unit->endTick = &end;
  ASSERT_EQ(unit->Read(&block, &channels, kBlock, 2, 2, 2), kAudioOk);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(channels, 0);
  unit->Release(false);
  EXPECT_EQ(ResampleUnit::Create(&engine_, 0, 48000, &unit), kAudioInvalidArgument);
}

}  // namespace

namespace {

// The heap is installed before the engine is made, so that allocations can be counted and failed
// by index.
class UnitMemoryTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    TestHeap::Get().Install();
    AudioEngineMixSettings settings;
    settings.mixBlockLength = static_cast<int32_t>(kBlock);
    MakeEngine(settings);
  }
};

TEST_F(UnitMemoryTest, AFailedAllocationMakesNoUnit) {
  const uint64_t before = GetAudioMemory().CurrentBytes();
  const size_t made = TestHeap::Get().allocateSizes.size();
  for (int failing = 0; failing < 2; ++failing) {
    // failAllocation is an index into the allocations recorded so far. With 10 made, the rounds
    // fail numbers 10 and 11, the first and second that Create asks for.
    TestHeap::Get().failAllocation = static_cast<int>(made) + failing;
    ResampleUnit* unit = nullptr;
    EXPECT_EQ(ResampleUnit::Create(&engine_, 2, 44100, &unit), kAudioOutOfMemory) << failing;
    EXPECT_EQ(unit, nullptr);
    // In the second round the first allocation succeeded and must have been given back.
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
    // Cuts off what this round recorded, so that the next Create starts counting from made again.
    TestHeap::Get().allocateSizes.resize(made);
  }
  // Turned off so that later allocations go through.
  TestHeap::Get().failAllocation = -1;
}

}  // namespace
