/*
 * Runs one mixer voice as a chain of effect units: the group's unit pulls the head, the head pulls
 * the optional low-pass and high-pass filters, and the last of these pulls a reader. Start chooses
 * the reader: the embedded sample player, a decoder borrowed from a pool, or a unit placed in
 * front of a source unit. The same reader also feeds the reverb instances, whose records are kept
 * per voice slot. Init creates the units that last, Start wires them with their active flags
 * cleared, Play wakes them and Stop queues the disconnects and gives the borrowed reader back. The
 * group connection and the send source are atomics, published with release order for the mixer.
 */
#include "audio/engine/core/software_channel.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/reverb_send_table.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/core/software_channel_constants.h"
#include "audio/engine/core/sound_reader_unit.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit_creation.h"

namespace {

constexpr char kHeadUnitName[] = "Channel head";
constexpr char kPlaybackUnitName[] = "Channel sample";
constexpr char kOwnUnitName[] = "Channel source";

// Every field not set here stays zero, and callers fill in what their kind of unit needs besides.
// A name too long for the field is cut but still terminated.
EffectDescriptor BuiltInDescription(const char* name, int32_t kind) {
  EffectDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof descriptor);
  std::snprintf(descriptor.name, sizeof descriptor.name, "%s", name);
  descriptor.version = kSoftwareChannelUnitVersion;
  descriptor.unitKind = kind;
  return descriptor;
}

// The atomic bit operations leave the other flag bits alone even when another thread changes them
// at the same moment. Null is accepted so that callers can pass optional units unchecked.
void SetActive(EffectUnit* unit, bool active) {
  if (unit == nullptr) return;
  if (active)
    unit->flags.fetch_or(kUnitActive, std::memory_order_acq_rel);
  else
    unit->flags.fetch_and(~kUnitActive, std::memory_order_acq_rel);
}

bool IsActive(const EffectUnit* unit) { return (unit->flags.load(std::memory_order_acquire) & kUnitActive) != 0; }

}  // namespace

// Release may have run already; it nulls every unit pointer it lets go, so a second run finds no
// units.
SoftwareChannel::~SoftwareChannel() { Release(); }

// Can run again on the same channel: each unit is created only while its pointer is null, so a
// repeated call keeps the units and resets the loop count and frequency limit.
int32_t SoftwareChannel::Init(int32_t slot, OutputInstance* out, void* object, EffectUnit* extra) {
  VoiceChannel::Init(slot, out, object, extra);
  if (engine == nullptr) return kAudioNotInitialised;
  loopCount = -1;
  if (head_ == nullptr) {
    EffectDescriptor description = BuiltInDescription(kHeadUnitName, kUnitKindPlugin);
    description.sampleFormat = kSampleFormatFloat;
    // The pointer goes in already set to the embedded storage, unlike for the filters and the
    // source's own unit, which start from null.
    EffectUnit* unit = &headStorage_;
    const int32_t result = CreateEffectUnitFromDescriptor(engine, &description, &unit);
    if (result != kAudioOk) return result;
    head_ = unit;
  }
  const uint32_t init = engine->initFlags;
  // Any one of the three flags brings the low-pass, but only the distance filter brings the
  // high-pass. A filter pointer left null is skipped by ConnectChain.
  if (lowPass_ == nullptr && (init & (kAudioInitLowPass | kAudioInitListenerAngleFilter | kAudioInitDistanceFilter)) != 0) {
    // Without the built-in filter effects registered the channel mixes unfiltered.
    EffectUnit* unit = nullptr;
    if (CreateEffectUnitByType(engine, kSoftwareChannelLowPassType, &unit) == kAudioOk) lowPass_ = unit;
  }
  if (highPass_ == nullptr && (init & kAudioInitDistanceFilter) != 0) {
    EffectUnit* unit = nullptr;
    if (CreateEffectUnitByType(engine, kSoftwareChannelHighPassType, &unit) == kAudioOk) highPass_ = unit;
  }
  if (playback_ == nullptr) {
    EffectDescriptor description = BuiltInDescription(kPlaybackUnitName, kUnitKindInternal);
    description.instanceSize = sizeof(SamplePlaybackUnit);
    EffectUnit* unit = &playbackStorage_;
    const int32_t result = CreateEffectUnitFromDescriptor(engine, &description, &unit);
    if (result != kAudioOk) return result;
    playback_ = &playbackStorage_;
    // An unused player counts as finished, so that IsPlaying does not take it for a running sound;
    // Start revives it.
    playback_->SetFinished(true, true);
    playback_->outputRate = engine->mixRate;
  }
  // The lower limit mirrors the upper one because a negative frequency means backward playback.
  minFrequency = -maxFrequency;
  return kAudioOk;
}

// The playing voice's group goes before the channel's own target. The result may be null, and the
// chain is then wired without feeding anything.
EffectUnit* SoftwareChannel::GroupHead() const {
  const Voice* playing = PlayingVoice();
  if (playing != nullptr && playing->Group() != nullptr) return playing->Group()->TargetUnit();
  return target;
}

// Cuts only what each unit pulls from and leaves the outputs, so the head can keep its group
// connection over a restart. Without this step AddInput would hang a new reader beside the
// previous one.
int32_t SoftwareChannel::DisconnectChainInputs() {
  for (EffectUnit* unit : {head_, lowPass_, highPass_, static_cast<EffectUnit*>(playback_)}) {
    if (unit == nullptr) continue;
    const int32_t result = unit->QueueDisconnectAll(true, false);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

int32_t SoftwareChannel::ConnectChain(EffectUnit* reader) {
  EffectUnit* groupHead = GroupHead();
  // A chain started again while it still feeds its group keeps that connection.
  if (groupHead == nullptr || groupHead != connectedHead_ || GroupConnection() == nullptr) {
    if (connectedHead_ != nullptr) {
      // The link to the former group goes before the new one is added, so the head does not end up
      // feeding both.
      const int32_t result = head_->QueueDisconnectAll(false, true);
      if (result != kAudioOk) return result;
    }
    Connection* connection = nullptr;
    if (groupHead != nullptr) {
      const int32_t result = groupHead->AddInput(head_, &connection);
      if (result != kAudioOk) return result;
    }
    // Published once the connection is queued: the mixer may read it from now on.
    groupConnection_.store(connection, std::memory_order_release);
    connectedHead_ = groupHead;
    // The levels set before the chain was connected reach the new connection.
    if (connection != nullptr) {
      const int32_t refreshed = RefreshVolume();
      if (refreshed != kAudioOk) return refreshed;
    }
  }
  // Wiring runs from the head towards the reader. With both filters the result is head, low-pass,
  // high-pass, reader; with neither, the head pulls the reader directly.
  EffectUnit* last = head_;
  for (EffectUnit* filter : {lowPass_, highPass_}) {
    if (filter == nullptr) continue;
    const int32_t result = last->AddInput(filter, nullptr);
    if (result != kAudioOk) return result;
    last = filter;
  }
  return last->AddInput(reader, nullptr);
}

int32_t SoftwareChannel::Start() {
  PannedChannel::Start();
  BeginPlay();
  if (head_ == nullptr) return kAudioInternal;
  // A sound takes precedence: the source unit is used only when the channel has no sound.
  if (sound == nullptr && sourceUnit != nullptr) return StartWithSource(sourceUnit);
  if (sound == nullptr) return kAudioInvalidArgument;
  const bool compressed = (mode & kSoundCompressedInMemory) != 0;
  const bool sends = (flags & kChannelNoReverbSends) == 0;
  if (compressed) {
    // The old inputs must go before ConnectChain adds the new reader.
    int32_t result = DisconnectChainInputs();
    if (result != kAudioOk) return result;
    const int32_t format = sound->format;
    if (format != 7 && format != 11 && format != 15) return kAudioUnsupported;
    // Without pools of its own the channel takes its engine's.
    if (decoderPools == nullptr && engine != nullptr) decoderPools = engine->PublishedDecoderPools();
    if (decoderPools == nullptr) return kAudioUnsupported;
    SoundReaderUnit* reader = nullptr;
    result = decoderPools->TakeReader(format, &reader);
    if (result != kAudioOk) return result;
    result = PrepareStreamReader(reader);
    if (result != kAudioOk) {
      // PrepareStreamReader stores the reader in pooledReader_ only when it succeeds. Until then
      // nothing else would give it back, so it is returned here; afterwards Stop does it.
      decoderPools->ReturnReader(reader);
      return result;
    }
    // The units are kept inactive while they are being wired; Play activates them together once
    // everything is connected.
    SetActive(head_, false);
    reader->Reset();
    SetActive(reader, false);
    // The mixer pulls the decoder's player when it has one.
    EffectUnit* pulled = reader->player != nullptr ? reader->player : reader;
    SetActive(pulled, false);
    result = ConnectChain(pulled);
    if (result != kAudioOk) return result;
    // Null tells ApplySendLevels and SetReverbProperties that there is nothing to feed the reverbs
    // from.
    sendSource_.store(sends ? pulled : nullptr, std::memory_order_release);
    if (sends) result = ConnectReverbSends(pulled);
    if (result != kAudioOk) return result;
    return Play();
  }
  if (playback_ == nullptr) return kAudioInternal;
  // Reader, IsPlaying and SetUnitsActive look at pooledReader_ first or as well, so it has to be
  // null for the sample player to count as this channel's reader.
  pooledReader_ = nullptr;
  int32_t result = DisconnectChainInputs();
  if (result != kAudioOk) return result;
  result = ConnectChain(playback_);
  if (result != kAudioOk) return result;
  sendSource_.store(sends ? playback_ : nullptr, std::memory_order_release);
  if (sends) result = ConnectReverbSends(playback_);
  if (result != kAudioOk) return result;
  // A sound without a loop length leaves the channel's loop points as they are.
  if (sound->loopLength > 0) VoiceChannel::SetLoopPoints(sound->loopStart, sound->loopLength);
  minFrequency = -maxFrequency;
  // Position, pending seek and clocks may still hold values from the previous sound, which would
  // otherwise apply to this one.
  playback_->position = 0;
  playback_->pendingPosition = -1;
  playback_->startClock = playback_->stopClock = playback_->pauseClock = 0;
  // With a voice, the player reads and counts down the loop state in the voice's own record;
  // without one it uses ownVoice, filled just below.
  playback_->voice = voice;
  if (voice == nullptr) {
    // A channel another channel plays (a stream's sub-voice) loops as it was told.
    PlaybackVoice& own = playback_->ownVoice;
    own.loopMode = mode & (kSoundLoopNormal | kSoundLoopBidirectional);
    own.loopCount = loopCount;
    own.loopStart = loopStart;
    own.loopLength = loopLength;
    own.sentenceIndex = 0;
  }
  playback_->sound = sound;
  SetUnitsActive(false);
  // Revived only after the sound, voice and position are in place, since from here on the player
  // counts as running.
  playback_->SetFinished(false, false);
  return Play();
}

// Sets a borrowed reader up for the sound and, only on success, makes it the channel's
// pooledReader_. On failure the caller still owns it and must return it to the pool.
int32_t SoftwareChannel::PrepareStreamReader(SoundReaderUnit* reader) {
  if (reader == nullptr || sound == nullptr) return kAudioInvalidArgument;
  // A sentence reads the sub-sound of the entry the voice stands on.
  SoundResource* read = sound;
  int32_t subsound = 0;
  int32_t entry = 0;
  if (sound->playlist != nullptr && sound->parts != nullptr && sound->playlistCount > 0) {
    // An index outside the playlist falls back to the first entry: with 3 entries, 0 to 2 are
    // taken as they are, while -1 or 3 gives 0.
    entry = voice != nullptr && voice->sentenceIndex >= 0 && voice->sentenceIndex < sound->playlistCount
                              ? voice->sentenceIndex
                              : 0;
    subsound = sound->playlist[entry].index;
    // A playlist entry can name a sub-sound that does not exist; read is then null and the start
    // fails below.
    read = subsound >= 0 && subsound < sound->partCount ? sound->parts[subsound] : nullptr;
  }
  if (read == nullptr) return kAudioInternal;
  // A sub-sound without a codec of its own uses its parent's.
  CodecInstance* codec = read->codec != nullptr ? read->codec : read->parent != nullptr ? read->parent->codec : nullptr;
  if (codec == nullptr || reader->codec == nullptr) return kAudioInternal;
  CodecInstance& own = *reader->codec;
  if (own.state.waveFormats == nullptr) return kAudioInternal;
  // The reader decodes like the sound's codec: its wave format, flags and block sizes.
  if (codec->descriptor.getWaveFormat != nullptr) {
    // The format of the sub-sound the voice reads, whichever of its bank's sounds that is.
    const int32_t result = codec->descriptor.getWaveFormat(&codec->state, read->CodecIndex(),
                                                           own.state.waveFormats);
    if (result != kAudioOk) return result;
  }
  own.flags = codec->flags;
  own.decodeBlockSamples = codec->decodeBlockSamples;
  if (read->format == 7) own.compressedBlockBytes = codec->compressedBlockBytes;
  // Both seek requests are cleared because a pooled reader may carry one over from the channel
  // that used it before.
  reader->pendingSeek = -1;
  if (reader->shared != nullptr) reader->shared->seekRequest.store(kReaderNoSeek, std::memory_order_relaxed);
  reader->framePosition = 0;
  reader->channels = read->channels;
  reader->format = read->format;
  // The decoder reads the sample's stored bytes (and may decode them to PCM of its own).
  const int32_t pointed = PointDecoderAt(reader, read, codec);
  if (pointed != kAudioOk) return pointed;
  reader->frequency = read->defaultFrequency;
  reader->length = read->length;
  reader->passesLeft = loopCount;
  // Set only for a sentence; a null sound with an entry count of 0 means the reader has no entries
  // to step through.
  reader->sound = sound->playlist != nullptr ? sound : nullptr;
  reader->entry = entry;
  reader->entryCount = sound->playlist != nullptr ? sound->playlistCount : 0;
  // The mixer thread steps through a sentence's entries: their decoders are made ready here.
  if (reader->sound != nullptr) {
    const int32_t prepared = PrepareEntryDecoders(reader, sound, entry);
    if (prepared != kAudioOk) return prepared;
  }
  if (read->format == kSampleFormatPcm16) minFrequency = -maxFrequency;
  // A lower limit from 0 up to the default drops to 0. A negative limit, such as the one set for
  // 16-bit PCM just above, is kept so that backward playback stays possible.
  if (minFrequency < kChannelDefaultMinFrequency && minFrequency >= 0.0f) minFrequency = 0.0f;
  if (reader->shared != nullptr) {
    // The relaxed stores are ordered by the release store that ends the block: a thread that
    // acquires loopCountRequest and sees this value also sees the loop points and mode.
    reader->shared->loopStart.store(loopStart, std::memory_order_relaxed);
    reader->shared->loopLength.store(loopLength, std::memory_order_relaxed);
    reader->shared->mode.store(mode, std::memory_order_relaxed);
    reader->shared->loopCountRequest.store(kReaderNoLoopRequest, std::memory_order_release);
  }
  pooledReader_ = reader;
  return kAudioOk;
}

// Wires group, head, own unit and source in that order and leaves both filters out. The own unit
// stands between head and source so that the reverb sends have a unit of the channel to draw from.
int32_t SoftwareChannel::StartWithSource(EffectUnit* source) {
  BeginPlaySource();
  pooledReader_ = nullptr;
  if (source == nullptr) return kAudioInvalidArgument;
  // Made on demand, because Stop releases this unit while the other units last until Release.
  if (ownUnit_ == nullptr) {
    EffectDescriptor description = BuiltInDescription(kOwnUnitName, kUnitKindPlugin);
    EffectUnit* unit = nullptr;
    const int32_t result = CreateEffectUnitFromDescriptor(engine, &description, &unit);
    if (result != kAudioOk) return result;
    ownUnit_ = unit;
  }
  int32_t result = DisconnectChainInputs();
  // DisconnectChainInputs does not cover the own unit, so its inputs are cut separately.
  if (result == kAudioOk) result = ownUnit_->QueueDisconnectAll(true, false);
  if (result != kAudioOk) return result;
  result = head_->AddInput(ownUnit_, nullptr);
  if (result == kAudioOk) result = ownUnit_->AddInput(source, nullptr);
  if (result != kAudioOk) return result;
  EffectUnit* groupHead = GroupHead();
  Connection* connection = nullptr;
  if (groupHead != nullptr) {
    result = groupHead->AddInput(head_, &connection);
    if (result != kAudioOk) return result;
  }
  groupConnection_.store(connection, std::memory_order_release);
  connectedHead_ = groupHead;
  const bool sends = (flags & kChannelNoReverbSends) == 0;
  sendSource_.store(sends ? ownUnit_ : nullptr, std::memory_order_release);
  if (sends) result = ConnectReverbSends(ownUnit_);
  if (result != kAudioOk) return result;
  // The sample player takes no part here, so it is detached from the voice's loop state.
  if (playback_ != nullptr) playback_->voice = nullptr;
  SetActive(head_, false);
  SetActive(ownUnit_, false);
  SetActive(source, false);
  ownUnit_->Reset();
  return Play();
}

EffectUnit* SoftwareChannel::Reader() const {
  // The pooled reader is tested first because a compressed sound sets sound as well, and would
  // otherwise be taken for one the sample player reads. A decoder with a player is represented by
  // that player, the unit actually wired in.
  if (pooledReader_ != nullptr) return pooledReader_->player != nullptr ? pooledReader_->player : pooledReader_;
  if (ownUnit_ != nullptr && sourceUnit != nullptr) return ownUnit_;
  if (sound != nullptr) return playback_;
  return nullptr;
}

void SoftwareChannel::SetUnitsActive(bool active) {
  SetActive(head_, active);
  // Without a sound the player is not part of the chain and keeps its state.
  if (sound != nullptr) SetActive(playback_, active);
  SetActive(ownUnit_, active);
  SetActive(lowPass_, active);
  SetActive(highPass_, active);
  SetActive(pooledReader_, active);
  if (pooledReader_ != nullptr) SetActive(pooledReader_->player, active);
  SetActive(sourceUnit, active);
}

int32_t SoftwareChannel::Play() {
  // A channel paused before its start is marked as playing all the same, with its units left
  // inactive; SetPaused(false) wakes them later.
  if ((flags & kChannelPaused) == 0) SetUnitsActive(true);
  MarkPlaying();
  return kAudioOk;
}

int32_t SoftwareChannel::SetPaused(bool paused) {
  // Only a started chain is woken; a stopped one stays silent.
  if (paused || (flags & (kChannelStarting | kChannelPlaying)) != 0) SetUnitsActive(!paused);
  return VoiceChannel::SetPaused(paused);
}

int32_t SoftwareChannel::GetPaused(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  // A channel without a head, or with an inactive one, reports paused whatever its flag says; this
  // includes one that was never started.
  if (head_ == nullptr || !IsActive(head_)) {
    *out = true;
    return kAudioOk;
  }
  // One inactive unit among those in use is enough to report paused. The player is listed only
  // with a sound, as SetUnitsActive leaves it alone otherwise.
  for (EffectUnit* reader : {sound != nullptr ? static_cast<EffectUnit*>(playback_) : nullptr, ownUnit_,
                             static_cast<EffectUnit*>(pooledReader_), sourceUnit}) {
    if (reader != nullptr && !IsActive(reader)) {
      *out = true;
      return kAudioOk;
    }
  }
  *out = (flags & kChannelPaused) != 0;
  return kAudioOk;
}

int32_t SoftwareChannel::IsPlaying(bool* out, bool) {
  if (out == nullptr) return kAudioInvalidArgument;
  // Answered before any reader is asked, as a reader may still show the end of its previous use
  // while the channel is starting.
  if ((flags & kChannelStarting) != 0) {
    *out = true;
    return kAudioOk;
  }
  bool finished = true;
  if (pooledReader_ != nullptr) {
    const EffectUnit* pulled = pooledReader_->player != nullptr ? pooledReader_->player : pooledReader_;
    // For a decoder, the skipped flag on the unit being pulled stands for the end of the sound.
    finished = (pulled->flags.load(std::memory_order_acquire) & kUnitSkipped) != 0;
  } else if (ownUnit_ != nullptr && sourceUnit != nullptr) {
    // A source unit is not asked for an end, so the channel counts as playing for as long as its
    // playing flag is set.
    finished = false;
  } else if (sound != nullptr && playback_ != nullptr) {
    playback_->IsFinished(&finished);
  }
  *out = !finished && (flags & kChannelPlaying) != 0;
  // The query also changes state: once the sound has ended both flags are cleared, and
  // SetPaused(false) then no longer wakes the chain.
  if (!*out) flags &= ~(kChannelStarting | kChannelPlaying);
  return kAudioOk;
}

ReverbSendSets* SoftwareChannel::Sets() const { return engine != nullptr ? engine->reverbSets : nullptr; }

// Calls back for each existing reverb unit: the standard instances as kind 0, the 3D one as kind 1
// and the user ones as kind 2. The first error ends the walk. Without a voice nothing is called,
// which is why the callbacks may use voice->slot unchecked.
template <class Call>
int32_t SoftwareChannel::ForEachSendInstance(Call call) {
  ReverbSendSets* sets = Sets();
  if (sets == nullptr || voice == nullptr) return kAudioOk;
  auto each = [&](ReverbSendTable* set, int32_t kind, int32_t instances) {
    if (set == nullptr) return kAudioOk;
    for (int32_t i = 0; i < instances; ++i) {
      EffectUnit* unit = set->InstanceUnit(i);
      if (unit == nullptr) continue;
      const int32_t result = call(set, kind, i, unit);
      if (result != kAudioOk) return result;
    }
    return kAudioOk;
  };
  int32_t result = each(sets->standard, 0, kReverbSetInstances);
  if (result == kAudioOk) result = each(sets->reverb3D, 1, 1);
  for (int32_t u = 0; u < sets->userCount && result == kAudioOk; ++u) result = each(sets->user[u], 2, 1);
  return result;
}

int32_t SoftwareChannel::ConnectReverbSends(EffectUnit* sendSource) {
  if (sendSource == nullptr) return kAudioInvalidArgument;
  return ForEachSendInstance([&](ReverbSendTable* set, int32_t kind, int32_t instance, EffectUnit* unit) {
    ReverbSendRecord* record = nullptr;
    int32_t result = set->Find(instance, voice->slot, &record);
    if (result != kAudioOk) return result;
    // Standard and 3D records keep a connection they already have, for instance one made by
    // SetReverbProperties.
    if (kind != 2 && record != nullptr && record->connection != nullptr) return kAudioOk;
    Connection* connection = nullptr;
    result = unit->AddInput(sendSource, &connection);
    if (result != kAudioOk) return result;
    result = set->Store(instance, voice->slot, nullptr, connection);
    // The record is looked up again after Store, and only user reverbs have their gain set to 1
    // here.
    if (result == kAudioOk && kind == 2 && set->Find(instance, voice->slot, &record) == kAudioOk &&
        record != nullptr)
      record->gain = 1.0f;
    return result;
  });
}

int32_t SoftwareChannel::ApplySendLevels(const float* matrix, int32_t rows, int32_t stride) {
  EffectUnit* source = SendSource();
  if (source == nullptr || (flags & kChannelNoReverbSends) != 0) return kAudioOk;
  return ForEachSendInstance([&](ReverbSendTable* set, int32_t, int32_t instance, EffectUnit*) {
    ReverbSendRecord* record = nullptr;
    // Instances without a record or connection are passed over, as are records marked direct, so
    // the other sends still get their levels.
    if (set->Find(instance, voice->slot, &record) != kAudioOk || record == nullptr ||
        record->connection == nullptr || record->direct != 0)
      return kAudioOk;
    return record->connection->matrix.SetLevels(matrix, rows, stride);
  });
}

int32_t SoftwareChannel::SetReverbProperties(const ReverbVoiceProperties* properties) {
  if (properties == nullptr) return kAudioInvalidArgument;
  if (Sets() == nullptr || voice == nullptr) return VoiceChannel::SetReverbProperties(properties);
  const float direct = ReverbLevelToGain(properties->direct);
  // The volume is refreshed only on a real change, and voice->directLevel is stored first so that
  // the refresh can work from the new value.
  if (direct != voice->directLevel) {
    voice->directLevel = direct;
    const int32_t result = RefreshVolume();
    if (result != kAudioOk) return result;
  }
  const uint32_t named = (properties->flags >> kReverbInstanceFlagShift) & 0xFu;
  // Clearing the lowest set bit leaves zero only when one bit was set: 4 & 3 is 0, so 4 names a
  // single instance, while 6 & 5 is 4, so 6 names several.
  const bool single = named != 0 && (named & (named - 1u)) == 0;
  EffectUnit* source = SendSource();
  const int32_t result = ForEachSendInstance([&](ReverbSendTable* set, int32_t kind, int32_t instance, EffectUnit* unit) {
    ReverbSendRecord* record = nullptr;
    int32_t found = set->Find(instance, voice->slot, &record);
    // A failed lookup is reported only when the caller named exactly one instance; otherwise that
    // instance is skipped.
    if (found != kAudioOk || record == nullptr) return single ? found : kAudioOk;
    // User reverbs always take the settings. The 3D one does when no instance or the first is
    // named, and a standard one when its own bit is set. With no bits set, standard instance 0
    // stands in: named = 4 reaches instance 2, named = 0 reaches instance 0.
    const bool takes = kind != 0 ? (kind == 2 || named == 0 || (named & 1u) != 0)
                                 : (named & (1u << instance)) != 0 || (named == 0 && instance == 0);
    record->level = properties->room;
    if (!takes) return kAudioOk;
    record->flags = 0x10u << instance;
    // A send is connected here only while the channel has a source to draw from; before a start
    // the record just keeps its settings and ConnectReverbSends adds the link.
    if (record->connection == nullptr && source != nullptr && (flags & kChannelNoReverbSends) == 0) {
      Connection* connection = nullptr;
      found = unit->AddInput(source, &connection);
      if (found != kAudioOk) return found;
      record->connection = connection;
    }
    return kAudioOk;
  });
  if (result != kAudioOk) return result;
  return UpdateAllSends(voice->volume);
}

int32_t SoftwareChannel::GetReverbProperties(ReverbVoiceProperties* properties) {
  if (properties == nullptr) return kAudioInvalidArgument;
  ReverbSendSets* sets = Sets();
  if (sets == nullptr || sets->standard == nullptr || voice == nullptr) return VoiceChannel::GetReverbProperties(properties);
  const uint32_t bits = properties->flags;
  // The flags are input as well as output: they choose the standard instance to report, and the
  // lowest of the four bits wins. Flags of 0x60 read instance 1, and none of the bits reads
  // instance 0.
  const int32_t instance = (bits & 0x10) != 0 ? 0 : (bits & 0x20) != 0 ? 1 : (bits & 0x40) != 0 ? 2 : (bits & 0x80) != 0 ? 3 : 0;
  ReverbSendRecord* record = nullptr;
  const int32_t result = sets->standard->Find(instance, voice->slot, &record);
  if (result != kAudioOk || record == nullptr) return result;
  properties->room = record->level;
  properties->flags = record->flags;
  return kAudioOk;
}

void SoftwareChannel::DisconnectSends(EffectUnit* source, bool removed) {
  if (source == nullptr) return;
  ForEachSendInstance([&](ReverbSendTable* set, int32_t, int32_t instance, EffectUnit* unit) {
    ReverbSendRecord* record = nullptr;
    if (set->Find(instance, voice->slot, &record) == kAudioOk && record != nullptr &&
        record->connection != nullptr && !removed)
      unit->QueueDisconnect(source, record->connection);
    // The record drops its connection pointer in both cases, because the connection is going away
    // even when it was not queued for removal here.
    set->ClearConnection(instance, voice->slot);
    return kAudioOk;
  });
}

int32_t SoftwareChannel::Stop() {
  // The source and the reader pointers are noted before the teardown, which nulls pooledReader_
  // and ownUnit_. The copies are only compared by address further down.
  EffectUnit* source = sendSource_.load(std::memory_order_acquire);
  EffectUnit* const pooledSeen = pooledReader_ != nullptr && pooledReader_->player != nullptr ? pooledReader_->player
                                                                                              : pooledReader_;
  EffectUnit* const ownSeen = ownUnit_;
  if (head_ != nullptr) {
    SetActive(head_, false);
    head_->QueueDisconnectAll(true, true);
  }
  if (pooledReader_ != nullptr) {
    SetActive(pooledReader_, false);
    pooledReader_->QueueDisconnectAll(true, true);
    if (pooledReader_->player != nullptr) {
      SetActive(pooledReader_->player, false);
      pooledReader_->player->QueueDisconnectAll(true, true);
    }
    // The reader goes back only after it is inactive and its disconnects are queued, since another
    // channel may take it from the pool next.
    if (decoderPools != nullptr) decoderPools->ReturnReader(pooledReader_);
    pooledReader_ = nullptr;
    minFrequency = kChannelDefaultMinFrequency;
    maxFrequency = kChannelDefaultMaxFrequency;
    minFrequency = -maxFrequency;
  }
  if (ownUnit_ != nullptr) {
    SetActive(ownUnit_, false);
    ownUnit_->Release(true);
    ownUnit_ = nullptr;
  }
  if (playback_ != nullptr) {
    // The player is finished after the clock unit's current tick, not at once.
    playback_->SetFinished(true, false);
    SetActive(playback_, false);
    playback_->QueueDisconnectAll(false, true);
  }
  if (sourceUnit != nullptr) sourceUnit->QueueDisconnectAll(true, false);
  // A removed unit's connections go with it; a send source that stays is taken out of every reverb.
  const bool removed = source != nullptr && (source == head_ || source == pooledSeen || source == ownSeen ||
                                             source == static_cast<EffectUnit*>(playback_));
  // A module's own voice shares its slot number with an engine voice: its stop leaves the send
  // records alone.
  const bool moduleVoice = voice != nullptr && (voice->voiceFlags & kVoiceModuleOwned) != 0;
  if ((flags & kChannelNoReverbSends) == 0 && !moduleVoice) DisconnectSends(source, removed);
  // Both pointers are withdrawn so that later level changes do not reach connections that are
  // already queued for removal.
  sendSource_.store(nullptr, std::memory_order_release);
  groupConnection_.store(nullptr, std::memory_order_release);
  connectedHead_ = nullptr;
  return EndPlay();
}

int32_t SoftwareChannel::MoveToGroup(MixGroup* from, MixGroup* to, bool force) {
  if (from == to && !force) return kAudioOk;
  if (head_ == nullptr) return kAudioInternal;
  // Only a started chain feeds a group.
  if (connectedHead_ == nullptr) return kAudioOk;
  EffectUnit* newHead = to != nullptr ? to->TargetUnit() : nullptr;
  // The group's join and the voice's move both ask: the head is connected once.
  if (newHead == connectedHead_) return kAudioOk;
  // The head feeds nothing but its group: all its outputs go.
  int32_t result = head_->QueueDisconnectAll(false, true);
  if (result != kAudioOk) return result;
  // Withdrawn before the new link is made, so that in between no connection is offered rather than
  // the old one.
  groupConnection_.store(nullptr, std::memory_order_release);
  connectedHead_ = newHead;
  if (newHead == nullptr) return kAudioOk;
  Connection* connection = nullptr;
  result = newHead->AddInput(head_, &connection);
  if (result != kAudioOk) return result;
  groupConnection_.store(connection, std::memory_order_release);
  // The new connection has not been given the channel's levels yet.
  return RefreshVolume();
}

int32_t SoftwareChannel::ReportMemory(MemoryReport* report) {
  const int32_t result = VoiceChannel::ReportMemory(report);
  if (result != kAudioOk || head_ == nullptr) return result;
  return head_->ReportMemory(report);
}

int32_t SoftwareChannel::ApplyClocks() {
  if (voice == nullptr) return kAudioOk;
  // The delay constants count from 1 while the array counts from 0.
  return ApplyClockValues(voice->delayClocks[kVoiceDelayStart - 1], voice->delayClocks[kVoiceDelayStop - 1]);
}

// The clocks go to the sample player only; pooled decoders and source units are not told of them.
int32_t SoftwareChannel::ApplyClockValues(uint64_t start, uint64_t stop) {
  if (playback_ != nullptr) {
    playback_->startClock = start;
    playback_->stopClock = stop;
  }
  return kAudioOk;
}

int32_t SoftwareChannel::Release() {
  // The player is detached from the voice first and falls back to its own record, so the teardown
  // below does not go through the voice's loop state.
  if (playback_ != nullptr) playback_->voice = nullptr;
  // Stop has to come before the units are released, as it queues disconnects on them and returns
  // the borrowed reader.
  if ((flags & (kChannelStarting | kChannelPlaying)) != 0) Stop();
  // The embedded units are not freed by their release; what is still queued for them goes first.
  if (playback_ != nullptr) {
    playback_->Release(false);
    playback_ = nullptr;
  }
  if (head_ != nullptr) {
    head_->Release(false);
    head_ = nullptr;
  }
  for (EffectUnit** owned : {&ownUnit_, &lowPass_, &highPass_}) {
    if (*owned == nullptr) continue;
    (*owned)->Release(false);
    *owned = nullptr;
  }
  maxFrequency = kChannelDefaultMaxFrequency;
  minFrequency = kChannelDefaultMinFrequency;
  pooledReader_ = nullptr;
  return kAudioOk;
}

// Before Init or after Release the output is set to null and the call reports kAudioNotAttached.
int32_t SoftwareChannel::GetHeadUnit(EffectUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = head_;
  return head_ != nullptr ? kAudioOk : kAudioNotAttached;
}
