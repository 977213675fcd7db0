/*
 * Runs the output through its descriptor's function table against in-process devices, which a
 * replaceable factory hands to it. The playback tests set the device's format first, since the
 * factory reads it, then initialise, start, wait on the device's frame counter, stop and compare
 * the bytes it kept with the mix callback's constant samples. Others unplug the device and check
 * what update does about it. The recording tests at the end swap in a microphone that delivers
 * only as many frames as the test grants, so ring positions can be worked out exactly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/core/output_record_channel.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/output/core_audio_capture.h"
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/gated_pcm_device.h"
#include "audio/engine/tests/output/output_test_support.h"
#include "platform/audio_out/null_pcm_device.h"

namespace {

// The device the factory made last. Tests fetch it after Init, when the output has one open.
NullPcmDevice* gDevice = nullptr;
PcmStreamFormat gDeviceFormat;
// When not empty, the next device made also writes all it plays to this WAV path. It has to be set
// before Init and cleared afterwards, or later devices would write there too.
std::string gWavCopy;

PcmDevice* MakeNullDevice() {
  gDevice = new NullPcmDevice(gDeviceFormat, "null:test");
  if (!gWavCopy.empty()) gDevice->CopyToWav(gWavCopy.c_str());
  return gDevice;
}

// Writes (0.25, -0.5) into every frame of a stereo mix, or 0.25 into a mono one.
int32_t StereoMix(AudioEngine*, void* buffer, uint32_t frames) {
  float* out = static_cast<float*>(buffer);
  for (uint32_t n = 0; n < frames; ++n) {
    out[2 * n] = 0.25f;
    out[2 * n + 1] = -0.5f;
  }
  ++PatternMix::Get().calls;
  return 0;
}

std::vector<int32_t> gEvents;
void RecordEvent(AudioEngine*, int32_t event) { gEvents.push_back(event); }

class CoreAudioOutputTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    // Installed for the whole test and taken out in TearDown, so no later test gets this device by
    // accident.
    SetCoreAudioDeviceFactory(MakeNullDevice);
    gEvents.clear();
  }
  void TearDown() override {
    SetCoreAudioDeviceFactory(nullptr);
    AudioMemoryTest::TearDown();
  }
  static CoreAudioFields& Fields(TestOutput& output) {
    // The instance a TestOutput holds is the start of an OutputRecord with the output's own
    // fields, which is what lets tests look at its internal state.
    return reinterpret_cast<OutputRecord<CoreAudioFields>*>(output.instance())->fields;
  }
  // Driver 0 with blocks of 256 frames and 4 of them. Rate and format go in as wishes and come
  // back as what the output settled on, so a caller that reuses them passes on the last result.
  static int32_t Init(TestOutput& output, int32_t* rate, int32_t channels, int32_t* format, uint32_t flags = 0) {
    return output.descriptor().initEx(output.state(), 0, flags, rate, channels, format, nullptr, 256, 4, nullptr,
                                      nullptr);
  }
};

TEST_F(CoreAudioOutputTest, ListsTheDeviceWithAStableIdentifier) {
  gDeviceFormat = {48000, 2, kPcmSigned16};
  TestOutput output(GetCoreAudioOutputDescriptor());
  const OutputDescriptor& d = output.descriptor();
  EXPECT_EQ(d.type, kOutputKindAlsa);
  EXPECT_EQ(d.polled, 0u);
  int32_t count = 0;
  ASSERT_EQ(d.getNumDrivers(output.state(), &count), kAudioOk);
  EXPECT_EQ(count, 1);
  char name[64];
  uint8_t id[16], again[16];
  ASSERT_EQ(d.getDriverInfoEx(output.state(), 0, name, sizeof(name), id), kAudioOk);
  EXPECT_STREQ(name, "null:test");
  // The identifier depends on the name alone: the same name gives the same 16 bytes here and in
  // the driver listing, another name gives others. A device can thus be recognised when it comes
  // back.
  CoreAudioDeviceId("null:test", again);
  EXPECT_EQ(std::memcmp(id, again, 16), 0);
  CoreAudioDeviceId("null:other", again);
  EXPECT_NE(std::memcmp(id, again, 16), 0);
  // One device is listed, so index 1 is the first out of range.
  EXPECT_EQ(d.getDriverInfoEx(output.state(), 1, name, sizeof(name), id), kAudioInvalidArgument);
  // Room for four characters and the terminator: "null:test" is cut to "null" and still ends
  // properly. The identifier may be left out.
  char16_t wide[5];
  ASSERT_EQ(d.getDriverInfoW(output.state(), 0, wide, 5, nullptr), kAudioOk);
  EXPECT_EQ(std::u16string(wide), u"null");
  uint32_t caps = 0;
  int32_t rate = 0, speakerMode = 0;
  ASSERT_EQ(d.getDriverCapsEx(output.state(), 0, &caps, &rate, &speakerMode), kAudioOk);
  EXPECT_EQ(caps, 0xF8u);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(speakerMode, 2);
  EXPECT_EQ(d.close(output.state()), kAudioOk);
}

TEST_F(CoreAudioOutputTest, AStereoMixFillsTheFirstTwoChannelsOfAnEightChannelDevice) {
  gDeviceFormat = {48000, 8, kPcmFloat};
  char pattern[] = "/tmp/null_device_XXXXXX";
  // mkstemp creates and opens the file, but only its unique name is wanted, as the device opens it
  // itself.
  const int file = mkstemp(pattern);
  ASSERT_GE(file, 0);
  close(file);
  gWavCopy = pattern;
  TestOutput output(GetCoreAudioOutputDescriptor());
  output.instance()->mixCallback = StereoMix;
  int32_t rate = 48000, format = kSampleFormatPcm16;
  ASSERT_EQ(Init(output, &rate, 2, &format), kAudioOk);
  EXPECT_EQ(format, kSampleFormatFloat);  // the mix comes as float
  EXPECT_EQ(Fields(output).mixChannels, 2);
  NullPcmDevice* device = gDevice;
  ASSERT_EQ(output.descriptor().start(output.state()), kAudioOk);
  // Waiting past keepFrames makes sure the kept part is full before the output stops.
  ASSERT_TRUE(WaitFor([&] { return device->framesWritten.load() > device->keepFrames + 2048; }));
  ASSERT_EQ(output.descriptor().stop(output.state()), kAudioOk);
  const std::vector<uint8_t> kept = device->Kept();
  // Eight channels of four-byte floats for each kept frame.
  ASSERT_EQ(kept.size(), device->keepFrames * 8u * 4u);
  const float* frames = reinterpret_cast<const float*>(kept.data());
  uint32_t mixed = 0;
  for (uint32_t n = 0; n < device->keepFrames; ++n) {
    const float* frame = frames + 8 * n;
    // The ring starts silent; every later frame is the mix.
    const bool silent = frame[0] == 0.0f && frame[1] == 0.0f;
    if (!silent) {
      ASSERT_EQ(frame[0], 0.25f) << n;
      ASSERT_EQ(frame[1], -0.5f) << n;
      ++mixed;
    } else {
      // Silence is allowed only before the first mixed frame; a silent one later would be a gap in
      // the feeding.
      ASSERT_EQ(mixed, 0u) << "silence after the mix began at frame " << n;
    }
    // The six channels the mix does not have must be written as zeros, not left with old ring
    // data.
    for (int k = 2; k < 8; ++k) ASSERT_EQ(frame[k], 0.0f) << n << " " << k;
  }
  // Without this a ring that stayed silent would pass the loop above.
  EXPECT_GE(mixed, device->keepFrames / 2);
  // Read after stop, when the count no longer moves, and before close.
  const uint64_t played = device->framesWritten.load();
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
  // Every frame the device took went to its WAV copy, whose header has the final sizes.
  std::ifstream in(gWavCopy, std::ios::binary);
  const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gWavCopy.clear();
  std::remove(pattern);
  // A 44-byte header, then 32 bytes a frame: 8 channels of 4 bytes.
  ASSERT_EQ(wav.size(), 44u + played * 32u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The header's fields are little-endian, so the low byte is enough for small values like these.
  EXPECT_EQ(wav[22], 8);  // channels
  EXPECT_EQ(wav[20], 3);  // IEEE float
  // The kept frames are the first ones played, so they must match the start of the file's data.
  EXPECT_EQ(std::memcmp(wav.data() + 44, kept.data(), kept.size()), 0);
}

TEST_F(CoreAudioOutputTest, OnlyMonoAndStereoMixesKeepTheirCountAndTheRateIsTheDevices) {
  gDeviceFormat = {44100, 8, kPcmSigned16};
  TestOutput output(GetCoreAudioOutputDescriptor());
  int32_t rate = 48000, format = kSampleFormatFloat, speakerMode = 5;
  ASSERT_EQ(output.descriptor().initEx(output.state(), 0, 0, &rate, 6, &format, &speakerMode, 256, 4, nullptr, nullptr),
            kAudioOk);
  EXPECT_EQ(Fields(output).mixChannels, 8);  // six channels become the device's eight
  // The speaker mode comes back changed as well: 5 went in for six channels, and 6 is what goes
  // with the device's eight.
  EXPECT_EQ(speakerMode, 6);
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
  // The same output can be initialised again after a close.
  ASSERT_EQ(Init(output, &rate, 1, &format), kAudioOk);
  EXPECT_EQ(rate, 44100);  // the engine adopts the device's rate
  EXPECT_EQ(Fields(output).mixChannels, 1);
  format = 14;
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
  // Even after a refused Init, close must succeed, as the next line checks.
  EXPECT_EQ(Init(output, &rate, 2, &format), kAudioUnsupported);
  EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
}

// Shared or exclusive, a device at another rate than the engine's gets the mix through a rate adapter.
TEST_F(CoreAudioOutputTest, ADeviceAtAnotherRatePlaysTheMixThroughARateAdapterSharedOrExclusive) {
  gDeviceFormat = {44100, 2, kPcmFloat};
  // This output has an initialised engine at 48 kHz behind it, unlike the test above, where no
  // engine was attached and the device's rate was adopted.
  AudioEngine engine;
  AudioEngineMixSettings settings;
  settings.mixRate = 48000;
  settings.mixBlockLength = 1024;
  settings.maxInputChannels = 2;
  ASSERT_EQ(engine.InitEffectGraph(settings), kAudioOk);
  for (const uint32_t flags : {0u, kCoreAudioExclusiveFlag}) {
    // Names the flags of the current pass in any failure message.
    SCOPED_TRACE(flags);
    TestOutput output(GetCoreAudioOutputDescriptor());
    output.instance()->engine = &engine;
    output.instance()->mixCallback = StereoMix;
    int32_t rate = 48000, format = kSampleFormatFloat;
    ASSERT_EQ(output.descriptor().initEx(output.state(), 0, flags, &rate, 2, &format, nullptr, 1024, 4, nullptr, nullptr),
              kAudioOk);
    EXPECT_EQ(rate, 48000);  // the engine keeps its rate
    CoreAudioFields& own = Fields(output);
    ASSERT_NE(own.rateAdapter, nullptr);
    // 1024 * 44100 / 48000 is 940.8. The ring holds four such blocks at the device's rate, 3760
    // frames.
    EXPECT_EQ(own.blockLength, 940u);  // 1024 x 44100 / 48000, truncated
    EXPECT_EQ(own.ringFrames, 4u * 940u);
    // Its memory: the instance, the ring of float stereo frames and the adapter, counted once.
    MemoryReport report;
    report.Init();
    ASSERT_EQ(output.descriptor().getMemoryUsed(output.state(), &report), kAudioOk);
    const uint32_t outputBytes = report.Sum(kMemoryCategoryOutputObjects, 0);
    // The ring's part is 4 * 940 frames of 8 bytes, 30080 bytes.
    EXPECT_EQ(outputBytes, sizeof(OutputRecord<CoreAudioFields>) + 4u * 940u * 8u);
    EXPECT_GT(report.Sum(kMemoryCategoryEffectUnits, 0), 0u);
    const uint32_t total = report.total;
    // Asking again with the same report adds nothing, because the output is already marked as
    // counted.
    ASSERT_EQ(output.descriptor().getMemoryUsed(output.state(), &report), kAudioOk);
    EXPECT_EQ(report.total, total);
    // A null report clears those marks, so the next call counts everything a second time and the
    // total doubles.
    ASSERT_EQ(output.descriptor().getMemoryUsed(output.state(), nullptr), kAudioOk);
    ASSERT_EQ(output.descriptor().getMemoryUsed(output.state(), &report), kAudioOk);
    EXPECT_EQ(report.total, 2 * total);
    NullPcmDevice* device = gDevice;
    ASSERT_EQ(output.descriptor().start(output.state()), kAudioOk);
    ASSERT_TRUE(WaitFor([&] { return device->framesWritten.load() > device->keepFrames + 4096; }));
    ASSERT_EQ(output.descriptor().stop(output.state()), kAudioOk);
    const std::vector<uint8_t> kept = device->Kept();
    const float* frames = reinterpret_cast<const float*>(kept.data());
    uint32_t mixed = 0;
    for (uint32_t n = 0; n < device->keepFrames; ++n) {
      // Skips zeros only until the first mixed frame. After that a zero frame reaches the
      // comparisons and fails them.
      if (frames[2 * n] == 0.0f && frames[2 * n + 1] == 0.0f && mixed == 0) continue;  // the silent start
      // A steady mix stays steady through the resampler.
      ASSERT_NEAR(frames[2 * n], 0.25f, 1e-6f) << n;
      ASSERT_NEAR(frames[2 * n + 1], -0.5f, 1e-6f) << n;
      ++mixed;
    }
    EXPECT_GT(mixed, 0u);
    EXPECT_EQ(output.descriptor().close(output.state()), kAudioOk);
    // The fields belong to the output's record, which outlives close, so the reference can still
    // be read; close must have cleared the adapter pointer.
    EXPECT_EQ(own.rateAdapter, nullptr);
  }
  // The graph goes last, after both outputs have been closed and destroyed.
  engine.ReleaseEffectGraph();
}

TEST_F(CoreAudioOutputTest, ALostDeviceIsReopenedOnlyWhenItIsStillTheSame) {
  gDeviceFormat = {48000, 2, kPcmSigned16};
  TestOutput output(GetCoreAudioOutputDescriptor());
  output.instance()->mixCallback = StereoMix;
  output.instance()->systemCallback = RecordEvent;
  const OutputDescriptor& d = output.descriptor();
  CoreAudioFields& own = Fields(output);
  int32_t rate = 48000, format = kSampleFormatPcm16;
  ASSERT_EQ(Init(output, &rate, 2, &format), kAudioOk);
  ASSERT_EQ(d.start(output.state()), kAudioOk);
  NullPcmDevice* device = gDevice;
  // The feeder thread sets this flag, so it is read atomically with acquire order.
  auto lost = [&] { return __atomic_load_n(&own.deviceError, __ATOMIC_ACQUIRE) != 0; };
  EXPECT_EQ(d.update(output.state()), kAudioOk);  // nothing to recover
  // Unplugged and back: the same device is opened again and plays on.
  device->Unplug();
  // The feeder has to notice the loss first. An update before that would find nothing to recover,
  // as the one above did.
  ASSERT_TRUE(WaitFor(lost));
  // Recovery happens inside update, on the caller's thread, not on the feeder's.
  ASSERT_EQ(d.update(output.state()), kAudioOk);
  EXPECT_TRUE(own.running);
  EXPECT_FALSE(lost());
  // The device's counter runs on across the reopening, so progress is measured from its value now,
  // not from zero.
  const uint64_t before = device->framesWritten.load();
  ASSERT_TRUE(WaitFor([&] { return device->framesWritten.load() > before + 1024; }));
  EXPECT_TRUE(gEvents.empty());
  // Back at another rate: the format in use is gone, which the system callback hears.
  device->Unplug();
  ASSERT_TRUE(WaitFor(lost));  // from here the feeder leaves the device alone
  device->SetRate(44100);
  ASSERT_EQ(d.update(output.state()), kAudioOk);
  // update still returns success here; that playback has ended shows only in running and in the
  // event.
  EXPECT_FALSE(own.running);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0], kAudioSystemEventOutputLost);
  EXPECT_EQ(d.close(output.state()), kAudioOk);
  // Replaced by another device: the output stays stopped, quietly.
  gEvents.clear();
  gDeviceFormat = {48000, 2, kPcmSigned16};
  // Init may have changed both values, so they are set afresh before the next one.
  rate = 48000;
  format = kSampleFormatPcm16;
  ASSERT_EQ(Init(output, &rate, 2, &format), kAudioOk);
  ASSERT_EQ(d.start(output.state()), kAudioOk);
  // The second Init went through the factory again, so the old pointer no longer names the device
  // in use.
  device = gDevice;
  device->Unplug();
  ASSERT_TRUE(WaitFor(lost));
  // A new name means a new identifier, so the output does not take this for its own device and
  // leaves it closed. Unlike a changed rate, this raises no event.
  device->Replace("null:other", 0);
  EXPECT_EQ(d.update(output.state()), kAudioOk);
  EXPECT_FALSE(own.running);
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(d.close(output.state()), kAudioOk);
}

}  // namespace

namespace {

// Records only stereo 16-bit at the rate asked, as far as the test grants: frames whose bytes are a
// running count (GatedPcmDevice).
class StereoMicrophone final : public GatedPcmDevice {
 public:
  int32_t ListCapture(char (*names)[kPcmNameLength], int32_t capacity) override {
    if (capacity < 1) return 0;
    std::strcpy(names[0], "mic");
    return 1;
  }
  int Probe(const char*, bool capture, const PcmStreamFormat& format) override {
    // Looks only at the direction and the sample kind, and accepts any rate and channel count. The
    // limit to stereo shows only when the device is opened.
    return capture && format.kind == kPcmSigned16 ? 0 : -EINVAL;
  }
  int OpenCapture(const char*, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t,
                  PcmStreamFormat* opened) override {
    // Held while the opened format is passed to the base class, whose gated reads may run on
    // another thread.
    std::lock_guard<std::mutex> hold(lock_);
    *opened = wished;
    // Two channels of 16-bit samples whatever was asked, so a mono request gets back a format it
    // must convert from. The rate stays as wished.
    opened->channels = 2;
    opened->kind = kPcmSigned16;
    Opened(*opened, bufferFrames);
    return 0;
  }
  // There is no playback side, so opening it always fails.
  int Open(const char*, bool, const PcmStreamFormat&, uint32_t, uint32_t, PcmStreamFormat*) override { return -ENODEV; }
  int Delay(uint32_t* frames) override {
    *frames = 0;
    return 0;
  }
  void Close() override {}
};

StereoMicrophone* gMicrophone = nullptr;
PcmDevice* MakeMicrophone() {
  gMicrophone = new StereoMicrophone;
  return gMicrophone;
}

class CoreAudioCaptureTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    SetCoreAudioDeviceFactory(MakeMicrophone);
  }
  void TearDown() override {
    SetCoreAudioDeviceFactory(nullptr);
    AudioMemoryTest::TearDown();
  }
};

// A mono sound recorded from a stereo-only device: exactly one sample per captured frame enters the
// 100 ms ring, the first channel's, and the ring wraps.
TEST_F(CoreAudioCaptureTest, AMonoSoundKeepsTheFirstChannelOfAStereoDevicesFrames) {
  TestOutput output(GetCoreAudioOutputDescriptor());
  int32_t count = 0;
  ASSERT_EQ(output.descriptor().getRecordNumDrivers(output.state(), &count), kAudioOk);
  ASSERT_EQ(count, 1);
  uint32_t caps = 0;
  int32_t lowest = 0, highest = 0;
  ASSERT_EQ(output.descriptor().getRecordDriverCaps(output.state(), 0, &caps, &lowest, &highest), kAudioOk);
  EXPECT_EQ(caps, kOutputCapsPcm16);
  EXPECT_EQ(lowest, 48000);
  EXPECT_EQ(highest, 48000);
  SoundResource* sound = MakeRecordTarget(48000, 1, kSampleFormatPcm16, 8000.0f);
  ASSERT_NE(sound, nullptr);
  OutputRecordChannel channel;
  ASSERT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioOk);
  // The record state hangs off the channel. recordStop clears that pointer, so this reference must
  // not be used after the stop.
  const auto& record = *static_cast<CoreAudioRecordState*>(channel.outputState);
  // Set because the sound has one channel and the device delivers two.
  EXPECT_TRUE(record.downmix);
  EXPECT_EQ(channel.ringFrames, 800u) << "100 ms at 8000 Hz";
  EXPECT_EQ(channel.rate, 8000);
  // More than the ring holds: 800 frames fill it and the other 200 overwrite its start.
  gMicrophone->Grant(1000);
  uint32_t frames = 0;
  // captured counts all the frames since the start and does not wrap; the position asked for next
  // does: 1000 - 800 = 200.
  ASSERT_TRUE(WaitFor([&] { return __atomic_load_n(&record.captured, __ATOMIC_ACQUIRE) == 1000u; }));
  ASSERT_EQ(output.descriptor().recordGetPosition(output.state(), &channel, &frames), kAudioOk);
  EXPECT_EQ(frames, 200u);
  // Frames 800 to 999 lie at the ring's start: device frame f begins with byte 4f.
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  // The whole ring, 800 mono frames of 2 bytes, locked from offset 0, comes back as one piece
  // without a second part.
  ASSERT_EQ(output.descriptor().recordLock(output.state(), &channel, 0, 1600, &first, &second, &firstLength,
                                           &secondLength),
            kAudioOk);
  ASSERT_EQ(firstLength, 1600u);
  const auto* samples = static_cast<const uint8_t*>(first);
  for (uint32_t f = 0; f < 200; ++f) {
    const uint32_t device = 800 + f;
    // Device frames are 4 bytes and the first channel is their first two. For f = 0 the device
    // frame is 800, whose bytes are 3200 and 3201 modulo 256, so 128 and 129. The second channel
    // would give 130 and 131.
    ASSERT_EQ(samples[2 * f], static_cast<uint8_t>(4 * device)) << f;
    ASSERT_EQ(samples[2 * f + 1], static_cast<uint8_t>(4 * device + 1)) << f;
  }
  // Valid offsets end at 1599. 1600 is refused rather than wrapped to 0.
  EXPECT_EQ(output.descriptor().recordLock(output.state(), &channel, 1600, 2, &first, &second, &firstLength,
                                           &secondLength),
            kAudioInvalidArgument)
      << "an offset at the ring's end";
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk);
  EXPECT_EQ(channel.outputState, nullptr);
  sound->format = 11;
  // A format the recorder does not take makes the start fail, but the channel still has to go
  // through recordStop.
  EXPECT_EQ(output.descriptor().recordStart(output.state(), &channel, sound, 1), kAudioUnsupported);
  EXPECT_EQ(output.descriptor().recordStop(output.state(), &channel), kAudioOk) << "frees what the start left";
  sound->Release();
}

}  // namespace
