/*
 * Tests the wave device output through its descriptor, for playback as well as recording, against
 * a fake device that moves frames only as they are granted. The factory keeps each device it makes
 * in gDevices, so a test can reach the one behind its output. Playback opens the device in init
 * and loops over a ring that the feeder fills from PatternMix; recording hands fixed blocks back
 * and requeues them into a ring of 100. Since other threads do the copying, tests grant frames and
 * poll with WaitFor before they compare bytes and positions.
 */
#include "audio/engine/output/wave_device_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/gated_pcm_device.h"
#include "audio/engine/tests/output/output_test_support.h"

namespace {

// Plays at once what it is granted and records as granted; it takes the formats of up to 2 and of
// 6 channels, and for 8 channels 16-bit only.
class GatedDevice final : public GatedPcmDevice {
 public:
  // Lists one name, and none when the caller has no room for it.
  int32_t ListCapture(char (*names)[kPcmNameLength], int32_t capacity) override {
    if (capacity < 1) return 0;
    std::strcpy(names[0], "gated in");
    return 1;
  }
  int Open(const char*, bool, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t, PcmStreamFormat* opened) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Refuses before anything is recorded, so formats and openStreams cover only the opens that
    // succeeded.
    if (!Takes(wished)) return -EINVAL;
    *opened = wished;
    Opened(wished, bufferFrames);
    // Only playback opens are logged here; OpenCapture just raises the stream count.
    formats.push_back(wished);
    ++openStreams;
    return 0;
  }
  int OpenCapture(const char* name, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t, PcmStreamFormat* opened) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::strcmp(name, "gated in") != 0) return -ENODEV;
    *opened = wished;
    Opened(wished, bufferFrames);
    ++openStreams;
    return 0;
  }
  // With no delay, each frame the device has taken counts as played, so the position follows the
  // grants exactly.
  int Delay(uint32_t* frames) override {
    *frames = 0;
    return 0;
  }
  void Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    // Close may come when no stream is open; the check keeps the count from going below 0.
    if (openStreams > 0) --openStreams;
  }
  // The frame size is 0 until the first open, which would otherwise divide by zero. It takes the
  // lock itself, so it must not be called with lock_ held.
  size_t TakenFrames() {
    std::lock_guard<std::mutex> hold(lock_);
    return frameBytes_ == 0 ? 0 : taken_.size() / frameBytes_;
  }
  // Counts playback and capture streams together. It is atomic because tests read it without the
  // lock.
  std::atomic<int> openStreams{0};
  // Written under the lock but read without it, so tests look at it only once the call that opens
  // the device has returned.
  std::vector<PcmStreamFormat> formats;

 private:
  // Three, four, five and seven channels are refused in any format, and eight in all but 16-bit.
  static bool Takes(const PcmStreamFormat& format) {
    return format.channels <= 2 || format.channels == 6 || (format.channels == 8 && format.kind == kPcmSigned16);
  }
};

// Devices in the order they were made: at(0) is a test's first, back() the newest.
std::vector<GatedDevice*> gDevices;
PcmDevice* MakeGatedDevice() {
  gDevices.push_back(new GatedDevice);
  return gDevices.back();
}

// Starts each test with an empty device list and the fake factory in place.
class WaveDeviceOutputTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    gDevices.clear();
    SetWaveDeviceFactory(MakeGatedDevice);
  }
  void TearDown() override {
    SetWaveDeviceFactory(nullptr);
    AudioMemoryTest::TearDown();
  }
  // Valid only for an output built from the wave device descriptor, whose instance has this record
  // layout.
  static WaveDeviceFields& Fields(TestOutput& output) {
    return reinterpret_cast<OutputRecord<WaveDeviceFields>*>(output.instance())->fields;
  }
  static int32_t Init(TestOutput& output, int32_t rate, int32_t channels, int32_t format, uint32_t blockLength,
                      int32_t blockCount) {
    const int32_t result = output.descriptor().init(output.state(), 0, 0, &rate, channels, &format, blockLength,
                                                    blockCount, nullptr);
    // The feed must be in place before start, as the feeder mixes by it.
    SetEngineFeed(output.instance(), rate, channels, format, blockLength, blockCount);
    return result;
  }
  // Stereo 16-bit at 8000 Hz over a ring of 4 blocks of 256 frames, each mixed block the running
  // byte pattern, and started: the device it plays on (null when it did not start).
  static GatedDevice* StartPlaying(TestOutput& output) {
    if (Init(output, 8000, 2, kSampleFormatPcm16, 256, 4) != kAudioOk) return nullptr;
    // 256 stereo frames of 16 bits take 1024 bytes. Set before start so that the first mix already
    // has the right size.
    PatternMix::Get().bytesPerCall = 256 * 4;
    if (output.descriptor().start(output.state()) != kAudioOk) return nullptr;
    // Takes the first device made, so the output has to be the first in its test to create one.
    return gDevices.at(0);
  }
};

// The query finds the capabilities by opening the device: six opens succeed, all at 44100 Hz, and
// 0xFC has six bits set. Eight channels pass only as 16-bit, which is enough for the 0x04 bit.
// Each stream is closed again.
TEST_F(WaveDeviceOutputTest, CapabilitiesAreTheFormatsTheDeviceOpensAndLeaveItClosed) {
  TestOutput output(GetWaveDeviceOutputDescriptor());
  ClosingOutput closing{output};
  uint32_t caps = 0;
  ASSERT_EQ(output.descriptor().getDriverCaps(output.state(), 0, &caps), kAudioOk);
  EXPECT_EQ(caps, 0xFCu) << "8-channel 16-bit streams give 0x04";
  GatedDevice* device = gDevices.at(0);
  EXPECT_EQ(device->openStreams.load(), 0);
  ASSERT_EQ(device->formats.size(), 6u);
  for (const PcmStreamFormat& format : device->formats) EXPECT_EQ(format.rate, 44100);
  EXPECT_EQ(output.descriptor().getDriverCaps(output.state(), 1, &caps), kAudioInvalidArgument);
}

// 8-bit and 16-bit samples in one or two channels get the plain tag 1; more channels, 24-bit or
// float get 0xFFFE. The frame size is channels times sample bytes, so 24-bit stereo takes 6.
TEST_F(WaveDeviceOutputTest, TheMixFormatChoosesThePlainOrTheExtensibleDescription) {
  struct Case {
    int32_t format;
    int32_t channels;
    uint32_t tag;
    uint32_t blockAlign;
  };
  const Case cases[] = {{kSampleFormatPcm16, 2, 1, 4},
                        {kSampleFormatPcm8, 1, 1, 1},
                        {kSampleFormatPcm24, 2, 0xFFFE, 6},
                        {kSampleFormatPcm16, 6, 0xFFFE, 12},
                        {kSampleFormatFloat, 2, 0xFFFE, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " channels " << c.channels);
    TestOutput output(GetWaveDeviceOutputDescriptor());
    ClosingOutput closing{output};
    ASSERT_EQ(Init(output, 44100, c.channels, c.format, 256, 4), kAudioOk);
    const PolledRingFormat& wave = Fields(output).wave;
    EXPECT_EQ(wave.formatTag, c.tag);
    EXPECT_EQ(wave.blockAlign, c.blockAlign);
    EXPECT_EQ(wave.bytesPerSecond, 44100u * c.blockAlign);
    // The channel mask stays 0 here even in the extensible form.
    EXPECT_EQ(wave.channelMask, 0u);
    EXPECT_EQ(wave.floatSubFormat, c.format == kSampleFormatFloat);
    // The ring is exactly the 4 blocks of 256 frames asked for; no extra blocks are added.
    EXPECT_EQ(Fields(output).ringBytes, 1024u * c.blockAlign);
    // Each output gets its own device, so the newest one belongs to this case. Init has already
    // opened it, without a start.
    const PcmStreamFormat& opened = gDevices.back()->formats.back();
    EXPECT_EQ(opened.channels, c.channels);
    EXPECT_EQ(opened.kind, c.format);
  }
  TestOutput refused(GetWaveDeviceOutputDescriptor());
  ClosingOutput closing{refused};
  // Four channels are refused by Takes, and init passes that on as kAudioUnsupported.
  EXPECT_EQ(Init(refused, 44100, 4, kSampleFormatPcm16, 256, 4), kAudioUnsupported) << "a format the device refuses";
}

// The device loops over the ring; the position is where it plays, in frames.
TEST_F(WaveDeviceOutputTest, ThePositionFollowsTheDeviceRoundTheRing) {
  TestOutput output(GetWaveDeviceOutputDescriptor());
  ClosingOutput closing{output};
  GatedDevice* device = StartPlaying(output);
  ASSERT_NE(device, nullptr);
  // Starts as 1 so that the 0 expected below must have been written by the call.
  uint32_t frames = 1;
  ASSERT_EQ(output.descriptor().getPosition(output.state(), &frames), kAudioOk);
  EXPECT_EQ(frames, 0u);
  device->Grant(300);
  ASSERT_TRUE(WaitFor([&] {
    output.descriptor().getPosition(output.state(), &frames);
    return frames == 300u;
  })) << frames;
  // 300 + 1000 = 1300 frames taken, and the ring has 1024, so the position is 1300 - 1024 = 276.
  device->Grant(1000);
  ASSERT_TRUE(WaitFor([&] {
    output.descriptor().getPosition(output.state(), &frames);
    return device->TakenFrames() == 1300u && frames == 276u;
  })) << frames;
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  // 8096 modulo 4096 is 4000, which leaves 96 bytes up to the end of the ring; the other 104 of
  // the 200 come from its start.
  ASSERT_EQ(output.descriptor().lock(output.state(), 4096 + 4000, 200, &first, &second, &firstLength, &secondLength), kAudioOk)
      << "the offset is taken modulo the ring";
  EXPECT_EQ(firstLength, 96u);
  EXPECT_EQ(secondLength, 104u);
  EXPECT_EQ(output.descriptor().stop(output.state()), kAudioOk);
  // Stop closes the stream, though init was what opened it.
  EXPECT_EQ(device->openStreams.load(), 0);
  ASSERT_EQ(output.descriptor().start(output.state()), kAudioOk) << "start opens the device again";
  EXPECT_EQ(device->openStreams.load(), 1);
}

// A device that takes laps of the ring at once still gets the silence the ring starts with and then
// every mixed block once, in the order it was mixed: nothing is copied before it is mixed.
TEST_F(WaveDeviceOutputTest, EveryMixedBlockReachesTheDeviceOnceInOrder) {
  TestOutput output(GetWaveDeviceOutputDescriptor());
  ClosingOutput closing{output};
  GatedDevice* device = StartPlaying(output);
  ASSERT_NE(device, nullptr);
  // One ring of silence and then 3000 mixed frames, almost three more laps. Granted in one go, it
  // gives the device every chance to run ahead of the feeder.
  constexpr uint32_t kFrames = 1024 + 3000;
  device->Grant(kFrames);
  ASSERT_TRUE(WaitFor([&] { return device->TakenFrames() == kFrames; })) << device->TakenFrames();
  const std::vector<uint8_t> taken = device->Taken();
  ASSERT_EQ(taken.size(), kFrames * 4u);
  for (size_t i = 0; i < taken.size(); ++i) {
    // The first 4096 bytes are the ring's initial zeros; after them the pattern counts from 0, so
    // byte 4097 must be 1.
    const uint8_t expected = i < 4096 ? 0 : static_cast<uint8_t>(i - 4096);
    ASSERT_EQ(taken[i], expected) << "byte " << i;
  }
  // A restart plays the ring from its start: the blocks before the feeder's next one as they are,
  // then the new mix, without a block lost or played twice.
  ASSERT_EQ(output.descriptor().stop(output.state()), kAudioOk);
  // Read between stop and start, while the feeder stands still. It is the ring index of the block
  // the feeder fills next.
  const uint32_t next = output.instance()->fillBlock % 4u;
  // A copy, because the feeder writes over the ring as soon as the output starts again.
  const std::vector<uint8_t> ring(Fields(output).ring, Fields(output).ring + 4096);
  const uint32_t nextByte = PatternMix::Get().nextByte;
  ASSERT_EQ(output.descriptor().start(output.state()), kAudioOk);
  device->Grant(1500);
  ASSERT_TRUE(WaitFor([&] { return device->TakenFrames() == kFrames + 1500u; })) << device->TakenFrames();
  const std::vector<uint8_t> again = device->Taken();
  // With next at 3, the first 3072 bytes play as they lie and new mix follows. With next at 0 the
  // feeder's block comes round only after a full lap, so all 4096 bytes are old.
  const size_t asTheyAre = next == 0 ? 4096u : next * 1024u;
  for (size_t i = 0; i < 1500u * 4u; ++i) {
    const uint8_t expected = i < asTheyAre ? ring[i] : static_cast<uint8_t>(nextByte + (i - asTheyAre));
    // The device's record goes on across the reopen, so the bytes after the restart begin at the
    // old size.
    ASSERT_EQ(again[taken.size() + i], expected) << "byte " << i << " after the restart";
  }
}

TEST_F(WaveDeviceOutputTest, RecordingRequeuesEachHandedBackBlockIntoTheRing) {
  TestOutput output(GetWaveDeviceOutputDescriptor());
  ClosingOutput closing{output};
  SoundResource* sound = MakeRecordTarget(44100, 2, kSampleFormatPcm16, 44100.0f);
  ASSERT_NE(sound, nullptr);
  int32_t count = 0;
  ASSERT_EQ(output.descriptor().getRecordNumDrivers(output.state(), &count), kAudioOk);
  EXPECT_EQ(count, 1);
  char name[16] = {};
  ASSERT_EQ(output.descriptor().getRecordDriverInfo(output.state(), 0, name, 16, nullptr), kAudioOk);
  EXPECT_STREQ(name, "gated in");
  OutputRecordChannel channel, second;
  ASSERT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioOk);
  // Only one recording can run at a time, so a second start is refused while the first holds the
  // device.
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &second, sound, 1), kAudioNotSupported);
  // 220 frames are about 5 ms at 44100 Hz, and 100 such blocks make the ring of 22000 frames.
  EXPECT_EQ(Fields(output).blockFrames, 220u);
  EXPECT_EQ(channel.ringFrames, 22000u);
  EXPECT_EQ(Fields(output).recordWave.formatTag, 0xFFFEu);
  EXPECT_EQ(channel.rate, 44100);
  GatedDevice* recorder = gDevices.back();
  uint32_t frames = 1;
  auto position = [&] {
    EXPECT_EQ(output.descriptor().recordGetPosition(output.state(), &channel, &frames), kAudioOk);
    return frames;
  };
  EXPECT_EQ(position(), 0u);
  // 1200 frames fill five blocks and leave 100 frames in the sixth.
  recorder->Grant(220 * 5 + 100);
  // The record thread raises this count, so it is read atomically, with acquire order to see the
  // data written before it.
  ASSERT_TRUE(WaitFor([&] { return __atomic_load_n(&Fields(output).requeued, __ATOMIC_ACQUIRE) == 5u; }));
  EXPECT_EQ(position(), 1100u) << "a partly filled block does not count";
  // 99 blocks may be out at once: the device side waits for the record thread before the 100th.
  recorder->Grant(220 * 97 - 100);
  ASSERT_TRUE(WaitFor([&] { return __atomic_load_n(&Fields(output).requeued, __ATOMIC_ACQUIRE) == 102u; }));
  EXPECT_EQ(position(), 2u * 220u) << "the count wraps at 100 blocks";
  // The blocks hold the recorded bytes in order: block 101 is the second block of the ring.
  void* first = nullptr;
  void* wrapped = nullptr;
  uint32_t firstLength = 0, wrappedLength = 0;
  // A block has 880 bytes, so this offset is ring block 1, first filled by block 1 and then by
  // block 101. Its first recorded byte is number 88880, which the pattern stores as 48.
  ASSERT_EQ(output.descriptor().recordLock(output.state(), &channel, 880, 4, &first, &wrapped, &firstLength, &wrappedLength), kAudioOk);
  const uint32_t byteIndex = 101u * 880u;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t*>(first)[i], static_cast<uint8_t>(byteIndex + i));
  // 88000 is the size of the ring, one past its last byte. Unlike the playback lock, recordLock
  // refuses such an offset instead of wrapping it.
  EXPECT_EQ(output.descriptor().recordLock(output.state(), &channel, 88000, 4, &first, &wrapped, &firstLength, &wrappedLength),
            kAudioInvalidArgument);
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk);
  ASSERT_EQ(output.descriptor().recordStart(output.state(), &second, sound, 0), kAudioOk) << "one at a time, then the next";
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &second), kAudioOk);
  // A sound without length is refused just like a null one.
  sound->length = 0;
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &second, sound, 0), kAudioInvalidArgument);
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &second, nullptr, 0), kAudioInvalidArgument);
  sound->Release();
}

TEST_F(WaveDeviceOutputTest, AFailedAllocationRefusesAndLeavesNothingOpen) {
  TestHeap::Get().Install();
  // No limit while the sound is made; it is tightened only around the calls that are meant to
  // fail.
  TestHeap::Get().failAbove = UINT64_MAX;
  SoundResource* sound = MakeRecordTarget(44100, 2, kSampleFormatPcm16, 44100.0f);
  ASSERT_NE(sound, nullptr);
  TestOutput output(GetWaveDeviceOutputDescriptor());
  ClosingOutput closing{output};
  TestHeap::Get().failAbove = 4000;
  EXPECT_EQ(Init(output, 8000, 2, kSampleFormatPcm16, 256, 4), kAudioOutOfMemory) << "a ring of 4096 bytes";
  // The failed init must close the stream again if it had opened one before the ring was
  // allocated.
  EXPECT_EQ(gDevices.at(0)->openStreams.load(), 0);
  TestHeap::Get().failAbove = UINT64_MAX;
  ASSERT_EQ(Init(output, 8000, 2, kSampleFormatPcm16, 256, 4), kAudioOk);
  OutputRecordChannel channel;
  // Below the 88000 bytes of 100 blocks of 880, so the large block allocation fails while smaller
  // ones still succeed.
  TestHeap::Get().failAbove = 80000;
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioOutOfMemory) << "blocks of 88000 bytes";
  // A failed start leaves no state on the channel here, so no recordStop is needed before the next
  // attempt.
  EXPECT_EQ(channel.outputState, nullptr);
  TestHeap::Get().failAbove = UINT64_MAX;
  // A recording left behind would make this start fail with kAudioNotSupported, as only one is
  // allowed.
  ASSERT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioOk) << "no recording was left behind";
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk);
  sound->Release();
}

}  // namespace
