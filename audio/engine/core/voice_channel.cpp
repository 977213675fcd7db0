/*
 * Implements a voice channel's shared bookkeeping and reduces multi-speaker levels to one volume
 * and one 2D pan. Setup gives the channel its engine and output and clears its sound; BeginPlay or
 * BeginPlaySource then counts it in the pool, and EndPlay counts it out. The level methods read
 * the mix fields of the attached voice and end in the virtual SetVolume and SetPan, which do
 * nothing here, so a derived kind hears the result by overriding them. Positions are held in
 * frames and converted to and from milliseconds, bytes and playlist entries at the interface.
 */
#include "audio/engine/core/voice_channel.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/output/sample_format_size.h"

namespace {

constexpr int32_t kNoByteMeasureFormat = 14;

constexpr uint32_t kLoopBits = 0x1 | 0x2 | 0x4;
constexpr uint32_t kRelativeBits = 0x40000 | 0x80000;
// Order matters: SetMode takes the first of these found in the caller's bits and ignores the rest.
constexpr uint32_t kRolloffBits[] = {0x100000, 0x200000, 0x400000, 0x4000000};
constexpr uint32_t kPlainBits = 0x40000000u | 0x80000000u;
constexpr uint32_t kSoundPlayedOnce = 0x800;
constexpr float kMaxLevel = 1000.0f;

bool CountsBytes(int32_t format) { return (format >= 10 && format <= 13) || format == 15; }

float Clamp1(float value) { return std::min(1.0f, std::max(-1.0f, value)); }

}  // namespace

// The byte count is widened to 64 bits first, so the multiplications below cannot wrap. The
// divisions truncate, so a partial frame is dropped. Formats counted in bytes return the value
// unchanged, before the channel count is looked at.
uint32_t ChannelBytesToFrames(uint32_t bytes, int32_t format, int32_t channels) {
  if (CountsBytes(format)) return bytes;
  if (channels <= 0) return 0;
  const uint64_t value = bytes;
  const uint64_t c = static_cast<uint64_t>(channels);
  switch (format) {
    // Plain samples: 4096 bytes at 16 bits in 2 channels give 4096 * 8 / 16 / 2 = 1024 frames.
    case 1: case 2: case 3: case 4: case 5: {
      const int32_t bits = SampleFormatBits(format);
      return bits > 0 ? static_cast<uint32_t>(value * 8u / static_cast<uint64_t>(bits) / c) : 0;
    }
    case 6: return static_cast<uint32_t>(value * 14u / 8u / c);
    // Block formats use a fixed ratio of samples to bytes: 14 per 8 here, 64 per 36 and 28 per 16
    // below. For format 7, 72 bytes in 2 channels give 72 * 64 / 36 / 2 = 64 frames.
    case 7: return static_cast<uint32_t>(value * 64u / 36u / c);
    case 8: case 9: return static_cast<uint32_t>(value * 28u / 16u / c);
    default: return 0;
  }
}

VoiceChannel::VoiceChannel() = default;

int32_t VoiceChannel::Init(int32_t slot, OutputInstance* out, void* object, EffectUnit* extra) {
  index = slot;
  output = out;
  owner = object;
  target = extra;
  flags = kChannelFree;
  return kAudioOk;
}

int32_t VoiceChannel::MoveToGroup(MixGroup*, MixGroup*, bool) { return kAudioNeedsSoftware; }
int32_t VoiceChannel::Start() { return kAudioNeedsSoftware; }
int32_t VoiceChannel::Update(uint32_t) { return kAudioOk; }
int32_t VoiceChannel::Stop() { return EndPlay(); }
// The setters here accept and ignore their value, so a caller can push mix results to a kind that
// has no use for them without getting an error.
int32_t VoiceChannel::SetVolume(float) { return kAudioOk; }
int32_t VoiceChannel::SetFrequency(float) { return kAudioOk; }
int32_t VoiceChannel::SetPan(float, float) { return kAudioOk; }
int32_t VoiceChannel::SetLowPassGain(float) { return kAudioOk; }
int32_t VoiceChannel::SetOcclusion(float, float) { return kAudioOk; }
int32_t VoiceChannel::SetPriority(int32_t) { return kAudioOk; }
int32_t VoiceChannel::SetReverbIndex(int32_t) { return kAudioOk; }

int32_t VoiceChannel::GetHeadUnit(EffectUnit** out) {
  if (out != nullptr) *out = nullptr;
  return kAudioNeedsSoftware;
}

// Leaves pool, voice, channelIndex and the loop points as they were; a caller that reuses the
// channel must set those itself. With flags at 0 the channel is neither free nor claimed.
int32_t VoiceChannel::Setup(int32_t slot, AudioEngine* owningEngine, OutputInstance* out, void*) {
  sound = nullptr;
  playedBy = nullptr;
  flags = 0;
  mode = 0;
  position = 0;
  positionHigh = 0;
  output = out;
  index = slot;
  engine = owningEngine;
  loopCount = -1;
  return kAudioOk;
}

// Neither start method checks whether the channel is already counted, so each start must be
// matched by one EndPlay or the pool's counter drifts.
int32_t VoiceChannel::BeginPlay() {
  if (sound != nullptr) sound->stateFlags &= ~kSoundPlayedOnce;
  position = 0;
  if (pool != nullptr) ++pool->playingChannels;
  return kAudioOk;
}

int32_t VoiceChannel::BeginPlaySource() {
  if (pool != nullptr) ++pool->playingChannels;
  position = 0;
  return kAudioOk;
}

// The paused bit is left alone, so a channel paused before its start completes stays paused.
void VoiceChannel::MarkPlaying() { flags = (flags & ~(kChannelStarting | kChannelStopped)) | kChannelPlaying; }

int32_t VoiceChannel::EndPlay() {
  if (pool != nullptr) --pool->playingChannels;
  // kChannelStopped and kChannelFree are the same bit, 0x80, so stopping also makes the slot read
  // as free to the pool. Likewise kChannelStarting shares 0x10 with kChannelClaimed, and clearing
  // it drops the claim.
  flags = (flags & ~(kChannelStarting | kChannelPaused | kChannelPlaying | kChannelClaimPending)) | kChannelStopped;
  return kAudioOk;
}

int32_t VoiceChannel::SetPaused(bool paused) {
  if (paused)
    flags |= kChannelPaused;
  else
    flags &= ~kChannelPaused;
  return kAudioOk;
}

int32_t VoiceChannel::GetPaused(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = (flags & kChannelPaused) != 0;
  return kAudioOk;
}

// The paused bit is not consulted: a paused channel still counts as playing, and so does one that
// has been claimed but not yet marked playing.
int32_t VoiceChannel::IsPlaying(bool* out, bool) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = (flags & (kChannelStarting | kChannelPlaying)) != 0;
  return kAudioOk;
}

int32_t VoiceChannel::IsVirtual(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = false;
  return kAudioOk;
}

int32_t VoiceChannel::SetLoopPoints(uint32_t start, uint32_t length) {
  if (sound == nullptr) return kAudioInvalidArgument;
  uint32_t soundLength = 0;
  const int32_t result = sound->GetLength(&soundLength, kAudioUnitSamples);
  if (result != kAudioOk) return result;
  // The sum is taken in 64 bits so that a huge length cannot wrap past the check. In a sound of
  // 1000 samples, start 900 with length 100 is accepted and length 101 refused; a refusal leaves
  // the old loop in place.
  if (start >= soundLength || static_cast<uint64_t>(start) + length > soundLength) return kAudioInvalidArgument;
  loopStart = start;
  loopLength = length;
  return kAudioOk;
}

int32_t VoiceChannel::SetLoopCount(int32_t count) {
  loopCount = count;
  return kAudioOk;
}

int32_t VoiceChannel::GetLoopCount(int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = loopCount;
  return kAudioOk;
}

int32_t VoiceChannel::ReapplyVolume() { return voice != nullptr ? SetVolume(voice->volume) : kAudioOk; }

int32_t VoiceChannel::SetLevelMatrix(const float* matrix, int32_t stride, int32_t count) {
  const int32_t outputs = engine != nullptr ? engine->outputChannels : 0;
  // Each call stores a row and then recomputes volume and pan from the whole matrix, so the last
  // row settles the result. The stride here is that of the caller's matrix; the stored rows use
  // the engine's maxInputChannels.
  for (int32_t o = 0; o < outputs; ++o) SetSpeakerInputLevels(o, matrix + static_cast<ptrdiff_t>(o) * stride, count);
  return kAudioOk;
}

int32_t VoiceChannel::ReportMemory(MemoryReport* report) {
  MemoryReport::Add(report, false, kMemoryCategoryVoices, ObjectSize());
  return kAudioOk;
}

// Merges bits into the mode group by group. The loop, relative and rolloff groups each hold one
// choice: a group with no bit in the request keeps its current one, and if several are given the
// first tested wins. For example, 0x6 selects loop bit 0x2.
int32_t VoiceChannel::SetMode(uint32_t bits) {
  if ((bits & kLoopBits) != 0) {
    const uint32_t kept = (bits & 0x1) != 0 ? 0x1 : (bits & 0x2) != 0 ? 0x2 : 0x4;
    mode = (mode & ~kLoopBits) | kept;
  }
  if ((bits & 0x40000) != 0)
    mode = (mode & ~kRelativeBits) | 0x40000;
  else if ((bits & 0x80000) != 0)
    mode = (mode & ~kRelativeBits) | 0x80000;
  uint32_t rolloffMask = 0;
  for (uint32_t bit : kRolloffBits) rolloffMask |= bit;
  for (uint32_t bit : kRolloffBits) {
    if ((bits & bit) == 0) continue;
    mode = (mode & ~rolloffMask) | bit;
    break;
  }
  // Unlike the groups above, these two bits are copied as given, so leaving them out of the
  // request clears them.
  mode = (mode & ~kPlainBits) | (bits & kPlainBits);
  if ((bits & 0x8) != 0 && voice != nullptr) {
    mode = (mode & ~0x10u) | 0x8u;
    // Back to neutral 3D factors, so that the last distance, cone, doppler and occlusion values do
    // not go on colouring a voice that is now 2D.
    voice->distanceGain = 1.0f;
    voice->coneGain = 1.0f;
    voice->dopplerFactor = 1.0f;
    voice->occlusionGain = 1.0f;
    voice->occlusion = 0.0f;
  } else if ((bits & 0x10) != 0) {
    mode = (mode & ~0x8u) | 0x10u;
  }
  return kAudioOk;
}

int32_t VoiceChannel::SetPosition(uint32_t value, uint32_t unit) {
  if (unit != kChannelUnitMilliseconds && unit != kChannelUnitFrames && unit != kChannelUnitBytes)
    return kAudioUnsupported;
  if (sound == nullptr) return kAudioOk;
  uint32_t length = 0;
  const int32_t result = sound->GetLength(&length, kAudioUnitSamples);
  if (result != kAudioOk) return result;
  uint32_t frames = value;
  if (unit == kChannelUnitMilliseconds) {
    const int64_t rate = static_cast<int64_t>(sound->defaultFrequency);
    // 500 ms at 48000 Hz gives 500 * 48000 / 1000 = 24000 frames; the product is formed in 64
    // bits.
    frames = static_cast<uint32_t>(static_cast<int64_t>(value) * rate / 1000);
  } else if (unit == kChannelUnitBytes) {
    frames = ChannelBytesToFrames(value, sound->format, sound->channels);
  }
  // A seek past the end lands on the length itself rather than failing.
  position = std::min(frames, length);
  return kAudioOk;
}

int32_t VoiceChannel::SetPositionAsync(uint32_t value, uint32_t unit, bool) { return SetPosition(value, unit); }

int32_t VoiceChannel::GetPosition(uint32_t* out, uint32_t unit) {
  unit &= ~kChannelUnitIgnoredFlag;
  if (sound == nullptr || out == nullptr) return kAudioOk;
  uint32_t frames = position;
  int32_t entryIndex = 0;
  constexpr uint32_t kEntryUnits = kChannelUnitEntryMilliseconds | kChannelUnitEntryFrames | kChannelUnitEntryBytes |
                                   kChannelUnitEntryIndex | kChannelUnitEntryIndexToo;
  // Taken only when nothing but entry units is asked for. The loop takes whole entries off the
  // position until the rest falls inside one: with entries of 1000 and 500 frames, position 1200
  // becomes entry 1, frame 200. A missing part ends the walk at that entry.
  if ((unit & kEntryUnits) != 0 && (unit & ~kEntryUnits) == 0) {
    if (sound->playlist == nullptr) return kAudioInvalidArgument;
    for (int32_t i = 0; i < sound->playlistCount; ++i) {
      const int32_t part = sound->playlist[i].index;
      if (sound->parts == nullptr || part < 0 || part >= sound->partCount || sound->parts[part] == nullptr) break;
      const uint32_t partLength = sound->parts[part]->length;
      if (frames < partLength) break;
      frames -= partLength;
      ++entryIndex;
    }
    // The remainder is now relative to its entry, so the ordinary conversions below can serve the
    // entry units too.
    if (unit == kChannelUnitEntryMilliseconds) unit = kChannelUnitMilliseconds;
    if (unit == kChannelUnitEntryFrames) unit = kChannelUnitFrames;
    if (unit == kChannelUnitEntryBytes) unit = kChannelUnitBytes;
  }
  switch (unit) {
    case kChannelUnitMilliseconds:
      // Without a positive rate the caller's value is left untouched. The 64-bit product matters:
      // at 44100 Hz, frames * 1000 would overflow 32 bits after about 97 seconds.
      if (sound->defaultFrequency > 0.0f)
        *out = static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000u /
                                     static_cast<uint64_t>(sound->defaultFrequency));
      break;
    case kChannelUnitFrames: *out = frames; break;
    case kChannelUnitBytes:
      // Format 14 has no byte measure: the caller's value stays as it was.
      if (sound->format != kNoByteMeasureFormat) *out = SamplesToBytes(frames, sound->format, sound->channels);
      break;
    case kChannelUnitEntryIndex:
    case kChannelUnitEntryIndexToo: *out = static_cast<uint32_t>(entryIndex); break;
    default: break;
  }
  return kAudioOk;
}

int32_t VoiceChannel::SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl,
                                       float br) {
  if (sourceUnit != nullptr && sound == nullptr) return kAudioOk;
  const float volume = voice != nullptr ? voice->volume : 1.0f;
  int32_t soundChannels = sound != nullptr ? sound->channels : 1;
  int32_t capacity = 1;
  if (sound != nullptr && output != nullptr && output->descriptor.getSampleMaxChannels != nullptr)
    capacity = output->descriptor.getSampleMaxChannels(&output->state, sound->mode, sound->format);
  // The output cannot take all the sound's channels in one sample, so this channel carries only
  // the one named by channelIndex and is placed at that speaker.
  if (soundChannels > 1 && capacity < soundChannels) {
    const uint32_t order = sound->speakerMask;
    if (order == kChannelOrderAllAlike) {
      SetPan(0.0f, 1.0f);
      return SetVolume(c * volume);
    }
    if (order == kChannelOrderPairs) {
      const bool left = channelIndex % 2 == 0;
      SetPan(left ? -1.0f : 1.0f, 1.0f);
      return SetVolume((left ? fl : fr) * volume);
    }
    struct Place {
      float x, y;
    };
    // Same order as the levels array below; one index picks both the place and its level, so the
    // two must be changed together.
    static constexpr Place kPlaces[8] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    const float levels[8] = {fl, fr, c, lfe, sl, sr, bl, br};
    if (channelIndex < 0 || channelIndex >= 8) return kAudioOk;
    SetPan(kPlaces[channelIndex].x, kPlaces[channelIndex].y);
    return SetVolume(levels[channelIndex] * volume);
  }
  // The whole sound on one channel: levels add up to the volume and their differences give the
  // pan. With only fl 1 and fr 0.5, the volume is scaled by 1.5, x is -0.5 and y is 1.5 clamped to
  // 1.
  SetVolume(volume * std::min(kMaxLevel, fl + fr + c + lfe + sl + sr + bl + br));
  return SetPan(Clamp1((fr + sr + br) - (fl + sl + bl)), Clamp1((fl + fr + c) - (sl + sr)));
}

int32_t VoiceChannel::SetSpeakerInputLevels(int32_t out, const float* levels, int32_t count) {
  if (voice == nullptr) return kAudioOk;
  if (engine == nullptr || levels == nullptr || out < 0 || out >= engine->outputChannels || count < 0 ||
      count > engine->maxInputChannels)
    return kAudioInvalidArgument;
  // Rows are acquired on first use. After a failure the pointer is put back to null, which
  // ApplyLevelMatrix takes as no matrix and which lets a later call try again.
  if (voice->levelMatrix == nullptr && engine->voiceLevelRows.Acquire(&voice->levelMatrix) != kAudioOk) {
    voice->levelMatrix = nullptr;
    return kAudioOutOfMemory;
  }
  float* row = voice->levelMatrix + static_cast<ptrdiff_t>(out) * engine->maxInputChannels;
  // Columns from count onwards keep their earlier levels.
  for (int32_t i = 0; i < count; ++i) row[i] = std::min(kMaxLevel, std::max(0.0f, levels[i]));
  return ApplyLevelMatrix(voice->volume);
}

int32_t VoiceChannel::ApplyLevelMatrix(float volume) {
  if (voice == nullptr || voice->levelMatrix == nullptr || engine == nullptr) return kAudioOk;
  const int32_t stride = engine->maxInputChannels;
  const int32_t outputs = engine->outputChannels;
  if (channelIndex < 0 || channelIndex >= stride) return kAudioOk;
  auto level = [&](int32_t o) {
    // Reads this channel's column; speakers the engine does not output count as silent, so the pan
    // formulas below can name outputs up to 7 even in stereo.
    return o < outputs ? voice->levelMatrix[static_cast<ptrdiff_t>(o) * stride + channelIndex] : 0.0f;
  };
  float sum = 0.0f;
  for (int32_t o = 0; o < outputs; ++o)
    if (o != 2 && o != 3) sum += level(o) * level(o);
  const float norm = std::sqrt(sum);
  float x = 0.0f;
  float y = 0.0f;
  // An all-zero column would divide by zero; it keeps the centred pan and gets volume 0.
  if (norm > 0.0f) {
    auto share = [&](int32_t o) { return std::fabs(level(o)) / norm; };
    x = share(1) + share(5) + share(7) - (share(0) + share(4) + share(6));
    y = share(0) + share(1) - (share(4) + share(5));
  }
  SetVolume(volume * std::min(kMaxLevel, norm));
  return SetPan(Clamp1(x), Clamp1(y));
}

int32_t VoiceChannel::SetReverbProperties(const ReverbVoiceProperties* properties) {
  if (properties == nullptr) return kAudioInvalidArgument;
  if (voice == nullptr) return kAudioOk;
  voice->directLevel = ReverbLevelToGain(properties->direct);
  ReverbVoiceSends* sends = engine != nullptr ? engine->reverbSends : nullptr;
  if (sends == nullptr) return kAudioOk;
  uint32_t selected = (properties->flags >> kReverbInstanceFlagShift) & 0xF;
  // Naming no instance means the first one.
  if (selected == 0) selected = 1;
  // True when exactly one bit is set: 4 & 3 is 0, while 5 & 4 is 4. Only then is a failed send
  // reported; with several instances the rest are still tried and the errors dropped.
  const bool single = (selected & (selected - 1)) == 0;
  for (int32_t instance = 0; instance < kReverbInstanceCount; ++instance) {
    if ((selected & (1u << instance)) != 0) {
      const int32_t result = sends->SetVoiceProperties(instance, voice->slot, properties);
      if (single && result != kAudioOk) return result;
      continue;
    }
    ReverbVoiceProperties kept;
    if (sends->GetVoiceProperties(instance, voice->slot, &kept) != kAudioOk) continue;
    // The direct level belongs to the voice as a whole, so instances that were not named take it
    // as well while keeping the rest of their record.
    kept.direct = properties->direct;
    sends->SetVoiceProperties(instance, voice->slot, &kept);
  }
  return kAudioOk;
}

int32_t VoiceChannel::GetReverbProperties(ReverbVoiceProperties* properties) {
  if (properties == nullptr) return kAudioInvalidArgument;
  if (voice == nullptr) return kAudioOk;
  ReverbVoiceSends* sends = engine != nullptr ? engine->reverbSends : nullptr;
  if (sends == nullptr) return kAudioOk;
  // The flags are input here: they choose the instance before the same structure is passed on to
  // be filled. The lowest of the three bits wins, and none of them means instance 0.
  const uint32_t bits = properties->flags;
  const int32_t instance = (bits & 0x20) != 0 ? 1 : (bits & 0x40) != 0 ? 2 : (bits & 0x80) != 0 ? 3 : 0;
  return sends->GetVoiceProperties(instance, voice->slot, properties);
}
