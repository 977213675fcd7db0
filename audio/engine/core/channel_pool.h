// The channels of an output that voices claim: a fixed array of channel references, claimed in
// order (any free one) or by index, with a claim undone as a whole when it cannot be met.
#pragma once

#include <cstdint>

class EffectUnit;
class OutputInstance;
class VoiceChannel;
struct MemoryReport;

class ChannelPool {
 public:
  ChannelPool() = default;
  ~ChannelPool();
  ChannelPool(const ChannelPool&) = delete;
  ChannelPool& operator=(const ChannelPool&) = delete;

  // Negative count: 37; 43 when the reference array cannot be made.
  int32_t Init(OutputInstance* output, void* owner, int32_t count);
  // Index outside the pool or null channel: 37. The channel learns its pool and place.
  int32_t SetChannel(int32_t index, VoiceChannel* channel, EffectUnit* extra);
  // index -1: the first `wanted` free channels; an index: that one channel (wanted at most 1). A
  // claim that cannot be met is undone (the channels free again), the count collected reported, 10.
  int32_t Allocate(VoiceChannel** out, int32_t index, int32_t wanted, int32_t* got, bool allowReserved);
  int32_t GetCount(int32_t* out) const;
  // entry point for tests' checks: how many channels are claimed; game has no reader.
  int32_t GetClaimedCount(int32_t* out) const;
  // Forgets every channel and frees the array (the channels belong to their output).
  void Release();
  int32_t ReportMemory(MemoryReport* report) const;

  // Channels between their start and stop bookkeeping.
  int32_t playingChannels = 0;

  VoiceChannel* Channel(int32_t index) const { return index >= 0 && index < count_ ? channels_[index] : nullptr; }

 private:
  int32_t count_ = 0;
  int32_t claimed_ = 0;
  OutputInstance* output_ = nullptr;
  void* owner_ = nullptr;
  VoiceChannel** channels_ = nullptr;
};
