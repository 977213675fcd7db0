// The RIFF WAVE codec: integer PCM of 8 to 32 bits (8-bit delivered signed), IEEE float, IMA ADPCM
// (format tags 0x11 and 0x69, decoded block by block to 16-bit PCM, or kept compressed for the
// engine to decode) and the extensible format with the PCM or float sub-format; the exact length of
// "fact", the loop of "smpl" and cue points with their labels, which become the sound's sync points.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/riff_chunks.h"
#include "audio/engine/core/codec_instance.h"

struct CodecDescriptor;

constexpr uint32_t kCodecKindWav = 20;
constexpr uint32_t kWavCodecPriority = 600;
constexpr uint16_t kWaveTagPcm = 0x0001;
constexpr uint16_t kWaveTagFloat = 0x0003;
constexpr uint16_t kWaveTagImaAdpcm = 0x0011;
constexpr uint16_t kWaveTagImaAdpcmAlt = 0x0069;
constexpr uint16_t kWaveTagExtensible = 0xFFFE;
// The engine's sample format of IMA ADPCM data kept compressed.
constexpr int32_t kSampleFormatImaAdpcm = 7;

// The "fmt " header as the codec keeps it (40 bytes in the file's order).
struct WavFormatHeader {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t rate;
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bits;
  uint16_t extensionSize;
  uint16_t validBits;  // samples per block of IMA ADPCM
  uint32_t channelMask;
  unsigned char subFormat[16];
};
static_assert(sizeof(WavFormatHeader) == kRiffFormatBytes);

struct WavFields {
  WavFormatHeader header;
  int32_t cueCount;
  RiffCue* cues;
  int32_t samplesPerBlock;
  // The format the engine's decoders see when they borrow the instance.
  WavFormatHeader embeddedFormat;
  // The bytes of the "fmt " chunk (at least 40, zero beyond the chunk), or the embedded record.
  const unsigned char* formatChunk;
  RiffChunks chunks;
  // Where the next read starts in the file, and the end of the data.
  uint32_t position;
  uint32_t dataEnd;
  void* decodeAllocation;
};

struct WavCodecRecord {
  CodecInstance instance;
  WavFields fields;
};

const CodecDescriptor* GetWavCodecDescriptor();
