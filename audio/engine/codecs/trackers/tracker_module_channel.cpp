/*
 * Lets the engine treat a whole tracker module as one voice channel. Get rebuilds the channel
 * inside its module and links it back, after which the engine's calls act on the module's group,
 * voices and song. The pause state and volume live in the module group: Update checks the pause
 * there before it asks the codec for a tick. Without a linked module the calls succeed and do
 * nothing, except GetPaused, which asks the base class.
 */
#include "audio/engine/codecs/trackers/tracker_module_channel.h"

#include <algorithm>
#include <new>

#include "audio/engine/codecs/trackers/tracker_module.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/mix_group.h"

namespace {

// Ordered like a signed nibble: entries 8 to 15 are the lowered tunings, from 7895 at 8 up to 8280
// at 15, just under the untuned 8363.
constexpr uint32_t kFinetuneC5Speeds[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                            7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

}  // namespace

int32_t TrackerFinetuneToC5Speed(TrackerModule*, int32_t finetune, uint32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  // A finetune of -1 becomes 255 here, not 15, so it gets entry 0.
  const uint32_t value = static_cast<uint32_t>(finetune) & 0xFFu;
  *out = kFinetuneC5Speeds[value < 16 ? value : 0];
  return kAudioOk;
}

int32_t TrackerModuleChannel::Get(CodecState* state, void** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  TrackerModule* owner = TrackerCodec::ModuleOf(state);
  if (owner == nullptr) return kAudioInvalidArgument;
  TrackerModuleChannel* channel = &owner->moduleChannel;
  // Rebuilding drops whatever an earlier use left in the channel; the flag and module pointer must
  // be set afterwards, since the constructor resets them.
  channel->~TrackerModuleChannel();
  new (channel) TrackerModuleChannel();
  channel->flags |= kChannelStarting;
  channel->module = owner;
  *out = channel;
  return kAudioOk;
}

int32_t TrackerModuleChannel::Update(uint32_t) {
  if (module == nullptr) return kAudioOk;
  bool paused = false;
  module->moduleGroup.GetPaused(&paused);
  if (!paused && module->instance != nullptr && module->instance->descriptor.musicOperationB != nullptr)
    module->instance->descriptor.musicOperationB(&module->instance->state);
  return kAudioOk;
}

int32_t TrackerModuleChannel::Stop() {
  if (module != nullptr) module->StopAllVoices();
  return kAudioOk;
}

int32_t TrackerModuleChannel::Restart() {
  if (module != nullptr) module->Reset(false);
  return kAudioOk;
}

int32_t TrackerModuleChannel::SetPaused(bool paused) {
  if (module == nullptr) return kAudioOk;
  module->moduleGroup.paused = paused;
  for (int32_t c = 0; c < module->channelCount; ++c) {
    MusicChannel* channel = module->channels[c];
    MusicVoice* voice = channel != nullptr ? channel->FirstVoice() : nullptr;
    if (voice != nullptr && voice->engineVoice.Bound()) voice->engineVoice.SetPaused(paused);
  }
  return kAudioOk;
}

int32_t TrackerModuleChannel::GetPaused(bool* out) {
  if (module == nullptr) return VoiceChannel::GetPaused(out);
  return module->moduleGroup.GetPaused(out);
}

int32_t TrackerModuleChannel::SetVolume(float volume) {
  if (module == nullptr) return kAudioOk;
  module->moduleGroup.volume = std::clamp(volume, 0.0f, kMixGroupMaxVolume);
  // Every voice takes the group's volume at its next update.
  module->volumeRefresh = 1;
  return kAudioOk;
}
