// What the channel tests share: a channel that records its virtual level calls in order, an engine
// object with a level row pool, and sounds made over the audio memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/panned_channel.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/tests/audio_test_support.h"

// One recorded call. The name is a short tag chosen by the override, and the values are the call's
// arguments in order; an "input" call also puts its output index in front, as a float, so its
// levels start at values[1].
struct ChannelCall {
  std::string name;
  std::vector<float> values;
};

class RecordingChannel : public PannedChannel {
 public:
  int32_t SetVolume(float volume) override { return Record("volume", {volume}); }
  int32_t SetFrequency(float hz) override { return Record("frequency", {hz}); }
  int32_t SetPan(float x, float y) override { return Record("pan", {x, y}); }
  // The call is recorded before the base version runs, so any virtual call the base makes back
  // into this object is listed behind it. The qualified call picks VoiceChannel's version
  // directly, past any override in PannedChannel.
  int32_t SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl, float br) override {
    Record("levels", {fl, fr, c, lfe, sl, sr, bl, br});
    return passLevelsToBase ? VoiceChannel::SetSpeakerLevels(fl, fr, c, lfe, sl, sr, bl, br) : kAudioOk;
  }
  int32_t SetSpeakerInputLevels(int32_t out, const float* levels, int32_t count) override {
    std::vector<float> values{static_cast<float>(out)};
    values.insert(values.end(), levels, levels + count);
    Record("input", values);
    return passLevelsToBase ? VoiceChannel::SetSpeakerInputLevels(out, levels, count) : kAudioOk;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ChannelCall& call : calls) names.push_back(call.name);
    return names;
  }
  // Searches from the newest call backwards and gives null when the name was never recorded. The
  // pointer leads into calls, so the next recorded call may invalidate it.
  const ChannelCall* Last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  std::vector<ChannelCall> calls;
  bool passLevelsToBase = true;

 private:
  int32_t Record(const char* name, std::vector<float> values) {
    calls.push_back({name, std::move(values)});
    return kAudioOk;
  }
};

class ChannelTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    // Both counts must be set before the row pool is initialised, because Init takes its row
    // dimensions from them.
    engine_.outputChannels = 6;
    engine_.maxInputChannels = 8;
    ASSERT_EQ(engine_.voiceLevelRows.Init(4, engine_.outputChannels, engine_.maxInputChannels), kAudioOk);
    channel_.Setup(0, &engine_, nullptr, nullptr);
    channel_.voice = &voice_;
  }
  void TearDown() override {
    // Sounds and level rows go back before the base TearDown, which checks that all audio memory
    // was returned.
    for (SoundResource* sound : sounds_) sound->Release();
    sounds_.clear();
    engine_.voiceLevelRows.FreeAll();
    AudioMemoryTest::TearDown();
  }
  // The fixture keeps the sound and releases it in TearDown, so a test must not release it itself.
  // Only the describing fields are filled in here; no samples are written.
  SoundResource* MakeSound(int32_t format, int32_t channels, uint32_t length, float rate = 44100.0f) {
    SoundResource* sound = nullptr;
    EXPECT_EQ(SoundResource::Create(nullptr, &sound), kAudioOk);
    sound->format = format;
    sound->channels = channels;
    sound->length = length;
    sound->defaultFrequency = rate;
    sounds_.push_back(sound);
    return sound;
  }

  AudioEngine engine_;
  Voice voice_;
  RecordingChannel channel_;
  std::vector<SoundResource*> sounds_;
};
