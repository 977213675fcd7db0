// A mono float sample in a software sample buffer, for tests that feed voices known values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

// `mode` is added to the sample's software mode; the caller releases the sample.
inline SampleSound* MakeMonoFloatSample(AudioEngine* engine, uint32_t frames, uint32_t mode = 0) {
  SampleSound* sample = nullptr;
  EXPECT_EQ(SampleSound::Create(nullptr, &sample), kAudioOk);
  if (sample == nullptr) return nullptr;
  SampleDescription description;
  description.format = kSampleFormatFloat;
  description.frames = frames;
  description.channels = 1;
  SoftwareMixer mixer(engine);
  EXPECT_EQ(mixer.CreateSampleBuffer(kSampleModeSoftware, &description, &sample->buffer), kAudioOk);
  sample->format = kSampleFormatFloat;
  sample->channels = 1;
  sample->length = frames;
  sample->mode |= kSoundSoftware | mode;
  return sample;
}
