// The engine's pools of shared decoders for sounds kept compressed in memory (MPEG, IMA ADPCM and
// Vorbis packet samples): a fixed number of reader units, each with a codec instance of its own, made
// once; a voice of such a sound takes a free one when it starts and gives it back when it stops.
#pragma once

#include <cstdint>

#include "audio/engine/core/software_channel.h"

struct AudioEngine;
struct ReaderSharedRecord;
struct WaveFormatRecord;
class SoundReaderUnit;

// Pool kinds and the sample format each decodes.
constexpr int32_t kDecoderPoolMpeg = 1;
constexpr int32_t kDecoderPoolImaAdpcm = 2;
constexpr int32_t kDecoderPoolVorbisPackets = 6;
constexpr int32_t kDecoderPoolKinds = 3;
constexpr int32_t kDecoderPoolMaxUnits = 255;
// Decoders of a pool whose count is not configured.
constexpr int32_t kDecoderPoolDefaultUnits = 32;

struct DecoderPool {
  AudioEngine* engine = nullptr;
  int32_t kind = 0;
  int32_t format = 0;
  int32_t samplesPerBlock = 0;
  int32_t count = 0;
  SoundReaderUnit** units = nullptr;
  ReaderSharedRecord* records = nullptr;
  WaveFormatRecord* formats = nullptr;
  uint8_t* inUse = nullptr;

  // The first unit not in use, marked in use; 10 when every one is.
  int32_t Acquire(SoundReaderUnit** out);
  // 0 when Acquire would succeed, else 10.
  int32_t HasFree() const;
  // Clears the unit's mark (a unit of another pool is left alone).
  void Return(SoundReaderUnit* unit);
  // Units in use now.
  int32_t InUseCount() const;
  // Releases every unit and frees the pool.
  void Release();
};

// Makes the engine's pool of a kind once, under the engine's graph lock (a pool made already is
// handed out again; asked for with another count: 33). count 0 takes the default; above 255: 37; 49
// without the engine's software mixer; 25 for an unknown kind; 43 (what was made is freed).
int32_t CreateDecoderPool(AudioEngine* engine, int32_t kind, int32_t samplesPerBlock, int32_t count,
                          DecoderPool** out);

// The engine's pool of a kind made unless it exists (with the engine's configured count, the
// default when none is configured), and the engine's pool source with it so that its software
// channels find the pool: what a codec that keeps its sounds compressed sets up at open, and what
// the engine's start makes of the configured counts. CreateDecoderPool's codes; 43 for the source.
int32_t EnsureDecoderPool(AudioEngine* engine, int32_t kind);

// Points a pooled decoder at the stored bytes of the sample it is to play (the codec instance reads
// them through a memory file of its own). Frames kept as the MPEG codec stores them are decoded: the
// decoder's instance becomes one of the sound's codec, opened on those bytes to give 16-bit PCM; IMA
// ADPCM blocks are decoded by the decoder's own instance, and so are Vorbis packets once bound to the
// setup the sound's codec names for the sub-sound (25 from a codec that names none, 77 above two
// channels). The reader's format becomes that PCM's. The codec's and the file's codes, 43.
int32_t PointDecoderAt(SoundReaderUnit* reader, class SoundResource* read, class CodecInstance* soundCodec);

// For a sentence of more than one entry, the reader's table of decoders made ready for its entries
// (see EntryDecoderTable), the reader's own decoder, already pointed at firstEntry's sub-sound, serving
// every entry of that sub-sound: what the voice's start does off the mixer thread, so that the mixer
// only takes a ready decoder when a read or a seek moves to another entry. An entry of another
// format than the first's, of a sub-sound not kept compressed or without a codec gets no decoder.
// A table made before is released first. 43; the decoders' codes (nothing is kept on a failure).
int32_t PrepareEntryDecoders(SoundReaderUnit* reader, class SoundResource* sentence, int32_t firstEntry);

// Releases the reader's entry table, if any, and gives the reader back its own decoder.
void ReleaseEntryDecoders(SoundReaderUnit* reader);

// The pool kind that decodes a sample format (11 MPEG, 7 IMA ADPCM, 15 Vorbis packets), else 0.
int32_t DecoderPoolKindOf(int32_t format);

// The engine's pools as its software channels see them.
class EngineDecoderPools : public DecoderPoolSource {
 public:
  explicit EngineDecoderPools(AudioEngine* owner) : engine(owner) {}
  // 25 without a pool for the format; 10 when its decoders are all in use.
  int32_t TakeReader(int32_t format, SoundReaderUnit** out) override;
  void ReturnReader(SoundReaderUnit* reader) override;
  // The pool for a sample format, or null.
  DecoderPool* PoolFor(int32_t format) const;
  AudioEngine* engine;
};
