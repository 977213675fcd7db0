/*
 * Keeps a ring of interleaved 16-bit frames and mixes swept, linearly interpolated taps of it with
 * the input. Every frame follows one order: write the input, move the depth, read the taps, then
 * advance the write position and phase. ProcessModulatedLine does this four frames at a time with
 * SSE2 and hands blocks near the length limit and leftover frames to ProcessFrame, so a change to
 * the arithmetic belongs in both. The ring must be allocated first; without it the processing
 * calls copy input to output.
 */
#include "audio/engine/effects/modulated_delay_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/effects/cosine_table.h"

namespace {

// Full scale 1.0 is stored as 32767 and read back as 1.0.
constexpr float kToLine = 32767.0f;
constexpr float kFromLine = 1.0f / 32767.0f;

int16_t ToLineSample(float v) {
  // NaN alone is unequal to itself; it is stored as silence, since converting it to an integer is
  // undefined.
  if (!(v == v)) return 0;
  const float scaled = v * kToLine;
  // Clamped before the cast, so an input of 1.5, scaled to 49150.5, is held at 32767 instead of
  // overflowing.
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

}  // namespace

int32_t AllocateModulatedLine(ModulatedDelayLine* line, float rate, int32_t blockLength, float maximumMs,
                              int32_t channels) {
  // Frees what the line holds, so the structure must be zeroed or already in use when it gets
  // here.
  FreeModulatedLine(line);
  const int32_t block = std::max(blockLength, 1);
  // The length is rounded up to whole blocks, at least two. At 48000 Hz with blocks of 1024, 100
  // ms is 4800 frames and gives 5 blocks, or 5120 frames; 10 ms gives the minimum of 2048.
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

// Depth and its target are left alone, so a reset silences the line without restarting the swing's
// glide.
void ResetModulatedLine(ModulatedDelayLine* line) {
  line->write = 0;
  line->phase = 0.0f;
  if (line->samples != nullptr) std::memset(line->samples, 0, ModulatedLineBytes(*line));
}

// Write position and phase stay put, so the channels not named carry on undisturbed. Bits beyond
// the line's channels are ignored.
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

namespace {

// Two frames short of the line, so the interpolation's second sample is never the one just written
// over a full period earlier.
float LongestSwing(const ModulatedDelayLine& line) { return static_cast<float>(line.frames) - 2.0f; }

int64_t TapIndex(const ModulatedTaps& taps, int32_t tap, float phase) {
  // Phases are in periods, and the remainder folds a sum above 1: offset 0.5 at phase 0.75 gives
  // step 40960, which becomes 8192.
  return static_cast<int64_t>(std::fabs((taps.offsets[tap] + phase) * static_cast<float>(kCosinePeriodSteps))) %
         kCosinePeriodSteps;
}

// The swing moves toward its target by at most the slew step.
void SlewDepth(ModulatedDelayLine* line, const ModulatedTaps& taps) {
  // With a slew step of 0.5, a gap of 1.2 closes in steps of 0.5, 0.5 and 0.2; the last one lands
  // exactly on the target, so the depth does not hover around it.
  const float gap = line->depthTarget - line->depth;
  line->depth = std::fabs(gap) <= taps.slewStep ? line->depthTarget : line->depth + (gap > 0 ? taps.slewStep : -taps.slewStep);
}

// One subtraction is enough to wrap the phase as long as the step is below a whole period.
void AdvanceFrame(ModulatedDelayLine* line, const ModulatedTaps& taps) {
  if (++line->write >= line->frames) line->write = 0;
  line->phase += taps.phaseStep;
  if (line->phase >= 1.0f) line->phase -= 1.0f;
}

// One frame of the plain loop.
void ProcessFrame(ModulatedDelayLine* line, const ModulatedTaps& taps, const float* in, float* out, int32_t channels,
                  int32_t held, uint16_t mask) {
  const size_t lineWidth = static_cast<size_t>(line->channels);
  int16_t* at = line->samples + static_cast<size_t>(line->write) * lineWidth;
  // Held channels are written whatever the mask says, and before the taps are read, because a tap
  // with no delay reads this very frame.
  for (int32_t c = 0; c < held; ++c) at[c] = ToLineSample(in[c]);
  SlewDepth(line, taps);
  // Just the local value is limited; the stored depth keeps gliding toward its target.
  const float depth = std::min(line->depth, LongestSwing(*line));
  for (int32_t c = 0; c < held; ++c) {
    if ((mask & (1u << c)) == 0) continue;
    const int32_t tap = c % taps.tapCount;
    // Whole frames and the fraction apart, so the fraction keeps its precision far down the line.
    const float behind = depth * (1.0f - TableCosine(TapIndex(taps, tap, line->phase))) * 0.5f;
    // With the write position at 10 and 2.25 frames behind, whole is 2 and part 0.25, so first is
    // 7 and the fraction 0.75: the read point is 7.75.
    const int32_t whole = static_cast<int32_t>(behind);
    const float part = behind - static_cast<float>(whole);
    int32_t first = line->write - whole - (part > 0.0f ? 1 : 0);
    // One wrap suffices because the depth is held below the line's length.
    if (first < 0) first += line->frames;
    const float fraction = part > 0.0f ? 1.0f - part : 0.0f;
    // With no fractional part this may be the slot after the write position, but its weight is
    // then 0 and its content does not matter.
    const int32_t second = first + 1 >= line->frames ? 0 : first + 1;
    const float a = line->samples[static_cast<size_t>(first) * lineWidth + c];
    const float b = line->samples[static_cast<size_t>(second) * lineWidth + c];
    out[c] = in[c] * taps.dry + (a + (b - a) * fraction) * kFromLine * taps.wet[tap];
  }
  // Channels beyond the line's pass through.
  for (int32_t c = held; c < channels; ++c) out[c] = in[c];
  AdvanceFrame(line, taps);
}

// Returns true when it has dealt with the whole block because there is no line; the caller then
// stops.
bool PassThrough(const ModulatedDelayLine& line, const float* input, float* output, uint32_t frames, int32_t channels) {
  if (line.samples != nullptr) return false;
  if (input != output) std::memcpy(output, input, sizeof(float) * frames * static_cast<size_t>(channels));
  return true;
}

// Taps of one block of four frames: the read points of each tap, worked out four frames at a time.
struct FourFrameTaps {
  // The aligned SSE loads and stores need this alignment. Rows for taps that no held channel uses
  // stay unset, and are not read either, since c % tapCount never exceeds c.
  alignas(16) int32_t first[kModulatedMaxTaps][4];
  alignas(16) int32_t second[kModulatedMaxTaps][4];
  alignas(16) float fraction[kModulatedMaxTaps][4];
};

}  // namespace

void ProcessModulatedLineScalar(ModulatedDelayLine* line, const ModulatedTaps& taps, const float* input, float* output,
                                uint32_t frames, int32_t channels, uint16_t mask) {
  if (PassThrough(*line, input, output, frames, channels)) return;
  const int32_t held = std::min(channels, line->channels);
  const size_t width = static_cast<size_t>(channels);
  for (uint32_t f = 0; f < frames; ++f) ProcessFrame(line, taps, input + f * width, output + f * width, channels, held, mask);
}

// Four frames at a time: their inputs are written first, each tap's cosine is read once per frame
// (not once per channel), and the read points, the interpolation and the mix run in four lanes. A
// block whose swing reaches within six frames of the line's length (where a read could meet one of
// the block's own new frames instead of the oldest ones) runs the plain loop, which gives the same
// samples.
void ProcessModulatedLine(ModulatedDelayLine* line, const ModulatedTaps& taps, const float* input, float* output,
                          uint32_t frames, int32_t channels, uint16_t mask) {
  // More taps than the FourFrameTaps rows can hold go to the plain loop, which works out each tap
  // as it needs it.
  if (taps.tapCount < 1 || taps.tapCount > kModulatedMaxTaps) {
    ProcessModulatedLineScalar(line, taps, input, output, frames, channels, mask);
    return;
  }
  if (PassThrough(*line, input, output, frames, channels)) return;
  const int32_t held = std::min(channels, line->channels);
  const size_t width = static_cast<size_t>(channels);
  const size_t lineWidth = static_cast<size_t>(line->channels);
  const int32_t tapCount = taps.tapCount;
  const float longest = LongestSwing(*line);
  FourFrameTaps points;
  uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const float* in = input + f * width;
    float* out = output + f * width;
    // The block's swings and phases, as the plain loop would step them.
    const float depthBefore = line->depth;
    const float phaseBefore = line->phase;
    const int32_t writeBefore = line->write;
    alignas(16) float depth[4];
    alignas(16) float phase[4];
    alignas(16) int32_t write[4];
    // The line's own state moves four frames ahead here, while the arrays keep what each frame
    // must use.
    for (int32_t k = 0; k < 4; ++k) {
      SlewDepth(line, taps);
      depth[k] = std::min(line->depth, longest);
      phase[k] = line->phase;
      write[k] = line->write;
      AdvanceFrame(line, taps);
    }
    // In a line of 2048 frames the longest swing is 2046, so a depth of 2040 or more takes the
    // plain loop.
    if (std::max({depth[0], depth[1], depth[2], depth[3]}) + 6.0f >= longest) {
      // ProcessFrame steps depth, phase and write position itself; without putting them back they
      // would advance twice.
      line->depth = depthBefore;
      line->phase = phaseBefore;
      line->write = writeBefore;
      for (int32_t k = 0; k < 4; ++k) ProcessFrame(line, taps, in + k * width, out + k * width, channels, held, mask);
      continue;
    }
    // All four frames go in before any read, since a short delay in a later lane reads frames
    // written by the earlier ones.
    for (int32_t k = 0; k < 4; ++k) {
      int16_t* at = line->samples + static_cast<size_t>(write[k]) * lineWidth;
      for (int32_t c = 0; c < held; ++c) at[c] = ToLineSample(in[k * width + c]);
    }
    const __m128 depths = _mm_load_ps(depth);
    const __m128i writes = _mm_load_si128(reinterpret_cast<const __m128i*>(write));
    const __m128i lineFrames = _mm_set1_epi32(line->frames);
    const __m128i one = _mm_set1_epi32(1);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t tap = 0; tap < tapCount && tap < held; ++tap) {
      alignas(16) float cosine[4];
      for (int32_t k = 0; k < 4; ++k) cosine[k] = TableCosine(TapIndex(taps, tap, phase[k]));
      const __m128 behind =
          _mm_mul_ps(_mm_mul_ps(depths, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_load_ps(cosine))), _mm_set1_ps(0.5f));
      // Truncates like the cast in the plain loop; the delay is not negative, so this is its whole
      // part.
      const __m128i whole = _mm_cvttps_epi32(behind);
      const __m128 part = _mm_sub_ps(behind, _mm_cvtepi32_ps(whole));
      // A true lane has all bits set, which is -1 as an integer, so adding it below subtracts one
      // frame without a branch.
      const __m128 positive = _mm_cmpgt_ps(part, zero);
      // first = write - whole - (part > 0), wrapped into the line.
      __m128i first = _mm_add_epi32(_mm_sub_epi32(writes, whole), _mm_castps_si128(positive));
      // The line length is added in just the lanes that went negative.
      first = _mm_add_epi32(first, _mm_and_si128(_mm_cmplt_epi32(first, _mm_setzero_si128()), lineFrames));
      __m128i second = _mm_add_epi32(first, one);
      // Lanes that reached the line's length become 0, the others keep their index.
      second = _mm_and_si128(_mm_cmpgt_epi32(lineFrames, second), second);
      // The mask forces the weight to 0 where there is no fractional part, matching the plain
      // loop.
      const __m128 fraction = _mm_and_ps(positive, _mm_sub_ps(_mm_set1_ps(1.0f), part));
      _mm_store_si128(reinterpret_cast<__m128i*>(points.first[tap]), first);
      _mm_store_si128(reinterpret_cast<__m128i*>(points.second[tap]), second);
      _mm_store_ps(points.fraction[tap], fraction);
    }
    const __m128 dry = _mm_set1_ps(taps.dry);
    const __m128 fromLine = _mm_set1_ps(kFromLine);
    for (int32_t c = 0; c < held; ++c) {
      if ((mask & (1u << c)) == 0) continue;
      const int32_t tap = c % tapCount;
      const int32_t* firsts = points.first[tap];
      const int32_t* seconds = points.second[tap];
      const int16_t* samples = line->samples + c;
      // The read points of the four lanes lie anywhere in the ring, so the samples are fetched one
      // by one and converted to float.
      const __m128 a = _mm_setr_ps(samples[static_cast<size_t>(firsts[0]) * lineWidth], samples[static_cast<size_t>(firsts[1]) * lineWidth],
                                   samples[static_cast<size_t>(firsts[2]) * lineWidth], samples[static_cast<size_t>(firsts[3]) * lineWidth]);
      const __m128 b = _mm_setr_ps(samples[static_cast<size_t>(seconds[0]) * lineWidth], samples[static_cast<size_t>(seconds[1]) * lineWidth],
                                   samples[static_cast<size_t>(seconds[2]) * lineWidth], samples[static_cast<size_t>(seconds[3]) * lineWidth]);
      // All four inputs are taken before this channel's outputs are stored, and each channel
      // touches just its own column, so input and output may be the same buffer.
      const __m128 x = _mm_setr_ps(in[c], in[width + c], in[2 * width + c], in[3 * width + c]);
      const __m128 tapped = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_load_ps(points.fraction[tap])));
      const __m128 mixed =
          _mm_add_ps(_mm_mul_ps(x, dry), _mm_mul_ps(_mm_mul_ps(tapped, fromLine), _mm_set1_ps(taps.wet[tap])));
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, mixed);
      // Neighbouring frames of a channel lie a full frame width apart, so the lanes are stored
      // separately.
      for (int32_t k = 0; k < 4; ++k) out[k * width + c] = lanes[k];
    }
    for (int32_t k = 0; k < 4; ++k)
      for (int32_t c = held; c < channels; ++c) out[k * width + c] = in[k * width + c];
  }
  // The last one to three frames continue from the state the groups of four left behind.
  for (; f < frames; ++f) ProcessFrame(line, taps, input + f * width, output + f * width, channels, held, mask);
}
