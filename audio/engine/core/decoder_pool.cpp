#include "audio/engine/core/decoder_pool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/raw_data_codec.h"
#include "audio/engine/codecs/vorbis/embedded_vorbis_codec.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_reader_unit.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/resampling_reader_unit.h"

namespace {

constexpr int32_t kFormatMpeg = 11;
constexpr int32_t kFormatImaAdpcm = 7;
constexpr int32_t kFormatVorbisPackets = 15;
// The kind of the unit that plays a decoder's PCM at the voice's rate (its ring made at each init).
constexpr int32_t kPlayerUnitKind = 6;
constexpr char kPlayerName[] = "pooled decoder player";

int32_t FormatOfKind(int32_t kind) {
  switch (kind) {
    case kDecoderPoolMpeg: return kFormatMpeg;
    case kDecoderPoolImaAdpcm: return kFormatImaAdpcm;
    case kDecoderPoolVorbisPackets: return kFormatVorbisPackets;
    default: return 0;
  }
}

int32_t SlotOfKind(int32_t kind) {
  return kind == kDecoderPoolMpeg ? 0 : kind == kDecoderPoolImaAdpcm ? 1 : kind == kDecoderPoolVorbisPackets ? 2 : -1;
}

// The frames one decoder of a kind turns out at a time.
int32_t SamplesPerBlockOfKind(int32_t kind) {
  return kind == kDecoderPoolMpeg ? 1152 : kind == kDecoderPoolImaAdpcm ? 64 : 1024;
}

// The open of the stored frames: decoding, not keeping them compressed.
constexpr uint32_t kDecodingOpenMode = 0;
// Samples of packets kept as stored have at most two channels: a packet decoder's block is made for
// two once, so that no voice start allocates.
constexpr int32_t kPacketDecoderChannels = 2;

// A packet decoder's instance: the built-in codec of bare Vorbis packets with its decoder block.
int32_t MakePacketDecoder(AudioEngine* engine, CodecInstance** out) {
  CodecInstance* codec = nullptr;
  int32_t result = engine->plugins->CreateCodecInstance(EmbeddedVorbisCodec::GetDescriptor(), &codec);
  if (result != kAudioOk) return result;
  EmbeddedVorbisFields& fields = CodecRecordOf<EmbeddedVorbisCodecRecord>(&codec->state)->fields;
  fields.decoderAllocation = GetAudioMemory().Allocate(
      EmbeddedVorbisCodec::DecoderBlockBytes(kPacketDecoderChannels) + 16, __FILE__, __LINE__, 0, false);
  if (fields.decoderAllocation == nullptr) {
    CodecInstance::Release(codec);
    return kAudioOutOfMemory;
  }
  *out = codec;
  return kAudioOk;
}

// Binds a packet decoder to the setup of the sub-sound its sample holds (found through the sound's
// codec) and rewinds it to the first packet.
int32_t AttachPacketSetup(CodecInstance* own, SoundResource* read, CodecInstance* soundCodec) {
  if (own->descriptor.read != EmbeddedVorbisCodec::GetDescriptor()->read) return kAudioInternal;
  if (soundCodec->descriptor.getSubsoundCodecSetup == nullptr) return kAudioUnsupported;
  if (read->channels < 1 || read->channels > kPacketDecoderChannels) return kAudioTooManyChannels;
  void* found = nullptr;
  int32_t result = soundCodec->descriptor.getSubsoundCodecSetup(&soundCodec->state,
                                                               read->CodecIndex(), &found);
  if (result != kAudioOk) return result;
  if (found == nullptr) return kAudioInternal;
  const EmbeddedVorbisPacketSetup setup = *static_cast<const EmbeddedVorbisPacketSetup*>(found);
  EmbeddedVorbisCodecRecord* record = CodecRecordOf<EmbeddedVorbisCodecRecord>(&own->state);
  record->fields.prefixBytes = setup.prefixBytes;
  record->fields.headerBytes = setup.headerBytes;
  record->fields.dataStart = 0;
  // No seek table: a position is found by scanning the packets from the start.
  result = EmbeddedVorbisCodec::AttachSetup(record, read->channels, static_cast<int32_t>(read->defaultFrequency),
                                            setup.key, nullptr, 0, 0);
  if (result != kAudioOk) return result;
  return EmbeddedVorbisCodec::SetPosition(&own->state, 0, 0, kAudioUnitSamples);
}

void FreePool(DecoderPool* pool) {
  for (int32_t i = 0; i < pool->count; ++i) {
    SoundReaderUnit* unit = pool->units != nullptr ? pool->units[i] : nullptr;
    if (unit == nullptr) continue;
    ReleaseEntryDecoders(unit);
    // A wave format of the pool's is not the codec's to free.
    if (unit->codec != nullptr && unit->codec->state.waveFormats == &pool->formats[i])
      unit->codec->state.waveFormats = nullptr;
    if (unit->player != nullptr) unit->player->Release(false);
    unit->player = nullptr;
    unit->Release(false);
  }
  GetAudioMemory().Free(pool->units, __FILE__, __LINE__);
  GetAudioMemory().Free(pool->records, __FILE__, __LINE__);
  GetAudioMemory().Free(pool->formats, __FILE__, __LINE__);
  GetAudioMemory().Free(pool->inUse, __FILE__, __LINE__);
  pool->~DecoderPool();
  GetAudioMemory().Free(pool, __FILE__, __LINE__);
}

// The player's source: the decoder named by its user data, frames of its PCM. A block the data ends
// in is played (its rest is silence); the end is told with the next one.
int32_t PlayDecoded(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t) {
  EffectUnit* player = EffectUnit::FromHandle(handle);
  void* data = nullptr;
  if (player == nullptr || player->GetUserData(&data) != kAudioOk || data == nullptr) return kAudioInvalidArgument;
  SoundReaderUnit* decoder = static_cast<SoundReaderUnit*>(data);
  const uint64_t before = decoder->framePosition;
  const int32_t result = decoder->ReadFrames(output, frames);
  return result == kAudioEndOfData && decoder->framePosition != before ? kAudioOk : result;
}

// Makes (or, under the graph lock, shapes again) the reader's player for PCM of its channel count,
// running from the start at no fixed end.
int32_t ShapePlayer(SoundReaderUnit* reader) {
  AudioEngine* engine = reader->GetEngine();
  if (engine == nullptr) return kAudioNotInitialised;
  EffectDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof descriptor);
  std::memcpy(descriptor.name, kPlayerName, sizeof kPlayerName);
  descriptor.version = kEffectPluginVersion;
  descriptor.process = PlayDecoded;
  descriptor.unitKind = kPlayerUnitKind;
  descriptor.channels = reader->channels;
  descriptor.blockLength = static_cast<uint32_t>(engine->mixBlockLength);
  descriptor.sampleFormat = kSampleFormatPcm16;
  descriptor.userData = reader;
  int32_t result = kAudioOk;
  if (reader->player == nullptr) {
    EffectUnit* made = nullptr;
    result = CreateEffectUnitFromDescriptor(engine, &descriptor, &made);
    if (result != kAudioOk) return result;
    reader->player = made;
  } else {
    HeldLock held(engine->graphLock);
    result = reader->player->InitFromDescriptor(&descriptor);
    if (result != kAudioOk) return result;
  }
  ResamplingReaderUnit* player = static_cast<ResamplingReaderUnit*>(reader->player);
  player->SetSoundLength(kReaderEndless, false);
  player->SetStopped(false, false);
  return player->SetFrequency(reader->frequency > 0.0f ? reader->frequency : static_cast<float>(engine->mixRate));
}

}  // namespace

int32_t DecoderPoolKindOf(int32_t format) {
  switch (format) {
    case kFormatMpeg: return kDecoderPoolMpeg;
    case kFormatImaAdpcm: return kDecoderPoolImaAdpcm;
    case kFormatVorbisPackets: return kDecoderPoolVorbisPackets;
    default: return 0;
  }
}

int32_t DecoderPool::Acquire(SoundReaderUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  for (int32_t i = 0; i < count; ++i) {
    if (inUse[i] != 0) continue;
    inUse[i] = 1;
    *out = units[i];
    return kAudioOk;
  }
  return kAudioNoFreeSlot;
}

int32_t DecoderPool::HasFree() const {
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  for (int32_t i = 0; i < count; ++i)
    if (inUse[i] == 0) return kAudioOk;
  return kAudioNoFreeSlot;
}

void DecoderPool::Return(SoundReaderUnit* unit) {
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  for (int32_t i = 0; i < count; ++i)
    if (units[i] == unit) inUse[i] = 0;
}

int32_t DecoderPool::InUseCount() const {
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) used += inUse[i] != 0 ? 1 : 0;
  return used;
}

void DecoderPool::Release() { FreePool(this); }

int32_t CreateDecoderPool(AudioEngine* engine, int32_t kind, int32_t samplesPerBlock, int32_t count,
                          DecoderPool** out) {
  if (engine == nullptr || out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  if (engine->softwareMixer == nullptr) return kAudioNeedsSoftware;
  if (engine->plugins == nullptr) return kAudioNotInitialised;
  if (count < 0 || count > kDecoderPoolMaxUnits) return kAudioInvalidArgument;
  if (count == 0) count = kDecoderPoolDefaultUnits;
  const int32_t slot = SlotOfKind(kind);
  if (slot < 0) return kAudioUnsupported;
  HeldLock held(engine->graphLock);
  DecoderPool*& made = engine->decoderPools[slot];
  if (made != nullptr) {
    if (made->count != count) return kAudioInternal;
    *out = made;
    return kAudioOk;
  }
  void* block = GetAudioMemory().AllocateZeroed(sizeof(DecoderPool), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  DecoderPool* pool = new (block) DecoderPool();
  pool->engine = engine;
  pool->kind = kind;
  pool->format = FormatOfKind(kind);
  pool->samplesPerBlock = samplesPerBlock;
  const size_t n = static_cast<size_t>(count);
  pool->units = static_cast<SoundReaderUnit**>(GetAudioMemory().AllocateZeroed(sizeof(SoundReaderUnit*) * n, __FILE__, __LINE__, 0));
  pool->records = static_cast<ReaderSharedRecord*>(GetAudioMemory().AllocateZeroed(sizeof(ReaderSharedRecord) * n, __FILE__, __LINE__, 0));
  pool->formats = static_cast<WaveFormatRecord*>(GetAudioMemory().AllocateZeroed(sizeof(WaveFormatRecord) * n, __FILE__, __LINE__, 0));
  pool->inUse = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(n, __FILE__, __LINE__, 0));
  int32_t result = pool->units != nullptr && pool->records != nullptr && pool->formats != nullptr && pool->inUse != nullptr
                       ? kAudioOk
                       : kAudioOutOfMemory;
  if (result == kAudioOk) pool->count = count;
  for (int32_t i = 0; i < count && result == kAudioOk; ++i) {
    ReaderSharedRecord* record = new (&pool->records[i]) ReaderSharedRecord();
    SoundReaderUnit* unit = nullptr;
    result = SoundReaderUnit::Create(engine, record, &unit);
    if (result != kAudioOk) break;
    pool->units[i] = unit;
    unit->format = pool->format;
    // Each decoder reads through a codec instance of its own, taking the playing sound's format.
    CodecInstance* codec = nullptr;
    result = kind == kDecoderPoolVorbisPackets ? MakePacketDecoder(engine, &codec)
                                              : engine->plugins->CreateCodecInstance(GetRawDataCodecDescriptor(), &codec);
    if (result != kAudioOk) break;
    codec->state.waveFormats = &pool->formats[i];
    pool->formats[i].format = pool->format;
    unit->codec = codec;
  }
  if (result != kAudioOk) {
    FreePool(pool);
    return result;
  }
  std::atomic_ref<DecoderPool*>(made).store(pool, std::memory_order_release);
  *out = pool;
  return kAudioOk;
}

int32_t EnsureDecoderPool(AudioEngine* engine, int32_t kind) {
  if (engine == nullptr) return kAudioInvalidArgument;
  const int32_t slot = SlotOfKind(kind);
  if (slot < 0) return kAudioUnsupported;
  if (std::atomic_ref<DecoderPool*>(engine->decoderPools[slot]).load(std::memory_order_acquire) != nullptr &&
      engine->PublishedDecoderPools() != nullptr) {
    return kAudioOk;
  }
  // A loader thread's creation may make a pool while the caller's thread starts voices: made under
  // the graph lock, published for the readers that take no lock.
  HeldLock held(engine->graphLock);
  DecoderPool* pool = nullptr;
  const int32_t result =
      CreateDecoderPool(engine, kind, SamplesPerBlockOfKind(kind), engine->decoderPoolCounts[slot], &pool);
  if (result != kAudioOk || engine->PublishedDecoderPools() != nullptr) return result;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(EngineDecoderPools), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  std::atomic_ref<EngineDecoderPools*>(engine->decoderPoolSource)
      .store(new (block) EngineDecoderPools(engine), std::memory_order_release);
  return kAudioOk;
}

DecoderPool* EngineDecoderPools::PoolFor(int32_t format) const {
  const int32_t slot = SlotOfKind(DecoderPoolKindOf(format));
  return engine != nullptr && slot >= 0 ? std::atomic_ref<DecoderPool*>(engine->decoderPools[slot]).load(std::memory_order_acquire)
                                       : nullptr;
}

int32_t EngineDecoderPools::TakeReader(int32_t format, SoundReaderUnit** out) {
  DecoderPool* pool = PoolFor(format);
  if (pool == nullptr) return kAudioUnsupported;
  return pool->Acquire(out);
}

void EngineDecoderPools::ReturnReader(SoundReaderUnit* reader) {
  if (reader == nullptr || engine == nullptr) return;
  {
    // The mix reads the graph under this lock: no piece of it is reading an entry's decoder.
    HeldLock held(engine->graphLock);
    ReleaseEntryDecoders(reader);
  }
  // The sound's bytes are no longer read.
  if (reader->codec != nullptr && reader->codec->file != nullptr) {
    DestroyAudioFile(reader->codec->file);
    reader->codec->AttachFile(nullptr);
  }
  // The reader's format may be the PCM it decodes to: every pool looks for its own unit.
  for (DecoderPool* pool : engine->decoderPools)
    if (pool != nullptr) pool->Return(reader);
}

namespace {

// Points a decoder's instance at a sample's stored bytes (see PointDecoderAt); decoded tells whether
// the instance now turns out 16-bit PCM. The engine makes the instance of the sound's codec that
// replaces one of another codec.
int32_t PointCodecAt(AudioEngine* engine, CodecInstance*& own, SoundResource* read, CodecInstance* soundCodec,
                     bool* decoded) {
  *decoded = false;
  SampleSound* sample = read->AsSample();
  if (sample == nullptr || sample->buffer == nullptr || sample->buffer->data == nullptr) return kAudioOk;
  if (own->file != nullptr) {
    DestroyAudioFile(own->file);
    own->AttachFile(nullptr);
  }
  const bool decodes = read->format == kFormatMpeg && soundCodec->descriptor.open != nullptr;
  if (decodes) {
    // Last play's decoder state goes; an instance of another codec is replaced by one of this one.
    if (own->descriptor.open == soundCodec->descriptor.open) {
      if (own->descriptor.close != nullptr) own->descriptor.close(&own->state);
    } else {
      if (engine == nullptr || engine->plugins == nullptr) return kAudioNotInitialised;
      CodecInstance* made = nullptr;
      const int32_t result = engine->plugins->CreateCodecInstance(&soundCodec->descriptor, &made);
      if (result != kAudioOk) return result;
      own->state.waveFormats = nullptr;
      CodecInstance::Release(own);
      own = made;
    }
  }
  MemoryAudioFile* stored = MakeAudioFile<MemoryAudioFile>(sample->buffer->data, sample->buffer->byteLength);
  if (stored == nullptr) return kAudioOutOfMemory;
  stored->Init(engine, 0, 0);
  int32_t result = stored->Open(nullptr, 0, false, nullptr, 0);
  if (result != kAudioOk) {
    DestroyAudioFile(stored);
    return result;
  }
  own->AttachFile(stored);
  if (read->format == kFormatImaAdpcm) {
    // The blocks are decoded as they are read, by the pooled raw-data instance itself.
    result = RawDataDecodeImaBlocks(own);
  } else if (read->format == kFormatVorbisPackets) {
    result = AttachPacketSetup(own, read, soundCodec);
  } else if (decodes) {
    result = own->descriptor.open(&own->state, kDecodingOpenMode, nullptr);
  } else {
    return kAudioOk;
  }
  if (result != kAudioOk) return result;
  *decoded = true;
  return kAudioOk;
}

// A decoder of its own for one sub-sound of a sentence, shaped as the pool shapes its decoders and
// pointed at the sub-sound's stored bytes; format is the wave format it keeps (the table's).
int32_t MakeEntryDecoder(AudioEngine* engine, SoundResource* read, CodecInstance* soundCodec, WaveFormatRecord* format,
                         CodecInstance** out) {
  *out = nullptr;
  if (engine == nullptr || engine->plugins == nullptr) return kAudioNotInitialised;
  CodecInstance* codec = nullptr;
  int32_t result = read->format == kFormatVorbisPackets
                       ? MakePacketDecoder(engine, &codec)
                       : engine->plugins->CreateCodecInstance(GetRawDataCodecDescriptor(), &codec);
  if (result != kAudioOk) return result;
  codec->state.waveFormats = format;
  format->format = read->format;
  if (soundCodec->descriptor.getWaveFormat != nullptr)
    result = soundCodec->descriptor.getWaveFormat(&soundCodec->state, read->CodecIndex(), format);
  codec->flags = soundCodec->flags;
  codec->decodeBlockSamples = soundCodec->decodeBlockSamples;
  if (read->format == kFormatImaAdpcm) codec->compressedBlockBytes = soundCodec->compressedBlockBytes;
  bool decoded = false;
  if (result == kAudioOk) result = PointCodecAt(engine, codec, read, soundCodec, &decoded);
  if (result == kAudioOk && !decoded) result = kAudioUnsupported;
  if (result != kAudioOk) {
    if (codec->state.waveFormats == format) codec->state.waveFormats = nullptr;
    CodecInstance::Release(codec);
    return result;
  }
  *out = codec;
  return kAudioOk;
}

}  // namespace

int32_t PointDecoderAt(SoundReaderUnit* reader, SoundResource* read, CodecInstance* soundCodec) {
  if (reader == nullptr || read == nullptr || soundCodec == nullptr || reader->codec == nullptr)
    return kAudioInvalidArgument;
  bool decoded = false;
  const int32_t result = PointCodecAt(reader->GetEngine(), reader->codec, read, soundCodec, &decoded);
  if (result != kAudioOk || !decoded) return result;
  reader->format = kSampleFormatPcm16;
  reader->channels = read->channels;
  reader->frequency = read->defaultFrequency;
  return ShapePlayer(reader);
}

int32_t PrepareEntryDecoders(SoundReaderUnit* reader, SoundResource* sentence, int32_t firstEntry) {
  if (reader == nullptr || sentence == nullptr || reader->codec == nullptr) return kAudioInvalidArgument;
  ReleaseEntryDecoders(reader);
  if (sentence->playlist == nullptr || sentence->parts == nullptr || sentence->playlistCount <= 1) return kAudioOk;
  if (firstEntry < 0 || firstEntry >= sentence->playlistCount) return kAudioInvalidArgument;
  const int32_t homePart = sentence->playlist[firstEntry].index;
  if (homePart < 0 || homePart >= sentence->partCount || sentence->parts[homePart] == nullptr) return kAudioInternal;
  const int32_t homeFormat = sentence->parts[homePart]->format;
  AudioMemory& memory = GetAudioMemory();
  void* block = memory.AllocateZeroed(sizeof(EntryDecoderTable), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  EntryDecoderTable* table = new (block) EntryDecoderTable();
  const size_t entries = static_cast<size_t>(sentence->playlistCount);
  const size_t parts = static_cast<size_t>(sentence->partCount);
  table->byEntry = static_cast<CodecInstance**>(memory.AllocateZeroed(sizeof(CodecInstance*) * entries, __FILE__, __LINE__, 0));
  table->made = static_cast<CodecInstance**>(memory.AllocateZeroed(sizeof(CodecInstance*) * parts, __FILE__, __LINE__, 0));
  table->formats = static_cast<WaveFormatRecord*>(memory.AllocateZeroed(sizeof(WaveFormatRecord) * parts, __FILE__, __LINE__, 0));
  table->home = reader->codec;
  reader->entryDecoders = table;
  if (table->byEntry == nullptr || table->made == nullptr || table->formats == nullptr) {
    ReleaseEntryDecoders(reader);
    return kAudioOutOfMemory;
  }
  table->entryCount = sentence->playlistCount;
  table->partCount = sentence->partCount;
  for (int32_t i = 0; i < table->entryCount; ++i) {
    const int32_t part = sentence->playlist[i].index;
    if (part == homePart) {
      table->byEntry[i] = table->home;
      continue;
    }
    SoundResource* sub = part >= 0 && part < sentence->partCount ? sentence->parts[part] : nullptr;
    // An entry the reader cannot read through a decoder of its pool's kind is left without one: the
    // mixer reports it when it comes to it.
    if (sub == nullptr || sub->format != homeFormat || (sub->mode & kSoundCompressedInMemory) == 0) continue;
    CodecInstance* soundCodec = sub->codec != nullptr ? sub->codec : sub->parent != nullptr ? sub->parent->codec : nullptr;
    if (soundCodec == nullptr) continue;
    if (table->made[part] == nullptr) {
      new (&table->formats[part]) WaveFormatRecord();
      const int32_t result = MakeEntryDecoder(reader->GetEngine(), sub, soundCodec, &table->formats[part],
                                              &table->made[part]);
      if (result != kAudioOk) {
        ReleaseEntryDecoders(reader);
        return result;
      }
    }
    table->byEntry[i] = table->made[part];
  }
  return kAudioOk;
}

void ReleaseEntryDecoders(SoundReaderUnit* reader) {
  if (reader == nullptr || reader->entryDecoders == nullptr) return;
  EntryDecoderTable* table = reader->entryDecoders;
  reader->entryDecoders = nullptr;
  if (table->home != nullptr) reader->codec = table->home;
  AudioMemory& memory = GetAudioMemory();
  if (table->made != nullptr) {
    for (int32_t i = 0; i < table->partCount; ++i) {
      CodecInstance* made = table->made[i];
      if (made == nullptr) continue;
      // The wave format is the table's, not the instance's to free.
      if (made->state.waveFormats == &table->formats[i]) made->state.waveFormats = nullptr;
      CodecInstance::Release(made);
    }
  }
  memory.Free(table->byEntry, __FILE__, __LINE__);
  memory.Free(table->made, __FILE__, __LINE__);
  memory.Free(table->formats, __FILE__, __LINE__);
  table->~EntryDecoderTable();
  memory.Free(table, __FILE__, __LINE__);
}
