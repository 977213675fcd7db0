// The default entry-point table on the engine itself: the reverb areas the integration makes are
// the engine's, with their range rule and instance check, and they count among the engine's areas
// until released.
#include <gtest/gtest.h>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/reverb_area.h"
#include "audio/engine/core/reverb_properties.h"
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

}  // namespace
