// Capture from a device that records at another rate than the sound's: the engine's rate adapter
// brings the device's frames to the sound's rate. The device plays into a null device and records a
// sine of its own at 44,100 Hz; the sound is at the mixer's 48,000 Hz.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/polled_ring_output.h"
#include "audio/engine/tests/audio_test_support.h"
#include "platform/audio_out/null_pcm_device.h"

namespace {

constexpr int32_t kDeviceRate = 44100;
constexpr int32_t kSoundRate = 48000;
constexpr double kPeriodFrames = 100.0;  // 441 Hz at the device's rate
constexpr double kAmplitude = 16000.0;

double DeviceSine(double frame) { return kAmplitude * std::sin(2.0 * M_PI * frame / kPeriodFrames); }

// Playback is the null device's; the capture side opens at 44,100 Hz whatever is asked and reads a
// sine, frame after frame, as fast as it is asked.
class SineMicrophone final : public PcmDevice {
 public:
  SineMicrophone() : playback_({kSoundRate, 2, kPcmSigned16}, "null:test") {}
  int32_t ListPlayback(char (*names)[kPcmNameLength], int32_t capacity) override {
    return playback_.ListPlayback(names, capacity);
  }
  int Open(const char* name, bool exclusive, const PcmStreamFormat& wished, uint32_t bufferFrames,
           uint32_t periodFrames, PcmStreamFormat* opened) override {
    return playback_.Open(name, exclusive, wished, bufferFrames, periodFrames, opened);
  }
  int64_t Write(const void* frames, uint32_t count) override { return playback_.Write(frames, count); }
  int Delay(uint32_t* frames) override { return playback_.Delay(frames); }
  uint32_t BufferFrames() const override { return capturing_ ? 4096u : playback_.BufferFrames(); }
  uint32_t PeriodFrames() const override { return capturing_ ? 1024u : playback_.PeriodFrames(); }
  void Close() override {
    capturing_ = false;
    playback_.Close();
  }
  int32_t ListCapture(char (*names)[kPcmNameLength], int32_t capacity) override {
    if (capacity < 1) return 0;
    std::strcpy(names[0], "sine");
    return 1;
  }
  int Probe(const char*, bool capture, const PcmStreamFormat& format) override {
    return capture && format.rate == kDeviceRate && format.channels == 1 && format.kind == kPcmSigned16 ? 0 : -EINVAL;
  }
  int OpenCapture(const char*, const PcmStreamFormat& wished, uint32_t, uint32_t, PcmStreamFormat* opened) override {
    *opened = wished;
    opened->rate = kDeviceRate;
    capturing_ = true;
    return 0;
  }
  int64_t Read(void* frames, uint32_t count) override {
    int16_t* out = static_cast<int16_t*>(frames);
    for (uint32_t i = 0; i < count; ++i)
      out[i] = static_cast<int16_t>(std::lround(DeviceSine(static_cast<double>(produced_ + i))));
    produced_ += count;
    gRecorded.fetch_add(count);
    return count;
  }

  static std::atomic<uint64_t> gRecorded;

 private:
  NullPcmDevice playback_;
  bool capturing_ = false;
  uint64_t produced_ = 0;
};
std::atomic<uint64_t> SineMicrophone::gRecorded{0};

PcmDevice* MakeSineMicrophone() { return new SineMicrophone; }

class CaptureRateTest : public EngineSoundTest {
 protected:
  void SetUp() override {
    EngineSoundTest::SetUp();
    SetPolledRingDeviceFactory(MakeSineMicrophone);
    SineMicrophone::gRecorded = 0;
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindPolledRing), kAudioOk);
  }
  void TearDown() override {
    EngineSoundTest::TearDown();
    SetPolledRingDeviceFactory(nullptr);
  }
};

// One second of the device's 44,100 frames fills a sound of 48,000 frames at 48,000 Hz, and each of
// its frames is the device's sine at that frame's time (one device frame later, the frame the
// adapter interpolates from).
TEST_F(CaptureRateTest, ADeviceAt44100HzFillsASoundAt48000HzWithItsSignalInTime) {
  ASSERT_EQ(engine->SetMixFormat(kSoundRate, kSampleFormatPcm16, 2, 2, 1), kAudioOk);
  ASSERT_EQ(engine->Init(8, 0, nullptr), kAudioOk);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(kSoundRate) * 2u;
  info.channels = 1;
  info.rate = kSoundRate;
  info.format = kSampleFormatPcm16;
  ASSERT_EQ(engine->CreateSoundResource(nullptr, kSoundOpenUser | kSoundSoftware | kSound2D, &info, &sound),
            kAudioOk);
  ASSERT_EQ(engine->StartCapture(0, sound, false), kAudioOk) << "a device at another rate is adapted, not refused";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool capturing = true;
  while (capturing && std::chrono::steady_clock::now() < limit) {
    engine->Update();
    ASSERT_EQ(engine->IsCapturing(0, &capturing), kAudioOk);
    std::this_thread::yield();
  }
  ASSERT_FALSE(capturing) << "the capture filled its sound";
  // The device's ring is the sound's second at its rate and one frame more.
  EXPECT_EQ(SineMicrophone::gRecorded.load(), static_cast<uint64_t>(kDeviceRate) + 1u);

  std::vector<int16_t> recorded(static_cast<size_t>(kSoundRate));
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  ASSERT_EQ(sound->Lock(0, static_cast<uint32_t>(recorded.size() * 2u), &first, &second, &firstLength, &secondLength),
            kAudioOk);
  ASSERT_EQ(firstLength, recorded.size() * 2u);
  std::memcpy(recorded.data(), first, firstLength);
  sound->Unlock(first, second, firstLength, secondLength);
  // Linear interpolation of a sine of 100 frames a period is within 0.05 % of its amplitude, and
  // the 16-bit rounding within a sample; a rate off by 0.5 % would shift the last frames by a
  // quarter period.
  const double ratio = static_cast<double>(kDeviceRate) / static_cast<double>(kSoundRate);
  for (size_t n = 2; n < recorded.size(); ++n) {
    const double expected = DeviceSine(static_cast<double>(n) * ratio - 1.0);
    ASSERT_NEAR(recorded[n], expected, kAmplitude * 0.0006 + 1.0) << "sound frame " << n;
  }
}

}  // namespace
