/*
 * Turns one channel of an interleaved history ring into clamped magnitudes. Analyze checks its
 * arguments, picks a loader for the window, fills buffer_ with weighted real samples, runs
 * Transform in place and reads the bins back through bit reversal. Window weights and twiddles
 * both come from the cosine table filled by the constructor. buffer_ is shared by the calls on an
 * object, so two analyses on it must not overlap. One instance is kept in the audio process state
 * and made on demand.
 */
#include "audio/engine/dsp/frequency_analyzer.h"

#include <cmath>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"

namespace {

constexpr uint32_t kQuarter = kSpectrumTableSize;
// Masking can stand in for a modulo only because the period, 32768, is a power of two.
constexpr uint32_t kPhaseMask = kSpectrumPeriod - 1;

// Bits of a byte in reverse order.
constexpr uint8_t ReverseByte(uint32_t value) {
  uint32_t result = 0;
  // Bit i moves to bit 7 - i: 0x0D (00001101) becomes 0xB0 (10110000).
  for (int i = 0; i < 8; ++i) result |= ((value >> i) & 1u) << (7 - i);
  return static_cast<uint8_t>(result);
}

struct ReversedBytes {
  uint8_t values[256];
  constexpr ReversedBytes() : values() {
    for (uint32_t i = 0; i < 256; ++i) values[i] = ReverseByte(i);
  }
};
constexpr ReversedBytes kReversedBytes;

// value's low `bits` bits (at most 16) in reverse order.
inline uint32_t ReverseBits(uint32_t value, int bits) {
  uint32_t reversed16 = (static_cast<uint32_t>(kReversedBytes.values[value & 0xFF]) << 8) |
                        kReversedBytes.values[(value >> 8) & 0xFF];
  // The shift drops the unused low end of the 16-bit reversal: value 1 with 7 bits gives 0x8000 >>
  // 9 = 64.
  return reversed16 >> (16 - bits);
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer() : buffer_() {
  for (int32_t i = 0; i < kSpectrumTableSize; ++i) table_[i] = static_cast<float>(std::cos(kTableStep * i));
}

float SpectrumAnalyzer::Cosine(uint32_t phase) const {
  phase &= kPhaseMask;
  uint32_t offset = phase & (kQuarter - 1);
  // The mirrored value of offset 0 is cos(pi / 2), the one entry the quarter table lacks.
  float mirrored = offset == 0 ? 0.0f : table_[kQuarter - offset];
  // Quarters 1 and 3 read the table backwards, and quarters 1 and 2 are negative. Phase 12288 has
  // offset 4096 in quarter 1, which gives -table_[4096] = -cos(pi / 4), about -0.707.
  switch (phase / kQuarter) {
    case 0:
      return table_[offset];
    case 1:
      return -mirrored;
    case 2:
      return -table_[offset];
    default:
      return mirrored;
  }
}

// Takes input in natural order and leaves bin b at index ReverseBits(b, stages). It does no
// scaling, since the loader has already divided by the point count.
void SpectrumAnalyzer::Transform(int32_t stages) {
  const int32_t points = 1 << stages;
  const uint32_t phaseStep = kSpectrumPeriod / static_cast<uint32_t>(points);
  float* data = buffer_;
  // Span points/2 first, halving each stage; the groups of a stage share the twiddle of their
  // bit-reversed index.
  for (int32_t half = points / 2, groups = 1; half >= 1; half /= 2, groups *= 2) {
    for (int32_t group = 0; group < groups; ++group) {
      uint32_t phase = ReverseBits(static_cast<uint32_t>(group), stages - 1) * phaseStep;
      float wr = Cosine(phase);
      // cos(x - pi / 2) is sin(x). For a phase below a quarter the unsigned subtraction wraps, and
      // the mask in Cosine brings it back because 2^32 is a multiple of the period.
      float wi = -Cosine(phase - kQuarter);  // -sin
      // A group spans 2 * half complex values of two floats each, so group g starts at float 4 * g
      // * half.
      float* a = data + 2 * group * 2 * half;
      float* b = a + 2 * half;
      for (int32_t k = 0; k < half; ++k) {
        float br = b[2 * k];
        float bi = b[2 * k + 1];
        float tr = wr * br - wi * bi;
        float ti = wr * bi + wi * br;
        float ar = a[2 * k];
        float ai = a[2 * k + 1];
        a[2 * k] = ar + tr;
        a[2 * k + 1] = ai + ti;
        b[2 * k] = ar - tr;
        b[2 * k + 1] = ai - ti;
      }
    }
  }
}

// kWindow is a compile-time constant, so the switch need not be decided per sample. The windows
// have period N, not N - 1: the triangle is 0 at i = 0, 1 at i = N / 2, and would be 0 again at i
// = N.
template <int32_t kWindow>
float SpectrumAnalyzer::Weight(int32_t i, uint32_t phaseStep, float scale) const {
  const uint32_t phase = static_cast<uint32_t>(i) * phaseStep;
  switch (kWindow) {
    case kSpectrumWindowTriangle:
      return 1.0f - std::fabs(kTriangleSlope * static_cast<float>(i) * scale - 1.0f);
    case kSpectrumWindowPedestalCosine:
      return kPedestalA - kPedestalB * Cosine(phase);
    case kSpectrumWindowRaisedCosine:
      return kRaisedScale * (1.0f - Cosine(phase));
    case kSpectrumWindowThreeTermCosine:
      return kThreeA - kThreeB * Cosine(phase) + kThreeC * Cosine(2 * phase);
    case kSpectrumWindowFourTermCosine:
      return kFourA - kFourB * Cosine(phase) + kFourC * Cosine(2 * phase) - kFourD * Cosine(3 * phase);
    default:
      return 1.0f;
  }
}

template <int32_t kWindow>
void SpectrumAnalyzer::LoadWindowed(const float* history, int32_t start, int32_t historyLength, int32_t points,
                                    int32_t channel, int32_t channels) {
  const uint32_t phaseStep = kSpectrumPeriod / static_cast<uint32_t>(points);
  const float scale = 1.0f / static_cast<float>(points);
  int32_t frame = start;
  // Four frames per round (points is a multiple of 4); the ring wraps between any two of them.
  for (int32_t i = 0; i < points; i += 4) {
    for (int32_t j = i; j < i + 4; ++j) {
      // The product is taken in 64 bits so that a long ring with many channels cannot overflow the
      // index.
      buffer_[2 * j] = Weight<kWindow>(j, phaseStep, scale) * history[static_cast<int64_t>(frame) * channels + channel] *
                       scale;
      buffer_[2 * j + 1] = 0.0f;
      // A ring shorter than points wraps more than once, and its frames then repeat.
      if (++frame == historyLength) frame = 0;
    }
  }
}

int32_t SpectrumAnalyzer::Analyze(const float* history, int32_t start, int32_t historyLength, float* out,
                                  int32_t points, int32_t channel, int32_t channels, int32_t window) {
  if (history == nullptr || out == nullptr || points < kSpectrumMinPoints || points > kSpectrumMaxPoints ||
      (points & (points - 1)) != 0 || channels < 1 || channel < 0 || channel >= channels || historyLength < 1 ||
      start < 0 || start >= historyLength)
    return kAudioInvalidArgument;
  const int32_t stages = __builtin_ctz(static_cast<uint32_t>(points));
  using Loader = void (SpectrumAnalyzer::*)(const float*, int32_t, int32_t, int32_t, int32_t, int32_t);
  // Indexed by the window constants, so the entries must stay in the order 0 to 5.
  static constexpr Loader kLoaders[] = {
      &SpectrumAnalyzer::LoadWindowed<kSpectrumWindowRectangular>,
      &SpectrumAnalyzer::LoadWindowed<kSpectrumWindowTriangle>,
      &SpectrumAnalyzer::LoadWindowed<kSpectrumWindowPedestalCosine>,
      &SpectrumAnalyzer::LoadWindowed<kSpectrumWindowRaisedCosine>,
      &SpectrumAnalyzer::LoadWindowed<kSpectrumWindowThreeTermCosine>,
      &SpectrumAnalyzer::LoadWindowed<kSpectrumWindowFourTermCosine>};
  const bool known = window >= kSpectrumWindowTriangle && window <= kSpectrumWindowFourTermCosine;
  (this->*kLoaders[known ? window : kSpectrumWindowRectangular])(history, start, historyLength, points, channel,
                                                                 channels);
  Transform(stages);
  for (int32_t bin = 0; bin < points / 2 - 1; ++bin) {
    uint32_t index = ReverseBits(static_cast<uint32_t>(bin), stages);
    float re = buffer_[2 * index];
    float im = buffer_[2 * index + 1];
    // Under the rectangular window a unit sine at a bin centre leaves 0.5 in its bin, so it reads
    // 1. A constant input of 1 would read 2 and is clamped.
    float magnitude = kMagnitudeScale * std::sqrt(re * re + im * im);
    // A NaN fails the comparison and is written as 1.
    out[bin] = magnitude < 1.0f ? magnitude : 1.0f;
  }
  return kAudioOk;
}

// A failed allocation leaves the pointer null, so the next call tries again. No lock is taken
// here, so callers must keep the first request and the free from overlapping with other uses.
SpectrumAnalyzer* GetProcessSpectrumAnalyzer() {
  AudioProcessState& state = GetAudioProcessState();
  if (state.spectrumAnalyzer == nullptr) {
    void* memory = GetAudioMemory().Allocate(sizeof(SpectrumAnalyzer), __FILE__, __LINE__,
                                             kAudioMemoryHousekeeping, false);
    if (memory == nullptr) return nullptr;
    state.spectrumAnalyzer = new (memory) SpectrumAnalyzer();
  }
  return state.spectrumAnalyzer;
}

void FreeProcessSpectrumAnalyzer() {
  AudioProcessState& state = GetAudioProcessState();
  if (state.spectrumAnalyzer == nullptr) return;
  // The object was built with placement new, so its destructor is called by hand before the memory
  // goes back. Clearing the pointer afterwards lets a later request build a new one.
  state.spectrumAnalyzer->~SpectrumAnalyzer();
  GetAudioMemory().Free(state.spectrumAnalyzer, __FILE__, __LINE__);
  state.spectrumAnalyzer = nullptr;
}
