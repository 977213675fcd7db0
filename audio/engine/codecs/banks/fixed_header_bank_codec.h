// The fixed-header sound bank codec: a 48-byte bank header, one sound header of at least 80 bytes per
// sound (or, in a basic bank, one full header and an 8-byte length entry for each later sound) and
// the sounds' data, each 32-byte aligned. Sounds are 8-bit, 16-bit or float PCM (big-endian banks
// swapped), IMA ADPCM, 16-byte ADPCM blocks of 28 samples or MPEG audio frames, decoded here (the
// frames through the MPEG codec); a bank may be scrambled
// with a caller's key and its header block is shared between opens of banks with the same hash.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/banks/bank_mpeg_frames.h"
#include "audio/engine/codecs/banks/bank_sample_data.h"
#include "audio/engine/codecs/banks/shared_bank_tables.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"

constexpr uint32_t kCodecKindFixedHeaderBank = 8;
constexpr uint32_t kFixedHeaderBankCodecPriority = 300;
// The bank's signature, the spelling of banks of the other kind, the sync-point block's signature.
constexpr unsigned char kFixedHeaderBankSignature[4] = {'F', 'H', 'B', '4'};
constexpr unsigned char kFixedHeaderBankOtherSignature[4] = {'F', 'H', 'B', '5'};
constexpr unsigned char kFixedHeaderSyncSignature[4] = {'S', 'Y', 'N', 'C'};
constexpr uint32_t kFixedHeaderBankHeaderBytes = 48;
constexpr uint32_t kFixedHeaderSoundHeaderBytes = 80;
constexpr uint32_t kFixedHeaderBasicEntryBytes = 8;
constexpr uint32_t kFixedHeaderNameBytes = 30;
constexpr uint32_t kFixedHeaderDataAlignment = 32;
constexpr uint32_t kFixedHeaderFirstVersion = 0x30001;
constexpr uint32_t kFixedHeaderFullHeaderVersion = 0x40000;
// The maximum 3D distance given when a header's two distances are equal.
constexpr float kFixedHeaderDefaultMaxDistance = 10000.0f;
// Bank flags.
constexpr uint32_t kFixedBankRefused = 0x1;
constexpr uint32_t kFixedBankBasicHeaders = 0x2;
constexpr uint32_t kFixedBankBigEndian = 0x8;
constexpr uint32_t kFixedBankAskOutput = 0x10;
// Sound flags.
constexpr uint32_t kFixedSoundLoop = 0x2;
constexpr uint32_t kFixedSoundBidirectional = 0x4;
constexpr uint32_t kFixedSoundPcm8 = 0x8;
constexpr uint32_t kFixedSoundPcm16 = 0x10;
constexpr uint32_t kFixedSoundMpeg = 0x200;
constexpr uint32_t kFixedSoundLayoutA = 0x400;
constexpr uint32_t kFixedSoundLayoutB = 0x800;
constexpr uint32_t kFixedSoundUnnamedSyncPoints = 0x4000;
constexpr uint32_t kFixedSoundAdpcm = 0x8000;
constexpr uint32_t kFixedSoundLayoutC = 0x10000;
constexpr uint32_t kFixedSoundFloat = 0x200000;
constexpr uint32_t kFixedSoundIma = 0x400000;
constexpr uint32_t kFixedSoundAdpcmAlt = 0x800000;
constexpr uint32_t kFixedSoundHardwareOnly = 0x1000000;
constexpr uint32_t kFixedSoundRefused = 0x2000000;
constexpr uint32_t kFixedSoundForeign = 0x8000000;
constexpr uint32_t kFixedSoundStereoIma = 0x20000000;
constexpr uint32_t kFixedSoundSyncBlock = 0x80000000u;

struct FixedHeaderBankFields {
  unsigned char header[kFixedHeaderBankHeaderBytes];
  uint32_t soundCount;
  uint32_t headerBlockBytes;
  uint32_t dataBytes;
  uint32_t version;
  uint32_t bankFlags;
  uint64_t containerValue;
  bool basic;
  bool memoryReported;
  uint32_t effectiveCount;
  // Per loaded sound: its full header (sound 0's in a basic bank), its basic entry or null, its data
  // offset in the file.
  const unsigned char** soundHeaders;
  const unsigned char** basicEntries;
  uint32_t* dataOffsets;
  const unsigned char** syncBlocks;
  const unsigned char* firstHeader;
  const unsigned char* block;
  const unsigned char* blockEnd;
  void* ownBlock;
  SharedBankRecord* shared;
  MpegCodecRecord* mpeg;
  // Some used sound is not PCM (its data cannot be the sound's memory in place).
  bool decodes;
  // The open asked for samples kept compressed: IMA ADPCM sounds the engine's decoders can play stay
  // as their blocks.
  bool keepsIma;
  int32_t selected;
  int32_t widest;
  int32_t readWidth;
  uint32_t mode;
  // Frames of the current sub-sound before the next read.
  uint32_t framesRead;
  float adpcmHistory[kBankMaxChannels][2];
  WaveFormatRecord currentFormat;
};

struct FixedHeaderBankRecord {
  CodecInstance instance;
  FixedHeaderBankFields fields;
};

namespace FixedHeaderBankCodec {
const CodecDescriptor* GetDescriptor();
int32_t Open(CodecState* state, uint32_t mode, void* createInfo);
// The callbacks after the open.
int32_t Close(CodecState* state);
int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered);
int32_t SetPosition(CodecState* state, int32_t sound, uint32_t position, uint32_t unit);
int32_t GetPosition(CodecState* state, uint32_t* position, uint32_t unit);
int32_t SoundCreated(CodecState* state, int32_t sound, void* made);
int32_t GetWaveFormat(CodecState* state, int32_t sound, WaveFormatRecord* out);
int32_t Reset(CodecState* state);
int32_t ReportMemory(CodecState* state, MemoryReport* report);
uint64_t GetContainerValue(CodecState* state);
// The sound's flags word (sound 0's in a basic bank).
uint32_t SoundFlags(const FixedHeaderBankFields& f, int32_t sound);
// Whether a sound's IMA ADPCM blocks are kept as they are (mono, or stereo in stereo blocks: the
// layouts the engine's pooled decoders read) rather than decoded here.
bool KeepsCompressed(const FixedHeaderBankFields& f, uint32_t flags, int32_t channels);
// Frees what the instance holds and leaves its shared header block.
void ReleaseTables(FixedHeaderBankFields& f);
}  // namespace FixedHeaderBankCodec
