// The two outputs inside an engine: the software mixer, whose channels really mix into the graph,
// and the virtual-voice pool, whose virtual channels only track the position of voices nobody hears. Both
// own a channel pool over their channel array; the software mixer also makes the sample buffers of
// sounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/voice_channel.h"

struct AudioEngine;

// Sample buffer modes.
constexpr uint32_t kSampleModeNoData = 0x10000000;
constexpr uint32_t kSampleModeSoftware = 0x80;
constexpr uint32_t kSampleModeSecondary = 0x20000000;
// Memory types of sample data.
constexpr uint32_t kSampleMemoryMain = 4;
constexpr uint32_t kSampleMemorySoftware = 2;
constexpr uint32_t kSampleMemorySecondary = 0x400000;
// Channels the mixer places in one sample, and the parts one sound may be split into.
constexpr int32_t kSampleChannelsPerPart = 16;
constexpr int32_t kSampleMaxParts = 16;

struct SampleDescription {
  int32_t format = 0;
  uint32_t frames = 0;
  int32_t channels = 0;
  // The stored size of compressed formats.
  uint32_t byteLength = 0;
};

// A sample object of the software mixer: the data block with guard room before and after it.
struct SampleBuffer {
  int32_t format = 0;
  void* allocation = nullptr;
  unsigned char* data = nullptr;
  uint32_t byteLength = 0;
  uint32_t frames = 0;
  int32_t channels = 0;
  unsigned char inlineGuard[8] = {};
  unsigned char* guard = nullptr;
  uint32_t guardSize = 0;
  bool ownsObject = false;
};

// Frees the data and guard and, when the sample was made by CreateSampleBuffer, the object.
void ReleaseSampleBuffer(SampleBuffer* sample);

class ChannelOutput {
 public:
  explicit ChannelOutput(AudioEngine* engine, bool mixing) : engine_(engine), mixing_(mixing) {}
  ~ChannelOutput();
  ChannelOutput(const ChannelOutput&) = delete;
  ChannelOutput& operator=(const ChannelOutput&) = delete;

  // No engine: 79; count 0: nothing. Mixing channels are told the master group's head unit.
  int32_t Init(int32_t count);
  // Claims channels from the pool (index -1); without a pool 10.
  int32_t AllocateChannels(VoiceChannel** out, int32_t wanted, int32_t* got, bool allowReserved);
  void Release();

  ChannelPool* Pool() { return count_ > 0 ? &pool_ : nullptr; }
  int32_t Count() const { return count_; }

 protected:
  AudioEngine* engine_;
  bool mixing_;
  ChannelPool pool_;
  VoiceChannel* ChannelAt(int32_t i) {
    return reinterpret_cast<VoiceChannel*>(channels_ + stride_ * static_cast<size_t>(i));
  }
  // Mixing outputs hold software channels, the virtual pool virtual ones.
  unsigned char* channels_ = nullptr;
  size_t stride_ = 0;
  int32_t count_ = 0;
};

class SoftwareMixer : public ChannelOutput {
 public:
  explicit SoftwareMixer(AudioEngine* engine) : ChannelOutput(engine, true) {}
  // Formats 0..5, 7, 11 and 15 (others 25); a null *sample gets a new object (43). Data of the
  // format's size with guard room both sides, 16-byte aligned, unless mode kSampleModeNoData.
  int32_t CreateSampleBuffer(uint32_t mode, const SampleDescription* description, SampleBuffer** sample);

  // Channels of one sample part (settable for outputs that place fewer).
  int32_t channelsPerPart = kSampleChannelsPerPart;
};

class VirtualVoicePool : public ChannelOutput {
 public:
  explicit VirtualVoicePool(AudioEngine* engine) : ChannelOutput(engine, false) {}
};

// The data bytes and the guard size of a sample of a format; false for formats outside the table.
bool SampleBufferSizes(int32_t format, uint32_t frames, int32_t channels, uint32_t byteLength, uint32_t* bytes,
                       uint32_t* guard);
