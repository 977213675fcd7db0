// A sound limit group's volume scales what its sounds' voices put into the mix.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 512;
// One SteadyLevel call mixes 3 * 512 = 1536 frames at the sound's own rate, so with 8192 frames
// the voice is still playing when its level is taken.
constexpr uint32_t kFrames = 8192;

class SoundGroupVolumeTest : public EngineSoundTest {
 protected:
  // The first output channel of the mix's third block with a voice playing a steady 0.25 (the
  // first block ramps the voice in).
  float SteadyLevel() {
    VoiceHandle voice = 0;
    EXPECT_EQ(engine->PlaySoundResource(-1, sound, false, &voice), kAudioOk);
    std::vector<float> block(kBlock * static_cast<size_t>(channels_));
    // Each pass overwrites the same buffer, so what is left afterwards is the third block alone.
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), kBlock), kAudioOk);
    // Without this stop the voice could still be sounding in the next call and add to its level.
    EXPECT_EQ(engine->StopVoicesOfSound(sound), kAudioOk);
    // Samples are interleaved, so frame 256 starts at index 256 * channels_.
    return block[static_cast<size_t>(kBlock / 2) * static_cast<size_t>(channels_)];
  }
  int32_t channels_ = 0;
};

TEST_F(SoundGroupVolumeTest, AVoiceOfASoundInAGroupAtHalfVolumeIsHalfAsLoud) {
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(engine->SetMixFormat(kRate, kSampleFormatFloat, 0, 0, 1), kAudioOk);
  ASSERT_EQ(engine->Init(8, kAudioInitNoStreamThread, nullptr), kAudioOk);
  // SteadyLevel sizes its buffer with this count, so it must be filled in before the first call.
  engine->GetMixFormat(nullptr, nullptr, &channels_, nullptr, nullptr, nullptr);
  SoundCreateInfo info;
  info.length = kFrames * 4u;
  info.channels = 1;
  info.rate = kRate;
  info.format = kSampleFormatFloat;
  ASSERT_EQ(engine->CreateSoundResource(nullptr, kSoundOpenUser | kSoundSoftware | kSound2D, &info, &sound), kAudioOk);
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  ASSERT_EQ(sound->Lock(0, kFrames * 4u, &first, &second, &firstLength, &secondLength), kAudioOk);
  std::vector<float> steady(firstLength / 4u, 0.25f);
  std::memcpy(first, steady.data(), firstLength);
  sound->Unlock(first, second, firstLength, secondLength);
  // The level without a group is the yardstick, so the test needs no knowledge of other gains in
  // the mix.
  const float alone = SteadyLevel();
  // Two silent blocks would also pass the half-volume comparison, since 0 is half of 0.
  ASSERT_GT(alone, 0.05f);
  SoundLimitGroup* group = nullptr;
  ASSERT_EQ(engine->CreateSoundLimitGroup("half", &group), kAudioOk);
  ASSERT_EQ(sound->SetLimitGroup(group), kAudioOk);
  group->volume = 0.5f;
  EXPECT_NEAR(SteadyLevel(), 0.5f * alone, 1e-6f);
}

}  // namespace
