// Conversion of sample runs between float and the linear integer formats (the kSampleFormat codes),
// with a gain. Exactly one side is float. Strides count samples of each side's own format.
// Float values are clamped before they become integers and a NaN becomes 0, so out-of-range input
// saturates instead of wrapping.
#pragma once

#include <cstdint>

// Converts count samples: element k is read at in + k inStride and written at out + k outStride.
// 15 when neither side is float (nothing written); 0 otherwise, also when the other side's format is
// unknown (nothing written then either).
int32_t AudioConvertSamples(void* out, const void* in, int32_t outFormat, int32_t inFormat, uint32_t count,
                            uint32_t outStride, uint32_t inStride, float gain);

// The float-to-16-bit case four samples at a time; scale is gain x 32768. Same results as the plain
// path.
void AudioConvertFloatToPcm16Sse(int16_t* out, const float* in, uint32_t count, uint32_t outStride,
                                 uint32_t inStride, float scale);
