// What the tracker tests share: an initialised engine without a device, a module codec opened on
// bytes in memory through it, and the trace harness that records what each voice update sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/engine/codecs/trackers/tracker_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/tests/audio_test_support.h"

// One voice update: the tick it belongs to (counted from the first), the channel and what was sent.
struct TraceEntry {
  int32_t tick;
  int32_t channel;
  int32_t period;
  int32_t volume;
  int32_t pan;
  int32_t frequency;
  uint8_t flags;
  float level;
  // Which pool voice it was and whether it played in the background.
  int32_t voice;
  uint8_t background;
};

class TraceRecorder : public TrackerVoiceSink {
 public:
  void Sent(int32_t channel, const MusicVoice& voice, uint8_t flags, int32_t frequency, float level,
            float) override {
    entries.push_back({tick, channel, voice.period + voice.frequencyDelta, voice.noteVolume + voice.volumeDelta,
                       voice.pan, frequency, flags, level, voice.index, voice.background});
  }
  // The entries of one channel, in order.
  std::vector<TraceEntry> Channel(int32_t channel) const {
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : entries)
      if (e.channel == channel) out.push_back(e);
    return out;
  }
  int32_t tick = 0;
  std::vector<TraceEntry> entries;
};

class TrackerTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    ASSERT_EQ(AudioEngineCreate(&engine_), kAudioOk);
    ASSERT_EQ(engine_->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(engine_->Init(8, 0, nullptr), kAudioOk);
  }
  void TearDown() override {
    for (CodecInstance* codec : codecs_) CodecInstance::Release(codec);
    codecs_.clear();
    if (engine_ != nullptr) {
      EXPECT_EQ(engine_->Release(), kAudioOk);
    }
    engine_ = nullptr;
    files_.clear();
    AudioMemoryTest::TearDown();
  }
  // The codec opened on the bytes (kept until the test ends); *result the open's answer.
  CodecInstance* Open(const CodecDescriptor* descriptor, const std::vector<unsigned char>& bytes, uint32_t mode,
                      int32_t* result, void* info = nullptr) {
    files_.push_back(bytes);
    const std::vector<unsigned char>& kept = files_.back();
    CodecInstance* codec = nullptr;
    EXPECT_EQ(engine_->plugins->CreateCodecInstance(descriptor, &codec), kAudioOk);
    if (codec == nullptr) return nullptr;
    codec->engine = engine_;
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(kept.data(), static_cast<uint32_t>(kept.size()));
    file->Init(engine_, 0, 0);
    EXPECT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
    codec->AttachFile(file);
    *result = descriptor->open(&codec->state, mode, info);
    if (*result != kAudioOk) {
      CodecInstance::Release(codec);
      return nullptr;
    }
    codecs_.push_back(codec);
    return codec;
  }
  // Opened, or the test fails.
  TrackerModule* OpenModule(const CodecDescriptor* descriptor, const std::vector<unsigned char>& bytes,
                            uint32_t mode = 0, CodecInstance** codecOut = nullptr) {
    int32_t result = -1;
    CodecInstance* codec = Open(descriptor, bytes, mode, &result);
    EXPECT_EQ(result, kAudioOk);
    if (codecOut != nullptr) *codecOut = codec;
    return codec != nullptr ? TrackerCodec::ModuleOf(&codec->state) : nullptr;
  }
  // Runs ticks with voice updates, recording each.
  static void RunTicks(TrackerModule* module, TraceRecorder* trace, int32_t ticks) {
    module->sink = trace;
    for (int32_t i = 0; i < ticks; ++i) {
      module->Tick(true);
      ++trace->tick;
    }
    module->sink = nullptr;
  }

  AudioEngine* engine_ = nullptr;
  std::vector<CodecInstance*> codecs_;
  std::vector<std::vector<unsigned char>> files_;
};
