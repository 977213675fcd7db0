// The finetune table the sample loaders share, and the module channel: a voice channel inside a
// tracker module that lets the engine drive the whole module as one channel (pause it, set its
// volume, stop it, restart it and advance it tick by tick).
#pragma once

#include <cstdint>

#include "audio/engine/core/voice_channel.h"

class TrackerModule;
struct CodecState;

// The C-5 speed of a 4-bit finetune (low 8 bits of the value; only 1..15 have entries, any other
// value is finetune 0). 37 for a null output.
int32_t TrackerFinetuneToC5Speed(TrackerModule* module, int32_t finetune, uint32_t* out);

class TrackerModuleChannel : public VoiceChannel {
 public:
  // The codec's musicOperationA: constructs the module's channel in place (again on every call),
  // marks it starting and hands out its address. 37 for a null output.
  static int32_t Get(CodecState* state, void** out);

  // Advances the song by one audible tick through the codec's musicOperationB unless the module
  // group is paused.
  int32_t Update(uint32_t elapsedMs) override;
  int32_t Stop() override;
  // The reset without the full flag: channel volume factors stay.
  int32_t Restart();
  int32_t SetPaused(bool paused) override;
  int32_t GetPaused(bool* out) override;
  int32_t SetVolume(float volume) override;

  TrackerModule* module = nullptr;

 protected:
  uint32_t ObjectSize() const override { return sizeof(TrackerModuleChannel); }
};
