/*
 * Drives the polled ring output through its descriptor table, with a fake device that takes frames
 * only as a test grants them. SetUp installs a factory that makes that device, Init prepares the
 * output and its engine feed, and start sets the feeder mixing PatternMix bytes into the ring.
 * Tests then grant frames, poll with WaitFor until the other threads catch up, and compare what
 * the device took or recorded. The device factory and the API level are global settings, so
 * TearDown puts them back for the next test. Recording goes through the same descriptor, with its
 * state kept in each OutputRecordChannel.
 */
#include "audio/engine/output/polled_ring_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/output/polled_ring_capture.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/gated_pcm_device.h"
#include "audio/engine/tests/output/output_test_support.h"

namespace {

// Grants frames as the test says; its capture devices are "in 0" to "in 39": "in 1" has no capture
// side, the others take 11025 Hz 8-bit mono and 44100 Hz 16-bit stereo, and any format when opened.
class GatedDevice final : public GatedPcmDevice {
 public:
  // Echoes the wished format back as the opened one, so the output has no substitute format to
  // deal with. The lock is needed because the feeder's side can reopen the device while the test
  // thread reads its state.
  int Open(const char*, bool, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t, PcmStreamFormat* opened) override {
    std::lock_guard<std::mutex> hold(lock_);
    *opened = wished;
    Opened(wished, bufferFrames);
    // Counted over the life of the object and not reset, so a second open of the same device shows
    // as 2.
    ++opens;
    return 0;
  }
  // Reports the part of the buffer that the grants do not cover yet. The comparison comes first
  // because the values are unsigned: with 256 buffered and 300 granted, a plain subtraction would
  // wrap to a huge delay instead of 0.
  int Delay(uint32_t* frames) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Once the device is failed, this error is how the output can notice the loss.
    if (failing_) return -ENODEV;
    *frames = buffer_ > granted_ ? buffer_ - granted_ : 0;
    return 0;
  }
  void Close() override {}

  // Writes up to 40 names but stops at the caller's capacity, so a caller that asks for 32 gets
  // "in 0" to "in 31".
  int32_t ListCapture(char (*names)[kPcmNameLength], int32_t capacity) override {
    int32_t count = 0;
    for (; count < capacity && count < 40; ++count) std::snprintf(names[count], kPcmNameLength, "in %d", count);
    return count;
  }
  // Two kinds of refusal: -ENODEV when there is no such side to open, -EINVAL when the side exists
  // but not in this format.
  int Probe(const char* name, bool capture, const PcmStreamFormat& format) override {
    if (!capture || std::strcmp(name, "in 1") == 0) return -ENODEV;
    const bool takes = (format.rate == 11025 && format.channels == 1 && format.kind == kPcmSigned8) ||
                       (format.rate == 44100 && format.channels == 2 && format.kind == kPcmSigned16);
    return takes ? 0 : -EINVAL;
  }
  // Does not consult Probe, so a recording at 22050 Hz opens although Probe accepts only the 11025
  // and 44100 Hz formats.
  int OpenCapture(const char* name, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t, PcmStreamFormat* opened) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::strcmp(name, "in 1") == 0) return -ENODEV;
    *opened = wished;
    Opened(wished, bufferFrames);
    return 0;
  }
  std::atomic<int> opens{0};
};

// Points at the device the factory made last. A test that keeps using one device copies the
// pointer, since a later factory call replaces it.
GatedDevice* gDevice = nullptr;
PcmDevice* MakeGatedDevice() {
  gDevice = new GatedDevice;
  return gDevice;
}

// Installs the fake device factory around each test and gives access to the output's inner fields.
class PolledRingOutputTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    SetPolledRingDeviceFactory(MakeGatedDevice);
  }
  void TearDown() override {
    SetPolledRingDeviceFactory(nullptr);
    // Tests here lower the level to 3 or 8; without this reset the next test would run with the
    // older generation's rules.
    SetPolledRingApiLevel(kPolledRingDefaultApiLevel);
    AudioMemoryTest::TearDown();
  }
  // The cast holds only for a TestOutput built from the polled ring descriptor, because the
  // instance is then the head of an OutputRecord with these fields.
  static PolledRingFields& Fields(TestOutput& output) {
    return reinterpret_cast<OutputRecord<PolledRingFields>*>(output.instance())->fields;
  }
  // Initialises as the engine does, with the feed the engine would set after it.
  static int32_t Init(TestOutput& output, int32_t rate, int32_t channels, int32_t format, uint32_t blockLength,
                      int32_t blockCount, int32_t speakerMode = 2) {
    // initEx takes rate, format and mode by pointer, so it works on local copies and the caller's
    // values stay as they were.
    int32_t mode = speakerMode;
    const int32_t result = output.descriptor().initEx(output.state(), 0, 0, &rate, channels, &format, &mode, blockLength,
                                                      blockCount, nullptr, nullptr);
    // Set even when initEx failed, and before any start, because the feeder mixes by these values
    // as soon as it runs.
    SetEngineFeed(output.instance(), rate, channels, format, blockLength, blockCount);
    return result;
  }
};

// Half a second at 48000 Hz is 24000 frames, or 23.4 blocks of 1024, which rounds up to 24. A
// request already longer than that, such as 30 blocks, is kept. A block length of 0 gives 0 blocks
// instead of a division by zero.
TEST_F(PolledRingOutputTest, TheRingGrowsToHalfASecondInWholeBlocks) {
  EXPECT_EQ(PolledRingTotalBlocks(1024, 4, 48000), 24u) << "23 blocks hold 490 ms";
  EXPECT_EQ(PolledRingTotalBlocks(1024, 30, 48000), 30u);
  EXPECT_EQ(PolledRingTotalBlocks(0, 4, 48000), 0u);
  TestOutput output(GetPolledRingOutputDescriptor());
  ClosingOutput closing{output};
  ASSERT_EQ(Init(output, 48000, 2, kSampleFormatPcm16, 1024, 4), kAudioOk);
  // The 20 blocks added to the 4 requested are published on the instance, giving the 24 of the
  // ring.
  EXPECT_EQ(output.instance()->extraBlocks, 20u);
  EXPECT_EQ(Fields(output).totalBlocks, 24u);
  int32_t count = 0;
  ASSERT_EQ(output.descriptor().getNumDrivers(output.state(), &count), kAudioOk);
  EXPECT_EQ(count, 1);
  char16_t wide[8] = {};
  unsigned char id[16] = {};
  ASSERT_EQ(output.descriptor().getDriverInfoW(output.state(), 0, wide, 8, id), kAudioOk);
  EXPECT_EQ(std::u16string(wide), u"gated");
  // With one driver listed, index 1 is the first one out of range.
  EXPECT_EQ(output.descriptor().getDriverInfoW(output.state(), 1, wide, 8, id), kAudioInvalidArgument);
}

// Levels 3 and 8 refuse what level 9 accepts in the extensible form, tag 0xFFFE. Plain 16-bit
// stereo keeps tag 1 at level 9 too. The channel mask has one bit for each channel: 0x3 for two,
// 0x3F for six, 0x63F for eight.
TEST_F(PolledRingOutputTest, EachGenerationDescribesOrRefusesTheRingsFormat) {
  struct Case {
    int32_t apiLevel;
    int32_t format;
    int32_t channels;
    int32_t speakerMode;
    int32_t result;
    uint32_t tag;
    uint32_t mask;
  };
  const Case cases[] = {
      {3, kSampleFormatPcm24, 2, 2, kAudioUnsupported, 0, 0},  {3, kSampleFormatPcm16, 6, 5, kAudioUnsupported, 0, 0},
      {3, kSampleFormatPcm16, 2, 2, kAudioOk, 1, 0},           {8, kSampleFormatFloat, 1, 1, kAudioUnsupported, 0, 0},
      {9, kSampleFormatPcm16, 2, 2, kAudioOk, 1, 0},           {9, kSampleFormatPcm24, 2, 2, kAudioOk, 0xFFFE, 0x3},
      {9, kSampleFormatPcm16, 6, 5, kAudioOk, 0xFFFE, 0x3F},   {9, kSampleFormatFloat, 8, 6, kAudioOk, 0xFFFE, 0x63F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.apiLevel << " format " << c.format << " channels " << c.channels);
    // Set before the output is built, so that its whole life runs at the case's level.
    SetPolledRingApiLevel(c.apiLevel);
    TestOutput output(GetPolledRingOutputDescriptor());
    ClosingOutput closing{output};
    // Init succeeds in every case, also for formats the level cannot play; the refusal is due only
    // at start.
    ASSERT_EQ(Init(output, 48000, c.channels, c.format, 512, 4, c.speakerMode), kAudioOk);
    EXPECT_EQ(output.descriptor().start(output.state()), c.result);
    const PolledRingFormat& wave = Fields(output).wave;
    if (c.result == kAudioOk) {
      EXPECT_EQ(wave.formatTag, c.tag);
      EXPECT_EQ(wave.channelMask, c.mask);
      EXPECT_EQ(wave.floatSubFormat, c.format == kSampleFormatFloat);
      // 24-bit samples are packed in 3 bytes, so a stereo frame takes 6 bytes and not 8.
      EXPECT_EQ(wave.blockAlign, static_cast<uint32_t>(c.channels) * (c.format == kSampleFormatPcm24 ? 3u : c.format == kSampleFormatPcm16 ? 2u : 4u));
      // With blocks of 512 frames, half a second needs 46.9 blocks, so the ring has 47 blocks or
      // 24064 frames.
      EXPECT_EQ(wave.ringFrames, Fields(output).totalBlocks * 512u);
    }
    // Stop and close must also succeed after a start that was refused.
    EXPECT_EQ(output.descriptor().stop(output.state()), kAudioOk);
    EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
  }
}

// The engine's feeder keeps the mix ahead of what the device has taken; 8-bit blocks lie unsigned in
// the ring and reach the device as the engine mixed them.
TEST_F(PolledRingOutputTest, EightBitMixesAreUnsignedInTheRingAndReachTheDeviceAsMixed) {
  TestOutput output(GetPolledRingOutputDescriptor());
  ClosingOutput closing{output};
  constexpr uint32_t kBlock = 256;
  ASSERT_EQ(Init(output, 8000, 1, kSampleFormatPcm8, kBlock, 4), kAudioOk);
  // One mono 8-bit frame is one byte, so a mix call fills exactly one block.
  PatternMix::Get().bytesPerCall = kBlock;
  const uint32_t total = Fields(output).totalBlocks;
  // Half a second at 8000 Hz is 4000 frames, or 15.6 blocks of 256, rounded up to 16.
  EXPECT_EQ(total, 16u);
  ASSERT_EQ(output.descriptor().start(output.state()), kAudioOk);
  // Ring blocks 0 to 3 are silent; from block 4 on, block k holds mix call k - 4.
  for (uint32_t block = 0; block < 10; ++block) {
    // Waits for the mix that fills this block before the device may take it: block 4 needs 1 call,
    // block 9 needs 6. Granting earlier would let the device take the ring's old content and make
    // the result depend on timing.
    if (block >= 4) {
      ASSERT_TRUE(WaitFor([&] { return PatternMix::Get().calls.load() >= block - 3; })) << block;
    }
    gDevice->Grant(kBlock);
    ASSERT_TRUE(WaitFor([&] { return gDevice->Taken().size() >= (block + 1) * kBlock; })) << block;
  }
  const std::vector<uint8_t> taken = gDevice->Taken();
  // The sign bit is flipped on the way to the device, so a ring byte of 0 arrives as 0x80.
  for (uint32_t i = 0; i < 4 * kBlock; ++i) ASSERT_EQ(taken[i], 0x80u) << "zeros of the ring are unsigned silence";
  // The pattern counts up from 0 and is flipped once into the ring and once out of it, so taken
  // byte 1025 is 1 again.
  for (uint32_t i = 4 * kBlock; i < 10 * kBlock; ++i) ASSERT_EQ(taken[i], static_cast<uint8_t>(i - 4 * kBlock)) << i;
  // What the ring holds is the unsigned form.
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  // Offset 1024 is the start of ring block 4, the first mixed one. A block is 256 bytes, one full
  // cycle of the pattern, so these bytes are the same even if a later mix has overwritten the
  // block.
  ASSERT_EQ(output.descriptor().lock(output.state(), 4 * kBlock, 16, &first, &second, &firstLength, &secondLength), kAudioOk);
  ASSERT_EQ(firstLength, 16u);
  // For example mix byte 5 lies in the ring as 0x85.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t*>(first)[i], static_cast<uint8_t>(i ^ 0x80u));
  EXPECT_EQ(output.descriptor().stop(output.state()), kAudioOk);
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
}

TEST_F(PolledRingOutputTest, ALostDeviceIsOpenedAgainByTheNextLock) {
  TestOutput output(GetPolledRingOutputDescriptor());
  ClosingOutput closing{output};
  ASSERT_EQ(Init(output, 8000, 2, kSampleFormatPcm16, 256, 4), kAudioOk);
  PatternMix::Get().bytesPerCall = 256 * 4;
  ASSERT_EQ(output.descriptor().start(output.state()), kAudioOk);
  // Kept because the test expects this same object to be opened again, not a new device from the
  // factory.
  GatedDevice* device = gDevice;
  EXPECT_EQ(device->opens.load(), 1);
  device->Grant(256);
  ASSERT_TRUE(WaitFor([&] { return device->Taken().size() >= 256u * 4u; }));
  device->Fail();
  device->Grant(256);
  ASSERT_TRUE(WaitFor([&] { return device->opens.load() >= 2; })) << "the feeder's lock restores the device";
  // Measured after the second open, so any growth beyond it shows that frames flow again.
  const size_t before = device->Taken().size();
  device->Grant(256);
  ASSERT_TRUE(WaitFor([&] { return device->Taken().size() > before; })) << "and the ring plays on";
  EXPECT_EQ(output.descriptor().stop(output.state()), kAudioOk);
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
}

TEST_F(PolledRingOutputTest, CapabilitiesFollowTheGenerationAndReleaseTheDevice) {
  TestOutput output(GetPolledRingOutputDescriptor());
  ClosingOutput closing{output};
  uint32_t caps = 0;
  int32_t rate = 0, mode = 0;
  // Index -1 is accepted here as a driver, and the last result pointer may be null.
  ASSERT_EQ(output.descriptor().getDriverCapsEx2(output.state(), -1, &caps, &rate, &mode, nullptr), kAudioOk);
  EXPECT_EQ(caps, 0xFCu);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(mode, 2);
  // A query before init must not keep hold of the device it opened to answer.
  EXPECT_FALSE(Fields(output).libraryBound) << "the query lets the device go again";
  // The level is not tied to one output; it is lowered before the second output is built, whose
  // capabilities then come out as 0.
  SetPolledRingApiLevel(8);
  TestOutput older(GetPolledRingOutputDescriptor());
  ClosingOutput closingOlder{older};
  caps = 0;
  ASSERT_EQ(older.descriptor().getDriverCapsEx2(older.state(), 0, &caps, &rate, &mode, nullptr), kAudioOk);
  EXPECT_EQ(caps, 0u);
  // An index out of range gives kAudioFormatMismatch from this call, unlike getDriverInfoW, which
  // gives kAudioInvalidArgument.
  EXPECT_EQ(older.descriptor().getDriverCapsEx2(older.state(), 3, &caps, &rate, &mode, nullptr), kAudioFormatMismatch);
}

// Each rate owns four bits, the lower two for 8-bit and the upper two for 16-bit samples, which
// give 0x8 and 0x10. So 0x40 | 0x100 is 16-bit at 22050 Hz plus 8-bit at 44100 Hz: caps 0x18 and
// range 22050 to 44100. With no bits set the range stays inverted, INT_MAX to 0.
TEST(CaptureFormatsToCaps, PairsGiveWidthsAndTheRateRange) {
  struct Case {
    uint32_t formats;
    uint32_t caps;
    int32_t lowest;
    int32_t highest;
  };
  const Case cases[] = {{0, 0, INT_MAX, 0},         {0x1, 0x8, 11025, 11025},     {0x800, 0x10, 44100, 44100},
                        {0x80002, 0x18, 11025, 96000}, {0x40 | 0x100, 0x18, 22050, 44100}, {0x20000, 0x8, 96000, 96000}};
  for (const Case& c : cases) {
    // Starts as 1 so that a function that only adds bits, without clearing first, fails the cases.
    uint32_t caps = 1;
    int32_t lowest = 0, highest = 0;
    CaptureFormatsToCaps(c.formats, &caps, &lowest, &highest);
    EXPECT_EQ(caps, c.caps) << std::hex << c.formats;
    EXPECT_EQ(lowest, c.lowest) << std::hex << c.formats;
    EXPECT_EQ(highest, c.highest) << std::hex << c.formats;
  }
}

// The device would name 40 capture devices, so the count of 32 is the output's own limit, and
// index 32 is refused by both the info and the caps query.
TEST_F(PolledRingOutputTest, CaptureDevicesAreListedToThirtyTwoWithWhatTheirCaptureSideTakes) {
  TestOutput output(GetPolledRingOutputDescriptor());
  ClosingOutput closing{output};
  int32_t count = 0;
  ASSERT_EQ(output.descriptor().getRecordNumDrivers(output.state(), &count), kAudioOk);
  EXPECT_EQ(count, 32) << "a 33rd device is not listed";
  char name[8] = {};
  ASSERT_EQ(output.descriptor().getRecordDriverInfo(output.state(), 31, name, 8, nullptr), kAudioOk);
  EXPECT_STREQ(name, "in 31");
  EXPECT_EQ(output.descriptor().getRecordDriverInfo(output.state(), 32, name, 8, nullptr), kAudioInvalidArgument);
  uint32_t caps = 0;
  int32_t lowest = 0, highest = 0;
  ASSERT_EQ(output.descriptor().getRecordDriverCaps(output.state(), 0, &caps, &lowest, &highest), kAudioOk);
  // 8-bit at 11025 Hz gives 0x8 and 16-bit at 44100 Hz gives 0x10; together they make 0x18 and the
  // range below.
  EXPECT_EQ(caps, 0x18u);
  EXPECT_EQ(lowest, 11025);
  EXPECT_EQ(highest, 44100);
  // A device that refuses every probe is still a success, answered with the empty range INT_MAX to
  // 0.
  ASSERT_EQ(output.descriptor().getRecordDriverCaps(output.state(), 1, &caps, &lowest, &highest), kAudioOk);
  EXPECT_EQ(caps, 0u) << "no capture side";
  EXPECT_EQ(lowest, INT_MAX);
  EXPECT_EQ(highest, 0);
  // The index has to be checked before the result pointers are written, as they are all null here.
  EXPECT_EQ(output.descriptor().getRecordDriverCaps(output.state(), 32, nullptr, nullptr, nullptr), kAudioInvalidArgument);
}

// Each record channel has a ring of its sound's length that the capture fills from the read
// position; a looping one wraps.
TEST_F(PolledRingOutputTest, EachRecordChannelCapturesIntoItsSoundsLengthInItsFormat) {
  TestOutput output(GetPolledRingOutputDescriptor());
  ClosingOutput closing{output};
  // The format is each case's below.
  SoundResource* sound = MakeRecordTarget(1000, 2, kSampleFormatPcm16, 22050.0f);
  ASSERT_NE(sound, nullptr);
  struct Case {
    int32_t format;
    bool floatSubFormat;
  };
  for (const Case& c : {Case{kSampleFormatPcm16, false}, Case{kSampleFormatFloat, true}, Case{kSampleFormatPcm24, false}}) {
    SCOPED_TRACE(c.format);
    // Changes the one sound in place: recordStart reads its format anew each time.
    sound->format = c.format;
    OutputRecordChannel channel;
    ASSERT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioOk);
    const PolledRingCapture& capture = *static_cast<PolledRingCapture*>(channel.outputState);
    EXPECT_EQ(capture.wave.formatTag, 0xFFFEu);
    EXPECT_EQ(capture.wave.floatSubFormat, c.floatSubFormat);
    EXPECT_EQ(capture.wave.validBits, capture.wave.bitsPerSample);
    EXPECT_EQ(capture.wave.rate, 22050);
    // The sound is 1000 frames long: 4000 bytes in 16-bit stereo, 8000 in float, 6000 in packed
    // 24-bit.
    EXPECT_EQ(capture.ringBytes, 1000u * capture.wave.blockAlign);
    EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk);
    EXPECT_EQ(channel.outputState, nullptr);
  }
  // Back to 4-byte frames, on which the byte offsets below depend.
  sound->format = kSampleFormatPcm16;
  OutputRecordChannel channel;
  ASSERT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioOk);
  // Read after recordStart, so that it is the newest device the factory has made.
  GatedDevice* device = gDevice;
  uint32_t frames = 1;
  ASSERT_EQ(output.descriptor().recordGetPosition(output.state(), &channel, &frames), kAudioOk);
  EXPECT_EQ(frames, 0u);
  // 1000 frames fill the ring and the other 200 wrap to its start, so the position settles at 200.
  // It is polled because the capture runs beside the test.
  device->Grant(1200);
  ASSERT_TRUE(WaitFor([&] {
    output.descriptor().recordGetPosition(output.state(), &channel, &frames);
    return frames == 200u;
  })) << frames;
  // Frames 1000 to 1199 of the recording lie at the ring's start: their first byte is 4000.
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  // The range is bytes 3998 to 4001 of a 4000-byte ring, so it splits into 2 bytes at the end and
  // 2 at the start. The second piece begins with recorded byte 4000, which has replaced byte 0.
  ASSERT_EQ(output.descriptor().recordLock(output.state(), &channel, 3998, 4, &first, &second, &firstLength, &secondLength), kAudioOk);
  ASSERT_EQ(firstLength, 2u);
  ASSERT_EQ(secondLength, 2u);
  EXPECT_EQ(static_cast<uint8_t*>(first)[0], static_cast<uint8_t>(3998));
  EXPECT_EQ(static_cast<uint8_t*>(second)[0], static_cast<uint8_t>(4000));
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk);
  channel.driver = 1;
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 0), kAudioUnsupported)
      << "a device without a capture side";
  EXPECT_NE(channel.outputState, nullptr) << "the failed start leaves its state for recordStop";
  EXPECT_EQ(output.descriptor().recordGetPosition(output.state(), &channel, &frames), kAudioDeviceFailed);
  // recordStop has to be called after a failed start as well, since the channel still owns the
  // state.
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk);
  TestHeap::Get().Install();
  // Lets small allocations through and refuses the ring, which takes 1000 frames of 4 bytes.
  TestHeap::Get().failAbove = 3000;
  channel.driver = 0;
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 0), kAudioOutOfMemory) << "a ring of 4000 bytes";
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk) << "frees what the start left";
  TestHeap::Get().failAbove = UINT64_MAX;
  sound->Release();
}

}  // namespace
