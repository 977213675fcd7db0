/*
 * Stands in for a played sound by linking an embedded unit into the mix and estimating the
 * position from elapsed time, since no sample data is read here. Init makes the unit, Start
 * connects it to the voice's mix group or, failing that, to the channel's target, and Stop
 * disconnects it. Update moves the position only while kChannelPlaying is set, and clears that
 * flag itself when the end is reached. Without software mixing unit_ stays null, and the methods
 * that use it pass it by.
 */
#include "audio/engine/core/dsp_channel.h"

#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/software_channel_constants.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/stream_channel.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit_creation.h"

namespace {

constexpr char kChannelUnitName[] = "Channel unit";
constexpr uint32_t kModeUnplayed = 0x80000000u;

}  // namespace

DspChannel::~DspChannel() { Release(); }

int32_t DspChannel::Init(int32_t slot, OutputInstance* out, void* object, EffectUnit* extra) {
  VoiceChannel::Init(slot, out, object, extra);
  if (engine == nullptr) return kAudioNotInitialised;
  // A second Init keeps the unit already made.
  if ((engine->initFlags & kAudioInitNoSoftwareMixing) == 0 && unit_ == nullptr) {
    EffectDescriptor description;
    std::memset(static_cast<void*>(&description), 0, sizeof description);
    std::snprintf(description.name, sizeof description.name, "%s", kChannelUnitName);
    description.version = kSoftwareChannelUnitVersion;
    description.sampleFormat = kSampleFormatFloat;
    description.unitKind = kUnitKindPlugin;
    // The creation is handed the embedded storage; unit_ is set only once it succeeds, so after a
    // failure Start and Release see no unit.
    EffectUnit* unit = &unitStorage_;
    const int32_t result = CreateEffectUnitFromDescriptor(engine, &description, &unit);
    if (result != kAudioOk) return result;
    unit_ = unit;
  }
  // A negative frequency, which Update takes as backward movement, lies within this range.
  minFrequency = -maxFrequency;
  return kAudioOk;
}

int32_t DspChannel::Start() {
  BeginPlaySource();
  framePosition = 0;
  if (unit_ == nullptr) return kAudioOk;
  // Old connections go before the new one is added, so a restart does not leave the unit feeding
  // two places.
  int32_t result = unit_->QueueDisconnectAll(true, false);
  if (result != kAudioOk) return result;
  EffectUnit* groupHead = voice != nullptr && voice->Group() != nullptr ? voice->Group()->TargetUnit() : target;
  if (groupHead != nullptr) result = groupHead->AddInput(unit_, nullptr);
  if (result == kAudioOk) MarkPlaying();
  return result;
}

int32_t DspChannel::Stop() {
  if (sound != nullptr && sound->IsStream()) {
    StreamChannel* stream = static_cast<StreamSound*>(sound)->playingChannel;
    if (stream != nullptr) stream->finished = true;
  }
  if (unit_ != nullptr) {
    // Atomic, so a change made to another flag bit at the same moment is not lost.
    unit_->flags.fetch_and(~kUnitActive, std::memory_order_acq_rel);
    unit_->QueueDisconnectAll(true, true);
  }
  return EndPlay();
}

int32_t DspChannel::Release() {
  // The stop has to come first: it still needs unit_, which is cleared below.
  if ((flags & (kChannelStarting | kChannelPlaying)) != 0) Stop();
  // Embedded: the release applies what is queued for it and does not free it.
  if (unit_ != nullptr) unit_->Release(false);
  // With the pointer null, a repeated release, such as the destructor's after an explicit one,
  // leaves the unit alone.
  unit_ = nullptr;
  return kAudioOk;
}

int32_t DspChannel::GetUnit(EffectUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = unit_;
  return kAudioOk;
}

int32_t DspChannel::IsPlaying(bool* out, bool) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = true;
  return kAudioOk;
}

int32_t DspChannel::Update(uint32_t elapsedMs) {
  if ((flags & kChannelPlaying) == 0 || (flags & kChannelPaused) != 0) return kAudioOk;
  if (voice != nullptr && (voice->voiceFlags & kVoiceSwappedStarting) != 0 &&
      (voice->voiceFlags & kVoiceVirtualRequested) == 0)
    return kAudioOk;
  if ((mode & kModeUnplayed) != 0) return kAudioOk;
  // The position holds still until the mix clock reaches the voice's start delay.
  if (engine != nullptr && voice != nullptr && engine->mixClock < voice->delayClocks[kVoiceDelayStart - 1]) return kAudioOk;
  const float hz = voice != nullptr ? voice->frequency : 0.0f;
  const float doppler = voice != nullptr ? voice->dopplerFactor : 1.0f;
  const int64_t rate = static_cast<int64_t>(hz * doppler);
  // Multiplied in 64 bits before the division: 48000 Hz over 20 ms gives 960 frames.
  int64_t delta = (rate < 0 ? -rate : rate) * static_cast<int64_t>(elapsedMs) / 1000;
  backwards = rate < 0;
  if (backwards) delta = -delta;
  int64_t at = static_cast<int64_t>(framePosition) + delta;
  // A negative value would turn into a huge unsigned position and read as past the end.
  if (at < 0) at = 0;
  framePosition = static_cast<uint64_t>(at);
  position = static_cast<uint32_t>(framePosition);
  if (sound == nullptr) return kAudioOk;
  // A normal loop with count 0 still ends at its loop end, while a bidirectional one with count 0
  // runs on to the sound's length.
  const bool looping = (mode & kSoundLoopNormal) != 0 || ((mode & kSoundLoopBidirectional) != 0 && loopCount != 0);
  // A zero loop length would never bring the position back inside, and the while below would not
  // end.
  if (looping && loopLength > 0) {
    const int64_t start = loopStart, end = static_cast<int64_t>(loopStart) + loopLength;
    int64_t now = static_cast<int64_t>(framePosition);
    while ((!backwards && now >= end) || (backwards && now < start)) {
      if (loopCount == 0) {
        now = backwards ? start : end;
        flags &= ~kChannelPlaying;
        break;
      }
      if ((mode & kSoundLoopBidirectional) != 0) {
        backwards = !backwards;
        now -= delta;
      } else {
        // With start 1000 and length 500, position 1620 becomes 1120; a long step to 2620 takes
        // three passes and uses up three loops.
        now += backwards ? loopLength : -static_cast<int64_t>(loopLength);
      }
      // A negative count is not lowered, so it never reaches the zero that ends the loop.
      if (loopCount > 0) --loopCount;
    }
    framePosition = static_cast<uint64_t>(now < 0 ? 0 : now);
    position = static_cast<uint32_t>(framePosition);
    return kAudioOk;
  }
  if (framePosition >= sound->length) {
    framePosition = sound->length;
    position = sound->length;
    flags &= ~kChannelPlaying;
  }
  return kAudioOk;
}
