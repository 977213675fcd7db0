// The channel a voice plays through: one slot of an output's channel pool. Mixing channels feed the
// engine's graph from their unit; virtual channels only track a voice's position.
#pragma once

#include <cstdint>

class ChannelPool;
class EffectUnit;
class OutputInstance;

// Channel flags the pool reads and writes.
constexpr uint32_t kChannelClaimed = 0x10;
constexpr uint32_t kChannelFree = 0x80;
constexpr uint32_t kChannelClaimPending = 0x100;
constexpr uint32_t kChannelReserved = 0x1000;

class VoiceChannel {
 public:
  virtual ~VoiceChannel() = default;
  // Tells the channel its place: index in the pool, the output, the owning object and the unit a
  // mixing channel connects to (null for virtual ones).
  virtual int32_t Init(int32_t index, OutputInstance* output, void* owner, EffectUnit* extra);
  // Whether the channel still sounds (a voice that stopped but is still fading out counts).
  virtual int32_t IsPlaying(bool* out) const;

  uint32_t flags = kChannelFree;
  int32_t index = -1;
  ChannelPool* pool = nullptr;
  OutputInstance* output = nullptr;
  void* owner = nullptr;
  EffectUnit* target = nullptr;
  bool playing = false;
};
