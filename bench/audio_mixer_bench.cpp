// The mixer's own effects on 1024-frame blocks at 48 kHz, 2 and 8 channels: the fader with its meters
// (and a gain ramp), the send, the receive and the ducking compressor, each against a plain scalar
// loop of the same arithmetic in this program (goal x_plain_loop at most 1). budget_percent is the
// engine's time per block as a share of the block's 21.3 ms (goal below 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/mixer/mixer_effect_constants.h"
#include "audio/mixer/mixer_effects.h"
#include "bench/bench_support.h"

namespace {

// Runs each mixer effect on a block of noise and a plain loop of the same arithmetic on the same
// input, then reports the time ratio, the share of the block's duration and whether the last
// outputs match exactly. The benchmarks build an effect state with State, let RunPaired time both
// sides, and call Budget afterwards, since it reads a counter that must already be there. Gains,
// meters and envelopes carry over from block to block on both sides, so both must start from equal
// state and take the same sequence of targets for the samples to agree.
constexpr uint32_t kFrames = 1024;
constexpr double kBlockNanoseconds = 1e9 * kFrames / 48000.0;

std::vector<float> Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> samples(n);
  for (float& v : samples) v = value(random);
  return samples;
}

// Zeroes the whole state first, so the fields not set here are zero. The state only borrows data
// and bus, and both must outlive it.
plugin_abi::EffectPluginState State(void* data, float* bus) {
  plugin_abi::EffectPluginState state;
  std::memset(&state, 0, sizeof state);
  state.effectData = data;
  state.sideChainBuffer = bus;
  state.sampleRate = 48000;
  return state;
}

// Adds nothing when engine_ns is missing. An engine_ns of 213,333 against a block of about
// 21,333,333 ns gives 1 percent.
void Budget(benchmark::State& state) {
  const auto found = state.counters.find("engine_ns");
  if (found != state.counters.end()) state.counters["budget_percent"] = 100.0 * found->second.value / kBlockNanoseconds;
}

// The peers: one loop over frames and channels, every value in double and stored as float.
struct PlainMeter {
  float peak = 0, peakHold = 0, ms = 0, msHold = 0;
  int32_t peakCounter = 0, msCounter = 0;
};

// The gain moves once per frame, so the channels of a frame share it. Frame 0 still uses the old
// gain and the target is reached only after the last frame: from 0.2 to 0.8 over 1,024 frames the
// step is about 0.000586. The meters then read the output, after the gain.
[[gnu::noinline]] void PlainFader(const float* in, float* out, uint32_t frames, int channels, double& gain, double target,
                                  PlainMeter* meters, double msCoefficient, double release, double decay, int32_t hold) {
  const double step = (target - gain) / frames;
  double g = gain;
  for (uint32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) out[f * channels + c] = static_cast<float>(in[f * channels + c] * g);
    g += step;
  }
  gain = static_cast<float>(g);  // the state keeps its gain as a float
  // The caller supplies eight meters, so channels past the eighth are scaled but not metered.
  const int metered = channels < 8 ? channels : 8;
  for (int c = 0; c < metered; ++c) {
    PlainMeter& m = meters[c];
    for (uint32_t f = 0; f < frames; ++f) {
      const double x = out[f * channels + c];
      // A one-pole average of the squared sample. The added offset gives silence a small resting
      // level, about offset / msCoefficient, instead of an endless decay towards zero.
      m.ms = static_cast<float>(m.ms + (x * x - m.ms) * msCoefficient + kMixerDenormalOffset);
      if (m.ms > m.msHold) {
        m.msHold = m.ms;
        m.msCounter = hold;
      } else {
        // A new maximum sets the counter to hold; each later frame without one takes it down, and
        // the held value decays once it is below zero. With hold = 4800 the value stands for 4,800
        // frames and first decays on the next, after which the counter rests at -1.
        if (m.msCounter >= 0) --m.msCounter;
        if (m.msCounter < 0) m.msHold = static_cast<float>(m.msHold * decay + kMixerDenormalOffset);
      }
    }
    for (uint32_t f = 0; f < frames; ++f) {
      const float x = std::fabs(out[f * channels + c]);
      // The peak jumps up at once but falls only by the release factor per frame.
      m.peak = x >= m.peak ? x : static_cast<float>(m.peak * release + kMixerDenormalOffset);
      if (m.peak > m.peakHold) {
        m.peakHold = m.peak;
        m.peakCounter = hold;
      } else {
        if (m.peakCounter >= 0) --m.peakCounter;
        if (m.peakCounter < 0) m.peakHold = static_cast<float>(m.peakHold * decay + kMixerDenormalOffset);
      }
    }
  }
}

// The dry signal passes through unchanged while the scaled signal is added to what the bus already
// holds. The level moves once per interleaved sample, not per frame: with n = 2,048 and a move
// from 0 to 1 the step is 1/2,048, which binary holds exactly, so the level ends at exactly 1.
[[gnu::noinline]] void PlainSend(const float* in, float* out, float* bus, size_t n, double& level, double target) {
  const double step = (target - level) / n;
  double g = level;
  for (size_t i = 0; i < n; ++i) {
    out[i] = in[i];
    bus[i] = static_cast<float>(bus[i] + in[i] * g);
    g += step;
  }
  level = g;
}

[[gnu::noinline]] void PlainReceive(const float* in, float* out, const float* bus, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(bus[i]) + in[i]);
}

// Attack and release are in seconds. The fields stand in the order of the effect's parameter
// indices, which BM_Ducking relies on when it fills its array.
struct DuckSettings {
  double threshold = -20, ratio = 4, attack = 0.01, release = 0.2, makeup = 2, knee = 6, mix = 1;
};

[[gnu::noinline]] void PlainDuck(const float* in, float* out, const float* bus, uint32_t frames, int channels,
                                 const DuckSettings& s, double& envelope, float& lastGain) {
  // One envelope serves all channels and is updated at every interleaved sample, so the times are
  // counted in samples: 0.01 s in stereo is 0.01 x 48000 x 2 = 960 updates.
  const double a = s.attack * 48000.0 * channels, r = s.release * 48000.0 * channels;
  // After a updates towards a steady level, the remaining distance is kDuckTimeBase of the
  // original. A time of zero or less gives a coefficient of 1, an immediate follow, and avoids
  // dividing by zero.
  const double attack = a <= 0 ? 1.0 : 1.0 - std::pow(kDuckTimeBase, 1.0 / a);
  const double releaseCoefficient = r <= 0 ? 1.0 : 1.0 - std::pow(kDuckTimeBase, 1.0 / r);
  const double makeup = std::pow(kDuckDecibelBase, s.makeup * kDuckMakeupScale);
  // A ratio of 4 gives 1/4 - 1 = -0.75 before scaling; a ratio of 1 gives 0, which leaves only the
  // makeup gain.
  const double slope = (1.0 / s.ratio - 1.0) * kDuckSlopeScale;
  // A knee at or below the smallest width is replaced by 1 here so that k never divides by zero.
  const double width = s.knee > kDuckSmallestKnee ? s.knee : 1.0;
  const double k = slope * kDuckKneeScale / width;
  const double t = std::pow(kDuckDecibelBase, s.threshold * kDuckThresholdScale);
  const double kneeStart = std::pow(kDuckDecibelBase, s.knee * kDuckThresholdScale);
  for (size_t i = 0; i < size_t{frames} * channels; ++i) {
    const double x = in[i];
    // A mix of 0 keys on the input itself, a mix of 1 on the bus alone.
    const double key = x + (bus[i] - x) * s.mix;
    const double level = key * key + kDuckKeyFloor;
    // The envelope is rounded to float at every sample although the variable is a double; keeping
    // the extra digits would change later gains.
    envelope = static_cast<float>(envelope + (level - envelope) * (level > envelope ? attack : releaseCoefficient) +
                                  kMixerDenormalOffset);
    const double l = envelope * t;
    double gain = makeup;
    // Below kneeStart only the makeup applies. Up to its reciprocal the exponent grows with the
    // square of u; at l = 1 the logarithm is 0, so a knee of 6 gives k x 36. Above that the gain
    // follows the power law l^slope.
    if (l >= kneeStart) {
      if (l < 1.0 / kneeStart) {
        const double u = std::log10(l) * kDuckDecibelBase + s.knee;
        gain *= std::pow(kDuckDecibelBase, k * u * u);
      } else {
        gain *= std::pow(l, slope);
      }
    }
    lastGain = static_cast<float>(gain);
    out[i] = static_cast<float>(x * gain);
  }
}

void BM_FaderWithMeters(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const size_t n = size_t{kFrames} * channels;
  const std::vector<float> input = Noise(n, 5);
  std::vector<float> engineOut(n), peerOut(n);
  MixerGroupState fader;
  fader.Clear();
  // These values must equal the literals passed to PlainFader below.
  fader.meanSquareCoefficient = 0.001f;
  fader.peakReleaseCoefficient = 0.9995f;
  fader.holdDecayCoefficient = 0.999f;
  fader.holdFrames = 4800;
  fader.flags.store(kMixerApplyGain | kMixerMeters);
  PlainMeter meters[8];
  double peerGain = 0.0;
  bool up = true;
  plugin_abi::EffectPluginState effect = State(&fader, nullptr);
  RunPaired(
      state, "plain_loop", 1.0,
      [&] {
        // The gain keeps moving so that every block ramps.
        fader.targetGain.store(up ? 0.8f : 0.2f);
        // The const_cast only fits the callback's signature; the peer reads the same input
        // afterwards, so it has to stay unchanged.
        MixerFaderProcess(&effect, const_cast<float*>(input.data()), engineOut.data(), kFrames, channels, channels);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainFader(input.data(), peerOut.data(), kFrames, channels, peerGain, up ? 0.8f : 0.2f, meters, 0.001f,
                   0.9995f, 0.999f, 4800);
        // Flipped only here, once both sides have used it, so the engine's callable must run
        // before the peer's in each pair.
        up = !up;
        benchmark::DoNotOptimize(peerOut.data());
      });
  Budget(state);
  state.counters["same_samples"] = engineOut == peerOut;
}
BENCHMARK(BM_FaderWithMeters)->Arg(2)->Arg(8);

void BM_Send(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const size_t n = size_t{kFrames} * channels;
  const std::vector<float> input = Noise(n, 6);
  std::vector<float> engineOut(n), peerOut(n), engineBus(n), peerBus(n);
  MixerEffectSlot slot;
  slot.Clear();
  double peerLevel = 0.0;
  bool up = true;
  plugin_abi::EffectPluginState effect = State(&slot, engineBus.data());
  RunPaired(
      state, "plain_loop", 1.0,
      [&] {
        slot.sendLevel.store(up ? 1.0f : 0.0f);
        // The send adds to the bus, so without clearing it blocks would pile up. Both sides clear
        // inside the timed part and pay the same cost.
        std::fill(engineBus.begin(), engineBus.end(), 0.0f);
        MixerSendProcess(&effect, const_cast<float*>(input.data()), engineOut.data(), kFrames, channels, channels);
        benchmark::DoNotOptimize(engineBus.data());
      },
      [&] {
        std::fill(peerBus.begin(), peerBus.end(), 0.0f);
        PlainSend(input.data(), peerOut.data(), peerBus.data(), n, peerLevel, up ? 1.0 : 0.0);
        up = !up;
        benchmark::DoNotOptimize(peerBus.data());
      });
  Budget(state);
  state.counters["same_samples"] = engineBus == peerBus;
}
BENCHMARK(BM_Send)->Arg(2)->Arg(8);

void BM_Receive(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const size_t n = size_t{kFrames} * channels;
  const std::vector<float> input = Noise(n, 7);
  std::vector<float> bus = Noise(n, 8);
  std::vector<float> engineOut(n), peerOut(n);
  plugin_abi::EffectPluginState effect = State(nullptr, bus.data());
  RunPaired(
      state, "plain_loop", 1.0,
      [&] {
        MixerReceiveProcess(&effect, const_cast<float*>(input.data()), engineOut.data(), kFrames, channels, channels);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainReceive(input.data(), peerOut.data(), bus.data(), n);
        benchmark::DoNotOptimize(peerOut.data());
      });
  Budget(state);
  state.counters["same_samples"] = engineOut == peerOut;
}
BENCHMARK(BM_Receive)->Arg(2)->Arg(8);

void BM_Ducking(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const size_t n = size_t{kFrames} * channels;
  const std::vector<float> input = Noise(n, 9);
  std::vector<float> bus = Noise(n, 10);
  for (size_t i = 0; i < n; ++i) bus[i] *= (i / 2048) % 2 ? 1.0f : 0.05f;  // loud and quiet stretches
  std::vector<float> engineOut(n), peerOut(n);
  plugin_abi::EffectPluginState effect = State(nullptr, bus.data());
  MixerDuckCreate(&effect);
  const DuckSettings settings;
  const float values[kDuckParameterCount] = {
      static_cast<float>(settings.threshold), static_cast<float>(settings.ratio),  static_cast<float>(settings.attack),
      static_cast<float>(settings.release),   static_cast<float>(settings.makeup), static_cast<float>(settings.knee),
      static_cast<float>(settings.mix)};
  for (int32_t i = 0; i < kDuckParameterCount; ++i) MixerDuckSetParameter(&effect, i, values[i]);
  // The peer takes its settings back from the floats the engine was given: 0.01 and 0.2 are not
  // exact in float, and the double defaults would yield slightly different coefficients.
  DuckSettings peerSettings;
  peerSettings.threshold = values[0];
  peerSettings.ratio = values[1];
  peerSettings.attack = values[2];
  peerSettings.release = values[3];
  peerSettings.makeup = values[4];
  peerSettings.knee = values[5];
  peerSettings.mix = values[6];
  double envelope = 0.0;
  float gain = 0.0f;
  RunPaired(
      state, "plain_loop", 1.0,
      [&] {
        MixerDuckProcess(&effect, const_cast<float*>(input.data()), engineOut.data(), kFrames, channels, channels);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainDuck(input.data(), peerOut.data(), bus.data(), kFrames, channels, peerSettings, envelope, gain);
        benchmark::DoNotOptimize(peerOut.data());
      });
  Budget(state);
  state.counters["same_samples"] = engineOut == peerOut;
  MixerDuckRelease(&effect);
}
BENCHMARK(BM_Ducking)->Arg(2)->Arg(8);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
