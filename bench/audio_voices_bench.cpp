// The engine's voice pass with 4,095 voices of mixed priorities over 64 real channels (every
// other voice virtual): each step a few voices change priority, and the pass updates every voice,
// ends none and swaps the virtual voices that now outrank real ones. The peer sorts the same keys
// with std::sort and marks the first 64 real, the least any such pass can do. Goal: the pass in
// under 0.5 ms (ms_per_pass).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/panned_channel.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "bench/bench_support.h"

namespace {

constexpr int32_t kVoices = 4095;
constexpr int32_t kRealChannels = 64;
constexpr int32_t kChangesPerStep = 16;

// A real channel that plays from its start until stopped; it mixes nothing here.
class RealChannel : public PannedChannel {
 public:
  int32_t Start() override {
    BeginPlay();
    MarkPlaying();
    return 0;
  }
};

struct Scene {
  AudioEngine* engine = nullptr;
  SoundResource* sound = nullptr;
  std::vector<RealChannel> channels{kRealChannels};
  std::vector<VoiceHandle> handles;
  std::mt19937 random{7};
  std::vector<std::pair<int32_t, int32_t>, PeerAllocator<std::pair<int32_t, int32_t>>> peerKeys;
  std::vector<unsigned char, PeerAllocator<unsigned char>> peerReal;

  Scene() {
    AudioEngineCreate(&engine);
    engine->SelectOutputKind(kOutputKindNoSoundNonRealtime);
    engine->Init(kVoices, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr);
    void* block = GetAudioMemory().AllocateZeroed(sizeof(SoftwareMixer), __FILE__, __LINE__, 0);
    engine->softwareMixer = new (block) SoftwareMixer(engine);
    engine->softwareMixer->Init(kRealChannels);
    for (int32_t i = 0; i < kRealChannels; ++i) {
      channels[static_cast<size_t>(i)].Setup(i, engine, nullptr, nullptr);
      engine->softwareMixer->Pool()->SetChannel(i, &channels[static_cast<size_t>(i)], nullptr);
    }
    SoundResource::Create(engine, &sound);
    sound->format = 2;
    sound->channels = 1;
    sound->length = 48000 * 600;
    sound->defaultFrequency = 48000.0f;
    sound->mode = kSoundLoopNormal | kSound2D;
    sound->loopLength = sound->length;
    std::uniform_int_distribution<int32_t> priority(0, 256);
    for (int32_t v = 0; v < kVoices; ++v) {
      VoiceHandle handle = 0;
      engine->PlaySoundResource(-1, sound, false, &handle);
      Voice* voice = nullptr;
      ResolveVoiceHandle(handle, &voice);
      voice->SetPriority(priority(random));
      handles.push_back(handle);
    }
    engine->UpdateVoices(0);
    peerKeys.resize(static_cast<size_t>(kVoices));
    peerReal.resize(static_cast<size_t>(kVoices));
  }
  ~Scene() {
    sound->Release();
    engine->Release();
  }
  void Change() {
    std::uniform_int_distribution<int32_t> which(0, kVoices - 1), priority(0, 256);
    for (int32_t i = 0; i < kChangesPerStep; ++i) {
      Voice* voice = nullptr;
      ResolveVoiceHandle(handles[static_cast<size_t>(which(random))], &voice);
      voice->SetPriority(priority(random));
    }
  }
  void Engine() { engine->UpdateVoices(1); }
  void Peer() {
    for (int32_t v = 0; v < kVoices; ++v)
      peerKeys[static_cast<size_t>(v)] = {engine->voices[v].priorityKey, v};
    std::sort(peerKeys.begin(), peerKeys.end());
    for (int32_t i = 0; i < kVoices; ++i)
      peerReal[static_cast<size_t>(peerKeys[static_cast<size_t>(i)].second)] = i < kRealChannels ? 1 : 0;
    benchmark::DoNotOptimize(peerReal.data());
  }
};

void BM_VoicePass(benchmark::State& state) {
  Scene scene;
  PairedTimes times;
  for (auto _ : state) {
    scene.Change();
    times.engine += TimeNanoseconds([&] { scene.Engine(); });
    times.peer += TimeNanoseconds([&] { scene.Peer(); });
  }
  times.Report(state, "sort_first_n", kVoices);
  state.counters["ms_per_pass"] = times.engine / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_VoicePass);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
