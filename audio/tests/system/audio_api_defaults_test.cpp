// The default entry-point table on the engine itself: the reverb areas the integration makes are
// the engine's, with their range rule and instance check, and they count among the engine's areas
// until released.
#include <gtest/gtest.h>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/reverb_area.h"
#include "audio/engine/core/reverb_properties.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/system/audio_api.h"

namespace {

TEST(AudioApiDefaultsTest, ReverbAreasAreTheEnginesOwn) {
  AudioEngine* audio = nullptr;
  ASSERT_EQ(AudioApi::AudioEngineCreate(&audio), kAudioOk);
  ASSERT_EQ(AudioApi::EngineSelectOutputKind(audio, kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(AudioApi::EngineInit(audio, 16, 0, nullptr), kAudioOk);
  const int32_t before = audio->CountReverbAreas(kReverbAreaKindBlend);
  ReverbArea* area = nullptr;
  ASSERT_EQ(AudioApi::EngineCreateReverbArea(audio, &area), kAudioOk);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(audio->CountReverbAreas(kReverbAreaKindBlend), before + 1);
  // A minimum above the maximum is lowered to it.
  const float where[3] = {1.0f, 2.0f, 3.0f};
  ASSERT_EQ(AudioApi::ReverbAreaSet3DAttributes(area, where, 10.0f, 5.0f), kAudioOk);
  EXPECT_EQ(area->minimum, 5.0f);
  EXPECT_EQ(area->maximum, 5.0f);
  EXPECT_EQ(area->position[2], 3.0f);
  ReverbProperties properties = DefaultReverbProperties(0);
  properties.instance = 4;
  EXPECT_EQ(AudioApi::ReverbAreaSetProperties(area, &properties), kAudioBadReverbInstance);
  properties.instance = 0;
  EXPECT_EQ(AudioApi::ReverbAreaSetProperties(area, &properties), kAudioOk);
  ASSERT_EQ(AudioApi::ReverbAreaSetActive(area, false), kAudioOk);
  EXPECT_FALSE(area->active);
  EXPECT_EQ(AudioApi::EngineUpdate(audio), kAudioOk);
  EXPECT_EQ(AudioApi::ReverbAreaRelease(area), kAudioOk);
  EXPECT_EQ(audio->CountReverbAreas(kReverbAreaKindBlend), before);
  EXPECT_EQ(AudioApi::ReverbAreaRelease(nullptr), kAudioInvalidHandle);
  EXPECT_EQ(AudioApi::EngineCreateReverbArea(nullptr, &area), kAudioInvalidHandle);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(AudioApi::EngineRelease(audio), kAudioOk);
}

float HalfGain(VoiceHandle, float) { return 0.5f; }

// The roll-off callback and a voice's reverb send reach the engine: the engine keeps the callback,
// and a send set on a playing voice reads back from the global reverb's send.
TEST(AudioApiDefaultsTest, TheAttenuationCallbackAndReverbSendsAreTheEnginesOwn) {
  AudioEngine* audio = nullptr;
  ASSERT_EQ(AudioApi::AudioEngineCreate(&audio), kAudioOk);
  ASSERT_EQ(AudioApi::EngineSelectOutputKind(audio, kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(AudioApi::EngineInit(audio, 16, 0, nullptr), kAudioOk);
  ASSERT_EQ(AudioApi::EngineSetAttenuationCallback(audio, &HalfGain), kAudioOk);
  EXPECT_EQ(audio->attenuationCallback, &HalfGain);
  ReverbProperties reverb = DefaultReverbProperties(0);
  ASSERT_EQ(audio->SetGlobalReverb(&reverb, true), kAudioOk);
  SoundCreateInfo info;
  info.length = 4096 * 2;
  info.channels = 1;
  info.rate = 48000;
  info.format = kSampleFormatPcm16;
  SoundResource* sound = nullptr;
  ASSERT_EQ(audio->CreateSoundResource(nullptr, kSoundOpenUser | kSoundSoftware | kSound2D, &info, &sound), kAudioOk);
  VoiceHandle voice = 0;
  ASSERT_EQ(audio->PlaySoundResource(-1, sound, false, &voice), kAudioOk);
  VoiceReverbSend send;
  send.instance = 0;
  send.level = -1200;
  EXPECT_EQ(AudioApi::VoiceSetReverbSend(voice, &send), kAudioOk);
  VoiceReverbSend back;
  back.instance = 0;
  back.level = 77;
  ASSERT_EQ(AudioApi::VoiceGetReverbSend(voice, &back), kAudioOk);
  EXPECT_EQ(back.level, -1200);
  send.instance = 4;
  EXPECT_EQ(AudioApi::VoiceSetReverbSend(voice, &send), kAudioBadReverbInstance);
  EXPECT_EQ(AudioApi::VoiceSetReverbSend(voice, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(sound->Release(), kAudioOk);
  EXPECT_EQ(AudioApi::EngineRelease(audio), kAudioOk);
}

}  // namespace
