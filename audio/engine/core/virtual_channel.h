// The channel of a voice nobody hears: it mixes nothing but keeps the voice's place in its sound,
// advancing by the voice's frequency as the engine's updates pass, following the loop and ending
// at the sound's end, so the voice can become real again where it would be.
#pragma once

#include <cstdint>

#include "audio/engine/core/voice_channel.h"

class VirtualChannel : public VoiceChannel {
 public:
  int32_t Start() override;
  int32_t Update(uint32_t elapsedMs) override;
  int32_t MoveToGroup(MixGroup* from, MixGroup* to, bool force) override;
  int32_t IsVirtual(bool* out) override;

  // Frames carried below one between updates.
  double fraction = 0.0;

 protected:
  uint32_t ObjectSize() const override { return sizeof(VirtualChannel); }
};
