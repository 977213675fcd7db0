/*
 * Turns blocks of 4-bit codes into 16-bit samples. A predictor and a step index start afresh from
 * the header of each block and channel, so no block depends on the one before it. The mono decoder
 * writes through a stride and the stereo one writes pairs, and both run their codes through the
 * same Channel step.
 */
#include "audio/engine/codecs/ima_adpcm.h"

#include <cstddef>

#include "audio/engine/core/audio_result.h"

namespace {

const int16_t kStepTable[kImaAdpcmMaxIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct Channel {
  int32_t predictor;
  int32_t index;

  // Reads the 4-byte header; false for a step index above 88.
  bool Begin(const unsigned char* header) {
    predictor = static_cast<int16_t>(header[0] | header[1] << 8);
    index = header[2];
    // The index comes from an unsigned byte, so this one bound keeps it inside kStepTable.
    return index <= kImaAdpcmMaxIndex;
  }

  // At index 0 the step is 7, so code 7 adds 0 + 7 + 3 + 1 = 11 to the predictor and moves the
  // index to 8. The code must be 0 to 15, because it also indexes kIndexTable.
  int16_t Next(uint32_t code) {
    const int32_t step = kStepTable[index];
    int32_t diff = step >> 3;
    if ((code & 4) != 0) diff += step;
    if ((code & 2) != 0) diff += step >> 1;
    if ((code & 1) != 0) diff += step >> 2;
    predictor += (code & 8) != 0 ? -diff : diff;
    if (predictor > 32767) predictor = 32767;
    if (predictor < -32768) predictor = -32768;
    index += kIndexTable[code];
    if (index < 0) index = 0;
    if (index > kImaAdpcmMaxIndex) index = kImaAdpcmMaxIndex;
    return static_cast<int16_t>(predictor);
  }
};

}  // namespace

int32_t AudioDecodeImaAdpcmMono(const unsigned char* in, int16_t* out, uint32_t blocks, uint32_t blockBytes,
                                uint32_t samplesPerBlock, uint32_t outStride) {
  if (samplesPerBlock == 0) return kAudioOk;
  size_t at = 0;
  for (uint32_t block = 0; block < blocks; ++block) {
    const unsigned char* bytes = in + static_cast<size_t>(block) * blockBytes;
    Channel channel;
    if (!channel.Begin(bytes)) return kAudioReadFailed;
    out[at] = static_cast<int16_t>(channel.predictor);
    at += outStride;
    const unsigned char* codes = bytes + 4;
    // The header's predictor is already the first sample, so 64 samples take 63 codes, low half of
    // each byte first.
    for (uint32_t n = 0; n + 1 < samplesPerBlock; ++n) {
      const uint32_t byte = codes[n >> 1];
      out[at] = channel.Next((n & 1) == 0 ? byte & 0xF : byte >> 4);
      at += outStride;
    }
  }
  return kAudioOk;
}

int32_t AudioDecodeImaAdpcmStereo(const unsigned char* in, int16_t* out, uint32_t blocks, uint32_t blockBytes,
                                  uint32_t samplesPerBlock) {
  if (samplesPerBlock == 0) return kAudioOk;
  int16_t* target = out;
  for (uint32_t block = 0; block < blocks; ++block) {
    const unsigned char* bytes = in + static_cast<size_t>(block) * blockBytes;
    Channel left, right;
    // Both headers are checked before either sample is written, so a refused block adds nothing to
    // the output.
    if (!left.Begin(bytes) || !right.Begin(bytes + 4)) return kAudioReadFailed;
    *target++ = static_cast<int16_t>(left.predictor);
    *target++ = static_cast<int16_t>(right.predictor);
    const unsigned char* group = bytes + 8;
    for (uint32_t remaining = samplesPerBlock - 1; remaining > 0; group += 8) {
      uint32_t leftWord = group[0] | group[1] << 8 | group[2] << 16 | static_cast<uint32_t>(group[3]) << 24;
      uint32_t rightWord = group[4] | group[5] << 8 | group[6] << 16 | static_cast<uint32_t>(group[7]) << 24;
      // A group is read whole even when fewer codes are left: 63 codes per channel take seven full
      // groups and 7 codes of an eighth.
      for (int round = 0; round < 8 && remaining > 0; ++round, --remaining) {
        *target++ = left.Next(leftWord & 0xF);
        *target++ = right.Next(rightWord & 0xF);
        leftWord >>= 4;
        rightWord >>= 4;
      }
    }
  }
  return kAudioOk;
}

uint32_t ImaAdpcmMinimumBlockBytes(uint32_t samplesPerBlock, uint32_t channels) {
  const uint64_t codes = samplesPerBlock > 0 ? samplesPerBlock - 1u : 0u;
  // Stereo codes come in whole 8-byte groups of 8 codes per channel.
  const uint64_t codeBytes = channels == 2 ? (codes + 7) / 8 * 4 : (codes + 1) / 2;
  // For 64 samples, mono needs 32 code bytes + 4 = 36, and stereo (32 + 4) * 2 = 72.
  const uint64_t need = (codeBytes + 4) * channels;
  // Held at the maximum, since a wrapped result would look like a small need and let a short block
  // pass.
  return need > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(need);
}
