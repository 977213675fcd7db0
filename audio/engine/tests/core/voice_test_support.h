// What the voice tests share: initialised engines without a mixing output (their voices play on
// the virtual pool's channels unless a test gives the engine a software mixer of recording
// channels), sounds of a known length, and a callback that records what it hears.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/tests/core/channel_test_support.h"
#include "audio/engine/tests/core/engine_test_support.h"

struct HeardCall {
  VoiceHandle handle;
  int32_t kind;
  int32_t first;
  int32_t second;
};

inline std::vector<HeardCall>& Heard() {
  static std::vector<HeardCall> calls;
  return calls;
}

inline int32_t HearVoice(VoiceHandle handle, int32_t kind, int32_t first, int32_t second) {
  Heard().push_back({handle, kind, first, second});
  return 0;
}

// A mixing channel double: it records what the voice pushes and plays from its start until stopped.
class StartedChannel : public RecordingChannel {
 public:
  int32_t Start() override {
    BeginPlay();
    MarkPlaying();
    return kAudioOk;
  }
};

class VoiceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Heard().clear();
  }
  void TearDown() override {
    // Sounds first: their release stops the voices playing them.
    for (SoundResource* sound : sounds_) sound->Release();
    sounds_.clear();
    for (AudioEngine*& engine : engines_) {
      if (engine != nullptr) {
        EXPECT_EQ(engine->Release(), kAudioOk);
      }
      engine = nullptr;
    }
    EngineTest::TearDown();
  }
  // An initialised engine of voices voices; with mixerChannels > 0 a software mixer whose channels
  // are recording channels.
  AudioEngine* MakeEngine(int32_t voices, int32_t mixerChannels = 0) {
    AudioEngine* engine = Make();
    if (engine == nullptr) return nullptr;
    EXPECT_EQ(engine->Init(voices, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr), kAudioOk);
    if (mixerChannels > 0) {
      void* block = GetAudioMemory().AllocateZeroed(sizeof(SoftwareMixer), __FILE__, __LINE__, 0);
      engine->softwareMixer = new (block) SoftwareMixer(engine);
      EXPECT_EQ(engine->softwareMixer->Init(mixerChannels), kAudioOk);
      recording_.reset(new StartedChannel[static_cast<size_t>(mixerChannels)]);
      for (int32_t i = 0; i < mixerChannels; ++i) {
        recording_[i].Setup(i, engine, nullptr, nullptr);
        EXPECT_EQ(engine->softwareMixer->Pool()->SetChannel(i, &recording_[i], nullptr), kAudioOk);
      }
    }
    return engine;
  }
  // A mono 16-bit sound of frames frames at 48 kHz.
  SoundResource* MakeSound(AudioEngine* engine, uint32_t frames) {
    SoundResource* sound = nullptr;
    EXPECT_EQ(SoundResource::Create(engine, &sound), kAudioOk);
    sound->format = 2;
    sound->channels = 1;
    sound->length = frames;
    sound->defaultFrequency = 48000.0f;
    sounds_.push_back(sound);
    return sound;
  }
  static bool OnList(const AudioListNode* list, const AudioListNode* node) {
    for (const AudioListNode* at = list->next; at != list; at = at->next)
      if (at == node) return true;
    return false;
  }
  static Voice* VoiceOf(VoiceHandle handle) {
    Voice* voice = nullptr;
    EXPECT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
    return voice;
  }

  std::vector<SoundResource*> sounds_;
  std::unique_ptr<StartedChannel[]> recording_;
};
