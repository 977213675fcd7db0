/*
 * Holds a sound's settings, parts, playlist, markers and lifetime, and fills the buffers of
 * streams. Many setters change the sound itself and then repeat the call for its channel parts,
 * while the part and playlist methods keep the total length equal to the sum of the entries.
 * Stream data flows from Refill or DecodeInto through Fill, which locks a range, to FillRegion,
 * which picks the source, loops and pads with silence, and on to ReadDecoded, which pulls from the
 * codec. One codec can serve a stream and its parts, so codecShared records who must not release
 * it. Release takes the object apart in a fixed order and frees it.
 */
#include "audio/engine/core/sound_resource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/async_open_worker.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// These are the units that ToSamples and FromSamples can convert between; other units are refused
// by the callers or handed to the codec.
bool KnownUnit(uint32_t unit) {
  return unit == kAudioUnitMilliseconds || unit == kAudioUnitSamples || unit == kAudioUnitSampleBytes;
}

// For these formats a byte count stands in for a sample count, so BytesToSamples returns its input
// unchanged.
bool CountsBytes(int32_t format) { return (format >= 10 && format <= 13) || format == 15; }

template <class T>
int32_t MakeSound(AudioEngine* engine, T** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* memory = GetAudioMemory().Allocate(sizeof(T), __FILE__, __LINE__, 0, false);
  if (memory == nullptr) return kAudioOutOfMemory;
  // Made adds no members to T, so a block of sizeof(T) bytes holds it.
  struct Made : T {};
  T* sound = new (memory) Made();
  sound->engine = engine;
  if (engine != nullptr) sound->defaultFrequency = static_cast<float>(kDefaultUnitFrequency);
  *out = sound;
  return kAudioOk;
}

}  // namespace

// Parts go before the sound, because the sound's own Release merely detaches ordinary sub-sounds.
// A part that is released clears its slot in the table but not partCount, so the loop stays valid.
// The keep argument is compared with the root alone.
void ReleaseSoundTree(SoundResource* sound, const SoundResource* keep) {
  if (sound == nullptr) return;
  for (int32_t i = 0; i < sound->partCount; ++i)
    if (sound->parts[i] != nullptr) sound->parts[i]->Release();
  if (sound != keep) sound->Release();
}

// A format that cannot be converted gives 0, which callers such as LoadRange and ZeroRange take as
// nothing to do.
uint32_t SamplesToBytes(uint32_t samples, int32_t format, int32_t channels) {
  uint32_t bytes = 0;
  return SampleFormatBytes(format, samples, channels, &bytes) == kAudioOk ? bytes : 0;
}

uint32_t BytesToSamples(uint32_t bytes, int32_t format, int32_t channels) {
  if (CountsBytes(format)) return bytes;
  if (channels <= 0) return 0;
  const uint64_t c = static_cast<uint64_t>(channels);
  switch (format) {
    case 1: case 2: case 3: case 4: case 5:
      // At 16 bits and 2 channels, 400 bytes are 400 * 8 / 16 / 2 = 100 samples. The product is
      // formed in 64 bits because bytes * 8 overflows 32 bits from 512 MiB on.
      return static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 8u / static_cast<uint64_t>(SampleFormatBits(format)) / c);
    case 6: return static_cast<uint32_t>(bytes / (8u * c) * 14u);
    // The block formats count whole blocks only: 100 bytes of one channel hold 2 blocks of 36
    // bytes, so 128 samples, and the 28 bytes left over add nothing.
    case 7: return static_cast<uint32_t>(bytes / (36u * c) * 64u);
    case 8: case 9: return static_cast<uint32_t>(bytes / (16u * c) * 28u);
    default: return 0;
  }
}

SoundResource::SoundResource() {
  // List walks find the sound through the node's owner, as SoundLimitGroup::GetPlayingCount does.
  engineNode.owner = this;
  limitGroupNode.owner = this;
}

SoundResource::~SoundResource() = default;

int32_t SoundResource::Create(AudioEngine* engine, SoundResource** out) { return MakeSound(engine, out); }

int32_t StreamSound::Create(AudioEngine* engine, StreamSound** out) { return MakeSound(engine, out); }

// At a default frequency of 48000, 1500 milliseconds become 72000 samples. The result is
// truncated, and a unit that is neither bytes nor milliseconds is taken as samples already.
uint32_t SoundResource::ToSamples(uint32_t value, uint32_t unit) const {
  if (unit == kAudioUnitSampleBytes) return BytesToSamples(value, format, channels);
  if (unit == kAudioUnitMilliseconds)
    return static_cast<uint32_t>(static_cast<double>(value) * 0.001 * static_cast<double>(defaultFrequency));
  return value;
}

uint32_t SoundResource::FromSamples(uint32_t samples, uint32_t unit) const {
  if (unit == kAudioUnitSampleBytes) return SamplesToBytes(samples, format, channels);
  if (unit == kAudioUnitMilliseconds) {
    // Without a rate there is no duration, and the check also keeps the division below from
    // dividing by zero.
    if (defaultFrequency <= 0.0f) return kSoundUnknownLength;
    return static_cast<uint32_t>(static_cast<double>(samples) * 1000.0 / static_cast<double>(defaultFrequency));
  }
  return samples;
}

// Volume, pan and priority are clamped rather than refused, so the call succeeds for out-of-range
// values. The frequency is stored as given. The parts receive the caller's values and clamp them
// themselves.
int32_t SoundResource::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
  defaultFrequency = frequency;
  defaultVolume = std::clamp(volume, 0.0f, 1000.0f);
  defaultPan = std::clamp(pan, kSoundLowerPan, 1.0f);
  defaultPriority = std::clamp(priority, 0, 256);
  ForEachChannelPart([&](SoundResource* part) { part->SetDefaults(frequency, volume, pan, priority); });
  return kAudioOk;
}

int32_t SoundResource::GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const {
  if (frequency != nullptr) *frequency = defaultFrequency;
  if (volume != nullptr) *volume = defaultVolume;
  if (pan != nullptr) *pan = defaultPan;
  if (priority != nullptr) *priority = defaultPriority;
  return kAudioOk;
}

// A negative argument means leave it alone: (-1, 0.1, -1) changes the volume variation and keeps
// the other two.
int32_t SoundResource::SetPlayVariation(float frequency, float volume, float pan) {
  if (frequency >= 0.0f) frequencyVariation = frequency;
  if (volume >= 0.0f) volumeVariation = volume;
  if (pan >= 0.0f) panVariation = pan;
  ForEachChannelPart([&](SoundResource* part) { part->SetPlayVariation(frequency, volume, pan); });
  return kAudioOk;
}

int32_t SoundResource::GetPlayVariation(float* frequency, float* volume, float* pan) const {
  if (frequency != nullptr) *frequency = frequencyVariation;
  if (volume != nullptr) *volume = volumeVariation;
  if (pan != nullptr) *pan = panVariation;
  return kAudioOk;
}

int32_t SoundResource::Set3DDistanceRange(float minimum, float maximum) {
  // Refused before anything is stored, so a bad range leaves the old one in place. Equal distances
  // are accepted.
  if (minimum < 0.0f || maximum < 0.0f || minimum > maximum) return kAudioInvalidArgument;
  minDistance = minimum;
  maxDistance = maximum;
  ForEachChannelPart([&](SoundResource* part) { part->Set3DDistanceRange(minimum, maximum); });
  return kAudioOk;
}

int32_t SoundResource::Get3DDistanceRange(float* minimum, float* maximum) const {
  if (minimum != nullptr) *minimum = minDistance;
  if (maximum != nullptr) *maximum = maxDistance;
  return kAudioOk;
}

// Angles and volume are pulled into range instead of refused, unlike the distances of
// Set3DDistanceRange.
int32_t SoundResource::Set3DCone(float inside, float outside, float outsideVolume) {
  coneInside = std::clamp(inside, 0.0f, kSoundFullCircle);
  coneOutside = std::clamp(outside, 0.0f, kSoundFullCircle);
  coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1000.0f);
  ForEachChannelPart([&](SoundResource* part) { part->Set3DCone(inside, outside, outsideVolume); });
  return kAudioOk;
}

int32_t SoundResource::Get3DCone(float* inside, float* outside, float* outsideVolume) const {
  if (inside != nullptr) *inside = coneInside;
  if (outside != nullptr) *outside = coneOutside;
  if (outsideVolume != nullptr) *outsideVolume = coneOutsideVolume;
  return kAudioOk;
}

// The curve is not copied: the sound keeps the caller's pointer, so the array must stay alive and
// ordered until another curve, or a count of 0, replaces it.
int32_t SoundResource::Set3DDistanceCurve(RolloffPoint* points, int32_t count) {
  if (count < 0 || (count > 0 && points == nullptr)) return kAudioInvalidArgument;
  for (int32_t i = 1; i < count; ++i) {
    // Distances must rise strictly, so two points at one distance are refused. Written with a
    // negation, the test also refuses a distance that is not a number.
    if (!(points[i].distance > points[i - 1].distance)) return kAudioInvalidArgument;
    if (points[i].level < 0.0f || points[i].level > 1.0f) return kAudioInvalidArgument;
  }
  rolloffPoints = count > 0 ? points : nullptr;
  rolloffCount = count;
  return kAudioOk;
}

int32_t SoundResource::Get3DDistanceCurve(RolloffPoint** points, int32_t* count) const {
  if (points != nullptr) *points = rolloffPoints;
  if (count != nullptr) *count = rolloffCount;
  return kAudioOk;
}

int32_t SoundResource::SetMode(uint32_t bits) {
  constexpr uint32_t kLoops = kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidirectional;
  // When several loop bits are given, off wins over normal and normal over bidirectional. With
  // none given, the present loop mode stays.
  if ((bits & kLoops) != 0) {
    const uint32_t loop = (bits & kSoundLoopOff) != 0      ? kSoundLoopOff
                          : (bits & kSoundLoopNormal) != 0 ? kSoundLoopNormal
                                                           : kSoundLoopBidirectional;
    mode = (mode & ~kLoops) | loop;
    if (IsStream() && loop != kSoundLoopOff && (stateFlags & kSoundStreamOption) == 0)
      stateFlags &= ~kSoundStreamPositionState;
  }
  // Each other group: a member asked for replaces the group (the first member wins).
  const uint32_t groups[][4] = {{kSound2D, kSound3D, 0, 0},
                                {kSoundHeadRelative, kSoundWorldRelative, 0, 0},
                                {kSoundRolloffInverse, kSoundRolloffLinear, kSoundRolloffLinearSquare,
                                 kSoundRolloffCustom}};
  for (const auto& group : groups) {
    // The whole group is cleared before the chosen member is set, so at most one stays on. Asking
    // for both 2D and 3D gives 2D, the first in its row; asking for neither changes nothing.
    const uint32_t all = group[0] | group[1] | group[2] | group[3];
    for (const uint32_t member : group) {
      // Zeros merely pad the shorter rows and are skipped.
      if (member != 0 && (bits & member) != 0) {
        mode = (mode & ~all) | member;
        break;
      }
    }
  }
  // The two switches work differently from the groups: they are copied as given, so leaving one
  // out turns it off.
  mode = (mode & ~(kSoundSwitchA | kSoundSwitchB)) | (bits & (kSoundSwitchA | kSoundSwitchB));
  ForEachChannelPart([&](SoundResource* part) { part->SetMode(bits); });
  // Comes last, when the sound and its channel parts already hold the new loop mode.
  return LoopChanged();
}

int32_t SoundResource::GetMode(uint32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = mode;
  return kAudioOk;
}

int32_t SoundResource::SetRepeatCount(int32_t count) {
  if (count < -1) return kAudioInvalidArgument;
  if (IsStream()) {
    // A stream that is still opening is refused before either count changes.
    if (openState != kSoundReady && openState != kSoundSeekPending) return kAudioNotReady;
    // The stream counts its passes down in this copy, in FillRegion, so loopCount keeps the number
    // that was set and GetRepeatCount returns it unchanged.
    static_cast<StreamSound*>(this)->loopCountCopy = count;
  }
  loopCount = count;
  ForEachChannelPart([&](SoundResource* part) { part->SetRepeatCount(count); });
  return kAudioOk;
}

int32_t SoundResource::GetRepeatCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = loopCount;
  return kAudioOk;
}

// The end is inclusive. In a sound of 1000 samples, start 100 and end 0 give s = 100 and e = 999,
// so a loop length of 900. A start past the end falls back to 0, and a range in which s is not
// below e is refused with the old loop kept.
int32_t SoundResource::SetLoopRange(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
  if (!KnownUnit(startUnit) || !KnownUnit(endUnit)) return kAudioUnsupported;
  uint32_t s = ToSamples(start, startUnit);
  uint32_t e = ToSamples(end, endUnit);
  if (s >= length) s = 0;
  if (e >= length || e == 0) e = length - 1;
  if (s >= e) return kAudioInvalidArgument;
  loopStart = s;
  loopLength = e - s + 1;
  const bool looping = (mode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0;
  // A looping stream may already hold decoded data that follows the old loop; the flag stays up
  // until Refill has run.
  if (IsStream() && looping && (loopStart != 0 || loopLength != length)) stateFlags |= kSoundDataChanged;
  ForEachChannelPart([&](SoundResource* part) { part->SetLoopRange(start, startUnit, end, endUnit); });
  return LoopChanged();
}

int32_t SoundResource::GetLoopRange(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const {
  if (!KnownUnit(startUnit) || !KnownUnit(endUnit)) return kAudioUnsupported;
  if (start != nullptr) *start = FromSamples(loopStart, startUnit);
  // Returns the last sample inside the loop, matching what SetLoopRange takes: 100 + 900 - 1 =
  // 999.
  if (end != nullptr) *end = FromSamples(loopStart + loopLength - 1, endUnit);
  return kAudioOk;
}

int32_t SoundResource::GetLength(uint32_t* out, uint32_t unit) const {
  if (out == nullptr) return kAudioInvalidArgument;
  switch (unit) {
    // An unknown length is passed through as it is, because converting it would turn the marker
    // into an ordinary number of milliseconds.
    case kAudioUnitMilliseconds:
      *out = length == kSoundUnknownLength ? kSoundUnknownLength : FromSamples(length, unit);
      return kAudioOk;
    case kAudioUnitSamples: *out = length; return kAudioOk;
    case kAudioUnitSampleBytes: *out = SamplesToBytes(length, format, channels); return kAudioOk;
    case kSoundUnitPlaylistCount: *out = static_cast<uint32_t>(playlistCount); return kAudioOk;
    default:
      *out = 0;
      // Any other unit is a matter for the codec, which may count in units the sound knows nothing
      // of; the output is already 0 if there is no codec.
      if (codec == nullptr) return kAudioNotSupported;
      return codec->GetLength(out, unit);
  }
}

int32_t SoundResource::GetFormat(int32_t* kindOut, int32_t* formatOut, int32_t* channelsOut, int32_t* bitsOut) const {
  if (kindOut != nullptr) *kindOut = kind;
  if (formatOut != nullptr) *formatOut = format;
  if (channelsOut != nullptr) *channelsOut = channels;
  if (bitsOut != nullptr) *bitsOut = SampleFormatBits(format);
  return kAudioOk;
}

int32_t SoundResource::GetCodecChannelCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  if (codec == nullptr || codec->descriptor.getWaveFormat == nullptr) return kAudioUnsupported;
  WaveFormatRecord record{};
  // Asks the codec instead of returning the channels field. A sound without a parent has index -1
  // and asks for sub-sound 0.
  const int32_t result = codec->descriptor.getWaveFormat(&codec->state, indexInParent < 0 ? 0 : indexInParent, &record);
  if (result != kAudioOk) return result;
  *out = record.channels;
  return kAudioOk;
}

// Copies the text, cut at kSoundNameLength characters; null frees the name. The wide-names mode
// bit decides how both the text and the stored name are read.
int32_t SoundResource::SetName(const void* text) {
  const bool wide = (mode & kSoundWideNames) != 0;
  const size_t unit = wide ? sizeof(char16_t) : 1;
  if (text == nullptr) {
    GetAudioMemory().Free(name, __FILE__, __LINE__);
    name = nullptr;
    return kAudioOk;
  }
  if (name == nullptr) {
    // The block is sized once for the longest wide name whichever mode is set, so later names
    // reuse it without another allocation.
    name = GetAudioMemory().Allocate((kSoundNameLength + 1) * sizeof(char16_t), __FILE__, __LINE__, 0, true);
    if (name == nullptr) return kAudioOutOfMemory;
  }
  int32_t count = 0;
  if (wide) {
    const char16_t* from = static_cast<const char16_t*>(text);
    while (count < kSoundNameLength && from[count] != 0) ++count;
  } else {
    const char* from = static_cast<const char*>(text);
    while (count < kSoundNameLength && from[count] != 0) ++count;
  }
  std::memcpy(name, text, static_cast<size_t>(count) * unit);
  // The terminator is one character wide, 2 bytes for wide names and 1 otherwise.
  std::memset(static_cast<char*>(name) + static_cast<size_t>(count) * unit, 0, unit);
  return kAudioOk;
}

int32_t SoundResource::GetName(void* buffer, int32_t bufferLength) const {
  if (buffer == nullptr || bufferLength <= 0) return kAudioInvalidArgument;
  const bool wide = (mode & kSoundWideNames) != 0;
  const int32_t unit = wide ? 2 : 1;
  // Never more characters than the name holds nor than the caller's buffer takes with its terminator.
  const int32_t room = std::min(kSoundNameLength, bufferLength / unit - 1);
  if (room < 0) return kAudioInvalidArgument;
  int32_t count = 0;
  if (name != nullptr) {
    if (wide) {
      const char16_t* from = static_cast<const char16_t*>(name);
      while (count < room && from[count] != 0) ++count;
    } else {
      const char* from = static_cast<const char*>(name);
      while (count < room && from[count] != 0) ++count;
    }
    std::memcpy(buffer, name, static_cast<size_t>(count * unit));
  }
  // Written for an unnamed sound too, which therefore returns an empty string.
  std::memset(static_cast<char*>(buffer) + count * unit, 0, static_cast<size_t>(unit));
  return kAudioOk;
}

int32_t SoundResource::SetPartTableSize(int32_t count) {
  // The table is sized once: a second call is refused, since the existing table may already hold
  // parts. A count of 0 leaves it null.
  if (count < 0 || parts != nullptr) return kAudioInvalidArgument;
  if (count == 0) return kAudioOk;
  parts = static_cast<SoundResource**>(
      GetAudioMemory().Allocate(sizeof(SoundResource*) * static_cast<size_t>(count), __FILE__, __LINE__, 0, true));
  if (parts == nullptr) return kAudioOutOfMemory;
  partCount = count;
  return kAudioOk;
}

// The order of the tests picks the error: a difference in kind is reported before one in format,
// and the need for software mixing last. On a match the result is left untouched.
bool SoundResource::PartMatches(const SoundResource* part, int32_t* result) const {
  if (part->IsStream() != IsStream() || ((part->mode ^ mode) & kSoundCompressedInMemory) != 0) {
    *result = kAudioMixedSubSoundKinds;
  } else if (part->format != format || part->channels != channels) {
    *result = kAudioUnsupported;
  } else if (!part->IsStream() && (part->mode & kSoundSoftware) == 0) {
    *result = kAudioNeedsSoftware;
  } else {
    return true;
  }
  return false;
}

bool SoundResource::HoldsPartOpen(int32_t index) const {
  if (!IsStream() || index < 0 || index >= partCount || parts == nullptr || parts[index] == nullptr) return false;
  const auto* stream = static_cast<const StreamSound*>(this);
  // Both must name the part. OpenPart sets openedPart at its start and currentSubsound near its
  // end, so while a move is under way the new part does not yet count as held.
  return stream->openedPart == index && codec != nullptr && codec->currentSubsound == index;
}

// Puts a part into a slot, or empties the slot when part is null. The part that was there is
// detached but not released, so it remains its owner's to release.
int32_t SoundResource::SetPart(int32_t index, SoundResource* part) {
  if (index < 0 || index >= partCount) return kAudioInvalidArgument;
  if (part != nullptr && part->parent != nullptr) return kAudioAlreadyHasParent;
  if (HoldsPartOpen(index)) return kAudioHeldByParent;
  int32_t refused = kAudioOk;
  // Only a playlist requires the parts to be alike, because its entries are played one after
  // another as a single sound.
  if (playlist != nullptr && part != nullptr && !PartMatches(part, &refused)) return refused;
  const bool software = (mode & kSoundSoftware) != 0;
  // The playlist entries that change: their old start and the change of their length, so that the
  // voices playing the sound can be corrected once the locks are left.
  uint32_t changedStart = 0;
  int64_t lengthChange = 0;
  bool playlistChanged = false;
  {
    HeldLock stream(IsStream() && engine != nullptr ? engine->streamLocks[0] : nullptr);
    HeldLock graph(engine != nullptr && software && ((format >= 1 && format <= 5) || playlist != nullptr)
                       ? engine->graphLock
                       : nullptr);
    // The old part loses both parent and index, so it can be placed in a table again.
    SoundResource* old = parts[index];
    if (old != nullptr) {
      old->parent = nullptr;
      old->indexInParent = -1;
      --partsFilled;
    }
    parts[index] = part;
    if (part != nullptr) {
      part->parent = this;
      part->indexInParent = index;
      ++partsFilled;
      // A stream part without a codec borrows this stream's. The flag keeps the part's Release
      // from freeing a codec it does not own.
      if (part->IsStream() && part->codec == nullptr) {
        part->codec = codec;
        part->codecShared = true;
      }
    }
    if (playlist != nullptr) {
      const uint32_t newLength = part != nullptr ? part->length : 0;
      uint32_t start = 0;
      // A part may occur several times. With entries of 100, 50 and 100 where part 0 is first and
      // last, replacing it by one of 80 gives changedStart 0, lengthChange -40 and a total of 210
      // instead of 250.
      for (int32_t i = 0; i < playlistCount; ++i) {
        if (playlist[i].index == index) {
          if (!playlistChanged) changedStart = start;
          playlistChanged = true;
          lengthChange += static_cast<int64_t>(newLength) - playlist[i].length;
          start += playlist[i].length;
          length = length - playlist[i].length + newLength;
          playlist[i].length = newLength;
        } else {
          // Starts are summed from the old lengths, since voices already playing still hold
          // positions in the old layout.
          start += playlist[i].length;
        }
      }
      // The old loop may reach past the new length, so it goes back to the whole sound.
      loopStart = 0;
      loopLength = length;
    }
  }
  if (playlistChanged && software && format >= 1 && format <= 5 && engine != nullptr) {
    engine->CorrectVoicesOfSound(this, changedStart, lengthChange);
  }
  return kAudioOk;
}

// For a stream this is more than a lookup: the codec shared by the parts is moved to the one asked
// for, directly or on the worker. For other sounds it just returns the slot, which may be null.
int32_t SoundResource::GetPart(int32_t index, SoundResource** out) {
  if (out == nullptr || index < 0 || index >= partCount) return kAudioInvalidArgument;
  SoundResource* part = parts[index];
  // A move that was queued earlier is still running, so the caller has to ask again later.
  if (part != nullptr && IsStream() && (mode & kSoundNonBlocking) != 0 && part->IsStream() &&
      part->openState == kSoundMovingPart)
    return kAudioNotReady;
  if (part != nullptr && IsStream() && (mode & kSoundNonBlocking) != 0 && part->IsStream() && part->codec != nullptr &&
      part->codec->currentSubsound != index) {
    // The shared reader moves there on the worker that opened the stream: entry and stream wait in
    // open state 5 meanwhile. An entry without a request of its own shares the stream's.
    if (part->asyncOpen == nullptr && asyncOpen != nullptr) {
      part->asyncOpen = asyncOpen;
      // The request now has one more holder. Release counts the references down and frees it with
      // the last one.
      ++asyncOpen->references;
    }
    AsyncOpenRequest* request = part->asyncOpen != nullptr ? reinterpret_cast<AsyncOpenRequest*>(part->asyncOpen) : nullptr;
    AsyncOpenWorker* worker = request != nullptr ? request->worker : nullptr;
    if (worker == nullptr) return kAudioNotReady;
    // A request still queued (a seek, another change) takes no second place.
    if (request->link.owner != nullptr) return kAudioNotReady;
    static_cast<StreamSound*>(part)->openedPart = index;
    // Success means the move was queued. The part is handed out while it still moves, so its load
    // state has to be watched before it is played.
    const int32_t result = worker->Queue(part, kSoundMovingPart);
    if (result != kAudioOk) return result;
  }
  if (part != nullptr && IsStream() && (mode & kSoundNonBlocking) == 0 && part->IsStream() && part->codec != nullptr &&
      part->codec->currentSubsound != index) {
    StreamSound* stream = static_cast<StreamSound*>(part);
    // Passing true skips the stopping of voices and the early return that OpenPart has for calls
    // not made by the reader.
    int32_t result = stream->OpenPart(index, true);
    if (result == kAudioOk) result = stream->ResetAndSeek(0);
    if (result == kAudioOk) {
      // With the position at 0, Refill decodes the buffer in one go from its start.
      stream->bufferPosition = 0;
      result = stream->Refill();
      // A part shorter than the buffer ends during the refill; FillRegion has padded it with
      // silence, so this is no failure.
      if (result == kAudioEndOfData) result = kAudioOk;
    }
    if (result != kAudioOk) return result;
  }
  *out = part;
  return kAudioOk;
}

int32_t SoundResource::GetPartCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = partCount;
  return kAudioOk;
}

// Makes the sound play the named parts in sequence; null indices stand for parts 0 to count - 1.
// Null with a count of 0 removes the playlist, while an array with a count of 0 is refused.
int32_t SoundResource::SetPartPlaylist(const int32_t* indices, int32_t count) {
  HeldLock stream(engine != nullptr ? engine->streamLocks[0] : nullptr);
  if (parts == nullptr) return kAudioSubSoundsMissing;
  if ((indices != nullptr && count == 0) || count < 0) return kAudioInvalidArgument;
  if ((mode & kSoundSoftware) == 0 && !IsStream()) return kAudioNeedsSoftware;
  // Voices are stopped before the playlist they may be walking is replaced and freed.
  if (engine != nullptr) engine->StopVoicesOfSound(this);
  // A parent that has no parts or no format yet takes both format and channels from the first part
  // present, and the remaining parts are checked against that.
  bool empty = partsFilled == 0 || format == 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = indices != nullptr ? indices[i] : i;
    if (index < 0 || index >= partCount) return kAudioInvalidArgument;
    SoundResource* part = parts[index];
    // An empty slot is allowed in a playlist; it gets length 0 below, and SetPart can fill in its
    // length later.
    if (part == nullptr) continue;
    if (empty) {
      format = part->format;
      channels = part->channels;
      empty = false;
    }
    int32_t refused = kAudioOk;
    if (!PartMatches(part, &refused)) return refused;
  }
  PlaylistEntry* fresh = nullptr;
  if (count > 0) {
    // The new table is allocated before the old one is freed, so running out of memory leaves the
    // old playlist in use.
    fresh = static_cast<PlaylistEntry*>(
        GetAudioMemory().Allocate(sizeof(PlaylistEntry) * static_cast<size_t>(count), __FILE__, __LINE__, 0, false));
    if (fresh == nullptr) return kAudioOutOfMemory;
  }
  uint32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = indices != nullptr ? indices[i] : i;
    fresh[i].index = index;
    fresh[i].length = parts[index] != nullptr ? parts[index]->length : 0;
    total += fresh[i].length;
  }
  GetAudioMemory().Free(playlist, __FILE__, __LINE__);
  playlist = fresh;
  playlistCount = count;
  // Entries of 100 and 50 samples make a sound of 150, looped as a whole until SetLoopRange
  // narrows it.
  length = total;
  loopStart = 0;
  loopLength = total;
  return kAudioOk;
}

int32_t SoundResource::GetParent(SoundResource** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = parent;
  return kAudioOk;
}

// Moves the sound between groups. Null selects the engine's master group, and a sound without an
// engine can end up in no group at all.
int32_t SoundResource::SetLimitGroup(SoundLimitGroup* group) {
  if (group == nullptr && engine != nullptr) group = engine->masterLimitGroup;
  // Without an initialised engine there is no process lock and no other thread to keep out.
  const bool locked = AudioProcessLock(true) == kAudioOk;
  if (limitGroup != nullptr) {
    AudioList::Unlink(&limitGroupNode);
    --limitGroup->soundCount;
  }
  limitGroup = group;
  if (group != nullptr) {
    limitGroupNode.owner = this;
    // Inserting before the list head appends the sound at the end of the group's list.
    AudioList::InsertBefore(&limitGroupNode, &group->sounds);
    ++group->soundCount;
    if (engine != nullptr) {
      // A group that gains a sound moves to the engine's active list, out of the idle list where
      // Create put it.
      AudioList::Unlink(&group->link);
      group->link.owner = group;
      AudioList::InsertAfter(&group->link, &engine->activeLimitGroups);
    }
  }
  if (locked) AudioProcessLock(false);
  return kAudioOk;
}

int32_t SoundResource::GetLimitGroup(SoundLimitGroup** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = limitGroup;
  return kAudioOk;
}

int32_t SoundResource::SetUserData(void* value) {
  userData = value;
  return kAudioOk;
}

int32_t SoundResource::GetUserData(void** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = userData;
  return kAudioOk;
}

// A marker's index is its place in the list, so this runs after an insertion or a removal shifts
// the ones behind it.
void SoundResource::Renumber() {
  int32_t index = 0;
  for (AudioListNode* node = markers.next; node != &markers; node = node->next)
    static_cast<SoundMarker*>(node->owner)->index = index++;
}

// If *point is set, the marker is built in that record, which belongs to the caller; otherwise one
// is allocated. The markers stay sorted by offset. Passing false for renumber leaves the indices
// stale until a later Renumber, which suits adding many in a row.
int32_t SoundResource::AddMarkerInPlace(uint32_t offset, uint32_t unit, const char* markerName, SoundMarker** point,
                                        int32_t subsound, bool renumber) {
  if (!KnownUnit(unit)) return kAudioInvalidArgument;
  SoundMarker* marker = point != nullptr ? *point : nullptr;
  if (marker != nullptr) {
    *marker = SoundMarker();
    marker->inCallerRecord = true;
  } else {
    // Marker and name share one block, with the name directly behind the marker, so a single free
    // returns both.
    const size_t size = sizeof(SoundMarker) + (markerName != nullptr ? kSoundNameLength + 1 : 0);
    void* memory = GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, true);
    if (memory == nullptr) return kAudioOutOfMemory;
    marker = new (memory) SoundMarker();
    if (markerName != nullptr) marker->name = reinterpret_cast<char*>(marker + 1);
  }
  if (markerName != nullptr && marker->name != nullptr) {
    std::strncpy(marker->name, markerName, kSoundNameLength);
    marker->name[kSoundNameLength] = '\0';
  }
  marker->offset = ToSamples(offset, unit);
  // A value of -1 ties the marker to this sound's own slot in its parent.
  marker->subsound = subsound == -1 ? indexInParent : subsound;
  marker->sound = this;
  marker->node.owner = marker;
  // Equal offsets are passed over, so a new marker at 20 goes behind the ones already at 20 and
  // keeps the order of insertion.
  AudioListNode* at = markers.next;
  while (at != &markers && static_cast<SoundMarker*>(at->owner)->offset <= marker->offset) at = at->next;
  AudioList::InsertBefore(&marker->node, at);
  ++markerCount;
  if (renumber) Renumber();
  if (point != nullptr) *point = marker;
  return kAudioOk;
}

int32_t SoundResource::AddMarker(uint32_t offset, uint32_t unit, const char* markerName, SoundMarker** point) {
  // Clearing the pointer first makes AddMarkerInPlace allocate; a stale value here would be taken
  // for a record to build the marker in.
  if (point != nullptr) *point = nullptr;
  return AddMarkerInPlace(offset, unit, markerName, point, -1, true);
}

int32_t SoundResource::RemoveMarker(SoundMarker* point) {
  if (point == nullptr) return kAudioInvalidArgument;
  if (point->sound != this) return kAudioForeignSyncPoint;
  AudioList::Unlink(&point->node);
  // A marker in the caller's record is just unlinked, since its memory was never allocated here.
  if (!point->inCallerRecord) {
    point->~SoundMarker();
    GetAudioMemory().Free(point, __FILE__, __LINE__);
  }
  --markerCount;
  Renumber();
  return kAudioOk;
}

int32_t SoundResource::GetMarkerCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  // A sound without a parent counts all its markers. A part counts those carrying its own index,
  // so it has to walk the list.
  if (parent == nullptr) {
    *out = markerCount;
    return kAudioOk;
  }
  int32_t count = 0;
  for (const AudioListNode* node = markers.next; node != &markers; node = node->next)
    count += static_cast<const SoundMarker*>(node->owner)->subsound == indexInParent ? 1 : 0;
  *out = count;
  return kAudioOk;
}

int32_t SoundResource::GetMarker(int32_t index, SoundMarker** out) const {
  if (out == nullptr || index < 0) return kAudioInvalidArgument;
  int32_t at = 0;
  for (AudioListNode* node = markers.next; node != &markers; node = node->next) {
    SoundMarker* marker = static_cast<SoundMarker*>(node->owner);
    if (parent != nullptr && marker->subsound != indexInParent) continue;
    // The index counts matching markers only: for part 2 and markers of sub-sounds 0, 2 and 2,
    // index 1 is the third in the list.
    if (at++ == index) {
      *out = marker;
      return kAudioOk;
    }
  }
  return kAudioInvalidArgument;
}

int32_t SoundResource::GetMarkerInfo(SoundMarker* point, char* buffer, int32_t bufferLength, uint32_t* offset,
                                     uint32_t unit) const {
  if (point == nullptr || (buffer == nullptr && offset == nullptr)) return kAudioInvalidArgument;
  if (buffer != nullptr && bufferLength > 0) {
    const char* text = point->name != nullptr ? point->name : "";
    // strncpy writes no terminator when the text fills the space, hence the explicit one: a buffer
    // of 4 receives int from intro.
    std::strncpy(buffer, text, static_cast<size_t>(bufferLength - 1));
    buffer[bufferLength - 1] = '\0';
  }
  if (offset != nullptr) *offset = FromSamples(point->offset, unit);
  return kAudioOk;
}

int32_t SoundResource::Seek(int32_t subsound, uint32_t target) {
  if (codec == nullptr || codec->file == nullptr) return kAudioSeekOutOfRange;
  const int32_t result = codec->Seek(subsound, target, kAudioUnitSamples);
  if (result != kAudioOk) return result;
  uint32_t at = target;
  // The codec may land somewhere other than the target, so it is asked where it is. The target
  // stands in when it cannot tell. FillRegion measures the distance to the end from this position.
  if (codec->GetPosition(&at, kAudioUnitSamples) != kAudioOk) at = target;
  position = at;
  if (positionCallback != nullptr) positionCallback(this, subsound, at, kAudioUnitSamples);
  return kAudioOk;
}

// The decoder's state belongs to the old place in the data, so it is reset before the seek.
int32_t SoundResource::ResetAndSeek(uint32_t target) {
  if (codec == nullptr) return kAudioSeekOutOfRange;
  codec->ResetDecode();
  return Seek(indexInParent < 0 ? 0 : indexInParent, target);
}

// Reads on from the codec's present position in pieces, calling the read callback and advancing
// the position after each. The count in *read is valid with end of data and with errors too, once
// reading has begun.
int32_t SoundResource::ReadDecoded(void* buffer, uint32_t wanted, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (codec == nullptr) return kAudioNotFound;
  if (buffer == nullptr) return kAudioInvalidArgument;
  if (format == 14 || format > 15) return kAudioUnsupported;
  if (codec->file == nullptr) return kAudioNotSupported;
  WaveFormatRecord record{};
  if (codec->descriptor.getWaveFormat != nullptr) {
    const int32_t asked = codec->descriptor.getWaveFormat(&codec->state, indexInParent < 0 ? 0 : indexInParent, &record);
    if (asked != kAudioOk) return asked;
  }
  const uint32_t frame = format >= 1 && format <= 5 ? SamplesToBytes(1, format, channels) : 0;
  // A request of 1003 bytes with 4-byte frames becomes 1000, so that no frame is split.
  if (frame > 0) wanted -= wanted % frame;
  const uint32_t align = record.blockAlign > 0 ? record.blockAlign : 1;
  // Pieces are whole codec blocks. If kSoundReadBlock were 100, an alignment of 36 would give
  // pieces of 72, and one of 150 would give 150, because 100 / 150 * 150 is 0 and the maximum
  // steps in.
  const uint32_t block = std::max(align, kSoundReadBlock / align * align);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  int32_t result = kAudioOk;
  while (done < wanted) {
    const uint32_t piece = std::min(block, wanted - done);
    uint32_t got = 0;
    // A sound kept compressed takes the file's bytes as they are; others go through the decoder.
    if ((mode & kSoundCompressedInMemory) != 0) {
      result = codec->file->Read(out + done, 1, piece, &got);
    } else {
      result = codec->Read(out + done, piece, &got);
    }
    if (got > 0 && readCallback != nullptr) readCallback(this, out + done, got, readCallbackData);
    done += got;
    const uint32_t samples = (mode & kSoundCompressedInMemory) != 0 ? got / 2u : BytesToSamples(got, format, channels);
    position = length == kSoundUnknownLength ? position + samples : std::min(length, position + samples);
    if (result != kAudioOk || got == 0) {
      // A read that gives nothing without an error is turned into end of data, so that callers
      // looping on the result come to a stop.
      if (result == kAudioOk) result = kAudioEndOfData;
      break;
    }
  }
  if (read != nullptr) *read = done;
  return result;
}

// A plain sound has no sample memory to lock. LoadRange, ZeroRange and Fill reach the memory
// through this call, so they work for classes that override it.
int32_t SoundResource::Lock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) { return kAudioNotASample; }

int32_t SoundResource::Unlock(void*, void*, uint32_t, uint32_t) { return kAudioNotASample; }

// Decodes into the sound's own memory from wherever the codec stands: start places the data in the
// sound and does not seek. Data that ends early is a success, with the shorter count in *read.
int32_t SoundResource::LoadRange(uint32_t start, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  WaveFormatRecord record{};
  if (codec != nullptr && codec->descriptor.getWaveFormat != nullptr)
    codec->descriptor.getWaveFormat(&codec->state, indexInParent < 0 ? 0 : indexInParent, &record);
  const uint32_t align = record.blockAlign > 0 ? record.blockAlign : 1;
  // A larger alignment would make the block below 0, and the loop would then go round without
  // moving on.
  if (align > kSoundReadBlock) return kAudioInternal;
  const uint32_t block = kSoundReadBlock / align * align;
  uint32_t bytes = SamplesToBytes(count, format, channels);
  uint32_t offset = SamplesToBytes(start, format, channels);
  uint32_t total = 0;
  while (bytes > 0) {
    const uint32_t piece = std::min(block, bytes);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    int32_t result = Lock(offset, piece, &first, &second, &firstLength, &secondLength);
    if (result != kAudioOk) return result;
    if (first == nullptr) {
      // The lock succeeded, so it is given back even though it brought no memory.
      Unlock(first, second, firstLength, secondLength);
      return kAudioReadFailed;
    }
    uint32_t got = 0;
    result = ReadDecoded(first, firstLength, &got);
    Unlock(first, second, firstLength, secondLength);
    total += got;
    if (result == kAudioEndOfData) break;
    if (result != kAudioOk) return result;
    offset += piece;
    bytes -= piece;
  }
  if (read != nullptr) *read = BytesToSamples(total, format, channels);
  return kAudioOk;
}

// Clears in pieces of at most one read block, and clears both regions since a lock may come back
// in two.
int32_t SoundResource::ZeroRange(uint32_t start, uint32_t count) {
  uint32_t bytes = SamplesToBytes(count, format, channels);
  uint32_t offset = SamplesToBytes(start, format, channels);
  while (bytes > 0) {
    const uint32_t piece = std::min(kSoundReadBlock, bytes);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    const int32_t result = Lock(offset, piece, &first, &second, &firstLength, &secondLength);
    if (result != kAudioOk) return result;
    if (first != nullptr) std::memset(first, 0, firstLength);
    if (second != nullptr) std::memset(second, 0, secondLength);
    Unlock(first, second, firstLength, secondLength);
    offset += piece;
    bytes -= piece;
  }
  return kAudioOk;
}

// Works out the state to show without changing openState: a sound in use can show as playing, or
// as failed when its file reports an error.
int32_t SoundResource::GetLoadState(int32_t* state, uint32_t* percent, bool* starving, bool* busy) const {
  int32_t shown = openState;
  int32_t found = kAudioOk;
  AudioFile* file = codec != nullptr ? codec->file : nullptr;
  const uint64_t clock = engine != nullptr ? engine->mixClock.load() : 0;
  // A sound that stopped at the present mix clock still counts as playing, because the clock has
  // not moved on since.
  auto heard = [clock](const SoundResource* sound) { return sound->playingCount != 0 || sound->stopStamp == clock; };
  if ((stateFlags & kSoundInUse) != 0) {
    if (!IsStream()) {
      if (heard(this)) shown = kSoundPlaying;
    } else if (openState == kSoundReady && file != nullptr && engine != nullptr && (engine->initFlags & 0x1) == 0) {
      const int32_t error = file->LastFillResult();
      if (error != kAudioOk && error != kAudioEndOfData) {
        shown = kSoundOpenFailed;
        found = error;
        // The file's error is stored in the open request as well, since that result is the one
        // returned below.
        if (asyncOpen != nullptr) asyncOpen->result = error;
      } else if ((stateFlags & 0x40) == 0 || (file->Flags() & kAudioFileWaitingForFill) != 0) {
        shown = kSoundPlaying;
      } else {
        const SoundResource* now = this;
        const StreamSound* stream = static_cast<const StreamSound*>(this);
        // With a playlist, the part at the current entry is what can be heard, so its playing
        // count is the one to look at.
        if (playlist != nullptr && stream->currentEntry < playlistCount && parts != nullptr &&
            parts[playlist[stream->currentEntry].index] != nullptr)
          now = parts[playlist[stream->currentEntry].index];
        if (heard(now)) shown = kSoundPlaying;
      }
    }
  }
  if (state != nullptr) *state = shown;
  if (percent != nullptr)
    *percent = file != nullptr && (openState == kSoundReady || openState == 4) ? file->FillPercent() : 0;
  if (starving != nullptr) *starving = file != nullptr && (file->Flags() & kAudioFileWaitingForFill) != 0;
  if (busy != nullptr) *busy = file != nullptr && (file->Flags() & kAudioFileFillRunning) != 0;
  // The result of an open request takes precedence over what was found in the file.
  if (asyncOpen != nullptr) return asyncOpen->result;
  return found;
}

int32_t SoundResource::GetTag(const char* tagName, int32_t index, TagRecord* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  if (codec == nullptr || codec->tags == nullptr) return kAudioTagNotFound;
  return codec->tags->Get(tagName, index, out);
}

int32_t SoundResource::GetTagCount(int32_t* count, int32_t* updated) const {
  if (count == nullptr && updated == nullptr) return kAudioInvalidArgument;
  if (codec == nullptr || codec->tags == nullptr) return kAudioTagNotFound;
  return codec->tags->Count(count, updated);
}

int32_t SoundResource::GetEngine(AudioEngine** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = engine;
  return kAudioOk;
}

int32_t SoundResource::GetMusicChannelCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  // Music calls exist for codecs that supply the callback; for the rest the count reads 0 along
  // with the refusal.
  if (codec == nullptr || codec->descriptor.getMusicChannelCount == nullptr) return kAudioUnsupported;
  return codec->descriptor.getMusicChannelCount(&codec->state, out);
}

int32_t SoundResource::SetMusicChannelVolume(int32_t channel, float volume) {
  if (codec == nullptr || codec->descriptor.setMusicChannelVolume == nullptr) return kAudioUnsupported;
  return codec->descriptor.setMusicChannelVolume(&codec->state, channel, volume);
}

int32_t SoundResource::GetMusicChannelVolume(int32_t channel, float* volume) const {
  if (codec == nullptr || codec->descriptor.getMusicChannelVolume == nullptr) return kAudioUnsupported;
  return codec->descriptor.getMusicChannelVolume(&codec->state, channel, volume);
}

int32_t SoundResource::SetMusicSpeed(float speed) {
  if (codec == nullptr || codec->descriptor.setMusicSpeed == nullptr) return kAudioUnsupported;
  // The speed is held between 0.01 and 100, so 0 becomes 0.01 rather than a standstill.
  return codec->descriptor.setMusicSpeed(&codec->state, std::clamp(speed, 0.01f, 100.0f));
}

int32_t SoundResource::GetMusicSpeed(float* speed) const {
  if (codec == nullptr || codec->descriptor.getMusicSpeed == nullptr) return kAudioUnsupported;
  return codec->descriptor.getMusicSpeed(&codec->state, speed);
}

// Adds what this sound owns. Markers in caller records are left out, and so is a borrowed codec,
// which its owner reports; otherwise it would be counted once for each part.
int32_t SoundResource::ReportMemory(MemoryReport* report) {
  MemoryReport::Add(report, false, kMemoryCategorySounds,
                    ObjectSize() + static_cast<uint32_t>(sizeof(SoundResource*)) * static_cast<uint32_t>(partCount) +
                        static_cast<uint32_t>(sizeof(PlaylistEntry)) * static_cast<uint32_t>(playlistCount) +
                        (asyncOpen != nullptr ? static_cast<uint32_t>(sizeof(AsyncOpenRecord)) : 0u));
  if (name != nullptr)
    MemoryReport::Add(report, false, kMemoryCategoryNames, (kSoundNameLength + 1) * sizeof(char16_t));
  for (AudioListNode* node = markers.next; node != &markers; node = node->next) {
    const SoundMarker* marker = static_cast<const SoundMarker*>(node->owner);
    if (!marker->inCallerRecord)
      MemoryReport::Add(report, false, kMemoryCategorySyncPoints,
                        static_cast<uint32_t>(sizeof(SoundMarker)) + (marker->name != nullptr ? kSoundNameLength + 1 : 0));
  }
  if (codec != nullptr && !codecShared) codec->ReportMemory(report);
  for (int32_t i = 0; i < partCount; ++i)
    if (parts[i] != nullptr) parts[i]->ReportMemory(report);
  return kAudioOk;
}

// Every refusal comes before the first change, so a refused sound is intact and can be released
// again later. From the releasing flag on, the call runs through to the end and the pointer is
// dead.
int32_t SoundResource::Release() {
  if ((stateFlags & kSoundReleasing) != 0) return kAudioInvalidHandle;
  if ((stateFlags & kSoundBusyFirst) != 0) return kAudioBusy;
  if ((stateFlags & kSoundBusySecond) != 0) return kAudioBusySecond;
  // A worker is still completing the sound.
  if (asyncOpen != nullptr &&
      (openState == kSoundOpening || openState == kSoundOpeningFile || openState == kSoundProbing))
    return kAudioNotReady;
  // A part that its parent stream has open stays, unless the parent is itself being released.
  if (parent != nullptr && (parent->stateFlags & kSoundReleasing) == 0 && parent->HoldsPartOpen(indexInParent)) {
    return kAudioHeldByParent;
  }
  // Set before anything is torn down: a second Release is turned away, and the parts see that
  // their parent is going.
  stateFlags |= kSoundReleasing;
  // Voices playing the sound stop before it goes.
  if (engine != nullptr) engine->StopVoicesOfSound(this);
  while (!AudioList::IsEmpty(&markers)) {
    SoundMarker* marker = static_cast<SoundMarker*>(markers.next->owner);
    AudioList::Unlink(&marker->node);
    if (!marker->inCallerRecord) {
      marker->~SoundMarker();
      GetAudioMemory().Free(marker, __FILE__, __LINE__);
    }
  }
  markerCount = 0;
  GetAudioMemory().Free(playlist, __FILE__, __LINE__);
  GetAudioMemory().Free(name, __FILE__, __LINE__);
  // Several sounds can share one open request through GetPart, so the last to let go frees it.
  if (asyncOpen != nullptr && --asyncOpen->references <= 0) GetAudioMemory().Free(asyncOpen, __FILE__, __LINE__);
  if (limitGroup != nullptr) {
    AudioList::Unlink(&limitGroupNode);
    --limitGroup->soundCount;
  }
  // The parent's slot is emptied so that it does not keep a pointer to freed memory. Its partCount
  // stays, since that is the size of the table.
  if (parent != nullptr && parent->parts != nullptr && indexInParent >= 0 && indexInParent < parent->partCount &&
      parent->parts[indexInParent] == this) {
    parent->parts[indexInParent] = nullptr;
    --parent->partsFilled;
  }
  // The channel parts the engine split the sound into go with it; other sub-sounds are the caller's.
  const bool channelParts = kind == kSoundKindParentOfParts;
  for (int32_t i = 0; i < partCount; ++i) {
    if (parts[i] == nullptr) continue;
    SoundResource* part = parts[i];
    // Parent and index are cleared first, so that a part released below does not reach back into
    // this table.
    part->parent = nullptr;
    part->indexInParent = -1;
    // The borrowed codec is taken away from the part because it may be freed further down.
    if (part->codecShared && part->codec == codec) {
      part->codec = nullptr;
      part->codecShared = false;
    }
    parts[i] = nullptr;
    if (channelParts) part->Release();
  }
  GetAudioMemory().Free(parts, __FILE__, __LINE__);
  if (interleaveScratch != nullptr) GetAudioMemory().Free(interleaveScratch, __FILE__, __LINE__);
  // Comes after the parts have dropped it, and only when this sound owns it.
  if (codec != nullptr && !codecShared) CodecInstance::Release(codec);
  AudioList::Unlink(&engineNode);
  // The destructor runs by hand to match the placement new in MakeSound; the allocator then takes
  // the block back.
  this->~SoundResource();
  GetAudioMemory().Free(this, __FILE__, __LINE__);
  return kAudioOk;
}

// Reports streamPosition, not position: the latter runs ahead as data is decoded into the buffer.
int32_t StreamSound::GetPosition(uint32_t* out, uint32_t unit) const {
  if (openState != kSoundReady && openState != kSoundSeekPending) return kAudioNotReady;
  if (out == nullptr) return kAudioInvalidArgument;
  if (unit == kAudioUnitSamples || unit == kAudioUnitMilliseconds || unit == kAudioUnitSampleBytes) {
    *out = FromSamples(streamPosition, unit);
    return kAudioOk;
  }
  if (unit == kSoundUnitPlaylistEntry) {
    *out = static_cast<uint32_t>(currentEntry);
    return kAudioOk;
  }
  if (codec == nullptr) return kAudioNotSupported;
  return codec->GetPosition(out, unit);
}

int32_t StreamSound::SetPosition(uint32_t value, uint32_t unit) {
  const uint32_t samples = ToSamples(value, unit);
  const bool looping = (mode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0;
  // With a loop of 500 samples from 100, last is 599 and a seek to 600 is refused. Without a loop
  // the length itself is accepted, which places the stream at its end.
  const uint32_t last = looping ? loopStart + loopLength - 1 : length;
  if (length != kSoundUnknownLength && samples > last) return kAudioPastEnd;
  // A file that cannot seek accepts just the request to stay at the start, so asking for 0 while
  // at 0 succeeds.
  if (codec != nullptr && codec->file != nullptr && (codec->file->Flags() & kAudioFileSeekable) == 0) {
    if (samples != 0 || streamPosition != 0) return kAudioSeekOutOfRange;
    return kAudioOk;
  }
  uint32_t inEntry = samples;
  int32_t entry = -1;
  // With entries of 100 and 50, sample 120 is entry 1 at sample 20. Empty entries are passed over
  // because nothing is below 0.
  for (int32_t i = 0; i < playlistCount; ++i) {
    if (inEntry < playlist[i].length) {
      entry = i;
      break;
    }
    inEntry -= playlist[i].length;
  }
  if (entry >= 0) {
    currentEntry = entry;
    SoundResource* part = parts != nullptr ? parts[playlist[entry].index] : nullptr;
    if (part != nullptr && part->IsStream()) {
      // The part does the seek itself, with the position counted inside the entry.
      const int32_t result = static_cast<StreamSound*>(part)->SetPosition(inEntry, kAudioUnitSamples);
      if (result != kAudioOk) return result;
    }
  } else if (codec != nullptr) {
    codec->ResetDecode();
    const int32_t result = codec->Seek(indexInParent < 0 ? 0 : indexInParent, samples, kAudioUnitSamples);
    if (result != kAudioOk) return result;
  }
  // Called before the fields below change, so a callback that looks at the stream still finds the
  // old position.
  if (positionCallback != nullptr) positionCallback(this, indexInParent, samples, kAudioUnitSamples);
  streamPosition = samples;
  position = samples;
  return kAudioOk;
}

void* AllocateSoundMemory(size_t size) { return GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, false); }

// Fills the region from the stream or from its playlist entries, starting over at the loop or
// moving to the next entry as needed. At the final end the rest is zeroed and end of data
// returned; other errors return at once and leave the rest unwritten.
int32_t StreamSound::FillRegion(unsigned char* region, uint32_t bytes) {
  const bool looping = (mode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0;
  uint32_t done = 0;
  int32_t skipped = 0;
  // A loop that yields nothing after starting over would go round forever.
  bool restarted = false;
  while (done < bytes) {
    SoundResource* source = this;
    if (playlist != nullptr) {
      if (currentEntry >= playlistCount) currentEntry = 0;
      source = parts != nullptr ? parts[playlist[currentEntry].index] : nullptr;
      if (source == nullptr || source->codec == nullptr) {
        // An entry without its sub-sound is passed over; a whole round of them is an error.
        if (++skipped > playlistCount) return kAudioSubSoundsMissing;
        if (++currentEntry >= playlistCount) {
          if (!looping) {
            currentEntry = playlistCount - 1;
            std::memset(region + done, 0, bytes - done);
            return kAudioEndOfData;
          }
          currentEntry = 0;
        }
        continue;
      }
      skipped = 0;
    }
    // Inside a playlist a part plays to its full length and its own loop is ignored. The end is
    // exclusive: a loop of 500 from 100 ends at 600.
    const bool sourceLoops = (source->mode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0 && playlist == nullptr;
    const uint32_t end = sourceLoops ? source->loopStart + source->loopLength : source->length;
    uint32_t limit = bytes - done;
    if (end != kSoundUnknownLength) {
      // At position 900 of 1000, 100 samples are left; at 4 bytes a sample that caps the read at
      // 400 bytes, so nothing past the loop end gets into the region.
      const uint32_t left = end > source->position ? end - source->position : 0;
      limit = std::min(limit, SamplesToBytes(left, source->format, source->channels));
    }
    uint32_t got = 0;
    // With nothing left the source is not read at all and counts as ended.
    int32_t result = limit > 0 ? source->ReadDecoded(region + done, limit, &got) : kAudioEndOfData;
    done += got;
    if (got > 0) restarted = false;
    // A short read without an error also means that the source has run out.
    if (result == kAudioOk && got < limit) result = kAudioEndOfData;
    if (result != kAudioOk && result != kAudioEndOfData) return result;
    if (result == kAudioOk && (end == kSoundUnknownLength || source->position < end)) continue;
    // The source ended (or reached its loop end).
    if (playlist != nullptr) {
      // The last entry of a playlist that does not loop ends the stream.
      if (currentEntry + 1 >= playlistCount && !looping) {
        std::memset(region + done, 0, bytes - done);
        return kAudioEndOfData;
      }
      currentEntry = currentEntry + 1 >= playlistCount ? 0 : currentEntry + 1;
      SoundResource* next = parts[playlist[currentEntry].index];
      // The entry may have been played before, so it is put back to its start.
      if (next != nullptr && next->codec != nullptr) next->ResetAndSeek(0);
      continue;
    }
    if (!looping || loopCountCopy == 0 || restarted) {
      std::memset(region + done, 0, bytes - done);
      return kAudioEndOfData;
    }
    // A count of -1 is not above 0, so it stays and loops without end. A count of 2 allows two
    // restarts, so three plays in all.
    if (loopCountCopy > 0) --loopCountCopy;
    const int32_t sought = ResetAndSeek(loopStart);
    if (sought != kAudioOk) return sought;
    restarted = true;
  }
  return kAudioOk;
}

int32_t StreamSound::Fill(uint32_t start, uint32_t bytes, uint32_t* filled) {
  if (filled != nullptr) *filled = 0;
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  int32_t result = Lock(start, bytes, &first, &second, &firstLength, &secondLength);
  if (result != kAudioOk) return result;
  // A ring can hand out its range in two regions. The second continues where the first stopped,
  // and is filled when the first came back full.
  if (first != nullptr) result = FillRegion(static_cast<unsigned char*>(first), firstLength);
  if (result == kAudioOk && second != nullptr) result = FillRegion(static_cast<unsigned char*>(second), secondLength);
  // Unlocking happens whatever the result was, since the lock was taken.
  Unlock(first, second, firstLength, secondLength);
  // Counts the size of the locked regions, including any silence in them, not the bytes that were
  // decoded.
  if (filled != nullptr) *filled = firstLength + secondLength;
  return result;
}

// Renews the whole buffer in playing order: with 1000 bytes and the position at 300, first 300 to
// 999 and then 0 to 299. The first result that is not success is the one returned.
int32_t StreamSound::Refill() {
  int32_t result = kAudioOk;
  if (bufferPosition < bufferBytes) result = Fill(bufferPosition, bufferBytes - bufferPosition, nullptr);
  // After end of data the front part is filled as well, so that it does not keep old sound. An
  // actual error stops here.
  if ((result == kAudioOk || result == kAudioEndOfData) && bufferPosition > 0) {
    const int32_t second = Fill(0, bufferPosition, nullptr);
    if (result == kAudioOk) result = second;
  }
  stateFlags &= ~kSoundDataChanged;
  return result;
}

int32_t StreamSound::DecodeInto(uint32_t startFrame, uint32_t frames) {
  // Frames are turned into byte offsets with the format of the ring they are written to, which can
  // be a separate sample.
  const SoundResource* ring = ringSample != nullptr ? ringSample : this;
  return Fill(SamplesToBytes(startFrame, ring->format, ring->channels),
              SamplesToBytes(frames, ring->format, ring->channels), nullptr);
}

int32_t StreamSound::SeekStream(uint32_t frame) { return ResetAndSeek(frame); }

int32_t StreamSound::FillRing() { return Refill(); }

// Points the shared codec at a part and takes over that part's format, rate, length and loop. It
// does not seek or decode, so the caller follows it with ResetAndSeek and a refill, as GetPart
// does.
int32_t StreamSound::OpenPart(int32_t index, bool fromReader) {
  if (codec == nullptr) return kAudioNotFound;
  openedPart = index;
  if (!fromReader) {
    // On the engine's own thread the voices playing the stream stop before its part changes; a
    // non-blocking stream leaves the rest to its file reader.
    if (engine != nullptr) engine->StopVoicesOfSound(this);
    if ((mode & kSoundNonBlocking) != 0) return kAudioOk;
  }
  // A file fill still running could be reading for the old part, so the change waits until it is
  // done.
  if ((stateFlags & kSoundInUse) != 0) {
    HeldLock stream(engine != nullptr ? engine->streamLocks[0] : nullptr);
    while (codec->file != nullptr && (codec->file->Flags() & kAudioFileFillRunning) != 0) AudioSleep(10);
  }
  stateFlags &= ~kSoundStreamPositionState;
  if (parent != nullptr) {
    parent->stateFlags &= ~kSoundStreamPositionState;
    constexpr uint32_t kLoops = kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidirectional;
    // The part follows the loop mode of the stream it belongs to.
    mode = (mode & ~kLoops) | (parent->mode & kLoops);
  }
  if (codec->descriptor.getWaveFormat == nullptr) return kAudioNotSupported;
  WaveFormatRecord record{};
  const int32_t result = codec->descriptor.getWaveFormat(&codec->state, index, &record);
  if (result != kAudioOk) return result;
  // The trial checked the first part's rate; a bank's other parts have their own.
  if (CheckSoundRate(record.rate) != kAudioOk) return kAudioUnsupported;
  // A name that fills the record's array may lack its terminator.
  record.name[kWaveFormatNameLength - 1] = '\0';
  // The record's name is narrow text, so a sound in wide-names mode does not take it.
  if ((mode & kSoundWideNames) == 0 && record.name[0] != '\0') SetName(record.name);
  defaultFrequency = static_cast<float>(record.rate);
  channels = record.channels;
  speakerMask = record.channelOrder;
  format = record.format;
  length = record.lengthSamples;
  loopStart = 0;
  loopLength = length;
  // The part's loop is used when it is ordered and ends inside the part; otherwise the whole part
  // loops. The end is inclusive: 100 to 599 makes a length of 500.
  if (record.loopEnd > record.loopStart && record.loopEnd < length) {
    loopStart = record.loopStart;
    loopLength = record.loopEnd - record.loopStart + 1;
  }
  // Set only once the part's format has been accepted. HoldsPartOpen and GetPart read it as the
  // part the codec really stands on.
  codec->currentSubsound = index;
  position = 0;
  streamPosition = 0;
  return kAudioOk;
}
