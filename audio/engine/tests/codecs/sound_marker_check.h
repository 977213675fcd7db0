// The markers a codec gave a created sound: how many there are, and one marker's name and offset
// in samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/sound_resource.h"

inline void ExpectSoundMarker(const SoundResource* sound, int32_t count, int32_t index, const std::string& name,
                              uint32_t offset) {
  int32_t held = 0;
  ASSERT_EQ(sound->GetMarkerCount(&held), kAudioOk);
  ASSERT_EQ(held, count);
  SoundMarker* marker = nullptr;
  ASSERT_EQ(sound->GetMarker(index, &marker), kAudioOk);
  char text[400] = {};
  uint32_t at = 0;
  ASSERT_EQ(sound->GetMarkerInfo(marker, text, sizeof text, &at, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(at, offset);
  EXPECT_EQ(std::string(text), name);
}
