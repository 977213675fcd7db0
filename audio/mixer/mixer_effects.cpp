/*
 * Processes audio blocks for the group fader, send, receive and ducking effects and keeps the
 * state they carry from block to block. A send adds its scaled input to a bus, and a receive or
 * ducking effect reads a bus as its side chain. The fader, send and ducking callbacks find their
 * state in effectData; without it they only copy input to output. Gains and envelopes run in
 * locals during a block and are stored at its end, so that the next block continues from there.
 */
#include "audio/mixer/mixer_effects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/mixer/mixer_effect_constants.h"
#include "audio/system/effect_plugin_type.h"
#include "foundation/reporting/report.h"


void MixerGroupState::InitForSampleRate(uint32_t) {}

// The zero fill covers the plain fields and the meters; the atomics are then constructed in place,
// since raw bytes alone do not make an atomic object.
void MixerGroupState::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  new (&targetGain) std::atomic<float>(0.0f);
  new (&flags) std::atomic<uint32_t>(0);
  new (&countdown) std::atomic<int32_t>(0);
}

// This also drops the unit, the connections and the bus pointer, so it belongs before any of them
// is assigned.
void MixerEffectSlot::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  new (&sendLevel) std::atomic<float>(0.0f);
}

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// A negative count becomes 0; converted directly to size_t it would turn into a huge sample count.
size_t ChannelCount(int32_t channels) { return channels > 0 ? static_cast<size_t>(channels) : 0; }

// Equal pointers mean processing in place, where the samples are already where they belong and
// memcpy must not be used.
void CopyIfApart(const float* input, float* output, size_t samples) {
  if (input != nullptr && output != nullptr && input != output && samples != 0) {
    std::memcpy(output, input, samples * sizeof(float));
  }
}

// One hold step: a new maximum is held for holdFrames, after which the held value decays. The counter
// stops at -1 so that a long run cannot overflow it.
inline void Hold(float value, float& hold, int32_t& counter, int32_t holdFrames, double decay) {
  // With holdFrames 3 the counter falls to 2, 1 and 0 over the three frames after a maximum; the
  // fourth takes it to -1 and starts the decay. An equal value does not restart the hold.
  if (value > hold) {
    hold = value;
    counter = holdFrames;
  } else {
    if (counter >= 0) --counter;
    if (counter < 0) hold = static_cast<float>(static_cast<double>(hold) * decay + kMixerDenormalOffset);
  }
}

// The mean-square meters of N channels from `first`, over the block.
template <size_t N>
void MeterMeanSquare(MixerGroupState& s, const float* samples, uint32_t frames, size_t channels, size_t first) {
  const double coefficient = s.meanSquareCoefficient;
  const double decay = s.holdDecayCoefficient;
  float meanSquare[N], hold[N];
  int32_t counter[N];
  for (size_t k = 0; k < N; ++k) {
    meanSquare[k] = s.channelMeters[first + k].meanSquare;
    hold[k] = s.channelMeters[first + k].meanSquareHold;
    counter[k] = s.channelMeters[first + k].meanSquareHoldCounter;
  }
  for (uint32_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * channels + first;
    for (size_t k = 0; k < N; ++k) {
      const double x = frame[k];
      const double m = meanSquare[k];
      // Moves the mean towards x squared by a fixed share of the distance: with a coefficient of
      // 0.1, a mean of 0 and a sample of 0.5 it becomes 0.025.
      meanSquare[k] = static_cast<float>(m + (x * x - m) * coefficient + kMixerDenormalOffset);
      Hold(meanSquare[k], hold[k], counter[k], s.holdFrames, decay);
    }
  }
  for (size_t k = 0; k < N; ++k) {
    s.channelMeters[first + k].meanSquare = meanSquare[k];
    s.channelMeters[first + k].meanSquareHold = hold[k];
    s.channelMeters[first + k].meanSquareHoldCounter = counter[k];
  }
}

// Peak meters of N channels: a sample at or above the peak is taken over at once, a lower one lets
// the peak shrink by the release factor. The hold follows this released peak, not the raw sample.
template <size_t N>
void MeterPeak(MixerGroupState& s, const float* samples, uint32_t frames, size_t channels, size_t first) {
  const double release = s.peakReleaseCoefficient;
  const double decay = s.holdDecayCoefficient;
  float peak[N], hold[N];
  int32_t counter[N];
  for (size_t k = 0; k < N; ++k) {
    peak[k] = s.channelMeters[first + k].peak;
    hold[k] = s.channelMeters[first + k].peakHold;
    counter[k] = s.channelMeters[first + k].peakHoldCounter;
  }
  for (uint32_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * channels + first;
    for (size_t k = 0; k < N; ++k) {
      const float x = std::fabs(frame[k]);
      peak[k] = x >= peak[k] ? x : static_cast<float>(static_cast<double>(peak[k]) * release + kMixerDenormalOffset);
      Hold(peak[k], hold[k], counter[k], s.holdFrames, decay);
    }
  }
  for (size_t k = 0; k < N; ++k) {
    s.channelMeters[first + k].peak = peak[k];
    s.channelMeters[first + k].peakHold = hold[k];
    s.channelMeters[first + k].peakHoldCounter = counter[k];
  }
}

// Runs body<4> over the groups of four of `count` channels, then body<1> over the rest.
template <template <size_t> class Body, class... Args>
void InGroupsOfFour(size_t count, Args&&... args) {
  size_t c = 0;
  // The arguments are passed as lvalues, not forwarded, because later calls need them again. The
  // channel index goes last: six channels give one group at 0 and single channels at 4 and 5.
  for (; c + 4 <= count; c += 4) Body<4>::Run(args..., c);
  for (; c < count; ++c) Body<1>::Run(args..., c);
}
// A function template cannot be a template template argument, so this struct and PeakBody wrap the
// two meter functions.
template <size_t N>
struct MeanSquareBody {
  static void Run(MixerGroupState& s, const float* samples, uint32_t frames, size_t channels, size_t first) {
    MeterMeanSquare<N>(s, samples, frames, channels, first);
  }
};
template <size_t N>
struct PeakBody {
  static void Run(MixerGroupState& s, const float* samples, uint32_t frames, size_t channels, size_t first) {
    MeterPeak<N>(s, samples, frames, channels, first);
  }
};

// The gain moves one step per frame, so the channels of a frame share it. Going from 0 to 1 over
// four frames uses 0, 0.25, 0.5 and 0.75, and reached becomes 1 for the next block to start from.
// The caller must rule out zero frames, which would divide by zero.
void ApplyGainRamp(const float* input, float* output, uint32_t frames, size_t channels, double from, double to,
                   float& reached) {
  const double step = (to - from) / frames;
  double g = from;
  for (uint32_t f = 0; f < frames; ++f) {
    const float* in = input + f * channels;
    float* out = output + f * channels;
    size_t c = 0;
    for (; c + 4 <= channels; c += 4) {
      out[c] = static_cast<float>(in[c] * g);
      out[c + 1] = static_cast<float>(in[c + 1] * g);
      out[c + 2] = static_cast<float>(in[c + 2] * g);
      out[c + 3] = static_cast<float>(in[c + 3] * g);
    }
    for (; c < channels; ++c) out[c] = static_cast<float>(in[c] * g);
    g += step;
  }
  reached = static_cast<float>(g);
}

// Follows the loudest channel: the largest absolute sample of a frame is squared and smoothed with
// the mean-square meters' coefficient. A stereo frame of 0.5 and -0.8 feeds about 0.64 into the
// envelope.
void TrackLevel(MixerGroupState& s, const float* samples, uint32_t frames, size_t channels) {
  const double coefficient = s.meanSquareCoefficient;
  double envelope = s.levelEnvelope;
  for (uint32_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * channels;
    float m0 = 0.0f, m1 = 0.0f, m2 = 0.0f, m3 = 0.0f;
    size_t c = 0;
    for (; c + 4 <= channels; c += 4) {
      m0 = std::fmax(m0, std::fabs(frame[c]));
      m1 = std::fmax(m1, std::fabs(frame[c + 1]));
      m2 = std::fmax(m2, std::fabs(frame[c + 2]));
      m3 = std::fmax(m3, std::fabs(frame[c + 3]));
    }
    for (; c < channels; ++c) m0 = std::fmax(m0, std::fabs(frame[c]));
    const double m = std::fmax(std::fmax(m0, m1), std::fmax(m2, m3));
    envelope = static_cast<float>(envelope + (m * m - envelope) * coefficient + kMixerDenormalOffset);
  }
  s.levelEnvelope = static_cast<float>(envelope);
}

}  // namespace

// Gain comes first; meters and level tracking then read the output, so they show the signal after
// the fader. The last parameter is the channel count used for both buffers.
int32_t MixerFaderProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames, int32_t,
                          int32_t channels) {
  auto* s = static_cast<MixerGroupState*>(state != nullptr ? state->effectData : nullptr);
  const size_t count = ChannelCount(channels);
  if (s == nullptr || input == nullptr || output == nullptr) {
    CopyIfApart(input, output, frames * count);
    return 0;
  }
  const uint32_t flags = s->flags.load(kRelaxed);
  const double target = s->targetGain.load(kRelaxed);
  if ((flags & kMixerApplyGain) != 0 && std::fabs(target - 1.0) >= kMixerUnityGainThreshold && frames != 0) {
    ApplyGainRamp(input, output, frames, count, s->currentGain, target, s->currentGain);
  } else {
    CopyIfApart(input, output, frames * count);
  }
  if ((flags & kMixerMeters) != 0 && frames != 0) {
    // Metering stops at eight channels, but the full count is still passed on as the distance
    // between frames: with ten channels, frame 1 begins at sample 10, not 8.
    const size_t metered = count < kMixerMeteredChannels ? count : kMixerMeteredChannels;
    InGroupsOfFour<MeanSquareBody>(metered, *s, output, frames, count);
    InGroupsOfFour<PeakBody>(metered, *s, output, frames, count);
    float maxPeak = 0.0f, maxPeakHold = 0.0f, maxMeanSquare = 0.0f, maxMeanSquareHold = 0.0f;
    for (size_t c = 0; c < metered; ++c) {
      const MixerChannelMeter& meter = s->channelMeters[c];
      maxPeak = std::fmax(maxPeak, meter.peak);
      maxPeakHold = std::fmax(maxPeakHold, meter.peakHold);
      maxMeanSquare = std::fmax(maxMeanSquare, meter.meanSquare);
      maxMeanSquareHold = std::fmax(maxMeanSquareHold, meter.meanSquareHold);
    }
    s->maxPeak = maxPeak;
    s->maxPeakHold = maxPeakHold;
    s->maxMeanSquare = maxMeanSquare;
    s->maxMeanSquareHold = maxMeanSquareHold;
  }
  if ((flags & kMixerTrackLevel) != 0) TrackLevel(*s, output, frames, count);
  const int32_t countdown = s->countdown.load(kRelaxed);
  if (countdown > 0) {
    // The subtraction needs 64 bits because int32 minus uint32 would be unsigned and wrap: 100
    // left and a block of 256 give -156, stored as 0.
    const int64_t left = int64_t{countdown} - frames;
    s->countdown.store(left < 0 ? 0 : static_cast<int32_t>(left), kRelaxed);
  }
  return 0;
}

// Passes the input through and adds it, scaled, to the bus; adding rather than overwriting lets
// several sends feed one bus. The level ramp advances per interleaved sample, not per frame: 256
// stereo frames take 512 steps.
int32_t MixerSendProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames, int32_t channels,
                         int32_t) {
  auto* slot = static_cast<MixerEffectSlot*>(state != nullptr ? state->effectData : nullptr);
  float* bus = state != nullptr ? state->sideChainBuffer : nullptr;
  const size_t n = frames * ChannelCount(channels);
  if (slot == nullptr || input == nullptr || output == nullptr || n == 0) {
    CopyIfApart(input, output, n);
    return 0;
  }
  const double step = (static_cast<double>(slot->sendLevel.load(kRelaxed)) - slot->currentSendLevel) / n;
  double g = slot->currentSendLevel;
  if (bus == nullptr) {
    CopyIfApart(input, output, n);
    // Without a bus the ramp still moves to its end, so currentSendLevel keeps up with the
    // requested level.
    g += step * n;
  } else {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      for (size_t k = 0; k < 4; ++k) {
        // Reading the sample before the output is written keeps this correct when input and output
        // are one buffer.
        const float x = input[i + k];
        output[i + k] = x;
        bus[i + k] = static_cast<float>(bus[i + k] + x * g);
        g += step;
      }
    }
    for (; i < n; ++i) {
      const float x = input[i];
      output[i] = x;
      bus[i] = static_cast<float>(bus[i] + x * g);
      g += step;
    }
  }
  slot->currentSendLevel = static_cast<float>(g);
  return 0;
}

// Adds the bus to the input at full level and leaves the bus itself unchanged. It depends on the
// side-chain buffer alone and never looks at effectData.
int32_t MixerReceiveProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames,
                            int32_t channels, int32_t) {
  const float* bus = state != nullptr ? state->sideChainBuffer : nullptr;
  const size_t n = frames * ChannelCount(channels);
  if (bus == nullptr || input == nullptr || output == nullptr) {
    CopyIfApart(input, output, n);
    return 0;
  }
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    output[i] = static_cast<float>(static_cast<double>(bus[i]) + input[i]);
    output[i + 1] = static_cast<float>(static_cast<double>(bus[i + 1]) + input[i + 1]);
    output[i + 2] = static_cast<float>(static_cast<double>(bus[i + 2]) + input[i + 2]);
    output[i + 3] = static_cast<float>(static_cast<double>(bus[i + 3]) + input[i + 3]);
  }
  for (; i < n; ++i) output[i] = static_cast<float>(static_cast<double>(bus[i]) + input[i]);
  return 0;
}

// A failed allocation is reported and leaves effectData null, yet the result is still 0: the
// process callback then copies its input and the other callbacks do nothing.
int32_t MixerDuckCreate(plugin_abi::EffectPluginState* state) {
  if (state == nullptr) return 0;
  void* memory = AllocateTagged(sizeof(MixerDuckState), 16, kMemoryTagEffectPlugins, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a ducking effect");
    state->effectData = nullptr;
    return 0;
  }
  std::memset(memory, 0, sizeof(MixerDuckState));
  state->effectData = new (memory) MixerDuckState();
  return 0;
}

// The tag has to match the one used for the allocation. Clearing the pointer makes a second call
// do nothing.
int32_t MixerDuckRelease(plugin_abi::EffectPluginState* state) {
  if (state == nullptr || state->effectData == nullptr) return 0;
  FreeTagged(state->effectData, kMemoryTagEffectPlugins);
  state->effectData = nullptr;
  return 0;
}

// Stores the value as given, without limiting it to the range in the parameter table; an index
// outside the table is ignored. MixerDuckProcess reads the parameters at the start of a block.
int32_t MixerDuckSetParameter(plugin_abi::EffectPluginState* state, int32_t index, float value) {
  auto* duck = static_cast<MixerDuckState*>(state != nullptr ? state->effectData : nullptr);
  if (duck == nullptr || index < 0 || index >= kDuckParameterCount) return 0;
  duck->parameters[index].store(value, kRelaxed);
  return 0;
}

int32_t MixerDuckGetMeter(plugin_abi::EffectPluginState* state, const char*, float* values, int32_t length) {
  auto* duck = static_cast<MixerDuckState*>(state != nullptr ? state->effectData : nullptr);
  if (duck == nullptr || values == nullptr || length < 2) return 0;
  // The envelope is a power and the gain an amplitude, so an envelope of 0.01 and a gain of 0.1
  // both read -20 dB.
  values[0] = static_cast<float>(std::log10(static_cast<double>(duck->envelope)) * kDuckEnvelopeDecibelFactor);
  values[1] = static_cast<float>(std::log10(static_cast<double>(duck->gain)) * kDuckGainDecibelFactor);
  return 0;
}

namespace {

// 1 - c1^(1/a) for a step time of a samples; 1 (follow at once) when a is not positive.
double DuckCoefficient(double a) { return a <= 0.0 ? 1.0 : 1.0 - std::pow(kDuckTimeBase, 1.0 / a); }

// Values worked out once per block, which spares DuckSample their powers. The threshold is stored
// as a reciprocal power, and kneeStart is the level relative to the threshold at which the knee
// begins.
struct DuckBlock {
  double attack, release, makeup, slope, knee, kneeFactor, threshold, kneeStart, sidechainMix;
};

// Blends the key, follows its power and derives the gain for x. With threshold -20 dB, ratio 4,
// knee 6 and no make-up, an envelope of 0.1 gives l = 0.1 * 100 = 10, beyond the knee's end near
// 3.98; the slope of -0.375 makes the gain about 0.42, or -7.5 dB.
inline float DuckSample(MixerDuckState& s, const DuckBlock& b, double& envelope, float x, float key) {
  const double mixed = x + (static_cast<double>(key) - x) * b.sidechainMix;
  const double level = mixed * mixed + kDuckKeyFloor;
  envelope = static_cast<float>(envelope + (level - envelope) * (level > envelope ? b.attack : b.release) +
                                kMixerDenormalOffset);
  const double l = envelope * b.threshold;
  double gain = b.makeup;
  if (l >= b.kneeStart) {
    // The knee reaches equally far in decibels to both sides of the threshold, so its end is the
    // reciprocal of its start. With knee 6 and ratio 4, a level right at the threshold has u = 6
    // and loses about 1.1 dB.
    if (l < 1.0 / b.kneeStart) {
      const double u = std::log10(l) * kDuckDecibelBase + b.knee;
      gain *= std::pow(kDuckDecibelBase, b.kneeFactor * u * u);
    } else {
      gain *= std::pow(l, b.slope);
    }
  }
  s.gain = static_cast<float>(gain);
  return static_cast<float>(x * gain);
}

}  // namespace

int32_t MixerDuckProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames, int32_t channels,
                         int32_t) {
  auto* s = static_cast<MixerDuckState*>(state != nullptr ? state->effectData : nullptr);
  const size_t count = ChannelCount(channels);
  const size_t n = frames * count;
  if (s == nullptr || input == nullptr || output == nullptr) {
    CopyIfApart(input, output, n);
    return 0;
  }
  // A missing bus is allowed and counts as a silent key.
  const float* bus = state->sideChainBuffer;
  const double rate = static_cast<double>(state->sampleRate);
  // The envelope advances once per interleaved sample, so times scale with rate and channel count:
  // 0.01 s at 48000 Hz in stereo is 960 steps.
  const double perStep = rate * static_cast<double>(count);
  const double knee = s->parameters[kDuckKnee].load(kRelaxed);
  DuckBlock b;
  b.attack = DuckCoefficient(s->parameters[kDuckAttackTime].load(kRelaxed) * perStep);
  b.release = DuckCoefficient(s->parameters[kDuckReleaseTime].load(kRelaxed) * perStep);
  b.makeup = std::pow(kDuckDecibelBase, s->parameters[kDuckMakeupGain].load(kRelaxed) * kDuckMakeupScale);
  // Ratio 1 gives slope 0, so no compression; ratio 4 gives (0.25 - 1) * 0.5 = -0.375.
  b.slope = (1.0 / static_cast<double>(s->parameters[kDuckRatio].load(kRelaxed)) - 1.0) * kDuckSlopeScale;
  // Keeps the division for kneeFactor away from zero. With knee 0 the knee starts and ends at 1,
  // so the quadratic is never reached and the substitute width has no effect.
  const double width = knee > kDuckSmallestKnee ? knee : 1.0;
  b.knee = knee;
  b.kneeFactor = b.slope * kDuckKneeScale / width;
  b.threshold = std::pow(kDuckDecibelBase, s->parameters[kDuckThreshold].load(kRelaxed) * kDuckThresholdScale);
  b.kneeStart = std::pow(kDuckDecibelBase, knee * kDuckThresholdScale);
  b.sidechainMix = s->parameters[kDuckSidechainMix].load(kRelaxed);
  double envelope = s->envelope;
  // The envelope runs through the interleaved samples one after the other, so the four of a group
  // are taken in order.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (size_t k = 0; k < 4; ++k) {
      output[i + k] = DuckSample(*s, b, envelope, input[i + k], bus != nullptr ? bus[i + k] : 0.0f);
    }
  }
  for (; i < n; ++i) output[i] = DuckSample(*s, b, envelope, input[i], bus != nullptr ? bus[i] : 0.0f);
  s->envelope = static_cast<float>(envelope);
  return 0;
}
