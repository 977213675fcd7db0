// The PlayStation ADPCM file codec: a 48-byte big-endian header ("VAG", data size, rate) and 16-byte
// frames of 28 samples each (a shift, one of five two-tap prediction filters, 4-bit residuals),
// delivered as 16-bit PCM one frame per channel per read. Channels of a sound-bank entry alternate
// frame by frame.
#pragma once

#include <cstdint>

#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"

constexpr uint32_t kCodecKindVag = 23;
constexpr uint32_t kVagCodecPriority = 500;
constexpr uint32_t kVagHeaderBytes = 48;
constexpr uint32_t kVagFrameBytes = 16;
constexpr uint32_t kVagFrameSamples = 28;
constexpr int32_t kVagMaxChannels = 16;

struct VagFields {
  WaveFormatRecord format;
  int16_t decodeBuffer[kVagFrameSamples * kVagMaxChannels];
  // Per channel: the previous sample and the one before.
  float history[kVagMaxChannels][2];
};

struct VagCodecRecord {
  CodecInstance instance;
  VagFields fields;
};

const CodecDescriptor* GetVagCodecDescriptor();
// Decodes one 16-byte frame with the channel's history into 28 samples written every stride-th
// slot. Filters 5..15 lie outside the table and decode as filter 0; values beyond 16 bits saturate.
void DecodeVagFrame(const unsigned char* frame, float history[2], int16_t* out, uint32_t stride);
