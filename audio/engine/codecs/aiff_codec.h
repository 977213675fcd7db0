// The AIFF and AIFF-C codec for uncompressed PCM: the big-endian "FORM" container with its "COMM"
// (channels, frames, sample size, an 80-bit extended-float rate) and "SSND" chunks. Samples are
// delivered in the engine's little-endian formats, swapped while reading; AIFF-C "sowt" data is
// little-endian already and passes unchanged.
#pragma once

#include <cstdint>

#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"

constexpr uint32_t kCodecKindAiff = 2;
constexpr uint32_t kAiffCodecPriority = 1000;
// The "COMM" bytes read: the plain form's fields, and AIFF-C's with its compression type and name
// (read up to the chunk's size, but never fewer than its compression type needs).
constexpr uint32_t kAiffCommonBytes = 18;
constexpr uint32_t kAiffCommonBytesCompressed = 279;
constexpr uint32_t kAiffCommonBytesCompressedMinimum = 22;

struct AiffFields {
  uint8_t compressedForm;  // 1 for an "AIFC" form
  uint8_t littleEndian;    // 1 for AIFF-C "sowt" data
  // The file position of the next read and the end of the sound data: chunks after it are not sound.
  uint32_t position;
  uint32_t dataEnd;
};

struct AiffCodecRecord {
  CodecInstance instance;
  AiffFields fields;
};

const CodecDescriptor* GetAiffCodecDescriptor();
// The 10-byte extended float: sign, 15-bit exponent, 64-bit mantissa with its integer bit. A zero
// exponent with a zero mantissa and the all-ones exponent (infinities, NaNs) read as 0.
double ReadExtendedFloat(const unsigned char bytes[10]);
