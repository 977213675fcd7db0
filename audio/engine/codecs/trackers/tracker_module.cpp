/*
 * Shared playback for tracker songs: it turns a song's ticks into mixed audio, and adds seeking,
 * length measuring, setup, release and a set of codec callbacks. Read renders up to the next tick
 * boundary, runs Tick there, and pulls frames from the output unit, while SendVoiceUpdate carries
 * a voice's pending flags to the engine. Voices come from one array and are linked into a circular
 * list per channel. A voice owns two real channels and swaps between them at a start, so an old
 * note can fade while the new one begins. CreateUnitAndVoices must succeed before Reset has voices
 * to prepare, and Reset must run before the song is read.
 */
#include "audio/engine/codecs/trackers/tracker_module.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/trackers/tracker_file_reader.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/held_lock.h"
#include "foundation/reporting/report.h"
#include "audio/engine/core/software_channel.h"
#include "audio/engine/core/software_channel_constants.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/mixer_constants.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "audio/engine/output/sample_format_size.h"

namespace {

constexpr int32_t kModuleOutputChannels = 2;
// A measurement or a seek stops here even when the song never repeats a row (nested loops without
// end).
constexpr int64_t kDefaultTickLimit = int64_t{1} << 22;
// Atomic so it can be changed while another thread seeks or measures. Relaxed order is enough,
// because no other data is published through it.
std::atomic<int64_t> gTickLimit{kDefaultTickLimit};

// The lists are circular with the channel's head as sentinel, so both neighbours exist and no null
// tests are needed. Linking the voice to itself afterwards makes a second Unlink harmless.
void Unlink(MusicVoice* voice) {
  voice->previous->next = voice->next;
  voice->next->previous = voice->previous;
  voice->next = voice->previous = voice;
}

// Out of its channel's list and free again, with nothing pending.
void FreeVoice(MusicVoice* voice) {
  Unlink(voice);
  voice->inUse = 0;
  voice->bank = 0;
  voice->updateFlags = 0;
  voice->newNoteAction = 0;
  voice->envelopeSwitches = 0;
}

// Frames of a byte count in the output format (the block formats by their block rules).
uint32_t FramesOf(uint32_t bytes, int32_t format, int32_t channels) {
  // Widened to 64 bits because the products below (bytes times 64, for instance) can exceed 32
  // bits.
  const uint64_t b = bytes;
  const uint64_t c = channels > 0 ? static_cast<uint64_t>(channels) : 1;
  switch (format) {
    case 6: return static_cast<uint32_t>(b * 14 / 8 / c);
    // Here 36 bytes hold 64 samples: 72 bytes in two channels give 72 * 64 / 36 = 128 samples, so
    // 64 frames.
    case 7: return static_cast<uint32_t>(b * 64 / 36 / c);
    case 8: return static_cast<uint32_t>(b * 28 / 16 / c);
    case 9: return static_cast<uint32_t>(b * 14 / 8 / c);
    default: break;
  }
  const int32_t bits = SampleFormatBits(format);
  // With no fixed sample size to divide by, the byte count itself serves as the frame count.
  if (bits == 0) return bytes;
  // For 16-bit stereo, 4096 bytes give 4096 * 8 / 16 / 2 = 1024 frames. A trailing partial frame
  // is rounded away.
  return static_cast<uint32_t>(b * 8 / static_cast<uint64_t>(bits) / c);
}

}  // namespace

// Tests replace the tick limit here (fuzz targets lower it); `game` keeps the default.
void SetTrackerTickLimit(int64_t ticks) {
  // Zero or a negative value restores the default, so the limit cannot be switched off. A seek or
  // measurement reads it once at its start, so a change takes effect with the next one.
  gTickLimit.store(ticks > 0 ? ticks : kDefaultTickLimit, std::memory_order_relaxed);
}

// ---- Voices and channels ---------------------------------------------------------------------------

void MusicVoice::Construct(MusicVoice* voice, AudioEngine* engine) {
  // Linked to itself, a voice is both a valid unlinked voice and, when used as a channel's head,
  // an empty list.
  voice->next = voice->previous = voice;
  voice->index = 0;
  voice->engineVoice.Construct(engine, 0);
  voice->ClearSongState();
}

// Clears what a song writes into a voice but leaves the list links, index, module, engine voice
// and fading channel alone. Callers that need those reset do so themselves, as Reset does for the
// links and the engine voice.
void MusicVoice::ClearSongState() {
  inUse = 0;
  bank = 0;
  sample = nullptr;
  instrument = note = sampleNumber = background = updateFlags = newNoteAction = envelopeSwitches = 0;
  period = noteVolume = pan = frequencyDelta = panDelta = startOffset = sampleVolume = 0;
  direction = 1;
  volumeEnvelope = panningEnvelope = pitchEnvelope = EnvelopeState{};
  fading = 0;
  fadeoutVolume = 0;
  autoVibratoPosition = autoVibratoRamp = 0;
  keyOff = 0;
  volumeDelta = 0;
}

void ModuleGroup::Init(EffectUnit* moduleUnit) {
  volume = 1.0f;
  pitch = 1.0f;
  paused = false;
  unit = moduleUnit;
}

int32_t ModuleGroup::GetPaused(bool* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = paused;
  return kAudioOk;
}

// ---- The module ------------------------------------------------------------------------------------

TrackerModule::TrackerModule() {
  // This voice stands in where a channel has none. HeadVoice returns it instead of null, so
  // callers can write to it freely, and the start, release and update paths test for its address
  // before they touch the engine.
  MusicVoice::Construct(&emptyVoice_, nullptr);
  emptyVoice_.sample = &emptySample_;
  emptyVoice_.module = this;
}

TrackerModule::~TrackerModule() = default;

// Takes the first voice in the array that is not in use and links it at the front of the channel's
// list, so the newest voice comes first. When all are in use it returns kAudioInternal with a null
// result; no playing voice is stolen here.
int32_t TrackerModule::AllocateVoice(MusicChannel* channel, MusicVoice** out) {
  if (out != nullptr) *out = nullptr;
  if (channel == nullptr || out == nullptr) return kAudioInvalidArgument;
  for (int32_t i = 0; i < voiceCount; ++i) {
    MusicVoice* voice = &voices[i];
    if (voice->inUse != 0) continue;
    voice->inUse = 1;
    voice->background = 0;
    voice->next = channel->head.next;
    voice->previous = &channel->head;
    channel->head.next->previous = voice;
    channel->head.next = voice;
    // A reused voice still carries its last note's envelopes, so they restart from fixed levels.
    // The level is stored twice, scaled by 65536 and plain: 64 for volume, 128 for panning.
    voice->volumeEnvelope = EnvelopeState{0, 0, 64 * 65536, 64, 0, 0};
    voice->panningEnvelope = EnvelopeState{0, 0, 128 * 65536, 128, 0, 0};
    voice->pitchEnvelope = EnvelopeState{};
    voice->fadeoutVolume = 1024;
    *out = voice;
    return kAudioOk;
  }
  return kAudioInternal;
}

// Gives a voice back once its engine voice no longer plays; one that is not bound counts as done.
void TrackerModule::ReleaseVoiceIfDone(MusicVoice* voice) {
  if (voice == nullptr || voice == &emptyVoice_) return;
  bool playing = false;
  if (voice->engineVoice.Bound()) voice->engineVoice.IsPlaying(&playing);
  if (playing) return;
  // Must come before FreeVoice, which clears the bank that ResetFilterUnit uses to find the right
  // unit.
  ResetFilterUnit(voice);
  FreeVoice(voice);
}

int32_t TrackerModule::StartVoice(TrackerSample* sampleRecord, MusicVoice* voice, bool filter, EffectUnit* target) {
  if (voice == nullptr || voice == &emptyVoice_) return kAudioOk;
  if (realVoices == nullptr || voicePool == nullptr) return kAudioOk;
  // A voice's two real channels lie voiceCount apart. With 8 voices, voice 3 uses real channels 3
  // and 11: bank 0 picks 3, bank 1 picks 11.
  const int32_t realIndex = voice->index + (voice->bank != 0 ? voiceCount : 0);
  VoiceChannel* channel = voicePool->Channel(realIndex);
  if (channel == nullptr) return kAudioInvalidArgument;
  // From here on the bank names the channel for the next start, not the one now playing.
  // CurrentRealVoice relies on this and reads it the other way round.
  voice->bank = voice->bank != 0 ? 0 : 1;
  Voice& engineVoice = voice->engineVoice;
  // The old sound is silenced, not stopped: it ends on its own while the new one starts.
  VoiceChannel* old = engineVoice.channels[0];
  if (old != nullptr && old != channel) {
    // Has to happen before channels[0] is replaced below, while the engine voice still addresses
    // the old channel.
    engineVoice.SetVolume(0.0f, false);
    // The silenced sound no longer counts as played by this voice.
    if (old->sound != nullptr && old->sound->playingCount > 0) --old->sound->playingCount;
    if ((old->flags & (kChannelStarting | kChannelPlaying)) != 0) {
      // fadingVoices_ counts voices with a fading channel, not the channels themselves. A voice
      // that is already fading gets its record replaced without being counted again;
      // StopFadedVoices takes one off per record it clears.
      if (voice->fadingChannel == nullptr) ++fadingVoices_;
      voice->fadingChannel = old;
      voice->fadingFrames = 0;
    }
  }
  // The bank taken again may still end an older silenced sound.
  if (old != channel && (channel->flags & (kChannelStarting | kChannelPlaying)) != 0) channel->Stop();
  engineVoice.channels[0] = channel;
  engineVoice.channelCount = 1;
  // A target chosen by the caller replaces the module unit, but the filter unit below takes
  // precedence over both.
  channel->target = target != nullptr ? target : moduleGroup.unit;
  // A filtered voice plays through its real voice's filter unit, which feeds the module unit; the
  // unit starts every note from silence.
  if (filterUnits != nullptr && filterUnits[realIndex] != nullptr) filterUnits[realIndex]->Reset();
  if (filter && filterUnits != nullptr && filterUnits[realIndex] != nullptr) {
    channel->target = filterUnits[realIndex];
    filterUnits[realIndex]->flags |= kUnitActive;
  }
  SoundResource* sound = sampleRecord != nullptr ? sampleRecord->sound : nullptr;
  // A missing sample or sound is handled as a failed start, so the cleanup below also covers it.
  // By then the bank has been swapped and the new channel bound.
  int32_t result = sound != nullptr ? engineVoice.PlaySound(sound, true, false, false) : kAudioInvalidArgument;
  if (result != kAudioOk) {
    engineVoice.Stop(kTrackerStopKind);
    if (engine != nullptr) engine->ApplyGraphChanges(true, nullptr);
    return result;
  }
  // The offset is applied before SetPaused sets the pause state, and is used up by this start.
  // Left in place, it would also shift the next note.
  if (voice->startOffset != 0) {
    engineVoice.SetPosition(static_cast<uint32_t>(voice->startOffset), kAudioUnitSamples);
    voice->startOffset = 0;
  }
  engineVoice.SetPaused(moduleGroup.paused);
  if (engine != nullptr) engine->ApplyGraphChanges(true, nullptr);
  return kAudioOk;
}

// Called by Read after every block with that block's frame count, so a silenced channel stops at
// the first block end where its count reaches kMixRampFrames. The counter lets the usual case,
// with nothing fading, skip the scan.
void TrackerModule::StopFadedVoices(int32_t frames) {
  if (fadingVoices_ == 0 || voices == nullptr) return;
  bool stopped = false;
  for (int32_t v = 0; v < voiceCount; ++v) {
    MusicVoice& voice = voices[v];
    if (voice.fadingChannel == nullptr) continue;
    voice.fadingFrames += frames;
    // The silencing glides the level to 0 over one ramp of the mixer.
    if (voice.fadingFrames < kMixRampFrames) continue;
    VoiceChannel* faded = voice.fadingChannel;
    voice.fadingChannel = nullptr;
    --fadingVoices_;
    // The recorded channel can be the current one again. Say a voice moved from channel A to B,
    // the sound on B ended by itself, and the next start took A: B was not playing, so the record
    // still names A, which now plays the new note and must go on.
    if (faded != voice.engineVoice.channels[0] && (faded->flags & (kChannelStarting | kChannelPlaying)) != 0) {
      faded->Stop();
      stopped = true;
    }
  }
  // The graph changes are applied once after the loop, however many channels were stopped.
  if (stopped && engine != nullptr) engine->ApplyGraphChanges(true, nullptr);
}

// Also marks the song as stopped and finished. A caller that wants to go on must set both fields
// again, as Reset and SetPosition do.
void TrackerModule::StopAllVoices() {
  playing = 0;
  finished = 1;
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    if (channel == nullptr) continue;
    // FreeVoice unlinks the front voice, which moves the list on and ends the loop. The filter
    // unit is reset first, because finding it needs both channels[0] and the bank.
    while (channel->head.next != &channel->head) {
      MusicVoice* voice = channel->head.next;
      ResetFilterUnit(voice);
      if (voice->engineVoice.Bound()) voice->engineVoice.Stop(kTrackerStopKind);
      voice->engineVoice.channels[0] = nullptr;
      FreeVoice(voice);
    }
  }
  // The other bank of every voice may still end a silenced sound.
  if (realVoices != nullptr) {
    for (int32_t i = 0; i < realVoicesMade_; ++i) {
      SoftwareChannel& channel = realVoices[i];
      if ((channel.flags & (kChannelStarting | kChannelPlaying)) != 0) channel.Stop();
      // The links to voice and sound are cut and the channel marked free, so nothing from the old
      // song stays attached when the channel is used again.
      channel.voice = nullptr;
      channel.sound = nullptr;
      channel.flags = (channel.flags & ~0x170u) | kChannelFree;
    }
  }
  if (engine != nullptr && realVoices != nullptr) engine->ApplyGraphChanges(true, nullptr);
}

// Works out the tick length from the output rate, so outputRate must be set first. Doubling the
// tempo or the speed factor halves samplesPerTick.
void TrackerModule::SetTempo(int32_t value) {
  tempo = std::max(1, value);
  const float ticksScale = static_cast<float>(tempo) * kTrackerTickScale * speedFactor;
  // A speed factor of 0 would divide by zero. The old tick length then stays, and Read tests the
  // factor itself and delivers silence.
  if (ticksScale > 0.0f) {
    // A tick is never shorter than one frame (a tick of 0 frames would never let time pass).
    samplesPerTick = std::max(1, static_cast<int32_t>(static_cast<float>(outputRate) / ticksScale));
  }
}

void TrackerModule::SetSpeedFactor(float factor) {
  speedFactor = factor;
  SetTempo(tempo);
}

// Returns the song to its start. A full reset also restarts the read counter and sets the channel
// volume factors to 1; the partial one used for seeking keeps the factors set through
// SetChannelVolume.
void TrackerModule::Reset(bool full) {
  // Comes first because it walks the channel lists and stops the engine voices, both of which are
  // rebuilt below. It also sets playing and finished, which are put right further down.
  StopAllVoices();
  globalVolume = initialGlobalVolume;
  speed = initialSpeed;
  row = order = nextOrder = nextRow = samplesLeftInTick = tick = patternDelay = finePatternDelay = position = 0;
  finished = 0;
  revisited = 0;
  if (full) readCounter = 1;
  moduleGroup.Init(moduleUnit);
  if (visitedRows != nullptr) std::memset(visitedRows, 0, static_cast<size_t>(std::max(orderCount, 1)) * 256u);
  // Runs after the row state is cleared but keeps the current speed factor, so a changed playing
  // speed survives a reset.
  SetTempo(initialTempo);
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    if (channel == nullptr) continue;
    const float factor = full ? 1.0f : channel->volumeFactor;
    channel->effects = ChannelEffects{};
    // The heads are emptied directly and the voices linked to themselves below; the two loops
    // together leave no voice in a list.
    channel->head.next = channel->head.previous = &channel->head;
    channel->head.ClearSongState();
    channel->volumeFactor = factor;
    channel->volume = initialVolumes[c];
    channel->pan = initialPans[c];
    channel->module = this;
  }
  for (int32_t i = 0; i < voiceCount; ++i) {
    MusicVoice* voice = &voices[i];
    voice->next = voice->previous = voice;
    voice->ClearSongState();
    voice->engineVoice.Construct(engine, i);
    voice->engineVoice.voiceFlags |= kVoiceModuleOwned;
    voice->index = i;
    voice->module = this;
  }
  emptyVoice_.ClearSongState();
  emptyVoice_.sample = &emptySample_;
  playing = 1;
  // The format's own reset runs last, so it finds the shared state at its starting values and can
  // override it.
  ResetFormat(full);
}

// A linear congruential generator whose seed is shared by the whole process, so songs playing
// together draw from one sequence. Bits 16 to 23 are returned, a value from 0 to 255, because the
// low bits of such a generator repeat after short periods.
int32_t TrackerModule::NextRandom() {
  uint32_t& seed = GetAudioProcessState().randomState;
  seed = seed * kTrackerRandomMultiplier + kTrackerRandomIncrement;
  return static_cast<int32_t>((seed >> 16) & 0xFF);
}

// Rises for positions 0 to 31 and falls for negative ones. Position 5 gives 5 * 8 = 40; position
// -27 has the same low five bits and gives 255 - 40 = 215.
int32_t TrackerModule::RampWave(int32_t position) {
  const int32_t ramp = (position & 31) * 8;
  return position < 0 ? (255 - ramp) & 0xFF : ramp;
}

// Values lie on a scale up to 255. Kinds 0 and 2 give the same value in both halves of the cycle,
// so a caller that needs a swing both ways must take the sign from the position. An unknown kind
// has no effect, as it returns 0.
int32_t TrackerModule::Wave(int32_t kind, int32_t position) {
  switch (kind) {
    case 0: return VibratoSineTable[position & 31];
    case 1: return RampWave(position);
    case 2: return 255;
    case 3: return NextRandom();
    default: return 0;
  }
}

void TrackerModule::VolumeSlide(MusicVoice* voice, uint8_t parameter) {
  // The upper four bits slide up and win over the lower four. Parameter 0x42 at volume 62 adds 4
  // and stops at 64, ignoring the 2; parameter 0x03 at volume 2 stops at 0.
  if ((parameter >> 4) != 0) voice->noteVolume = std::min(64, voice->noteVolume + (parameter >> 4));
  else voice->noteVolume = std::max(0, voice->noteVolume - (parameter & 0x0F));
  voice->updateFlags |= VolumeChanged;
}

// Keeps a wave position in the range -32 to 31, a cycle of 64 steps: 30 plus 4 is 34, which wraps
// to -30. One subtraction is enough for speeds from 0 to 64.
int8_t TrackerModule::AdvancePosition(int32_t position, int32_t speed) {
  position += speed;
  if (position > 31) position -= 64;
  return static_cast<int8_t>(position);
}

// A period of 0 or less gives 0 instead of a division by zero, and SendVoiceUpdate does not pass a
// frequency of 0 to the engine.
int32_t TrackerModule::AmigaFrequency(int32_t period) { return period > 0 ? kAmigaClock / period : 0; }

int32_t TrackerModule::CurrentRealVoice(const MusicVoice* voice) const {
  if (voice == nullptr || voice == &emptyVoice_ || voice->engineVoice.channels[0] == nullptr) return -1;
  // The start toggled the bank: the voice plays on the other one.
  return voice->index + (voice->bank != 0 ? 0 : voiceCount);
}

void TrackerModule::ResetFilterUnit(const MusicVoice* voice) {
  const int32_t index = CurrentRealVoice(voice);
  if (filterUnits == nullptr || index < 0 || index >= 2 * voiceCount || filterUnits[index] == nullptr) return;
  filterUnits[index]->Reset();
}

// Passes a voice's pending changes to the engine and clears them, so a flag acts once. The sink
// sees the plain level and frequency; the group's volume and pitch are multiplied in only for the
// engine voice.
void TrackerModule::SendVoiceUpdate(int32_t channelIndex, MusicVoice* voice, int32_t frequency, float level,
                                    float pan, bool filter, EffectUnit* target) {
  // While MeasureLength runs, the song logic goes on but no sound may start. The flags are still
  // cleared, or they would pile up and act later.
  if (silentUpdates != 0) {
    voice->updateFlags = 0;
    return;
  }
  uint8_t flags = voice->updateFlags;
  if (volumeRefresh != 0) flags |= VolumeChanged;
  // A voice whose period adds up to 0 has no pitch, so its old frequency is kept.
  if (voice->period + voice->frequencyDelta == 0) flags &= static_cast<uint8_t>(~FrequencyChanged);
  if (sink != nullptr)
    sink->Sent(channelIndex, *voice, flags, (flags & FrequencyChanged) != 0 ? frequency : 0, level, pan);
  voice->updateFlags = 0;
  // Placed after the sink call, so the sink is also told about channels without a voice, while the
  // engine is not.
  if (voice == &emptyVoice_) return;
  Voice& engineVoice = voice->engineVoice;
  // The start goes first because it may bind another real channel; the volume, pan and frequency
  // below then reach the new note instead of the fading one. The stop goes last, so it wins when
  // both flags are set.
  if ((flags & StartNote) != 0) StartVoice(voice->sample, voice, filter, target);
  if (engineVoice.Bound()) {
    if ((flags & VolumeChanged) != 0) engineVoice.SetVolume(level * moduleGroup.volume, false);
    if ((flags & PanChanged) != 0) engineVoice.SetPan(pan);
    if ((flags & FrequencyChanged) != 0 && frequency != 0)
      engineVoice.SetFrequency(static_cast<float>(frequency) * moduleGroup.pitch);
  }
  if ((flags & StopVoice) != 0) {
    if (engineVoice.Bound()) engineVoice.Stop(kTrackerStopKind);
    if (engine != nullptr && realVoices != nullptr) engine->ApplyGraphChanges(true, nullptr);
    voice->startOffset = 0;
  }
}

void TrackerModule::AddTickToPosition() {
  // Added in 64 bits and held at the largest 32-bit value, so a very long song cannot wrap to a
  // negative position.
  position = static_cast<int32_t>(std::min<int64_t>(int64_t{position} + samplesPerTick, 0x7FFFFFFF));
}

// Moves to the order chosen earlier in nextOrder, passing over skip markers. Running past the list
// stops all voices, unless keepVoicesAtEnd is set, and thereby marks the song finished; an end
// marker goes to restartOrder without stopping them.
void TrackerModule::EnterPendingOrder() {
  order = nextOrder;
  while (order < orderCount && order < kTrackerOrderSlots && orders[order] == kTrackerOrderSkip) ++order;
  if (order >= orderCount || order >= kTrackerOrderSlots) {
    if (keepVoicesAtEnd == 0) StopAllVoices();
    order = restartOrder;
  } else if (orders[order] == kTrackerOrderEnd) {
    order = restartOrder;
  }
}

// Returns 0 rows for an order out of range or an entry that names no loaded pattern, so callers
// need not check the order list first.
int32_t TrackerModule::PatternRows(int32_t orderIndex) const {
  if (orderIndex < 0 || orderIndex >= kTrackerOrderSlots) return 0;
  const int32_t pattern = orders[orderIndex];
  if (patterns == nullptr || pattern >= patternCount) return 0;
  return patterns[pattern].rows;
}

MusicVoice* TrackerModule::HeadVoice(MusicChannel* channel) {
  MusicVoice* voice = channel->FirstVoice();
  return voice != nullptr ? voice : EmptyVoice();
}

// Returns true only when a new voice was linked in. If the caller already has a real voice, or
// none is free, *voice stays as it was and can still be used.
bool TrackerModule::TakeFreeVoice(MusicChannel* channel, MusicVoice** voice) {
  if (*voice != EmptyVoice()) return false;
  MusicVoice* fresh = nullptr;
  if (AllocateVoice(channel, &fresh) != kAudioOk) return false;
  *voice = fresh;
  return true;
}

// Marks a row as played and tells whether it had been before; a repeat also sets revisited, which
// ends MeasureLength. Without a map, which FinishOpen makes only for the measuring modes, no row
// counts as seen.
bool TrackerModule::VisitRow(int32_t orderIndex, int32_t rowIndex) {
  if (visitedRows == nullptr || orderIndex < 0 || orderIndex >= orderCount || rowIndex < 0 ||
      rowIndex >= kTrackerRowsPerOrder)
    return false;
  uint8_t& mark = visitedRows[static_cast<size_t>(orderIndex) * kTrackerRowsPerOrder + static_cast<size_t>(rowIndex)];
  const bool seen = mark != 0;
  mark = 1;
  if (seen) revisited = 1;
  return seen;
}

// The range includes both ends and is cut to the rows the map holds, so a from greater than to
// clears nothing.
void TrackerModule::ClearVisitedRows(int32_t orderIndex, int32_t from, int32_t to) {
  if (visitedRows == nullptr || orderIndex < 0 || orderIndex >= orderCount) return;
  from = std::max(0, from);
  to = std::min(kTrackerRowsPerOrder - 1, to);
  for (int32_t r = from; r <= to; ++r)
    visitedRows[static_cast<size_t>(orderIndex) * kTrackerRowsPerOrder + static_cast<size_t>(r)] = 0;
}

// ---- Read, seek and length -------------------------------------------------------------------------

int32_t TrackerModule::Read(void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  const int32_t channelsOut = waveFormat.channels > 0 ? waveFormat.channels : kModuleOutputChannels;
  const uint32_t wanted = FramesOf(bytes, outputFormat, channelsOut);
  // At least 1, because a format without a fixed sample size would give 0 bytes per frame.
  const uint32_t frameBytes = static_cast<uint32_t>(std::max(1, SampleFormatBits(outputFormat) / 8 * channelsOut));
  unsigned char* out = static_cast<unsigned char*>(buffer);
  if (playing != 0 && speedFactor != 0.0f) {
    uint32_t done = 0;
    const uint32_t blockLimit = engine != nullptr ? static_cast<uint32_t>(std::max(1, engine->mixBlockLength)) : 1024u;
    while (done < wanted) {
      // Notes and effects change only here, between blocks, so they fall on the exact frame where
      // the tick begins.
      if (samplesLeftInTick <= 0) {
        const int32_t result = Tick(true);
        if (result != kAudioOk) return result;
        samplesLeftInTick = samplesPerTick;
      }
      const uint32_t n = std::min({static_cast<uint32_t>(samplesLeftInTick), wanted - done, blockLimit});
      if (out != nullptr) {
        float* block = nullptr;
        int32_t blockChannels = 0;
        EffectUnit* source = OutputUnit();
        if (source != nullptr) {
          // Both locks end with this scope, before StopFadedVoices below applies graph changes.
          // Keep the order in which they are taken.
          HeldLock held(ReadLock());
          HeldLock second(SecondReadLock());
          const int32_t result = source->Read(&block, &blockChannels, n, engine->speakerLayout, channelsOut,
                                                  static_cast<uint32_t>(readCounter));
          ++readCounter;
          if (result != kAudioOk) return result;
          // A unit flagged as silent may still return a buffer. Its contents are not used; the
          // null block makes the code below write silence.
          if (block != nullptr && (source->flags & kUnitSilent) == 0 && blockChannels > 0) {
            if (blockChannels == channelsOut) {
              AudioConvertSamples(out, block, outputFormat, kSampleFormatFloat, n * static_cast<uint32_t>(channelsOut),
                                  1, 1, 1.0f);
            } else {
              // Channels spread or cut to the output's.
              const uint32_t sampleBytes = frameBytes / static_cast<uint32_t>(channelsOut);
              // Output channels beyond the source's repeat its last one: mono to stereo reads
              // channel 0 twice, while six channels to stereo keep the first two. The strides step
              // over the other interleaved channels on both sides.
              for (int32_t c = 0; c < channelsOut; ++c)
                AudioConvertSamples(out + static_cast<uint32_t>(c) * sampleBytes, block + std::min(c, blockChannels - 1),
                                    outputFormat, kSampleFormatFloat, n, static_cast<uint32_t>(channelsOut),
                                    static_cast<uint32_t>(blockChannels), 1.0f);
            }
          } else {
            block = nullptr;
          }
        }
        if (block == nullptr) std::memset(out, 0, n * frameBytes);
        out += n * frameBytes;
      }
      samplesLeftInTick -= static_cast<int32_t>(n);
      done += n;
      StopFadedVoices(static_cast<int32_t>(n));
    }
  } else if (out != nullptr) {
    // Nothing renders while the song is stopped or its speed is 0: the reported bytes hold silence.
    std::memset(out, 0, bytes);
  }
  // Reached only on success. If a tick or the unit's read fails, the count stays 0 although part
  // of the buffer may have been written.
  if (delivered != nullptr) *delivered = bytes;
  return kAudioOk;
}

int32_t TrackerModule::SetPosition(uint32_t target, uint32_t unit) {
  // Jumping to an order does not replay what comes before it, so tempo, volumes and effects start
  // from their initial values. nextOrder is set as well, because EnterPendingOrder takes the order
  // from it.
  if (unit == kTrackerUnitOrder) {
    if (target >= static_cast<uint32_t>(kTrackerOrderSlots)) return kAudioInvalidArgument;
    Reset(false);
    order = nextOrder = static_cast<int32_t>(target);
    return kAudioOk;
  }
  if (unit != kAudioUnitSamples) return kAudioUnsupported;
  if (target == static_cast<uint32_t>(position)) return kAudioOk;
  // Song state can be built up only forwards, so an earlier target means a partial reset and a
  // replay from the start.
  const bool restarted = target < static_cast<uint32_t>(position);
  if (restarted) Reset(false);
  int64_t ticks = 0;
  const int64_t limit = gTickLimit.load(std::memory_order_relaxed);
  // Seeking works in whole ticks and stops at the first position that reaches the target. If every
  // tick adds 882 frames, a target of 2000 ends at 2646. Running out of ticks also ends the loop
  // and returns success at the position reached.
  while (static_cast<uint32_t>(position) < target && ticks++ < limit) {
    const int32_t result = SeekTick();
    if (result != kAudioOk) return result;
  }
  // Makes the next Read begin with a new tick instead of the rest of the one left behind.
  samplesLeftInTick = 0;
  if (restarted) {
    // StopAllVoices would mark the song stopped and finished, so both fields are saved around it.
    // It clears the voices the replay left behind, and the song goes on with new notes.
    const uint8_t wasPlaying = playing, wasFinished = finished;
    StopAllVoices();
    playing = wasPlaying;
    finished = wasFinished;
  }
  return kAudioOk;
}

// Plays the song through without sound and adds up the tick lengths, so tempo changes, jumps and
// pattern loops are counted as they happen. It leaves the song stopped; a Reset must follow before
// playing, as in FinishOpen.
uint32_t TrackerModule::MeasureLength() {
  Reset(true);
  silentUpdates = 1;
  uint64_t length = 0;
  const int64_t limit = gTickLimit.load(std::memory_order_relaxed);
  for (int64_t ticks = 0; ticks < limit; ++ticks) {
    // A song that ends inside a row (a jump past the last order) still plays the rest of that row;
    // one that ends with speed 0 stops at once.
    if (finished != 0 && (tick <= 0 || speed == 0)) break;
    // VisitRow sets this mark but does not clear it, so it is cleared before each tick to show
    // what that tick alone did.
    revisited = 0;
    LengthTick();
    // The tick that comes back to a row played before is not part of the song.
    if (revisited != 0) break;
    length += static_cast<uint64_t>(samplesPerTick);
    if (length >= 0x7FFFFFFFu) break;
  }
  silentUpdates = 0;
  StopAllVoices();
  // Capped one below the value where AddTickToPosition stops, so a position can still reach the
  // reported length.
  return static_cast<uint32_t>(std::min<uint64_t>(length, 0x7FFFFFFEu));
}

// ---- Creation and release --------------------------------------------------------------------------

void TrackerModule::StepPatternLoop(ChannelEffects& fx, int32_t orderIndex, int32_t row, int32_t count,
                                    int32_t* nextRow) {
  if (count == 0) {
    fx.loopRow = row;
    return;
  }
  fx.loopCount = fx.loopCount == 0 ? count : fx.loopCount - 1;
  if (fx.loopCount != 0) {
    *nextRow = fx.loopRow;
    // The repeated rows are unmarked, or MeasureLength would take the first repeat for the end of
    // the song.
    ClearVisitedRows(orderIndex, fx.loopRow, row);
  }
}

// A format given by the creator wins, then the float mode, then 16-bit. The rate is the engine's
// own; since SetTempo divides by it, this must run before the first Reset.
void TrackerModule::ChooseOutput(uint32_t mode, const void* createInfo) {
  const SoundCreateInfo* info = static_cast<const SoundCreateInfo*>(createInfo);
  outputFormat = info != nullptr && info->format != 0 ? info->format
                 : (mode & kTrackerFloatOutputMode) != 0 ? kSampleFormatFloat
                                                          : kSampleFormatPcm16;
  outputRate = engine->mixRate;
}

int32_t TrackerModule::FinishOpen(const char* unitName, uint32_t fileLength, uint32_t mode) {
  std::memset(&waveFormat, 0, sizeof waveFormat);
  // At most one byte less than the field is copied into zeroed memory, so the name stays
  // terminated even when the song's name fills its buffer.
  std::memcpy(waveFormat.name, songName, std::min(sizeof waveFormat.name - 1, sizeof songName));
  waveFormat.format = outputFormat;
  waveFormat.channels = 2;
  waveFormat.rate = outputRate;
  waveFormat.lengthBytes = fileLength;
  waveFormat.blockAlign = static_cast<uint32_t>(SamplesToBytes(1, outputFormat, 2));
  // Stays at this value, meaning unknown, unless a measuring mode replaces it below.
  waveFormat.lengthSamples = 0xFFFFFFFFu;
  instance->state.waveFormats = &waveFormat;
  int32_t result = CreateUnitAndVoices(unitName, channelCount);
  if (result != kAudioOk) return result;
  // Measuring needs the voices made above and the map of played rows, which is sized by
  // orderCount, so the order list must have been read by now.
  if ((mode & kTrackerMeasureModes) != 0) {
    visitedRows = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(
        static_cast<size_t>(orderCount) * kTrackerRowsPerOrder, __FILE__, __LINE__, 0));
    if (visitedRows == nullptr) return kAudioOutOfMemory;
    waveFormat.lengthSamples = MeasureLength();
  }
  // Needed after measuring too, which leaves the song stopped with its rows marked as played.
  Reset(true);
  return kAudioOk;
}

int32_t TrackerModule::BeginOpen(TrackerFileReader& file, uint32_t soundType) {
  // Refuses a source that cannot seek before anything in the instance is changed, then clears the
  // sound layout and rewinds to the start of the file.
  if (!file.Seekable()) return kAudioUnsupported;
  instance->soundTypeNow = static_cast<int32_t>(soundType);
  instance->state.subsoundCount = 0;
  instance->state.waveFormats = nullptr;
  return file.Seek(0);
}

// Builds the module's unit, its voices, and the pool of real channels they play on. A failure
// returns at once and leaves the finished parts in their fields, for ReleaseShared to take down.
int32_t TrackerModule::CreateUnitAndVoices(const char* unitName, int32_t count) {
  if (engine == nullptr || !engine->graphReady) return kAudioNotInitialised;
  EffectDescriptor description;
  std::memset(static_cast<void*>(&description), 0, sizeof description);
  std::strncpy(description.name, unitName, sizeof description.name - 1);
  description.version = 0x10100;
  description.channels = kModuleOutputChannels;
  description.sampleFormat = outputFormat;
  description.unitKind = moduleUnitKind;
  EffectUnit* unit = nullptr;
  int32_t result = CreateEffectUnitFromDescriptor(engine, &description, &unit);
  if (result != kAudioOk) return result;
  moduleUnit = unit;
  moduleUnit->flags |= kUnitActive;
  result = moduleUnit->SetDepth(0);
  if (result != kAudioOk) return result;
  moduleGroup.Init(moduleUnit);

  voices = static_cast<MusicVoice*>(
      GetAudioMemory().AllocateZeroed(sizeof(MusicVoice) * static_cast<size_t>(std::max(count, 1)), __FILE__, __LINE__, 0));
  if (voices == nullptr) return kAudioOutOfMemory;
  for (int32_t i = 0; i < count; ++i) {
    // The block is raw zeroed memory, so every voice is constructed in place. voiceCount rises
    // with each one, which lets ReleaseShared destroy exactly those that exist.
    new (&voices[i]) MusicVoice();
    MusicVoice::Construct(&voices[i], engine);
    voices[i].index = i;
    voices[i].module = this;
    voices[i].engineVoice.voiceFlags |= kVoiceModuleOwned;
    ++voiceCount;
  }
  void* poolBlock = GetAudioMemory().AllocateZeroed(sizeof(ChannelPool), __FILE__, __LINE__, 0);
  if (poolBlock == nullptr) return kAudioOutOfMemory;
  voicePool = new (poolBlock) ChannelPool();
  // Two real channels for each voice, which is what lets StartVoice fade one note while the next
  // begins.
  const int32_t real = 2 * count;
  result = voicePool->Init(nullptr, this, real);
  if (result != kAudioOk) return result;
  realVoices = static_cast<SoftwareChannel*>(
      GetAudioMemory().AllocateZeroed(sizeof(SoftwareChannel) * static_cast<size_t>(std::max(real, 1)), __FILE__, __LINE__, 0));
  if (realVoices == nullptr) return kAudioOutOfMemory;
  for (int32_t i = 0; i < real; ++i) {
    SoftwareChannel* channel = new (&realVoices[i]) SoftwareChannel();
    ++realVoicesMade_;
    channel->Setup(i, engine, nullptr, nullptr);
    // The notes reach the reverbs through the module's own voice, never on their own sends.
    channel->flags |= kChannelNoReverbSends;
    result = voicePool->SetChannel(i, channel, moduleUnit);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

// Makes a sound of the given size filled with silence, so it can be played before FillSampleSound
// puts data in it. On success the caller owns it; on failure it is released and *out is null.
int32_t TrackerModule::CreateSampleSound(uint32_t mode, uint32_t lengthBytes, int32_t format, int32_t rate,
                                         SoundResource** out, int32_t channels) {
  *out = nullptr;
  if (engine == nullptr) return kAudioNotInitialised;
  SoundCreateInfo info;
  info.length = lengthBytes;
  info.channels = std::max(1, channels);
  info.rate = std::max(1, rate);
  info.format = format;
  int32_t result = engine->CreateSoundResource(nullptr, mode | kSoundOpenUser | kSoundSoftware, &info, out);
  if (result != kAudioOk) return result;
  void* region = nullptr;
  uint32_t got = 0;
  result = (*out)->Lock(0, lengthBytes, &region, nullptr, &got, nullptr);
  if (result == kAudioOk) {
    std::memset(region, 0, got);
    result = (*out)->Unlock(region, nullptr, got, 0);
  }
  if (result != kAudioOk) {
    (*out)->Release();
    *out = nullptr;
  }
  return result;
}

// Fits a loop from the file into the sound. With 100 frames, start 150 and length 50, the start
// becomes 98 and the length 2, so the loop runs from 98 to 99; the end passed on is the last
// frame, hence the minus 1.
int32_t TrackerModule::SetSampleLoop(SoundResource* sound, uint32_t start, uint32_t length) {
  if (sound == nullptr) return kAudioInvalidArgument;
  uint32_t frames = 0;
  int32_t result = sound->GetLength(&frames, kAudioUnitSamples);
  if (result != kAudioOk) return result;
  // Below two frames there is no room for a loop, and frames - 2 would wrap to a huge unsigned
  // number.
  if (frames < 2) return kAudioOk;
  start = std::min(start, frames - 2);
  length = std::clamp(length, 1u, frames - start);
  return sound->SetLoopRange(start, kAudioUnitSamples, start + length - 1, kAudioUnitSamples);
}

int32_t TrackerModule::FillSampleSound(SoundResource* sound, const void* data, uint32_t bytes) {
  if (sound == nullptr) return kAudioInvalidArgument;
  void* region = nullptr;
  uint32_t got = 0;
  int32_t result = sound->Lock(0, bytes, &region, nullptr, &got, nullptr);
  if (result != kAudioOk) return result;
  // The lock may grant less than was asked for, so the copy is limited to the granted size. The
  // data must hold at least that many bytes.
  std::memcpy(region, data, std::min(got, bytes));
  return sound->Unlock(region, nullptr, got, 0);
}

// Takes down whatever was built, also after a failed open: pointers are tested and the loops
// follow the counts of constructed objects. Real channels go before the pool that lists them and
// the unit they play into.
void TrackerModule::ReleaseShared() {
  if (realVoices != nullptr) {
    for (int32_t i = 0; i < realVoicesMade_; ++i) {
      // Cut before Release, so the channel no longer refers to a music voice while it is taken
      // down.
      realVoices[i].voice = nullptr;
      realVoices[i].Release();
      realVoices[i].~SoftwareChannel();
    }
    GetAudioMemory().Free(realVoices, __FILE__, __LINE__);
    realVoices = nullptr;
    realVoicesMade_ = 0;
  }
  if (voicePool != nullptr) {
    voicePool->~ChannelPool();
    GetAudioMemory().Free(voicePool, __FILE__, __LINE__);
    voicePool = nullptr;
  }
  if (voices != nullptr) {
    for (int32_t i = 0; i < voiceCount; ++i) voices[i].~MusicVoice();
    GetAudioMemory().Free(voices, __FILE__, __LINE__);
    voices = nullptr;
    voiceCount = 0;
  }
  if (moduleUnit != nullptr) {
    moduleUnit->Release(false);
    moduleUnit = nullptr;
  }
  moduleGroup.unit = nullptr;
  for (MusicChannel*& channel : channels) {
    if (channel == nullptr) continue;
    channel->~MusicChannel();
    GetAudioMemory().Free(channel, __FILE__, __LINE__);
    channel = nullptr;
  }
  if (patterns != nullptr) {
    for (int32_t i = 0; i < patternCount; ++i) GetAudioMemory().Free(patterns[i].data, __FILE__, __LINE__);
    GetAudioMemory().Free(patterns, __FILE__, __LINE__);
    patterns = nullptr;
  }
  GetAudioMemory().Free(visitedRows, __FILE__, __LINE__);
  visitedRows = nullptr;
}

// ---- The shared callbacks --------------------------------------------------------------------------

void ApplyRetriggerVolume(int32_t& v, uint32_t kind) {
  switch (kind) {
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    case 6: v = v * 2 / 3; break;
    case 7: v >>= 1; break;
    case 9: v += 1; break;
    case 10: v += 2; break;
    case 11: v += 4; break;
    case 12: v += 8; break;
    case 13: v += 16; break;
    case 14: v = v * 3 / 2; break;
    case 15: v *= 2; break;
    default: break;
  }
}

namespace TrackerCodec {

// Can return null, either for a null state or for a record without a module. The callbacks below
// turn both into kAudioInvalidArgument.
TrackerModule* ModuleOf(CodecState* state) {
  return state != nullptr ? CodecRecordOf<TrackerCodecRecord>(state)->module : nullptr;
}

int32_t GetLength(CodecState* state, uint32_t* length, uint32_t unit) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr || length == nullptr) return kAudioInvalidArgument;
  // Rows are those of the pattern now playing, so this length changes as the song moves on. For a
  // unit not listed here, *length keeps the caller's value.
  if (unit == kTrackerUnitOrder) *length = static_cast<uint32_t>(module->orderCount);
  else if (unit == kTrackerUnitRow) *length = static_cast<uint32_t>(module->PatternRows(module->order));
  else if (unit == kTrackerUnitPattern) *length = static_cast<uint32_t>(module->usedPatternCount);
  return kAudioOk;
}

int32_t GetPosition(CodecState* state, uint32_t* out, uint32_t unit) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr || out == nullptr) return kAudioInvalidArgument;
  if (unit == kTrackerUnitOrder) *out = static_cast<uint32_t>(module->order);
  else if (unit == kTrackerUnitRow) *out = static_cast<uint32_t>(module->row);
  else if (unit == kTrackerUnitPattern && module->order >= 0 && module->order < kTrackerOrderSlots)
    *out = module->orders[module->order];
  return kAudioOk;
}

int32_t GetChannelCount(CodecState* state, int32_t* out) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr || out == nullptr) return kAudioInvalidArgument;
  *out = module->channelCount;
  return kAudioOk;
}

int32_t SetChannelVolume(CodecState* state, int32_t channel, float volume) {
  TrackerModule* module = ModuleOf(state);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  if (module == nullptr || channel < 0 || channel >= module->channelCount || !(volume >= 0.0f && volume <= 1.0f) ||
      module->channels[channel] == nullptr)
    return kAudioInvalidArgument;
  module->channels[channel]->volumeFactor = volume;
  return kAudioOk;
}

int32_t GetChannelVolume(CodecState* state, int32_t channel, float* volume) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr || volume == nullptr || channel < 0 || channel >= module->channelCount ||
      module->channels[channel] == nullptr)
    return kAudioInvalidArgument;
  *volume = module->channels[channel]->volumeFactor;
  return kAudioOk;
}

int32_t SetSpeed(CodecState* state, float factor) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr) return kAudioInvalidArgument;
  // A factor of 0 holds the song where it is: Read then fills the buffer with silence and runs no
  // ticks.
  module->SetSpeedFactor(factor);
  return kAudioOk;
}

int32_t GetSpeed(CodecState* state, float* out) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr || out == nullptr) return kAudioInvalidArgument;
  *out = module->speedFactor;
  return kAudioOk;
}

int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr) return kAudioInvalidArgument;
  return module->Read(buffer, bytes, delivered);
}

int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t unit) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr) return kAudioInvalidArgument;
  return module->SetPosition(position, unit);
}

int32_t OneAudibleTick(CodecState* state) {
  TrackerModule* module = ModuleOf(state);
  if (module == nullptr) return kAudioInvalidArgument;
  module->Tick(true);
  return kAudioOk;
}

// Returns the error code itself, so a codec can report the reason and leave its open function in
// one statement.
int32_t RefuseModule(const char* what) {
  ReportMessage(what, 0, __FILE__, __LINE__, kReportWarning | kReportNoStackTrace, 0, 0, 0);
  return kAudioUnsupported;
}

// Fills in the callbacks the tracker codecs share and leaves the other descriptor fields
// untouched, for the codec to set.
void FillSharedDescriptor(CodecDescriptor* d) {
  d->preferStream = 1;
  d->read = Read;
  d->setPosition = SetPosition;
  d->positionUnits = kTrackerPositionUnits;
  d->getLength = GetLength;
  d->getPosition = GetPosition;
  d->getMusicChannelCount = GetChannelCount;
  d->setMusicChannelVolume = SetChannelVolume;
  d->getMusicChannelVolume = GetChannelVolume;
  d->setMusicSpeed = SetSpeed;
  d->getMusicSpeed = GetSpeed;
}

}  // namespace TrackerCodec

namespace {

// The codecs' tags are of the metadata kind; their data an integer or text.
constexpr int32_t kModuleTagKind = 9;
constexpr int32_t kModuleTagInteger = 1;
constexpr int32_t kModuleTagText = 3;

}  // namespace

int32_t TrackerModule::TagChannelCount(int32_t count) {
  // The value is passed by address with its size, 4 bytes for an int32_t. The final true is the
  // argument that AddTextTag exposes as unique.
  return instance->AddTag(kModuleTagKind, "Channel count", &count, 4, kModuleTagInteger, true);
}

int32_t TrackerModule::AddTextTag(const char* name, const void* text, uint32_t length, bool unique) {
  return instance->AddTag(kModuleTagKind, name, text, length, kModuleTagText, unique);
}

// channelCount must be set before this call, and Reset must come after it to give the channels
// their volumes and pans. If memory runs out, the channels already made stay in the array and
// ReleaseShared frees them.
int32_t TrackerModule::MakeChannels() {
  for (int32_t c = 0; c < channelCount; ++c) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(MusicChannel), __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
    channels[c] = new (block) MusicChannel();
    // The head is a voice used as the list's sentinel. Construct links it to itself, which is how
    // an empty list looks to StopAllVoices and AllocateVoice.
    MusicVoice::Construct(&channels[c]->head, engine);
    channels[c]->module = this;
  }
  return kAudioOk;
}
