#include "audio/engine/effects/modulated_delay_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/effects/cosine_table.h"

namespace {

constexpr float kToLine = 32767.0f;
constexpr float kFromLine = 1.0f / 32767.0f;

int16_t ToLineSample(float v) {
  if (!(v == v)) return 0;
  const float scaled = v * kToLine;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

}  // namespace

int32_t AllocateModulatedLine(ModulatedDelayLine* line, float rate, int32_t blockLength, float maximumMs,
                              int32_t channels) {
  FreeModulatedLine(line);
  const int32_t block = std::max(blockLength, 1);
  const int32_t blocks = std::max(2, static_cast<int32_t>(rate * maximumMs / 1000.0f) / block + 1);
  const int32_t width = std::max(channels, 1);
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(blocks) * static_cast<size_t>(block) * width;
  void* made = GetAudioMemory().AllocateZeroed(bytes, __FILE__, __LINE__, 0);
  if (made == nullptr) return kAudioOutOfMemory;
  line->samples = static_cast<int16_t*>(made);
  line->frames = blocks * block;
  line->channels = width;
  ResetModulatedLine(line);
  return kAudioOk;
}

void FreeModulatedLine(ModulatedDelayLine* line) {
  if (line->samples != nullptr) GetAudioMemory().Free(line->samples, __FILE__, __LINE__);
  line->samples = nullptr;
  line->frames = 0;
  line->channels = 0;
}

void ResetModulatedLine(ModulatedDelayLine* line) {
  line->write = 0;
  line->phase = 0.0f;
  if (line->samples != nullptr) std::memset(line->samples, 0, ModulatedLineBytes(*line));
}

void ClearModulatedChannels(ModulatedDelayLine* line, uint32_t channelBits) {
  if (line->samples == nullptr) return;
  for (int32_t c = 0; c < line->channels && c < 16; ++c) {
    if ((channelBits & (1u << c)) == 0) continue;
    for (int32_t f = 0; f < line->frames; ++f) line->samples[static_cast<size_t>(f) * line->channels + c] = 0;
  }
}

uint32_t ModulatedLineBytes(const ModulatedDelayLine& line) {
  return static_cast<uint32_t>(sizeof(int16_t) * static_cast<size_t>(line.frames) * static_cast<size_t>(line.channels));
}

void ProcessModulatedLine(ModulatedDelayLine* line, const ModulatedTaps& taps, const float* input, float* output,
                          uint32_t frames, int32_t channels, uint16_t mask) {
  const size_t width = static_cast<size_t>(channels);
  if (line->samples == nullptr) {
    if (input != output) std::memcpy(output, input, sizeof(float) * frames * width);
    return;
  }
  const int32_t held = std::min(channels, line->channels);
  const size_t lineWidth = static_cast<size_t>(line->channels);
  // Two frames short of the line, so the interpolation's second sample is never the one just written
  // over a full period earlier.
  const float longest = static_cast<float>(line->frames) - 2.0f;
  for (uint32_t f = 0; f < frames; ++f) {
    const float* in = input + f * width;
    float* out = output + f * width;
    int16_t* at = line->samples + static_cast<size_t>(line->write) * lineWidth;
    for (int32_t c = 0; c < held; ++c) at[c] = ToLineSample(in[c]);
    const float gap = line->depthTarget - line->depth;
    line->depth = std::fabs(gap) <= taps.slewStep ? line->depthTarget : line->depth + (gap > 0 ? taps.slewStep : -taps.slewStep);
    const float depth = std::min(line->depth, longest);
    for (int32_t c = 0; c < held; ++c) {
      if ((mask & (1u << c)) == 0) continue;
      const int32_t tap = c % taps.tapCount;
      const int64_t index =
          static_cast<int64_t>(std::fabs((taps.offsets[tap] + line->phase) * static_cast<float>(kCosinePeriodSteps))) %
          kCosinePeriodSteps;
      // Whole frames and the fraction apart, so the fraction keeps its precision far down the line.
      const float behind = depth * (1.0f - TableCosine(index)) * 0.5f;
      const int32_t whole = static_cast<int32_t>(behind);
      const float part = behind - static_cast<float>(whole);
      int32_t first = line->write - whole - (part > 0.0f ? 1 : 0);
      if (first < 0) first += line->frames;
      const float fraction = part > 0.0f ? 1.0f - part : 0.0f;
      const int32_t second = first + 1 >= line->frames ? 0 : first + 1;
      const float a = line->samples[static_cast<size_t>(first) * lineWidth + c];
      const float b = line->samples[static_cast<size_t>(second) * lineWidth + c];
      out[c] = in[c] * taps.dry + (a + (b - a) * fraction) * kFromLine * taps.wet[tap];
    }
    // Channels beyond the line's pass through.
    for (int32_t c = held; c < channels; ++c) out[c] = in[c];
    if (++line->write >= line->frames) line->write = 0;
    line->phase += taps.phaseStep;
    if (line->phase >= 1.0f) line->phase -= 1.0f;
  }
}
