// An output instance made from a descriptor getter the way the engine makes one, with a mix
// callback that writes a counted pattern (or fails on request) in the instance's format.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/audio_clock.h"
#include "foundation/tests/wait_for.h"

struct PatternMix {
  static PatternMix& Get() {
    static PatternMix mix;
    return mix;
  }
  // Read by the test while a feeder thread mixes.
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> lastFrames{0};
  // Bytes written per call (the block size of the output under test); each byte is its running index.
  uint32_t bytesPerCall = 0;
  uint32_t nextByte = 0;
  bool fail = false;

  void Reset() {
    calls = 0;
    lastFrames = 0;
    bytesPerCall = 0;
    nextByte = 0;
    fail = false;
  }

  static int32_t Mix(AudioEngine*, void* buffer, uint32_t frames) {
    PatternMix& mix = Get();
    ++mix.calls;
    mix.lastFrames = frames;
    if (mix.fail) return 33;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < mix.bytesPerCall; ++i) bytes[i] = static_cast<uint8_t>(mix.nextByte++);
    return 0;
  }
};

class TestOutput {
 public:
  explicit TestOutput(const OutputDescriptor* descriptor) {
    PatternMix::Get().Reset();
    EXPECT_EQ(registry_.CreateOutputInstance(descriptor, &instance_), 0);
    if (instance_ != nullptr) instance_->mixCallback = PatternMix::Mix;
  }
  ~TestOutput() { PluginRegistry::DestroyOutputInstance(instance_); }
  OutputInstance* instance() const { return instance_; }
  OutputState* state() const { return instance_->PrepareState(); }
  const OutputDescriptor& descriptor() const { return instance_->descriptor; }

 private:
  PluginRegistry registry_;
  OutputInstance* instance_ = nullptr;
};

// Stops and closes the output however the test ends, before its threads could outlive it.
struct ClosingOutput {
  TestOutput& output;
  ~ClosingOutput() {
    output.descriptor().stop(output.state());
    output.descriptor().close(output.state());
  }
};

// A sound to record into: length frames of the channels, format and rate (null when none is made).
inline SoundResource* MakeRecordTarget(uint32_t length, int32_t channels, int32_t format, float rate) {
  SoundResource* sound = nullptr;
  if (SoundResource::Create(nullptr, &sound) != kAudioOk) return nullptr;
  sound->length = length;
  sound->channels = channels;
  sound->format = format;
  sound->defaultFrequency = rate;
  return sound;
}

// The feed the engine sets after initialising a polled output.
inline void SetEngineFeed(OutputInstance* instance, int32_t rate, int32_t channels, int32_t format, uint32_t blockLength,
                          int32_t blockCount) {
  instance->feedFormat = format;
  instance->feedChannels = channels;
  instance->feedBlockLength = blockLength;
  instance->feedBlockCount = static_cast<uint32_t>(blockCount);
  instance->feedRate = rate;
}
