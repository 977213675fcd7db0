// The signal work of the engine's reverb effect units: the block folded to mono, input filtering, a
// pre-delay, two diffusing all-passes, an early-reflection line with seven taps and an eight-line
// feedback delay network with damping and a butterfly mix, written to the enabled output channels.
// Every line is a power-of-two float ring whose positions step down one per frame under a mask.
// The owning unit converts its properties into the setters' values; every changed value and delay
// length is cross-faded over exactly one block, and Process never allocates.
#pragma once

#include <cstdint>

constexpr int32_t kReverbNetworkLines = 8;
constexpr int32_t kReverbEarlyTaps = 7;
// The output matrix and gain table span four output channels per network line.
constexpr int32_t kReverbMatrixChannels = 4;

// Result codes of the kernel's allocations.
constexpr int32_t kReverbDiffuserAllocationFailed = 4500;
constexpr int32_t kReverbPreDelayAllocationFailed = 4501;
constexpr int32_t kReverbEarlyAllocationFailed = 4502;
constexpr int32_t kReverbNetworkAllocationFailed = 4503;
constexpr int32_t kReverbBlockAllocationFailed = 4505;

struct ReverbLine {
  float* buffer = nullptr;
  uint32_t size = 0;
  uint32_t mask = 0;
  uint32_t write = 0;
};

// A read position kept as its distance above the line's write position (both step down together),
// with the distance of the previous block while a changed length cross-fades.
struct ReverbTap {
  uint32_t offset = 0;
  uint32_t previousOffset = 0;
  bool changed = false;
};

// A value that ramps linearly over one block from its previous to its current value.
struct ReverbRamp {
  float current = 1.0f;
  float previous = 1.0f;
  bool changed = false;
};

class ReverbKernel {
 public:
  ReverbKernel() = default;
  ~ReverbKernel() { Release(); }
  ReverbKernel(const ReverbKernel&) = delete;
  ReverbKernel& operator=(const ReverbKernel&) = delete;

  // The floats a line made for a longest delay of seconds gets: the power of two above
  // truncate(seconds * rate) + 1.
  static uint32_t LineSizeFor(float seconds, int32_t rate);

  // 0 and nothing done when unchanged; 4505 when the buffer cannot be made.
  int32_t SetBlockLength(uint32_t frames);
  // The lines for the rate and the default delays and coefficients; the first failing allocation's
  // code (the lines made before it are freed again).
  int32_t Init(int32_t rate);
  void Clear();
  void ClearAll();
  void Release();

  // Pre-delay length max(1, truncate(t0 * rate)); tap k at truncate((t0 + c * r^k) * rate).
  void SetEarlyTaps(float t0, float c, float r, int32_t rate);
  // Line i: feedback read round(d1 * r1^i * rate), output read round(d2 * r2^i * rate).
  void SetNetworkDelays(float d1, float r1, float d2, float r2, int32_t rate);
  void SetDiffuserDelays(float first, float second, int32_t rate);
  void SetInputTaps(float first, float ratio, int32_t rate);

  // Coefficients the effect unit derives from its properties.
  void SetInputFilter(float a) { Set(&inputFilter_, a); }
  void SetPreDelayGain(float v) { Set(&preDelayGain_, v); }
  void SetDiffusion(float g) { diffusion_ = g; }
  void SetFeedbackGain(int32_t line, float gain);
  void SetDamping(int32_t line, float damping);
  void SetNetworkInputGain(float gain) { Set(&networkInputGain_, gain); }
  void SetNetworkOutputGain(float gain) { Set(&networkOutputGain_, gain); }
  void SetMix(float w) { Set(&mix_, w); }
  // enabled 0 bypasses it. {b0, b1, b2, a1, a2} with the feedback signs folded in.
  void SetBiquad(const float coefficients[5], int32_t enabled);

  // Sums a block's channels into the block buffer.
  void FoldToMono(uint32_t frames, int32_t channels, const float* input);
  // frames at most the block length (else 37); the gain is only passed to the fold and ignored
  // there. Channel j is written when bit j of the output mask is set, else it is the input.
  int32_t Process(const float* input, float* output, int32_t channels, uint32_t frames, float gain, float dry,
                  uint32_t outputMask);

  uint32_t BlockLength() const { return blockLength_; }
  const ReverbLine& NetworkLine(int32_t index) const { return network_[index]; }
  const ReverbLine& PreDelayLine() const { return preDelay_; }
  uint32_t PreDelayLength() const { return preDelayRead_.offset + 1; }
  // Set at initialisation for owners that route the lines themselves; the block processing sums
  // lines by its own channel layout and reads neither.
  float OutputMatrix(int32_t line, int32_t channel) const { return outputMatrix_[line * kReverbMatrixChannels + channel]; }
  float OutputGain(int32_t line, int32_t channel) const { return outputGains_[line][channel]; }

 private:
  static void Set(ReverbRamp* ramp, float value) { ramp->current = value; }
  // Every value that ramps over a block.
  template <class Step>
  void ForEachRamp(Step step) {
    step(inputFilter_);
    step(preDelayGain_);
    for (ReverbRamp& ramp : damping_) step(ramp);
    step(networkInputGain_);
    step(networkOutputGain_);
    step(mix_);
  }
  static void Move(ReverbTap* tap, uint32_t offset);
  int32_t MakeLine(ReverbLine* line, float seconds, int32_t rate);
  static void FreeLine(ReverbLine* line);
  void EndBlock();

  // Block buffer: the mono input of a block.
  void* blockAllocation_ = nullptr;
  float* block_ = nullptr;
  uint32_t blockLength_ = 0;
  int32_t rate_ = 0;
  // Input filter and optional biquad.
  ReverbRamp inputFilter_;
  float filterStates_[2] = {};
  float biquad_[5] = {};
  int32_t biquadEnabled_ = 0;
  float biquadStates_[2] = {};
  // Pre-delay.
  ReverbLine preDelay_;
  ReverbTap preDelayRead_;
  ReverbRamp preDelayGain_;
  // Diffusers.
  ReverbLine diffusers_[2];
  ReverbTap diffuserReads_[2];
  float diffusion_ = 0.0f;
  // Early reflections.
  ReverbLine early_;
  ReverbTap earlyTaps_[kReverbEarlyTaps];
  // Network.
  ReverbLine network_[kReverbNetworkLines];
  ReverbTap feedbackReads_[kReverbNetworkLines];
  ReverbTap outputReads_[kReverbNetworkLines];
  ReverbTap inputTaps_[kReverbNetworkLines];
  float feedbackGains_[kReverbNetworkLines] = {};
  ReverbRamp damping_[kReverbNetworkLines];
  float dampingStates_[kReverbNetworkLines] = {};
  ReverbRamp networkInputGain_;
  ReverbRamp networkOutputGain_;
  ReverbRamp mix_;
  // One frame's network values (the output scratch record).
  float scratch_[kReverbNetworkLines] = {};
  // Line k feeds channel k mod 4 with unit gain.
  float outputMatrix_[kReverbNetworkLines * kReverbMatrixChannels] = {};
  float outputGains_[kReverbNetworkLines][kReverbMatrixChannels] = {};
  // The delay times the owner supplied (seconds).
  float preDelaySeconds_ = 0.0f;
  float earlySpan_ = 0.0f;
  float earlyRatio_ = 0.0f;
  float networkDelay_ = 0.0f;
  float networkRatio_ = 0.0f;
  float outputDelay_ = 0.0f;
  float outputRatio_ = 0.0f;
};
