// The two outputs that throw the mix away: one paced by the clock, fed by the engine's mixer thread
// through a ring nobody reads (kOutputKindNoSound), and one that mixes one block on every engine
// update (kOutputKindNoSoundNonRealtime).
#pragma once

#include <cstdint>

struct OutputDescriptor;

struct NoSoundRealtimeFields {
  void* ring;
  uint32_t ringBytes;
  int32_t rate;
};

struct NoSoundFields {
  void* block;
  uint32_t blockLength;
};

// The descriptors, cleared and filled again on each call.
const OutputDescriptor* GetNoSoundRealtimeOutputDescriptor();
const OutputDescriptor* GetNoSoundOutputDescriptor();
