// The channel that plays a DSP unit as a voice: its embedded channel unit feeds the voice's mix group
// and the channel keeps the voice's position by elapsed time, looping as the voice's mode says.
#pragma once

#include <cstdint>

#include "audio/engine/core/voice_channel.h"
#include "audio/engine/dsp/effect_unit.h"

class DspChannel : public VoiceChannel {
 public:
  DspChannel() = default;
  ~DspChannel() override;

  // The base's place; unless the engine runs without mixing, the channel unit (the channel's engine
  // must be set first, else 79).
  int32_t Init(int32_t index, OutputInstance* output, void* owner, EffectUnit* extra) override;
  int32_t Start() override;
  int32_t Stop() override;
  int32_t Release();
  // 37 for a null output.
  int32_t GetUnit(EffectUnit** out);
  int32_t IsPlaying(bool* out, bool unused = false) override;
  int32_t SetSpeakerLevels(float, float, float, float, float, float, float, float) override { return 0; }
  // Advances the position by the voice's frequency over the elapsed time, looping or stopping.
  int32_t Update(uint32_t elapsedMs) override;

  // The 64-bit position the update keeps (the base's is its low word).
  uint64_t framePosition = 0;
  bool backwards = false;

 protected:
  uint32_t ObjectSize() const override { return sizeof(DspChannel); }

 private:
  EffectUnit* unit_ = nullptr;
  EffectUnit unitStorage_;
};
