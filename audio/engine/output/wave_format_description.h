// The wave description the outputs over PCM devices keep of a stream: its tag (plain PCM, or the
// extensible form with valid bits, a float or PCM sub-format and a channel mask), block alignment
// and byte rate.
#pragma once

#include <cstdint>

// The wave description of a stream of the outputs over PCM devices.
struct PolledRingFormat {
  int32_t format;
  int32_t channels;
  int32_t rate;
  uint32_t ringFrames;
  uint32_t channelMask;
  // 1 plain PCM, 0xFFFE the extensible description with its valid bits and sub-format.
  uint32_t formatTag;
  uint32_t bitsPerSample;
  uint32_t validBits;
  bool floatSubFormat;
  uint32_t blockAlign;
  uint32_t bytesPerSecond;
};

// Bits per sample of the linear formats 1 to 5 (8, 16, 24, 32, 32); 0 for the others.
uint32_t LinearFormatBits(int32_t format);
// Plain PCM for at most 16 bits and 2 channels unless alwaysExtensible, else the extensible form
// with valid bits = bits, the float sub-format for format 5 and no channel mask.
PolledRingFormat DescribeWaveFormat(int32_t format, int32_t channels, int32_t rate, bool alwaysExtensible);
