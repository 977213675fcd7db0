// The resampling reader: its step, its ring across many blocks against a plain-loop resampler, the
// end of a source, start and stop clocks and ticks, and the sample position with loops both ways.
#include "audio/engine/dsp/resampling_reader_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/dsp/graph_test_support.h"
#include "audio/engine/tests/dsp/resample_reference.h"

namespace {

// The source's sample i of channel c; nothing before 0.
double SourceValue(int64_t i, int32_t c) {
  // Channels differ in phase and by a small offset, so swapped channels show up. The zeros before
  // frame 0 matter because the cubic and spline formulas read one or two frames back from the
  // first position.
  return i < 0 ? 0.0 : std::sin(0.05 * static_cast<double>(i) + c) * 0.5 + 0.001 * static_cast<double>(c);
}

struct StreamState {
  int64_t written;
  int64_t length;  // frames the source has; -1 endless
  int32_t calls;
};

// Fills whole blocks and reports the end on the call after the last data. With length 100 and
// blocks of 64, the first call writes frames 0 to 63, the second writes 36 frames and 28 zeros,
// and the third returns kAudioEndOfData. Padding counts in written too, which is then 128.
int32_t StreamProcess(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  StreamState* state = static_cast<StreamState*>(EffectUnit::FromHandle(handle)->descriptor.userData);
  ++state->calls;
  if (state->length >= 0 && state->written >= state->length) return kAudioEndOfData;
  for (uint32_t frame = 0; frame < frames; ++frame, ++state->written)
    for (int32_t c = 0; c < channels; ++c)
      output[frame * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] =
          state->length >= 0 && state->written >= state->length ? 0.0f : static_cast<float>(SourceValue(state->written, c));
  return kAudioOk;
}

// Drives a reader without a running mixer: the fixture supplies the source callback and moves the
// engine's tick and mix clock by hand.
class ResamplingReaderTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    AudioEngineMixSettings settings;
    settings.mixBlockLength = 256;
    // A frequency of 44100 equals the mix rate and so gives a step of exactly one source frame per
    // output frame, which most tests rely on for simple arithmetic.
    settings.mixRate = 44100;
    settings.maxInputChannels = 2;
    MakeEngine(settings);
  }
  // A reader of kind 6 (ring allocated) or 1 (ring inside) with blocks of 64 float frames.
  ResamplingReaderUnit* MakeReader(int32_t kind, int32_t channels, int64_t length) {
    EffectDescriptor descriptor = Descriptor(kind, channels, StreamProcess);
    descriptor.blockLength = 64;
    descriptor.sampleFormat = kSampleFormatFloat;
    descriptor.instanceSize = 0;  // raised to the class (and its ring for kind 1)
    // userData keeps a pointer to this element. streams_ is a deque because push_back at its end
    // leaves earlier elements where they are; a vector could move them under readers made before.
    streams_.push_back(StreamState{0, length, 0});
    descriptor.userData = &streams_.back();
    EffectUnit* unit = nullptr;
    EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, &descriptor, &unit), kAudioOk);
    ResamplingReaderUnit* reader = static_cast<ResamplingReaderUnit*>(unit);
    // Tests read the unit directly, so it is marked active and started here by hand.
    reader->flags |= kUnitActive;
    reader->SetStopped(false, false);
    return reader;
  }
  StreamState* Stream(ResamplingReaderUnit* reader) {
    return static_cast<StreamState*>(reader->descriptor.userData);
  }
  // One mix pass of 256 frames read straight from the reader.
  std::vector<float> ReadPass(ResamplingReaderUnit* reader) {
    float* block = nullptr;
    int32_t channels = 0;
    // The tick is taken before the read and advanced after it, so each pass has a tick of its own.
    // Tests that compare a stop tick have to load it before calling ReadPass.
    const uint32_t tick = engine_.defaultClock.tick.load();
    EXPECT_EQ(reader->Read(&block, &channels, 256, kSpeakerLayoutStereo, 2, tick), kAudioOk);
    engine_.defaultClock.tick.store(tick + 1);
    engine_.mixClock += 256;
    // A reader with nothing to play succeeds but hands back no block. The empty vector lets tests
    // tell that from a block of silence, which still has its full size.
    if (block == nullptr) return {};
    return std::vector<float>(block, block + 256 * channels);
  }
  std::deque<StreamState> streams_;
};

TEST_F(ResamplingReaderTest, FrequencySetsTheStep) {
  ResamplingReaderUnit* reader = MakeReader(6, 1, -1);
  ASSERT_EQ(reader->SetFrequency(22050.0f), kAudioOk);
  // The step is 32.32 fixed point: 22050 / 44100 = 0.5, which is half of 2^32.
  EXPECT_EQ(reader->step, 0x80000000ull);
  EXPECT_EQ(reader->reverse, 0);
  // The sign goes into reverse and the step keeps the magnitude, which is why GetFrequency returns
  // a positive 44100 below.
  ASSERT_EQ(reader->SetFrequency(-44100.0f), kAudioOk);
  EXPECT_EQ(reader->step, kFixedOne);
  EXPECT_EQ(reader->reverse, 1);
  float frequency = 0.0f;
  ASSERT_EQ(reader->GetFrequency(&frequency), kAudioOk);
  EXPECT_EQ(frequency, 44100.0f);
  EXPECT_EQ(reader->GetFrequency(nullptr), kAudioInvalidArgument);

  // The reader's block is no wider than the engine's widest.
  EffectDescriptor wide = Descriptor(6, 3, StreamProcess);
  wide.blockLength = 64;
  EffectUnit* refused = nullptr;
  EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, &wide, &refused), kAudioTooManyChannels);
  EXPECT_EQ(refused, nullptr);

  // Backwards at the source rate: the sample position falls by one per output frame.
  reader->SetSoundLength(5000, false);
  ASSERT_EQ(reader->SetPosition(1000, false), kAudioOk);
  ReadPass(reader);
  // The upper 32 bits hold the whole frame, here 1000 - 256 = 744.
  EXPECT_EQ(reader->samplePosition >> 32, 1000u - 256u);

  // A step of exactly 1.0 reads the nearest frame whatever the setting.
  EXPECT_EQ(ResamplingReaderUnit::ResamplerFor(kFixedOne, kResamplerSpline), &AudioResampleNearest);
  // One unit above 1.0 is the smallest step that leaves the shortcut, so the comparison must be
  // exact and not within a tolerance.
  EXPECT_EQ(ResamplingReaderUnit::ResamplerFor(kFixedOne + 1, kResamplerSpline), &AudioResampleSpline);
  EXPECT_EQ(ResamplingReaderUnit::ResamplerFor(kFixedOne / 2, kResamplerCubic), &AudioResampleCubic);
  EXPECT_EQ(ResamplingReaderUnit::ResamplerFor(kFixedOne / 2, kResamplerNearest), &AudioResampleNearest);
  // A setting that matches no known resampler falls back to linear.
  EXPECT_EQ(ResamplingReaderUnit::ResamplerFor(kFixedOne / 2, 9), &AudioResampleLinear);
}

// The reference: the plain resampler of each setting over the source, at the positions n x step.
double Reference(int32_t setting, uint64_t position, int32_t c) {
  // Splits the 32.32 position: 0x180000000 gives frame 1 and fraction 0.5. The setting goes
  // straight in as the kind of ResampleReference, so the two numberings have to agree.
  const int64_t i = static_cast<int64_t>(position >> 32);
  const double t = static_cast<double>(static_cast<uint32_t>(position)) / 4294967296.0;
  return ResampleReference(setting, [&](int64_t k) { return SourceValue(i + k, c); }, t);
}

TEST_F(ResamplingReaderTest, RingWrapsMatchAPlainResampler) {
  struct Case {
    int32_t kind;
    int32_t setting;
    float frequency;
  };
  // The steps run from below 1 to 2.0 (88200 / 44100), over both ring kinds. The last case has
  // step 1.0, where the reader takes the nearest frame; the cubic reference gives y(0) at fraction
  // 0, so the two still match.
  const Case cases[] = {{6, kResamplerLinear, 33075.0f}, {1, kResamplerLinear, 61000.0f}, {6, kResamplerCubic, 50000.0f},
                        {6, kResamplerSpline, 29000.0f}, {1, kResamplerNearest, 88200.0f}, {6, kResamplerCubic, 44100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " setting " << c.setting << " frequency " << c.frequency);
    engine_.resampler = c.setting;
    ResamplingReaderUnit* reader = MakeReader(c.kind, 2, -1);
    ASSERT_EQ(reader->SetFrequency(c.frequency), kAudioOk);
    uint64_t position = 0;
    // Twelve passes make 3072 output frames, dozens of 64-frame source blocks in every case, so
    // the ring is refilled over and over. The position carries on across passes and grows by the
    // reader's own step, so rounding of the frequency can't make the two drift apart.
    for (int pass = 0; pass < 12; ++pass) {
      std::vector<float> block = ReadPass(reader);
      ASSERT_EQ(block.size(), 512u);
      for (uint32_t frame = 0; frame < 256; ++frame, position += reader->step)
        for (int32_t ch = 0; ch < 2; ++ch)
          ASSERT_NEAR(block[frame * 2 + static_cast<uint32_t>(ch)], Reference(c.setting, position, ch), 2e-5)
              << "pass " << pass << " frame " << frame;
    }
    EXPECT_EQ(reader->flags & kReaderFinished, 0u);
    reader->Release(false);
  }
}

TEST_F(ResamplingReaderTest, ASourceEndingMidBlockFinishesAtThatTick) {
  ResamplingReaderUnit* reader = MakeReader(6, 1, 100);
  ASSERT_EQ(reader->SetFrequency(44100.0f), kAudioOk);
  const uint32_t tick = engine_.defaultClock.tick.load();
  std::vector<float> block = ReadPass(reader);
  ASSERT_EQ(block.size(), 256u);
  for (uint32_t frame = 0; frame < 100; ++frame) ASSERT_NEAR(block[frame], SourceValue(frame, 0), 1e-6) << frame;
  // The rest of the block must be exact zeros, yet the pass still returns a full block; the empty
  // result comes on the next one.
  for (uint32_t frame = 100; frame < 256; ++frame) ASSERT_EQ(block[frame], 0.0f) << frame;
  EXPECT_NE(reader->flags & kReaderFinished, 0u);
  EXPECT_EQ(reader->play.stopTick, tick);
  bool stopped = false;
  ASSERT_EQ(reader->IsStopped(&stopped), kAudioOk);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(ReadPass(reader).empty()) << "finished: nothing more";

  // Restarted from a position, it plays again.
  ASSERT_EQ(reader->SetPosition(0, false), kAudioOk);
  // The source keeps its own count, now past its length of 100. Without this reset StreamProcess
  // would answer kAudioEndOfData at once and the restarted reader would have nothing to play.
  Stream(reader)->written = 0;
  ASSERT_EQ(reader->SetStopped(false, false), kAudioOk);
  block = ReadPass(reader);
  ASSERT_EQ(block.size(), 256u);
  EXPECT_NEAR(block[99], SourceValue(99, 0), 1e-6);
}

TEST_F(ResamplingReaderTest, StartStopAndDeactivateClocksInsideABlock) {
  ResamplingReaderUnit* reader = MakeReader(6, 1, -1);
  ASSERT_EQ(reader->SetFrequency(44100.0f), kAudioOk);
  // The start lies beyond this 256-frame pass, so the reader gives a silent block and must not
  // draw on its source yet.
  reader->play.startClock = engine_.mixClock + 1000;
  std::vector<float> block = ReadPass(reader);
  for (float value : block) ASSERT_EQ(value, 0.0f);
  EXPECT_EQ(Stream(reader)->calls, 0) << "the ring is untouched";
  EXPECT_EQ(reader->writePosition, 0u);
  EXPECT_EQ(reader->blocksToFill, 2);

  // The next block starts 1000 - 256 frames in... and a start inside the block plays after it.
  reader->play.startClock = engine_.mixClock + 40;
  block = ReadPass(reader);
  for (uint32_t frame = 0; frame < 40; ++frame) ASSERT_EQ(block[frame], 0.0f);
  for (uint32_t frame = 40; frame < 256; ++frame) ASSERT_NEAR(block[frame], SourceValue(frame - 40, 0), 1e-6) << frame;

  // Output frame 15 is source frame 216 + 15 = 231, the last one heard. Reaching the clock clears
  // both the active flag and the clock itself.
  reader->play.deactivateClock = engine_.mixClock + 16;
  block = ReadPass(reader);
  EXPECT_NEAR(block[15], SourceValue(216 + 15, 0), 1e-6);
  for (uint32_t frame = 16; frame < 256; ++frame) ASSERT_EQ(block[frame], 0.0f);
  EXPECT_EQ(reader->flags & kUnitActive, 0u);
  EXPECT_EQ(reader->play.deactivateClock, 0u);

  const uint32_t tick = engine_.defaultClock.tick.load();
  // A stop clock inside the block ends the reader as a finished source does: silence from frame
  // 10, the current tick as stop tick and the finished flag.
  reader->play.stopClock = engine_.mixClock + 10;
  block = ReadPass(reader);
  for (uint32_t frame = 10; frame < 256; ++frame) ASSERT_EQ(block[frame], 0.0f);
  EXPECT_EQ(reader->play.stopTick, tick);
  EXPECT_NE(reader->flags & kReaderFinished, 0u);
}

TEST_F(ResamplingReaderTest, StopTicks) {
  ResamplingReaderUnit* reader = MakeReader(1, 1, -1);
  ASSERT_EQ(reader->SetFrequency(44100.0f), kAudioOk);
  // Starts with the opposite of the expected answer, so a call that writes nothing fails the test.
  bool stopped = true;
  reader->IsStopped(&stopped);
  EXPECT_FALSE(stopped);
  ASSERT_EQ(reader->SetStopped(true, false), kAudioOk);
  EXPECT_EQ(ReadPass(reader).size(), 256u) << "this tick still plays";
  EXPECT_TRUE(ReadPass(reader).empty()) << "stopped at the next tick";
  reader->IsStopped(&stopped);
  EXPECT_TRUE(stopped);
  ASSERT_EQ(reader->SetStopped(false, false), kAudioOk);
  EXPECT_EQ(ReadPass(reader).size(), 256u);
  // With the second argument true the stop holds for the very next read, whereas the false above
  // let one more tick play.
  ASSERT_EQ(reader->SetStopped(true, true), kAudioOk);
  EXPECT_TRUE(ReadPass(reader).empty());
  EXPECT_EQ(reader->IsStopped(nullptr), kAudioInvalidArgument);
}

// The source is endless here, so the positions follow from the sound length and the loop fields
// alone and not from the data running out.
TEST_F(ResamplingReaderTest, SamplePositionWrapsLoopsBothWays) {
  struct Case {
    const char* name;
    bool looping;
    bool reverse;
    uint32_t start;
    uint32_t expected;
  };
  // Sound of 1,000 frames, loop 100..299, one pass of 256 frames at the source rate.
  const Case cases[] = {
      {"forward past the loop end", true, false, 250, 306 - 200},
      {"forward inside the loop", true, false, 10, 266},
      {"forward past the end without a loop", false, false, 900, 1000},
      {"backward past the loop start", true, true, 150, 294},
      {"backward past the start without a loop", false, true, 100, 0},
      {"backward inside", false, true, 700, 444},
  };
  // The loop ends before frame 300 and wraps by its length of 200. Forward from 250: 250 + 256 =
  // 506, then 306, still past the end, then 106. Backward from 150: 150 - 256 = -106, then 94,
  // still before 100, then 294. Without a loop the position stops at 1000 or at 0.
  for (const Case& c : cases) {
    ResamplingReaderUnit* reader = MakeReader(6, 1, -1);
    reader->SetSoundLength(1000, true);
    reader->play.loopStart = 100;
    reader->play.loopLength = 200;
    reader->play.flags = c.looping ? kReaderLooping : 0;
    ASSERT_EQ(reader->SetFrequency(c.reverse ? -44100.0f : 44100.0f), kAudioOk);
    ASSERT_EQ(reader->SetPosition(c.start, false), kAudioOk);
    ReadPass(reader);
    EXPECT_EQ(reader->samplePosition >> 32, c.expected) << c.name;
    reader->Release(false);
  }
  // A loop reaching past the sound is cut at its end.
  ResamplingReaderUnit* reader = MakeReader(6, 1, -1);
  reader->SetSoundLength(1000, true);
  reader->play.loopStart = 900;
  reader->play.loopLength = 500;
  reader->play.flags = kReaderLooping;
  ASSERT_EQ(reader->SetFrequency(44100.0f), kAudioOk);
  ASSERT_EQ(reader->SetPosition(950, false), kAudioOk);
  ReadPass(reader);
  // 900 + 500 passes the sound's end at 1000, so 100 frames of loop remain. The position 950 + 256
  // = 1206 then needs three wraps, to 1106, 1006 and 906, hence the 300.
  EXPECT_EQ(reader->play.loopLength, 100u);
  EXPECT_EQ(reader->samplePosition >> 32, 950u + 256u - 300u);
}

}  // namespace
