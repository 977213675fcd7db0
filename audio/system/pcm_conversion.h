// Sample conversion between an engine sound's PCM formats and 32-bit floats: 1 signed 8-bit, 2 signed
// 16-bit, 3 signed 24-bit little-endian, 4 signed 32-bit, 5 float (copied). Integers scale by the
// format's full scale and convert back by truncation.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kPcmFormat8 = 1;
constexpr int32_t kPcmFormat16 = 2;
constexpr int32_t kPcmFormat24 = 3;
constexpr int32_t kPcmFormat32 = 4;
constexpr int32_t kPcmFormatFloat = 5;

constexpr float kPcmScale8 = 128.0f;
constexpr float kPcmScale16 = 32768.0f;
constexpr float kPcmScale24 = 8388608.0f;
constexpr float kPcmScale32 = 2147483648.0f;

// Bytes of one sample of a format; 0 for an unknown format.
int32_t PcmBytesPerSample(int32_t format);
// count samples from pcm into floats; false (reported) for an unknown format.
bool ConvertPcmToFloat(int32_t format, const void* pcm, size_t count, float* out);
// count floats into pcm; false (reported) for an unknown format. Out-of-range values saturate.
bool ConvertFloatToPcm(int32_t format, const float* samples, size_t count, void* out);
