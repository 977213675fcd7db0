// The speaker panner on 1,000 stereo 3D voices with spread on 5.1 speakers against a plain
// constant-power stereo pan loop (atan2f, sinf, cosf per channel) over the same voices. Goals: the
// 1,000 voices in under 0.5 ms (ms_per_1000) and x_constant_power_loop at most 4.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/panned_channel.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "bench/bench_support.h"

namespace {

// Scene wires a set of voices and mixing channels to one engine and one shared stereo sound.
// Engine() has each channel work out its speaker levels, and Peer() pans the same voices into a
// flat array. The benchmark times one pass of each in every iteration, so a change in machine
// speed during the run touches both sides.
constexpr int32_t kVoices = 1000;

// A mixing channel's view of the levels: the rows it is handed, kept for the mixer.
class MixingChannel : public PannedChannel {
 public:
  int32_t SetVolume(float value) override {
    volume = value;
    return 0;
  }
  int32_t SetFrequency(float hz) override {
    frequency = hz;
    return 0;
  }
  // One call carries one output's levels, an entry per input channel. The bounds are not checked
  // here: out must stay below 8 and count must not exceed 2.
  int32_t SetSpeakerInputLevels(int32_t out, const float* levels, int32_t count) override {
    for (int32_t i = 0; i < count; ++i) rows[out][i] = levels[i];
    return 0;
  }
  float rows[8][2] = {};
  float volume = 0.0f;
  float frequency = 0.0f;
};

// The channels keep raw pointers to the engine, the sound and the elements of voices, so voices
// must not be resized and a Scene must not be copied or moved once built.
struct Scene {
  AudioEngine engine;
  SoundResource* sound = nullptr;
  std::vector<Voice> voices{kVoices};
  std::vector<MixingChannel> channels{kVoices};
  std::vector<float, PeerAllocator<float>> peerLevels;

  Scene() {
    engine.outputChannels = 6;
    engine.maxInputChannels = 8;
    engine.speakerPlacement.ApplyLayout(5);
    engine.speakerPlacement.Sort(5, 6);
    SoundResource::Create(nullptr, &sound);
    sound->channels = 2;
    sound->format = 2;
    // The fixed seed gives the same voice positions in every run, which keeps results comparable.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spot(-20.0f, 20.0f);
    for (int32_t v = 0; v < kVoices; ++v) {
      Voice& voice = voices[static_cast<size_t>(v)];
      voice.speakerMode = 5;
      voice.frequency = 44100.0f;
      voice.spread = 60.0f;
      for (float& p : voice.position) p = spot(random);
      MixingChannel& channel = channels[static_cast<size_t>(v)];
      channel.Setup(v, &engine, nullptr, nullptr);
      channel.voice = &voice;
      channel.sound = sound;
      channel.mode = 0x10;
    }
    peerLevels.assign(static_cast<size_t>(kVoices) * 4, 0.0f);
  }
  ~Scene() { sound->Release(); }

  void Engine() {
    for (MixingChannel& channel : channels) channel.UpdateSpeakerLevels();
    benchmark::DoNotOptimize(channels.data());
  }
  void Peer() {
    // Half of the 60 degree spread set on each voice, in radians; change the two together.
    const float half = 30.0f * 3.14159265f / 180.0f;
    const float quarter = 3.14159265f * 0.25f;
    const ListenerRecord& listener = engine.listeners[0];
    for (int32_t v = 0; v < kVoices; ++v) {
      const Voice& voice = voices[static_cast<size_t>(v)];
      const float x = voice.position[0] - listener.position[0];
      const float z = voice.position[2] - listener.position[2];
      for (int32_t c = 0; c < 2; ++c) {
        float angle = atan2f(x, z) + (c == 0 ? -half : half);
        // Clamping to 90 degrees either side, halving and adding 45 maps the direction onto 0 to
        // 90 degrees, where the squares of cosine and sine sum to 1. With x = z = 10 the voice is
        // at 45 degrees: channel 0 goes to 15, then 52.5, giving about 0.61 and 0.79 before the
        // volume.
        angle = std::fmin(std::fmax(angle, -2.0f * quarter), 2.0f * quarter) * 0.5f + quarter;
        float* out = &peerLevels[static_cast<size_t>(v) * 4 + static_cast<size_t>(c) * 2];
        out[0] = cosf(angle) * voice.volume;
        out[1] = sinf(angle) * voice.volume;
      }
    }
    benchmark::DoNotOptimize(peerLevels.data());
  }
};

void BM_PanThousandStereoVoices(benchmark::State& state) {
  Scene scene;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { scene.Engine(); });
    times.peer += TimeNanoseconds([&] { scene.Peer(); });
  }
  times.Report(state, "constant_power_loop", kVoices);
  // Nanoseconds per pass turned into milliseconds: 400,000 ns gives 0.4. The counter's name holds
  // only while kVoices is 1000.
  state.counters["ms_per_1000"] = times.engine / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_PanThousandStereoVoices);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
