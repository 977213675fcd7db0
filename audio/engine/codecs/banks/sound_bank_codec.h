// The sound-bank container codec: one file of many sub-sounds sharing one bank-wide sample format
// (8-bit, 16-bit or float PCM, IMA ADPCM, 16-byte ADPCM blocks of 28 samples, MPEG audio frames,
// bare Vorbis packets),
// each with its own rate, channel count, loop, sync points and name from a packed 64-bit header word
// and typed chunks. The parsed header and name tables of a bank with an identity are shared by every
// open sound of the same bank.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/banks/bank_mpeg_frames.h"
#include "audio/engine/codecs/banks/bank_sample_data.h"
#include "audio/engine/codecs/banks/shared_bank_tables.h"
#include "audio/engine/codecs/vorbis/embedded_vorbis_codec.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"

constexpr uint32_t kCodecKindSoundBank = 8;
constexpr uint32_t kSoundBankCodecPriority = 250;
// The format's signature (4 bytes) and its two header layouts.
constexpr unsigned char kSoundBankSignature[4] = {'S', 'B', 'N', 'K'};
constexpr uint32_t kSoundBankHeaderBytes = 60;
constexpr uint32_t kSoundBankOldHeaderBytes = 64;
constexpr uint32_t kSoundBankDataAlignment = 32;
// Header flags: big-endian sample data; the output is asked before the bank is accepted.
constexpr uint32_t kSoundBankBigEndian = 0x1;
constexpr uint32_t kSoundBankAskOutput = 0x2;
// Bank formats beyond the engine's PCM ones.
constexpr int32_t kSoundBankFormatAdpcm = 8;
constexpr int32_t kSoundBankFormatMpeg = 11;
constexpr int32_t kSoundBankFormatVorbis = 15;
// Chunk types.
constexpr uint32_t kBankChunkLength = 0;
constexpr uint32_t kBankChunkChannels = 1;
constexpr uint32_t kBankChunkRate = 2;
constexpr uint32_t kBankChunkLoop = 3;
constexpr uint32_t kBankChunkNamedSyncPoints = 4;
constexpr uint32_t kBankChunkSyncPoints = 5;
constexpr uint32_t kBankChunkChannelOrder = 8;
constexpr uint32_t kBankChunkVorbisSetup = 11;
constexpr uint32_t kBankSyncPointNameBytes = 256;
constexpr uint32_t kBankNamedSyncPointBytes = 4 + kBankSyncPointNameBytes;

// The bank header in its version-1 form (the version-0 layout is converted on reading).
struct SoundBankHeader {
  unsigned char signature[4];
  uint32_t version;
  uint32_t subsoundCount;
  uint32_t tableBytes;
  uint32_t nameTableBytes;
  uint32_t dataBytes;
  uint32_t format;
  uint32_t setupMode;
  uint32_t flags;
  uint64_t containerValue;
  unsigned char identity[16];
};

struct SoundBankFields {
  SoundBankHeader header;
  // The header's own size in the file (60, 64, or what a version-0 file's sizes leave for it).
  uint32_t headerBytes;
  uint32_t bankCount;
  uint32_t loadCount;
  bool askOutput;
  bool compressedIma;
  // Vorbis packets kept as stored: reads hand out the sub-sound's bytes, counted in framesRead.
  bool compressedVorbis;
  bool memoryReported;
  // Per loaded row: its sub-sound header (inside tables), and its bank index when a list chose them.
  const unsigned char** headers;
  int32_t* rowToBank;
  const unsigned char** syncChunks;
  const unsigned char* tables;
  const unsigned char* tablesEnd;
  const unsigned char* names;
  uint32_t nameBytes;
  // The tables when no shared record holds them.
  void* ownTables;
  SharedBankRecord* shared;
  int32_t current;
  int32_t widest;
  int32_t readWidth;
  uint32_t mode;
  // Rows whose Vorbis setup key was acquired (released at close).
  int32_t acquiredRows;
  EmbeddedVorbisCodecRecord* vorbis;
  MpegCodecRecord* mpeg;
  EmbeddedVorbisSeekEntry* seekCopy;
  uint32_t seekCopyEntries;
  // The last sub-sound packet setup handed to a decoder that plays packets kept as stored.
  EmbeddedVorbisPacketSetup packetSetup;
  // Frames of the current sub-sound before the next read.
  uint32_t framesRead;
  float adpcmHistory[kBankMaxChannels][2];
  WaveFormatRecord currentFormat;
};

struct SoundBankCodecRecord {
  CodecInstance instance;
  SoundBankFields fields;
};

namespace SoundBankCodec {
const CodecDescriptor* GetDescriptor();
int32_t Open(CodecState* state, uint32_t mode, void* createInfo);
int32_t Close(CodecState* state);
int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered);
int32_t SetPosition(CodecState* state, int32_t subsound, uint32_t position, uint32_t unit);
int32_t GetPosition(CodecState* state, uint32_t* position, uint32_t unit);
int32_t SoundCreated(CodecState* state, int32_t subsound, void* sound);
int32_t GetSubsoundFormat(CodecState* state, int32_t row, WaveFormatRecord* out, bool skipLength);
int32_t ResetDecoders(CodecState* state);
int32_t ReportMemory(CodecState* state, MemoryReport* report);
uint64_t GetContainerValue(CodecState* state);
int32_t FindCodecSetup(CodecState* state, int32_t row, void** out, uint32_t* size);
// The sub-sound's packet setup (an EmbeddedVorbisPacketSetup the codec keeps until the next call):
// 25 for a bank of another format; the chunk's codes.
int32_t FindPacketSetup(CodecState* state, int32_t row, void** out);
}  // namespace SoundBankCodec
