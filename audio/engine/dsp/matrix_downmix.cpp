/*
 * Folds one multichannel frame at a time into two outputs, with the surround content phase-shifted
 * and steered between the sides. A setup call must come first: it zeroes the state and its memory
 * and points the state at shared coefficient tables for the rate. ProcessFrame then scales,
 * filters, folds, shifts phase, follows the surround levels to pick two steering gains and mixes,
 * carrying history from frame to frame. Unless flushing is off, it ends by clearing history words
 * that have decayed close to zero, a few per frame.
 */
#include "audio/engine/dsp/matrix_downmix.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/dsp_effect_constants.h"

namespace {

using namespace dsp_constants;

struct DownmixRateTables {
  DownmixBiquadCoefficients main;
  DownmixBiquadCoefficients lowFrequency;
  float envelope[2];
  DownmixAllPassCoefficients allPass[2 * kDownmixAllPassSections];
};

// Butterworth sections by the bilinear transform, feedback signs folded into a1 and a2.
DownmixBiquadCoefficients Butterworth(double cutoff, double rate, bool highPass) {
  const double k = std::tan(3.14159265358979 * cutoff / rate);
  const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
  const double b0 = highPass ? norm : k * k * norm;
  const double b1 = highPass ? -2.0 * norm : 2.0 * b0;
  const double a1 = 2.0 * (k * k - 1.0) * norm;
  const double a2 = (1.0 - std::sqrt(2.0) * k + k * k) * norm;
  // b2 equals b0 in both types. For a low-pass at a quarter of the rate, k = 1 and norm = 0.293,
  // so b0 = 0.293, b1 = 0.586, a1 = 0 and a2 = 0.172; the gain at zero frequency is 1.172 / 1.172
  // = 1.
  return {static_cast<float>(b0), static_cast<float>(-a1), static_cast<float>(b1), static_cast<float>(-a2),
          static_cast<float>(b0)};
}

// First-order section that changes phase but not level, turning it by 90 degrees at the pole
// frequency. A pole at a quarter of the rate gives t = 1 and a = 0, a plain one-sample delay.
DownmixAllPassCoefficients AllPass(double pole, double rate) {
  const double t = std::tan(3.14159265358979 * pole / rate);
  const double a = (t - 1.0) / (t + 1.0);
  return {static_cast<float>(a), static_cast<float>(-a)};
}

DownmixRateTables MakeTables(double rate) {
  DownmixRateTables tables{};
  tables.main = Butterworth(kDownmixMainHighPass, rate, true);
  tables.lowFrequency = Butterworth(kDownmixLowFrequencyLowPass, rate, false);
  // One-pole smoothing weights that add up to 1, so a constant level settles at its own value.
  tables.envelope[0] = static_cast<float>(std::exp(-1.0 / (kDownmixEnvelopeTime * rate)));
  tables.envelope[1] = 1.0f - tables.envelope[0];
  for (int32_t i = 0; i < kDownmixAllPassSections; ++i) {
    // Front sections fill the first half and surround sections the second, the order in which
    // PhaseNetwork runs its two chains.
    tables.allPass[i] = AllPass(kDownmixFrontPoles[i], rate);
    tables.allPass[kDownmixAllPassSections + i] = AllPass(kDownmixSurroundPoles[i], rate);
  }
  return tables;
}

// The first call builds all three tables, whatever the rate. They are static because each state
// keeps pointers into them.
const DownmixRateTables& Tables(int32_t rate) {
  static const DownmixRateTables t44100 = MakeTables(44100.0);
  static const DownmixRateTables t48000 = MakeTables(48000.0);
  static const DownmixRateTables t96000 = MakeTables(96000.0);
  return rate == 44100 ? t44100 : rate == 96000 ? t96000 : t48000;
}

// Shared by all states. Relaxed order is enough because no other data is handed over with the
// flag.
std::atomic<bool> flushEnabled{true};

// The state ends up holding pointers into memory and into itself (the envelope entries of the
// flush list), so it must not be copied or moved after setup, and memory must live as long as it
// is used.
void SetupWith(const DownmixRateTables& tables, MatrixDownmixState* state, MatrixDownmixMemory* memory) {
  std::memset(state, 0, sizeof *state);
  std::memset(memory, 0, sizeof *memory);
  state->filterEnabled = 1;
  state->inputGain = kDownmixInputGain;
  state->memory = memory;
  state->mainCoefficients = &tables.main;
  state->lowFrequencyCoefficients = &tables.lowFrequency;
  state->envelopeCoefficients = tables.envelope;
  int32_t count = 0;
  auto pair = [&](float* words) {
    // Both words of a biquad are listed, each with the other as partner, so a visit to either one
    // tests the pair.
    state->flushList[count] = &words[0];
    state->flushPartner[count++] = &words[1];
    state->flushList[count] = &words[1];
    state->flushPartner[count++] = &words[0];
  };
  for (auto& words : memory->mainStates) pair(words);
  pair(memory->lowFrequencyStates);
  // The envelopes have no partner; their entries stay null from the memset.
  state->flushList[count++] = &state->envelopeLeft;
  state->flushList[count++] = &state->envelopeRight;
  state->flushCount = count;
  state->envelopeLeft = state->envelopeRight = 0.0f;
  for (int32_t n = 0; n < 2; ++n) {
    PhaseNetworkRecord& network = state->networks[n];
    network.states = memory->phaseStates[n];
    network.flushCursor = 0;
    network.flushCount = 2 * kDownmixAllPassSections;
    for (int32_t i = 0; i < 2 * kDownmixAllPassSections; ++i) network.sections[i] = &tables.allPass[i];
    network.enabled = 1;
  }
}

bool Tiny(float value) { return value > -kDownmixFlushThreshold && value < kDownmixFlushThreshold; }

// Clearing one biquad word while its partner still carries signal would disturb the output, so
// both must be tiny. Flushing keeps decaying history from lingering as denormal floats, which many
// processors handle slowly. A NaN is not tiny and stays.
void Flush(float* word, float* partner) {
  if (!Tiny(*word) || (partner != nullptr && !Tiny(*partner))) return;
  *word = 0.0f;
  if (partner != nullptr) *partner = 0.0f;
}

}  // namespace

void MatrixDownmix::Setup44100(MatrixDownmixState* state, MatrixDownmixMemory* memory) {
  SetupWith(Tables(44100), state, memory);
}
void MatrixDownmix::Setup48000(MatrixDownmixState* state, MatrixDownmixMemory* memory) {
  SetupWith(Tables(48000), state, memory);
}
void MatrixDownmix::Setup96000(MatrixDownmixState* state, MatrixDownmixMemory* memory) {
  SetupWith(Tables(96000), state, memory);
}

// An unsupported rate is refused before anything is written. The per-rate setups do not check for
// null themselves.
int32_t MatrixDownmix::Setup(int32_t rate, MatrixDownmixState* state, MatrixDownmixMemory* memory) {
  if (state == nullptr || memory == nullptr) return kAudioInvalidArgument;
  switch (rate) {
    case 44100:
      Setup44100(state, memory);
      return kAudioOk;
    case 48000:
      Setup48000(state, memory);
      return kAudioOk;
    case 96000:
      Setup96000(state, memory);
      return kAudioOk;
    default:
      return kAudioFormatMismatch;
  }
}

// Tests replace the flush here (to measure what it saves); `game` keeps it on.
void MatrixDownmix::SetFlushEnabled(bool enabled) { flushEnabled.store(enabled, std::memory_order_relaxed); }

float MatrixDownmix::Biquad(float x, const DownmixBiquadCoefficients* c, float* memory) {
  const float y = c->b0 * x + memory[0];
  // memory[0] takes the old memory[1], so it must be updated first. The feedback terms are added
  // because their signs are already folded into the coefficients.
  memory[0] = memory[1] + c->b1 * x + c->a1 * y;
  memory[1] = c->a2 * y + c->b2 * x;
  return y;
}

// Runs a through the first chain and b through the second, in place. The chains have different
// poles, so the two signals come out with a phase difference between them while their levels are
// kept.
void MatrixDownmix::PhaseNetwork(PhaseNetworkRecord* record, float* a, float* b) {
  float* values[2] = {a, b};
  for (int32_t chain = 0; chain < 2; ++chain) {
    float x = *values[chain];
    for (int32_t i = 0; i < kDownmixAllPassSections; ++i) {
      const int32_t section = chain * kDownmixAllPassSections + i;
      const DownmixAllPassCoefficients* c = record->sections[section];
      float& s = record->states[section];
      const float y = c->c0 * x + s;
      s = x + c->c1 * y;
      x = y;
    }
    *values[chain] = x;
  }
}

void MatrixDownmix::ProcessFrame(const float input[kDownmixInputs], float output[2], MatrixDownmixState* state) {
  float in[kDownmixInputs];
  // Inputs are copied before any output is written, so output may overlap input.
  for (int32_t i = 0; i < kDownmixInputs; ++i) in[i] = input[i] * state->inputGain;
  MatrixDownmixMemory* memory = state->memory;
  // The flag switches just the high-pass of the main channels; the low-frequency filter runs
  // regardless.
  if (state->filterEnabled != 0) {
    // mainStates[i] holds the history of mains[i], so this order ties each filter to its channel.
    const int32_t mains[kDownmixMainChannels] = {kFrontLeft,    kFrontRight,    kCentre,
                                                 kSurroundLeft, kSurroundRight, kSeventh};
    for (int32_t i = 0; i < kDownmixMainChannels; ++i)
      in[mains[i]] = Biquad(in[mains[i]], state->mainCoefficients, memory->mainStates[i]);
  }
  in[kLowFrequency] = Biquad(in[kLowFrequency], state->lowFrequencyCoefficients, memory->lowFrequencyStates);
  const float k = kDownmixFoldGain;
  float left = in[kFrontLeft] + k * in[kLowFrequency] + k * in[kCentre];
  float right = in[kFrontRight] + k * in[kLowFrequency] + k * in[kCentre];
  float surroundLeft = in[kSurroundLeft] + kDownmixSeventhGain * in[kSeventh];
  float surroundRight = in[kSurroundRight] + kDownmixSeventhGain * in[kSeventh];
  PhaseNetwork(&state->networks[0], &left, &surroundLeft);
  PhaseNetwork(&state->networks[1], &right, &surroundRight);
  const float* e = state->envelopeCoefficients;
  state->envelopeLeft = e[0] * state->envelopeLeft + e[1] * std::fabs(surroundLeft);
  state->envelopeRight = e[0] * state->envelopeRight + e[1] * std::fabs(surroundRight);
  // The ratio compares right with left surround level. The bias keeps the division defined when
  // the left envelope is 0.
  float ratio = kDownmixSteerScale * state->envelopeRight / (state->envelopeLeft + kDownmixSteerBias);
  if (ratio < kDownmixSteerFloor) ratio = kDownmixSteerFloor;
  float g1, g2;
  // One gain stays constant while the other follows a curve: g2 below the breakpoint, g1 from it
  // upwards.
  if (ratio < kDownmixSteerBreakpoint) {
    const float scaled = kDownmixSteerRatioScale * ratio;
    g1 = kDownmixSteerConstant;
    g2 = kDownmixSteerA0 + kDownmixSteerA1 * scaled + kDownmixSteerA2 * scaled * scaled;
  } else {
    // Past the limit the cubic is evaluated at one fixed ratio, so g1 stops changing however far
    // the right side dominates.
    if (ratio > kDownmixSteerUpperLimit) ratio = kDownmixSteerFixedRatio;
    g2 = kDownmixSteerConstant;
    g1 = kDownmixSteerB0 + kDownmixSteerB1 * ratio + kDownmixSteerB2 * ratio * ratio +
         kDownmixSteerB3 * ratio * ratio * ratio;
  }
  // Surround is added on the left and subtracted on the right, so it reaches the two outputs in
  // opposite polarity. g1 and g2 set how much of each surround crosses to the other side.
  output[0] = left + k * surroundLeft + g1 * surroundRight;
  output[1] = right - k * surroundRight - g2 * surroundLeft;
  if (!flushEnabled.load(std::memory_order_relaxed)) return;
  // Testing one list entry and one word per network keeps the cost per frame constant; the cursors
  // come round to every entry in turn.
  Flush(state->flushList[state->flushCursor], state->flushPartner[state->flushCursor]);
  if (++state->flushCursor == state->flushCount) state->flushCursor = 0;
  for (PhaseNetworkRecord& network : state->networks) {
    Flush(&network.states[network.flushCursor], nullptr);
    if (++network.flushCursor == network.flushCount) network.flushCursor = 0;
  }
}
