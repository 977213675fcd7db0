// The six-channel to stereo matrix downmix: centre and low-frequency channels folded into both
// fronts, the surrounds encoded into the pair 90 degrees out of phase with the fronts, with an
// envelope-driven steering of the surround cross-feed. Run frame by frame by the engine core when
// 5.1 material leaves on two channels; tables exist for 44.1, 48 and 96 kHz.
#pragma once

#include <cstdint>

constexpr int32_t kDownmixMainChannels = 6;
constexpr int32_t kDownmixAllPassSections = 3;
constexpr int32_t kDownmixInputs = 7;

struct DownmixBiquadCoefficients {
  float b0, a1, b1, a2, b2;
};
struct DownmixAllPassCoefficients {
  float c0, c1;
};

// Every filter state word of the downmix.
struct MatrixDownmixMemory {
  float mainStates[kDownmixMainChannels][2];
  float lowFrequencyStates[2];
  // Per network: the first signal's three sections, then the second's.
  float phaseStates[2][2 * kDownmixAllPassSections];
};

struct PhaseNetworkRecord {
  float* states;
  int32_t flushCursor;
  int32_t flushCount;
  const DownmixAllPassCoefficients* sections[2 * kDownmixAllPassSections];
  int32_t enabled;
};

struct MatrixDownmixState {
  int32_t filterEnabled;
  float inputGain;
  MatrixDownmixMemory* memory;
  float* flushList[kDownmixMainChannels * 2 + 2 + 2];
  // The other word of the same biquad memory (null for an envelope): a biquad's two words are
  // zeroed together, only when both are tiny. Zeroing one alone leaves the other, which nearly
  // cancels it in this form, to excite the filter again, so a low cutoff would ring on at the
  // threshold for ever.
  float* flushPartner[kDownmixMainChannels * 2 + 2 + 2];
  int32_t flushCursor;
  int32_t flushCount;
  PhaseNetworkRecord networks[2];
  const DownmixBiquadCoefficients* mainCoefficients;
  const DownmixBiquadCoefficients* lowFrequencyCoefficients;
  const float* envelopeCoefficients;
  float envelopeLeft;
  float envelopeRight;
};

class MatrixDownmix {
 public:
  // Inputs of a frame, in the order ProcessFrame takes them.
  enum Input { kFrontLeft, kFrontRight, kSurroundLeft, kSurroundRight, kCentre, kLowFrequency, kSeventh };

  static void Setup44100(MatrixDownmixState* state, MatrixDownmixMemory* memory);
  static void Setup48000(MatrixDownmixState* state, MatrixDownmixMemory* memory);
  static void Setup96000(MatrixDownmixState* state, MatrixDownmixMemory* memory);
  // The set-up of the rate; 60 for a rate without tables.
  static int32_t Setup(int32_t rate, MatrixDownmixState* state, MatrixDownmixMemory* memory);
  static void ProcessFrame(const float input[kDownmixInputs], float output[2], MatrixDownmixState* state);
  static float Biquad(float x, const DownmixBiquadCoefficients* coefficients, float* memory);
  static void PhaseNetwork(PhaseNetworkRecord* record, float* a, float* b);

  // Where ProcessFrame keeps the flush: false runs it without (for measuring what it saves).
  static void SetFlushEnabled(bool enabled);
};
