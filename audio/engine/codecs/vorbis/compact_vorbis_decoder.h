// The packet decoder for bare Vorbis packets: block decode (floor 1, residues 0-2, channel coupling,
// inverse MDCT of 256 or 2048) into per-channel buffers the caller lays out, and overlap-added,
// clamped 16-bit interleaved output.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/vorbis/vorbis_bit_reader.h"
#include "audio/engine/codecs/vorbis/vorbis_setup.h"

// Per channel: the PCM buffer holds the current block's half-length transform output (1024 floats
// at most), the overlap buffer the quarter of the previous block its right half is rebuilt from.
constexpr int32_t kVorbisPcmFloats = 1024;
constexpr int32_t kVorbisOverlapFloats = 512;

struct CompactVorbisDecoder {
  VorbisStreamInfo* info = nullptr;
  float** pcm = nullptr;
  float** overlap = nullptr;
  int32_t pcmReturned = -1;
  int32_t pcmCurrent = -1;
  int32_t halfLongBlock = 0;
  int32_t previousBlockFlag = 0;
  int32_t blockFlag = 0;
  int64_t granule = -1;
  int64_t packetNumber = -1;
  int64_t sampleCount = -1;

  static int32_t Reset(CompactVorbisDecoder* decoder);
  static int32_t DecodePacket(CompactVorbisDecoder* decoder, VorbisBitReader* reader, int32_t synthesize);
  static int32_t PacketBlockSize(const VorbisStreamInfo* info, VorbisBitReader* reader);
  static int32_t ReadPcm16(const CompactVorbisDecoder* decoder, int16_t* out, int32_t limit);
  static int32_t Consume(CompactVorbisDecoder* decoder, int32_t frames);
};

// The half-size transform the inverse MDCT is built on (DCT type IV of m = 128 or 1024 values, in place).
void VorbisDctIv(float* data, int32_t m);
// The rising window slope of width w (128 or 1024) at position i.
float VorbisWindowSlope(int32_t w, int32_t i);
