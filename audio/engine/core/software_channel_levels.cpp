// The software channel's parameter operations: the voice's settings turned into the group
// connection's volume and levels, the filters' cutoffs, the reader's frequency and position.
#include <algorithm>
#include <cmath>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/reverb_send_table.h"
#include "audio/engine/core/software_channel.h"
#include "audio/engine/core/software_channel_constants.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/sound_reader_unit.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/mix_matrix.h"
#include "audio/engine/dsp/resampling_reader_unit.h"
#include "audio/engine/dsp/unit_history_reads.h"

namespace {

// Tested against the channel's mode; when it is clear, the pan level counts as 0, which removes
// distance gain, cone gain and doppler from the voice.
constexpr uint32_t k3D = 0x10;
// Compared with the voice's speaker mode in SetPan, where it selects straight-line gains for a
// mono sound instead of square-root ones.
constexpr uint32_t kSpeakerModeStereoLinear = 1000;

// The filter's cutoff as its first parameter, and its bypass; nothing pushed that did not change.
void ApplyFilter(EffectUnit* filter, bool enabled, float cutoff) {
  // A channel may have neither filter, and UpdateDirectPath passes its pointers in unchecked.
  if (filter == nullptr) return;
  const uint32_t before = filter->flags.load(std::memory_order_acquire);
  if (enabled) {
    float now = 0.0f;
    // The comparison is exact, and a failed read counts as a change, so the cutoff is then written
    // again.
    if (filter->GetParameterFloat(0, &now, nullptr, 0) != kAudioOk || now != cutoff) filter->SetParameterFloat(0, cutoff);
    // The cutoff goes in before the bypass bit is cleared; in the other order the filter could run
    // for a moment with its old cutoff.
    if ((before & kUnitBypassed) != 0) filter->flags.fetch_and(~kUnitBypassed, std::memory_order_acq_rel);
  } else if ((before & kUnitBypassed) == 0) {
    // The cutoff parameter stays as it was, so switching the filter back on at the same cutoff
    // changes only this bit.
    filter->flags.fetch_or(kUnitBypassed, std::memory_order_acq_rel);
  }
}

// The volume of the sound limit group the voice's sound belongs to (1 without one).
float SoundGroupVolume(const Voice& voice) {
  const SoundResource* sound = voice.CurrentSound();
  return sound != nullptr && sound->limitGroup != nullptr ? sound->limitGroup->volume : 1.0f;
}

}  // namespace

// Works only from the numbers given and touches no unit, so UpdateDirectPath can gather the inputs
// first and apply the result afterwards. Occlusion lowers the volume when there is no low-pass,
// and otherwise lowers the cutoff instead.
DirectPathLevels ComputeDirectPath(const DirectPathInputs& in) {
  DirectPathLevels out;
  const float x = in.muted ? 0.0f : in.volume;
  const float l = in.panLevel;
  // The pan level blends the distance and cone gains with 1: at level 0.5, a distance gain of 0.2
  // counts as 0.2 * 0.5 + 0.5 = 0.6, and a cone gain of 0.5 as 0.75. At level 0 both drop out.
  const float direct = x * in.gain * in.directLevel * (in.distanceGain * l + 1.0f - l) * in.groupVolume *
                       (1.0f - l + in.coneGain * l) * in.soundGroupVolume;
  const float o = (1.0f - in.geometryDirectOcclusion) * (1.0f - in.directOcclusion) * in.groupDirectFactor;
  // This return comes before the high-pass is worked out, so without a low-pass both filters are
  // reported off, and lowPassGain has no effect.
  if (!in.hasLowPass) {
    out.volume = direct * o;
    return out;
  }
  const float fmax = kSoftwareChannelMaxCutoff;
  const float occluded = o * in.lowPassGain;
  float behind = fmax;
  if (in.listenerAngleFilter) {
    // Folds the angle so both sides count alike: 270 degrees becomes 90. The inner and outer
    // angles are full widths, hence the halving before they are compared with it.
    const float t = in.listenerAngle > 180.0f ? 360.0f - in.listenerAngle : in.listenerAngle;
    const float a1 = in.innerAngle * 0.5f, a2 = in.outerAngle * 0.5f;
    // With half angles 90 and 180 and a cutoff behind of 5000, an angle of 135 gives 5000 + 0.5 *
    // 17050 = 13525. Equal half angles never reach the division, because one of the first two
    // branches takes every angle.
    if (t <= a1)
      behind = fmax;
    else if (t >= a2)
      behind = in.behindCutoff;
    else
      behind = in.behindCutoff + (1.0f - (t - a1) / (a2 - a1)) * (fmax - in.behindCutoff);
  }
  // Stays 0 unless the distance filter applies; the distance term of the low-pass cutoff is then
  // the full maximum and limits nothing.
  float h = 0.0f;
  if (in.distanceFilter && in.hasHighPass) {
    // A custom value replaces the distance entirely and is not clamped here. Otherwise, with
    // distances 1 to 101, a voice at 51 gets 0.5. Testing the maximum first keeps equal minimum
    // and maximum distances away from the division.
    if (in.customHighPass)
      h = in.customHighPassValue;
    else if (in.distance >= in.maxDistance)
      h = 1.0f;
    else if (in.distance < in.minDistance)
      h = 0.0f;
    else
      h = (in.distance - in.minDistance) / (in.maxDistance - in.minDistance);
    out.highPassEnabled = h > 0.0f;
    // The square makes the cutoff rise slowly at first: h = 0.5 with a distance cutoff of 1500
    // gives 10 + 0.25 * 1490 = 382.5.
    if (out.highPassEnabled)
      out.highPassCutoff = kSoftwareChannelHighPassFloor + h * h * (in.distanceCutoff - kSoftwareChannelHighPassFloor);
  }
  const float byAngle = (1.0f - l) * fmax + l * behind;
  // The strictest of the three limits wins; they do not add up. With no angle limit, occluded at
  // 0.5 gives 0.25 * 22050 = 5512.5, and h = 0.5 with a distance cutoff of 1500 gives 6637.5, so
  // the result is 5512.5.
  const float cutoff = std::min({byAngle, occluded * occluded * fmax,
                                 in.distanceCutoff + (1.0f - h) * (1.0f - h) * (fmax - in.distanceCutoff)});
  // The filter is bypassed only when none of the three causes lowers the cutoff.
  out.lowPassEnabled = !(occluded >= 1.0f && byAngle >= fmax && h <= 0.0f);
  out.lowPassCutoff = cutoff;
  // Occlusion acts through the filter only.
  out.volume = direct;
  return out;
}

// Gathers the inputs from the channel, the engine and the playing voice, then sets the filters and
// the scale of the group connection. geometryDirectOcclusion is not filled here, so its factor
// stays 1.
int32_t SoftwareChannel::UpdateDirectPath(float volume) {
  DirectPathInputs in;
  in.volume = volume;
  in.hasLowPass = lowPass_ != nullptr;
  in.hasHighPass = highPass_ != nullptr;
  in.lowPassGain = lowPassGain;
  in.directOcclusion = directOcclusion;
  in.distanceCutoff = distanceFilterCutoff;
  in.listenerAngle = listenerAngle;
  in.innerAngle = kSoftwareChannelInnerAngle;
  in.outerAngle = kSoftwareChannelOuterAngle;
  in.behindCutoff = kSoftwareChannelBehindCutoff;
  if (engine != nullptr) {
    in.listenerAngleFilter = (engine->initFlags & kAudioInitListenerAngleFilter) != 0;
    in.distanceFilter = (engine->initFlags & kAudioInitDistanceFilter) != 0;
  }
  // Without a playing voice the input defaults hold: the gains are 1 and the pan level is 0, which
  // leaves the given volume and the channel's own occlusion and low-pass gain.
  const Voice* playing = PlayingVoice();
  if (playing != nullptr) {
    in.muted = (playing->voiceFlags & kVoiceEffectivelyMuted) != 0;
    in.gain = playing->channelGain;
    in.directLevel = playing->directLevel;
    in.distanceGain = playing->distanceGain;
    in.coneGain = playing->coneGain;
    in.panLevel = (mode & k3D) != 0 ? playing->panLevel3D : 0.0f;
    in.distance = playing->nearestDistance;
    in.minDistance = playing->minDistance;
    in.maxDistance = playing->maxDistance;
    // The flag comes from the voice, but the value itself is the channel's field.
    in.customHighPass = (playing->voiceFlags & kSoftwareVoiceCustomHighPass) != 0;
    in.customHighPassValue = customHighPass;
    in.soundGroupVolume = SoundGroupVolume(*playing);
    if (playing->Group() != nullptr) {
      // The group path's gains (the mix volume a mixer sets beside its fader, which already scales the
      // signal) weigh only the voice's audibility; applied here too they would lower the group twice.
      in.groupVolume = playing->Group()->EffectiveVolume();
      in.groupDirectFactor = playing->Group()->DirectFactor();
    }
  }
  const DirectPathLevels levels = ComputeDirectPath(in);
  ApplyFilter(highPass_, levels.highPassEnabled, levels.highPassCutoff);
  ApplyFilter(lowPass_, levels.lowPassEnabled, levels.lowPassCutoff);
  // There is no connection until the chain has been linked to a group; the filters are still
  // updated and the call succeeds.
  Connection* connection = GroupConnection();
  // The matrix keeps the scale it has when it is the same: nothing is pushed then.
  if (connection != nullptr) return connection->matrix.SetScale(levels.volume);
  return kAudioOk;
}

// Sets the scale of this voice's connection into the instances of one set. A null set is an error,
// while a channel with no playing voice has nothing to do and succeeds.
int32_t SoftwareChannel::UpdateReverbSend(ReverbSendTable* set, int32_t kind, float volume) {
  const Voice* playing = PlayingVoice();
  if (set == nullptr) return kAudioInvalidArgument;
  if (playing == nullptr) return kAudioOk;
  const float x = (playing->voiceFlags & kVoiceEffectivelyMuted) != 0 ? 0.0f : volume;
  const bool threeD = (mode & k3D) != 0;
  const float l = threeD ? playing->panLevel3D : 0.0f;
  const MixGroup* group = playing->Group();
  const float groupVolume = group != nullptr ? group->EffectiveVolume() : 1.0f;
  const float groupReverb = group != nullptr ? group->ReverbFactor() : 1.0f;
  const float g = playing->channelGain;
  const float soundGroup = SoundGroupVolume(*playing);
  // No occlusion geometry exists in this engine: the geometry factor (1 - Gr) is 1.
  const float base = (1.0f - reverbOcclusion) * groupReverb;
  const int32_t instances = kind == 0 ? kReverbSetInstances : 1;
  const ReverbSendSets* sets = Sets();
  for (int32_t i = 0; i < instances; ++i) {
    if (set->InstanceUnit(i) == nullptr) continue;
    ReverbSendRecord* record = nullptr;
    const int32_t result = set->Find(i, playing->slot, &record);
    if (result != kAudioOk) return result;
    if (record == nullptr || record->connection == nullptr) break;
    // The level is in hundredths of a decibel: 0 gives 1, and -2000 (-20 dB) gives 0.1.
    const float level = std::pow(10.0f, static_cast<float>(record->level) / 2000.0f);
    const bool attenuated = record->direct == 0;
    float gain = level;
    // A 3D voice at full pan level then sends nothing to the standard set, as the 3D reverb is to
    // be heard alone.
    if (kind == 0 && threeD && sets != nullptr && sets->reverb3DExclusive) gain = 0.0f;
    if (kind == 1 && !threeD) gain = 0.0f;
    // The set's minimum is a floor under the voice's own gain: 0.2 with a minimum of 0.3 and a
    // level of 0.5 gives 0.15.
    if (kind == 2) gain = (mode & kSound2D) != 0 ? 0.0f : std::max(record->gain, set->minimumSend) * level;
    // Only a record whose direct field is 0 is weighed by the volumes here; any other keeps the
    // gain from the lines above. A 2D voice in the standard set takes just the group volume and
    // its own.
    if (attenuated && (kind != 0 || threeD)) gain *= base * g * playing->distanceGain * groupVolume * x * soundGroup;
    else if (attenuated) gain *= groupVolume * x;
    // The send without any 3D effect: neither distance gain nor reverb occlusion enters it.
    const float flat = level * x * groupVolume * g * soundGroup;
    // Blends by pan level: gain 0.2, flat 0.6 and level 0.25 give 0.2 + 0.4 * 0.75 = 0.5 before
    // the group's reverb factor. At pan level 0 only the flat value remains, whatever gain was
    // chosen above.
    record->connection->matrix.SetScale((gain + (flat - gain) * (1.0f - l)) * groupReverb);
  }
  return kAudioOk;
}

// Goes through the standard set, the 3D reverb and then the user reverbs, and stops at the first
// error, so later sets keep their old scales.
int32_t SoftwareChannel::UpdateAllSends(float volume) {
  ReverbSendSets* sets = Sets();
  if (sets == nullptr || (flags & kChannelNoReverbSends) != 0) return kAudioOk;
  int32_t result = sets->standard != nullptr ? UpdateReverbSend(sets->standard, 0, volume) : kAudioOk;
  if (result == kAudioOk && sets->reverb3D != nullptr) result = UpdateReverbSend(sets->reverb3D, 1, volume);
  for (int32_t u = 0; u < sets->userCount && result == kAudioOk; ++u)
    if (sets->user[u] != nullptr && sets->user[u]->state == 1) result = UpdateReverbSend(sets->user[u], 2, volume);
  return result;
}

// The setters for occlusion and low-pass gain end here through RefreshVolume, since every factor
// lands in the same scales and cutoffs. The volume is not stored, and an error on the direct path
// leaves the sends unchanged.
int32_t SoftwareChannel::SetVolume(float volume) {
  if (updateSuppression > 0) return kAudioOk;
  const int32_t result = UpdateDirectPath(volume);
  if (result != kAudioOk) return result;
  return UpdateAllSends(volume);
}


// Applies the voice's own volume again after some other factor has changed; without a playing
// voice it uses 1.
int32_t SoftwareChannel::RefreshVolume() {
  const Voice* playing = PlayingVoice();
  return SetVolume(playing != nullptr ? playing->volume : 1.0f);
}

int32_t SoftwareChannel::SetOcclusion(float direct, float reverb) {
  if (updateSuppression > 0) return kAudioOk;
  // Both values must be stored before the refresh, because UpdateDirectPath and UpdateReverbSend
  // read them from the channel.
  directOcclusion = direct;
  reverbOcclusion = reverb;
  if (voice != nullptr) {
    voice->occlusion = direct;
    voice->reverbOcclusion = reverb;
  }
  return RefreshVolume();
}

int32_t SoftwareChannel::SetLowPassGain(float gain) {
  if (updateSuppression > 0) return kAudioOk;
  // Takes effect through the square in the cutoff rule: 0.5 alone limits the low-pass to 5512.5.
  lowPassGain = gain;
  return RefreshVolume();
}

int32_t SoftwareChannel::SetFrequency(float hz) {
  const Voice* playing = PlayingVoice();
  if (updateSuppression > 0) return kAudioOk;
  float value = hz;
  if (playing != nullptr) {
    const float l = (mode & k3D) != 0 ? playing->panLevel3D : 0.0f;
    // Doppler is blended by pan level: 44100 with a factor of 1.2 at level 0.5 becomes 44100 * 1.1
    // = 48510.
    value *= playing->dopplerFactor * l + 1.0f - l;
    if (playing->Group() != nullptr) value *= playing->Group()->EffectivePitch();
  }
  // Clamping comes after doppler and group pitch, so neither can push the reader outside the
  // channel's range. The minimum must not exceed the maximum, or std::clamp is undefined.
  value = std::clamp(value, minFrequency, maxFrequency);
  if (pooledReader_ != nullptr) {
    // Kept even when there is no player yet; SetPosition also uses it to turn milliseconds into
    // frames.
    pooledReader_->frequency = value;
    // The cast is unchecked, so a pooled reader's player must be a ResamplingReaderUnit.
    if (pooledReader_->player != nullptr) return static_cast<ResamplingReaderUnit*>(pooledReader_->player)->SetFrequency(value);
    return kAudioOk;
  }
  // A voice playing a given source unit accepts the call, but its rate is left alone.
  if (ownUnit_ != nullptr && sourceUnit != nullptr) return kAudioOk;
  if (playback_ != nullptr && sound != nullptr) return playback_->SetFrequency(value);
  return kAudioOk;
}

// The sound takes precedence over a source unit; with neither, the call fails and leaves the
// output untouched.
int32_t SoftwareChannel::ChannelCount(int32_t* out) const {
  if (sound != nullptr) {
    *out = sound->channels;
    // A sound of the plain quadraphonic speaker mask counts four.
    if (sound->speakerMask == 0x33) *out = 4;
    return kAudioOk;
  }
  if (sourceUnit != nullptr) {
    *out = sourceUnit->descriptor.channels;
    return kAudioOk;
  }
  return kAudioInvalidHandle;
}

// Only the horizontal coordinate counts. The range -1 to 1 is mapped to 0 to 1 and must be kept by
// the caller, since the square roots below take no negative number.
int32_t SoftwareChannel::SetPan(float x, float) {
  if (updateSuppression > 0) return kAudioOk;
  int32_t channels = 0;
  const int32_t result = ChannelCount(&channels);
  if (result != kAudioOk) return result;
  const float p = (x + 1.0f) * 0.5f;
  const bool linear = voice != nullptr && static_cast<uint32_t>(voice->speakerMode) == kSpeakerModeStereoLinear;
  if (channels <= 1) {
    // The square root keeps the total power constant: the centre gives about 0.707 on each side,
    // where the linear mode gives 0.5.
    const float left = linear ? 1.0f - p : std::sqrt(1.0f - p);
    const float right = linear ? p : std::sqrt(p);
    return SetSpeakerLevels(left, right, 0, 0, 0, 0, 0, 0);
  }
  // With several channels, pan acts as a balance: one side stays at full level while the other
  // falls. At x = 0.5, p is 0.75, so left is 0.5 and right is 1.
  const float left = p <= 0.5f ? 1.0f : 2.0f * (1.0f - p);
  const float right = p <= 0.5f ? 2.0f * p : 1.0f;
  if (channels == 2 && (sound == nullptr || (sound->speakerMask & kChannelOrderAllAlike) == 0))
    return SetSpeakerLevels(left, right, 0, 0, 0, 0, 0, 0);
  // The centre and low-frequency speakers stay at full level, and the side and back pairs follow
  // the front pair.
  return SetSpeakerLevels(left, right, 1, 1, left, right, left, right);
}

int32_t SoftwareChannel::SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl,
                                          float br) {
  if (updateSuppression > 0) return kAudioOk;
  int32_t channels = 1;
  // A channel with neither sound nor source is treated as mono rather than failing.
  if (ChannelCount(&channels) != kAudioOk || channels < 1) channels = 1;
  channels = std::min(channels, kSoftwareChannelMatrixSize);
  const float levels[8] = {fl, fr, c, lfe, sl, sr, bl, br};
  const int32_t speakerMode = voice != nullptr ? voice->speakerMode : kSpeakerLayoutStereo;
  // The two stereo modes use two rows whatever the output has; any other mode uses the engine's
  // output channels, at most 16.
  const int32_t rows = speakerMode == kSpeakerLayoutStereo || speakerMode == kSpeakerLayoutStereoLinear
                           ? 2
                           : std::min(engine != nullptr ? engine->outputChannels : 2, kSoftwareChannelMatrixSize);
  // Speaker o takes its level from every input: a mono input spreads, the inputs of a wider sound go
  // to their own speakers (a stereo pair to the front pair).
  float matrix[kSoftwareChannelMatrixSize][kSoftwareChannelMatrixSize] = {};
  for (int32_t o = 0; o < rows; ++o) {
    // Only eight levels are given, so speakers beyond the eighth are silent.
    const float level = o < 8 ? levels[o] : 0.0f;
    if (channels == 1)
      matrix[o][0] = level;
    else if (o < channels)
      matrix[o][o] = level;
  }
  Connection* connection = GroupConnection();
  if (connection != nullptr) {
    const int32_t result = connection->matrix.SetLevels(&matrix[0][0], rows, kSoftwareChannelMatrixSize);
    if (result != kAudioOk) return result;
  }
  // The sends get the same matrix even when there is no group connection yet.
  return ApplySendLevels(&matrix[0][0], rows, kSoftwareChannelMatrixSize);
}

int32_t SoftwareChannel::SetSpeakerInputLevels(int32_t output, const float* levels, int32_t count) {
  if (updateSuppression > 0) return kAudioOk;
  if (levels == nullptr || count < 0) return kAudioInvalidArgument;
  Connection* connection = GroupConnection();
  if (connection == nullptr) return kAudioOk;
  // Replaces one speaker's row on the group connection only; unlike SetSpeakerLevels, it does not
  // pass the levels on to the sends.
  return connection->matrix.SetRow(output, levels, std::min(count, kSoftwareChannelMatrixSize));
}

int32_t SoftwareChannel::ApplyLevelMatrix(float volume) {
  if (updateSuppression > 0) return kAudioOk;
  // Without a matrix of its own, the voice keeps the levels it has and only its volume is applied.
  if (voice == nullptr || voice->levelMatrix == nullptr || engine == nullptr) return SetVolume(volume);
  Connection* connection = GroupConnection();
  if (connection != nullptr) {
    const int32_t rows = std::min(engine->outputChannels, kSoftwareChannelMatrixSize);
    float matrix[kSoftwareChannelMatrixSize][kSoftwareChannelMatrixSize] = {};
    // Only the copied columns are capped at 16; the voice's matrix is still stepped through by the
    // full maxInputChannels per row, which is its real row length.
    const int32_t columns = std::min(engine->maxInputChannels, kSoftwareChannelMatrixSize);
    for (int32_t o = 0; o < rows; ++o)
      for (int32_t i = 0; i < columns; ++i)
        matrix[o][i] = voice->levelMatrix[static_cast<ptrdiff_t>(o) * engine->maxInputChannels + i];
    int32_t result = connection->matrix.SetLevels(&matrix[0][0], rows, kSoftwareChannelMatrixSize);
    if (result == kAudioOk) result = ApplySendLevels(&matrix[0][0], rows, kSoftwareChannelMatrixSize);
    if (result != kAudioOk) return result;
  }
  return SetVolume(volume);
}

int32_t SoftwareChannel::SetPosition(uint32_t value, uint32_t unit) {
  if (unit == kChannelUnitRawBytes) {
    // Raw bytes make sense only for a pooled reader. The value is just recorded: nothing seeks,
    // and GetPosition returns it as stored.
    if (pooledReader_ == nullptr) return kAudioUnsupported;
    pooledReader_->rawBytePosition = value;
    return kAudioOk;
  }
  if (unit != kChannelUnitMilliseconds && unit != kChannelUnitFrames && unit != kChannelUnitBytes)
    return kAudioUnsupported;
  // These defaults serve a channel without reader or sound, where only the rate is known, so bytes
  // are counted as mono float samples.
  int32_t format = kSampleFormatFloat, channels = 1;
  float rate = 0.0f;
  if (pooledReader_ != nullptr) {
    format = pooledReader_->format;
    channels = pooledReader_->channels;
    rate = pooledReader_->frequency;
  } else if (sound != nullptr) {
    format = sound->format;
    channels = sound->channels;
    rate = sound->defaultFrequency;
  } else if (ownUnit_ != nullptr) {
    rate = ownUnit_->defaultFrequency;
  } else {
    return kAudioInvalidHandle;
  }
  uint64_t frames = value;
  // The product needs 64 bits: 100000 ms at 48000 is 4.8 billion, beyond 32 bits. At 44100, 1500
  // ms gives frame 66150.
  if (unit == kChannelUnitMilliseconds) frames = static_cast<uint64_t>(value) * static_cast<uint64_t>(rate) / 1000u;
  if (unit == kChannelUnitBytes) frames = ChannelBytesToFrames(value, format, channels);
  if (sound != nullptr) {
    // When looping, the limit is the loop's last frame, not the sound's: start 1000 and length 500
    // allow up to 1499. An empty sound allows only frame 0.
    const uint64_t last = (mode & kSoundLoopOff) != 0 || loopLength == 0
                              ? (sound->length > 0 ? sound->length - 1u : 0u)
                              : static_cast<uint64_t>(loopStart) + loopLength - 1u;
    if (frames > last) return kAudioPastEnd;
  }
  const uint32_t frame = static_cast<uint32_t>(frames);
  position = frame;
  // The order matters: a pooled reader may serve a channel that also has a sound, so it must be
  // asked before the sample playback unit.
  if (pooledReader_ != nullptr) return pooledReader_->SetPosition(frame, false);
  if (sourceUnit != nullptr && sound == nullptr) return sourceUnit->SetPosition(frame, true);
  if (playback_ != nullptr && sound != nullptr) return playback_->SetPosition(frame, false);
  if (ownUnit_ != nullptr) return ownUnit_->SetPosition(frame, true);
  return head_ != nullptr ? head_->SetPosition(frame, true) : kAudioOk;
}

int32_t SoftwareChannel::GetPosition(uint32_t* out, uint32_t unit) {
  if (out == nullptr) return kAudioInvalidArgument;
  if ((unit & ~kChannelUnitIgnoredFlag) == kChannelUnitRawBytes) {
    if (pooledReader_ == nullptr) return kAudioUnsupported;
    *out = pooledReader_->rawBytePosition;
    return kAudioOk;
  }
  if (pooledReader_ != nullptr) {
    // Each branch refreshes the channel's position first, because the base call at the end
    // converts from that field.
    position = static_cast<uint32_t>(pooledReader_->framePosition);
  } else if (playback_ != nullptr && sound != nullptr) {
    // A seek not yet carried out is reported as the position, so a read straight after SetPosition
    // returns the new place.
    position = playback_->pendingPosition >= 0 ? static_cast<uint32_t>(playback_->pendingPosition)
                                               : SampleWhole(playback_->position);
  } else if (ownUnit_ == nullptr) {
    return kAudioInvalidHandle;
  }
  // The units' conversions (and the sentence-relative ones) are the base channel's.
  return VoiceChannel::GetPosition(out, unit);
}

// entry point for tests' checks: one channel's spectrum; game has no reader.
int32_t SoftwareChannel::GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) {
  // The history is read at the head unit, after the channel's filters but before the volume of the
  // group connection.
  if (head_ == nullptr) return kAudioNotAttached;
  int32_t channels = 0;
  const int32_t result = ChannelCount(&channels);
  if (result != kAudioOk) return result;
  return UnitHistorySpectrum(head_, channels, values, count, channelOffset, window);
}

int32_t SoftwareChannel::GetWaveData(float* values, int32_t count, int32_t channelOffset) {
  if (head_ == nullptr) return kAudioNotAttached;
  int32_t channels = 0;
  const int32_t result = ChannelCount(&channels);
  if (result != kAudioOk) return result;
  return UnitHistorySamples(head_, channels, values, count, channelOffset);
}

int32_t SoftwareChannel::SetLoopPoints(uint32_t start, uint32_t length) {
  if (updateSuppression > 0) return kAudioOk;
  // The base must accept the points first; a refusal leaves the reader's record as it was.
  const int32_t result = VoiceChannel::SetLoopPoints(start, length);
  if (result != kAudioOk || pooledReader_ == nullptr || pooledReader_->shared == nullptr) return result;
  // The start is written first and the length released after it, so a reader that acquires the new
  // length also sees the matching start.
  pooledReader_->shared->loopStart.store(start, std::memory_order_relaxed);
  pooledReader_->shared->loopLength.store(length, std::memory_order_release);
  return kAudioOk;
}

int32_t SoftwareChannel::SetLoopCount(int32_t count) {
  if (updateSuppression > 0) return kAudioOk;
  const int32_t result = VoiceChannel::SetLoopCount(count);
  if (result == kAudioOk && pooledReader_ != nullptr && pooledReader_->shared != nullptr)
    pooledReader_->shared->PostLoopCount(count);
  return result;
}

int32_t SoftwareChannel::GetLoopCount(int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  // Without a pooled reader nothing else counts the passes, so the base channel's count is the
  // answer.
  if (pooledReader_ == nullptr || pooledReader_->shared == nullptr) return VoiceChannel::GetLoopCount(out);
  const ReaderSharedRecord& shared = *pooledReader_->shared;
  // A request the reader has not taken yet is what the caller asked for last.
  if (pooledReader_->seenLoopLimit < shared.loopCountLimit.load(std::memory_order_acquire))
    *out = shared.loopCountRequest.load(std::memory_order_acquire);
  else
    *out = pooledReader_->passesLeft;
  return kAudioOk;
}

int32_t SoftwareChannel::SetMode(uint32_t bits) {
  if (updateSuppression > 0) return kAudioOk;
  // The base works out the channel's mode from the bits, and it is that resulting mode, not the
  // raw bits, that goes to the reader.
  const int32_t result = VoiceChannel::SetMode(bits);
  if (result == kAudioOk && pooledReader_ != nullptr && pooledReader_->shared != nullptr)
    pooledReader_->shared->mode.store(mode, std::memory_order_release);
  return result;
}
