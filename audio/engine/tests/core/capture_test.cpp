// Capture into sounds on the real engine: the polled ring output over ALSA, whose default capture
// device reads a raw file the test wrote (AlsaFileCapture). What the engine records must be that
// file, sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_engine_api.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/polled_ring_output.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/alsa_file_capture.h"

namespace {

constexpr uint32_t kFrames = 6000;
constexpr int32_t kRate = 44100;

// The samples the capture device delivers: stereo 16-bit, a ramp per channel that no block of the
// pipeline can fake by repetition.
int16_t Captured(uint32_t sample) { return static_cast<int16_t>((sample * 37u) % 60000u) - 30000; }

class EngineCaptureTest : public EngineSoundTest {
 protected:
  static void SetUpTestSuite() {
    // Twice the sound's length, so that a read past the sound still finds recorded data.
    std::vector<int16_t> samples(2u * kFrames * 2u);
    for (uint32_t i = 0; i < samples.size(); ++i) samples[i] = Captured(i);
    ASSERT_TRUE(loopback_.Install(samples));
  }
  static void TearDownTestSuite() { loopback_.Remove(); }

  void SetUp() override {
    EngineSoundTest::SetUp();
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindPolledRing), kAudioOk);
  }
  SoundResource* MakeSound(uint32_t frames) {
    SoundCreateInfo info;
    info.length = frames * 4u;
    info.channels = 2;
    info.rate = kRate;
    info.format = kSampleFormatPcm16;
    SoundResource* made = nullptr;
    EXPECT_EQ(engine->CreateSoundResource(nullptr, kSoundOpenUser | kSoundSoftware | kSound2D, &info, &made), kAudioOk);
    return made;
  }
  // Updates until the capture ended (or a generous limit passed).
  bool WaitUntilCaptureEnds() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool capturing = true;
    while (std::chrono::steady_clock::now() < limit) {
      engine->Update();
      if (engine->IsCapturing(0, &capturing) != kAudioOk || !capturing) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::vector<int16_t> Recorded(uint32_t frames) {
    std::vector<int16_t> samples(frames * 2u);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    EXPECT_EQ(sound->Lock(0, frames * 4u, &first, &second, &firstLength, &secondLength), kAudioOk);
    if (first != nullptr) std::memcpy(samples.data(), first, std::min<size_t>(firstLength, samples.size() * 2u));
    sound->Unlock(first, second, firstLength, secondLength);
    return samples;
  }

  static AlsaFileCapture loopback_;
};
AlsaFileCapture EngineCaptureTest::loopback_;

TEST_F(EngineCaptureTest, ASoundRecordedFromTheLoopedBackDeviceHoldsItsSamplesAndStopsAtItsEnd) {
  // Before the engine is initialised the capture entries answer 79, never "not supported".
  bool capturing = true;
  EXPECT_EQ(AudioEngineApi::EngineIsCapturing(engine, 0, &capturing), kAudioNotInitialised);
  ASSERT_EQ(engine->SetMixFormat(kRate, kSampleFormatPcm16, 2, 2, 1), kAudioOk);
  ASSERT_EQ(engine->Init(8, 0, nullptr), kAudioOk);
  int32_t devices = 0;
  ASSERT_EQ(engine->GetCaptureDeviceCount(&devices), kAudioOk);
  ASSERT_GE(devices, 1);
  sound = MakeSound(kFrames);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(AudioEngineApi::EngineStartCapture(engine, devices, sound, false), kAudioInvalidArgument);
  EXPECT_EQ(AudioEngineApi::EngineStartCapture(engine, 0, nullptr, false), kAudioInvalidArgument);
  ASSERT_EQ(AudioEngineApi::EngineStartCapture(engine, 0, sound, false), kAudioOk);
  ASSERT_EQ(AudioEngineApi::EngineIsCapturing(engine, 0, &capturing), kAudioOk);
  EXPECT_TRUE(capturing);
  ASSERT_TRUE(WaitUntilCaptureEnds());
  uint32_t position = 1;
  EXPECT_EQ(AudioEngineApi::EngineGetCapturePosition(engine, 0, &position), kAudioOk);
  EXPECT_EQ(position, 0u) << "the ended capture is gone";
  const std::vector<int16_t> recorded = Recorded(kFrames);
  for (uint32_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], Captured(i)) << "sample " << i;
}

// A running capture is stopped by the engine's stop, by a new start on the same device and by
// stopping the sound's voices; a looping capture never ends by itself.
TEST_F(EngineCaptureTest, StopStartAgainAndTheSoundsVoicesStopEndTheCapture) {
  ASSERT_EQ(engine->SetMixFormat(kRate, kSampleFormatPcm16, 2, 2, 1), kAudioOk);
  ASSERT_EQ(engine->Init(8, 0, nullptr), kAudioOk);
  sound = MakeSound(kFrames);
  ASSERT_NE(sound, nullptr);
  bool capturing = false;
  ASSERT_EQ(engine->StartCapture(0, sound, true), kAudioOk);
  ASSERT_EQ(engine->StartCapture(0, sound, true), kAudioOk) << "the old capture of the device stops first";
  engine->Update();
  ASSERT_EQ(engine->IsCapturing(0, &capturing), kAudioOk);
  EXPECT_TRUE(capturing) << "a looping capture runs on";
  ASSERT_EQ(engine->StopCapture(0), kAudioOk);
  ASSERT_EQ(engine->IsCapturing(0, &capturing), kAudioOk);
  EXPECT_FALSE(capturing);
  EXPECT_EQ(engine->StopCapture(0), kAudioOk) << "nothing to stop";
  ASSERT_EQ(engine->StartCapture(0, sound, true), kAudioOk);
  ASSERT_EQ(engine->StopVoicesOfSound(sound), kAudioOk);
  ASSERT_EQ(engine->IsCapturing(0, &capturing), kAudioOk);
  EXPECT_FALSE(capturing);
  // A capture still running when the engine closes ends with it.
  ASSERT_EQ(engine->StartCapture(0, sound, false), kAudioOk);
  EXPECT_EQ(engine->Close(false), kAudioOk);
  EXPECT_EQ(engine->IsCapturing(0, &capturing), kAudioNotInitialised);
}

}  // namespace
