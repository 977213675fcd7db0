// Decoding of 4-bit IMA ADPCM blocks into signed 16-bit samples: the mono block layout and the
// interleaved stereo layout (8-byte groups of four left and four right code bytes). Codecs with more
// than two channels split their blocks into mono blocks and decode each with an output stride.
#pragma once

#include <cstdint>

// The engine's own compressed sample format: 36-byte blocks of 64 samples per channel.
constexpr uint32_t kImaAdpcmBlockBytes = 36;
constexpr uint32_t kImaAdpcmBlockSamples = 64;
constexpr int32_t kImaAdpcmMaxIndex = 88;

// blocks blocks of blockBytes bytes each; sample j of the whole output goes to out[j * outStride].
// 0, or 19 at the first header whose step index is above 88 (the blocks before it are decoded).
int32_t AudioDecodeImaAdpcmMono(const unsigned char* in, int16_t* out, uint32_t blocks, uint32_t blockBytes,
                                uint32_t samplesPerBlock, uint32_t outStride);
// Interleaved left/right pairs, samplesPerBlock pairs per block; results as for mono.
int32_t AudioDecodeImaAdpcmStereo(const unsigned char* in, int16_t* out, uint32_t blocks, uint32_t blockBytes,
                                  uint32_t samplesPerBlock);
// Bytes a block of samplesPerBlock samples in channels channels needs at least (the header of each
// channel and its codes): what the codecs check a block size against before decoding.
uint32_t ImaAdpcmMinimumBlockBytes(uint32_t samplesPerBlock, uint32_t channels);
