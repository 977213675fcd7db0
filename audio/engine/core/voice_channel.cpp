#include "audio/engine/core/voice_channel.h"

#include "audio/engine/core/audio_result.h"

int32_t VoiceChannel::Init(int32_t slot, OutputInstance* out, void* object, EffectUnit* extra) {
  index = slot;
  output = out;
  owner = object;
  target = extra;
  flags = kChannelFree;
  return kAudioOk;
}

int32_t VoiceChannel::IsPlaying(bool* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = playing;
  return kAudioOk;
}
