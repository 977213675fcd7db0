// The microphone path on the real engine: the manager started over the default entry-point table
// with the polled ring output, whose capture device reads a raw file the test wrote; the recording
// asset's sound then holds the file's samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/core/sound_resource.h"
#include "audio/engine/output/polled_ring_output.h"
#include "audio/engine/tests/output/alsa_file_capture.h"
#include "audio/system/audio_api.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "objects/scripting/user_authorization.h"

namespace {

constexpr int32_t kRate = 8000;

int16_t Spoken(uint32_t sample) { return static_cast<int16_t>((sample * 53u) % 50000u) - 25000; }

class MicrophoneCaptureTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    std::vector<int16_t> samples(2u * kRate);
    for (uint32_t i = 0; i < samples.size(); ++i) samples[i] = Spoken(i);
    ASSERT_TRUE(loopback_.Install(samples));
    // The engine itself behind the entry points, on the polled ring output.
    SetAudioApiTable(nullptr);
    SetAudioOutputChoice({kOutputKindPolledRing, nullptr});
    *GetUserAuthorizationState() = UserAuthorizationState();
  }
  void TearDown() override {
    AudioTest::TearDown();
    SetAudioOutputChoice({});
    loopback_.Remove();
  }
  AlsaFileCapture loopback_;
};

TEST_F(MicrophoneCaptureTest, ARecordingOnTheRealEngineHoldsWhatTheDeviceCaptured) {
  manager->ApplySettings();
  AudioEngine* audio = manager->GetEngine();
  ASSERT_NE(audio, nullptr);
  UserAuthorizationState* state = GetUserAuthorizationState();
  AuthorizationRequest* request = state->Request(kAuthorizationAudioCapture);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(state->Commit(state->Update().answerToken, true));
  state->Update();  // the next frame's update removes the answered prompt's helper entity
  request->Release();
  ASSERT_GE(manager->GetCaptureDeviceNames().size, 1u);
  const int32_t id = manager->StartMicrophone(0, false, 1, kRate);
  ASSERT_NE(id, 0);
  EXPECT_TRUE(manager->IsMicrophoneRecording(0));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (manager->IsMicrophoneRecording(0) && std::chrono::steady_clock::now() < limit) {
    AudioApi::EngineUpdate(audio);
    std::this_thread::yield();
  }
  ASSERT_FALSE(manager->IsMicrophoneRecording(0)) << "a one-second recording ends at its sound's end";
  auto* asset = AsSoundAsset(FindRegisteredObjectById(id));
  ASSERT_NE(asset, nullptr);
  SoundResourceEntry* entry = asset->handle.GetEntry();
  ASSERT_NE(entry, nullptr);
  SoundResource* sound = entry->sound != nullptr ? entry->sound : entry->playable;
  ASSERT_NE(sound, nullptr);
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  ASSERT_EQ(sound->Lock(0, kRate * 2u, &first, &second, &firstLength, &secondLength), kAudioOk);
  ASSERT_EQ(firstLength, kRate * 2u);
  std::vector<int16_t> recorded(kRate);
  std::memcpy(recorded.data(), first, firstLength);
  sound->Unlock(first, second, firstLength, secondLength);
  for (uint32_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], Spoken(i)) << "sample " << i;
  DestroyObjectNow(asset);
}

}  // namespace
