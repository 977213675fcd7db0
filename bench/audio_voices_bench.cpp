// The mix of 128 voices: 48 kHz 16-bit stereo samples played at other frequencies (linear
// resampling) through software channels into two mix groups, one 1,024-frame block per pass,
// against a plain loop that resamples the same sample buffers with AudioResampleLinear and sums
// them with the same gains. Goal: x_plain_resample_sum at most 1.5, ms_per_block under 2 and
// audio_allocations_per_block 0.
//
// The engine's voice pass with 4,095 voices of mixed priorities over 64 real channels (every
// other voice virtual): each step a few voices change priority, and the pass updates every voice,
// ends none and swaps the virtual voices that now outrank real ones. The peer sorts the same keys
// with std::sort and marks the first 64 real, the least any such pass can do. Goal: the pass in
// under 0.5 ms (ms_per_pass).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/panned_channel.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/audio_resample.h"
#include "bench/audio_allocation_counter.h"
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

// The 4,095 voices of one engine and the peer's buffers. Engine() and Peer() both work on the
// state that Change() leaves, and the peer reads nothing from the engine but each voice's
// priorityKey.
struct Scene {
  AudioEngine* engine = nullptr;
  SoundResource* sound = nullptr;
  // Sized once to 64 and never resized, because the mixer's pool is given the addresses of these
  // elements.
  std::vector<RealChannel> channels{kRealChannels};
  std::vector<VoiceHandle> handles;
  std::mt19937 random{7};
  std::vector<std::pair<int32_t, int32_t>, PeerAllocator<std::pair<int32_t, int32_t>>> peerKeys;
  std::vector<unsigned char, PeerAllocator<unsigned char>> peerReal;

  Scene() {
    AudioEngineCreate(&engine);
    engine->SelectOutputKind(kOutputKindNoSoundNonRealtime);
    engine->Init(kVoices, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr);
    // Init was asked for no software mixing, so the mixer whose pool holds the real channels is
    // built by hand, in zeroed memory from the audio allocator.
    void* block = GetAudioMemory().AllocateZeroed(sizeof(SoftwareMixer), __FILE__, __LINE__, 0);
    engine->softwareMixer = new (block) SoftwareMixer(engine);
    engine->softwareMixer->Init(kRealChannels);
    for (int32_t i = 0; i < kRealChannels; ++i) {
      channels[static_cast<size_t>(i)].Setup(i, engine, nullptr, nullptr);
      engine->softwareMixer->Pool()->SetChannel(i, &channels[static_cast<size_t>(i)], nullptr);
    }
    // The sound has no sample data, only the fields filled in here. It loops over 28,800,000
    // frames, ten minutes at 48 kHz, so that no voice ends during a run.
    SoundResource::Create(engine, &sound);
    sound->format = 2;
    sound->channels = 1;
    sound->length = 48000 * 600;
    sound->defaultFrequency = 48000.0f;
    sound->mode = kSoundLoopNormal | kSound2D;
    sound->loopLength = sound->length;
    // Both bounds are included, so 4,095 voices share 257 priorities, about 16 voices to each, and
    // ties are common.
    std::uniform_int_distribution<int32_t> priority(0, 256);
    for (int32_t v = 0; v < kVoices; ++v) {
      VoiceHandle handle = 0;
      engine->PlaySoundResource(-1, sound, false, &handle);
      Voice* voice = nullptr;
      ResolveVoiceHandle(handle, &voice);
      voice->SetPriority(priority(random));
      handles.push_back(handle);
    }
    // One pass before any timing, so that the first sorting out of all the voices is not charged
    // to the measured passes.
    engine->UpdateVoices(0);
    peerKeys.resize(static_cast<size_t>(kVoices));
    peerReal.resize(static_cast<size_t>(kVoices));
  }
  // The channels vector is destroyed only after this body, so the pointers held by the pool stay
  // valid through both releases.
  ~Scene() {
    sound->Release();
    engine->Release();
  }
  // Draws are independent: a voice can be picked twice or get its old priority again, so at most
  // 16 voices change in a step.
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
    // Pairs compare by key first and then by index, so equal keys go to the lower voice index. The
    // index also leads back from the sorted place to the voice.
    for (int32_t v = 0; v < kVoices; ++v)
      peerKeys[static_cast<size_t>(v)] = {engine->voices[v].priorityKey, v};
    std::sort(peerKeys.begin(), peerKeys.end());
    // Every entry is rewritten, 64 with 1 and the other 4,031 with 0, so peerReal needs no
    // clearing between passes.
    for (int32_t i = 0; i < kVoices; ++i)
      peerReal[static_cast<size_t>(peerKeys[static_cast<size_t>(i)].second)] = i < kRealChannels ? 1 : 0;
    benchmark::DoNotOptimize(peerReal.data());
  }
};

void BM_VoicePass(benchmark::State& state) {
  Scene scene;
  PairedTimes times;
  for (auto _ : state) {
    // Outside both timers, so neither side pays for resolving handles and setting priorities, and
    // both face the same changes.
    scene.Change();
    times.engine += TimeNanoseconds([&] { scene.Engine(); });
    times.peer += TimeNanoseconds([&] { scene.Peer(); });
  }
  times.Report(state, "sort_first_n", kVoices);
  // times.engine is a sum of nanoseconds over all iterations: 500,000 ns per pass gives 0.5.
  state.counters["ms_per_pass"] = times.engine / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_VoicePass);

constexpr int32_t kMixVoices = 128;
constexpr int32_t kMixSounds = 8;
constexpr int32_t kMixRate = 48000;
constexpr int32_t kMixFrames = 1024;
// Ten seconds of each sound: the peer restarts a voice at its end, the engine loops it.
constexpr uint32_t kMixSoundFrames = 10u * kMixRate;

// Appends the low count bytes of value, lowest first, as RIFF wants them. A negative sample works
// too: -200 becomes 0xFFFFFF38, and with count 2 the bytes 38 FF are written.
void PutWord(std::vector<unsigned char>& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A RIFF WAVE file of 16-bit stereo noise, quiet enough that 128 of them never clip.
std::vector<unsigned char> StereoWave(std::mt19937& random) {
  // Even at full gain the worst sum is 128 * 200 = 25,600, below the 16-bit limit of 32,767.
  std::uniform_int_distribution<int32_t> sample(-200, 200);
  const uint32_t data = kMixSoundFrames * 4u;
  std::vector<unsigned char> bytes;
  // Going through std::string leaves out the terminating zero that a loop over the literal itself
  // would write.
  for (char c : std::string("RIFF")) bytes.push_back(static_cast<unsigned char>(c));
  // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the format chunk and
  // 8 of the data header, then the 1,920,000 bytes of samples.
  PutWord(bytes, 36u + data, 4);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<unsigned char>(c));
  PutWord(bytes, 16, 4);
  PutWord(bytes, 1, 2);  // PCM
  PutWord(bytes, 2, 2);
  PutWord(bytes, kMixRate, 4);
  PutWord(bytes, kMixRate * 4u, 4);
  PutWord(bytes, 4, 2);
  PutWord(bytes, 16, 2);
  for (char c : std::string("data")) bytes.push_back(static_cast<unsigned char>(c));
  PutWord(bytes, data, 4);
  for (uint32_t i = 0; i < kMixSoundFrames * 2u; ++i) PutWord(bytes, static_cast<uint32_t>(sample(random)), 2);
  return bytes;
}

// Eight looping sounds played by 128 voices, with the peer's plain copy of each voice. The
// constructor returns at the first failure with ready still false, so callers must check ready
// before Engine() or Peer().
struct MixScene {
  AudioEngine* engine = nullptr;
  SoundResource* sounds[kMixSounds] = {};
  MixGroup* groups[2] = {};
  // The peer's copy of what each voice plays: its sample data, step, gain and position.
  struct PeerVoice {
    const int16_t* data = nullptr;
    // Positions and steps are fixed point with 32 fractional bits; one whole frame is 2^32.
    SamplePosition step = 0;
    SamplePosition position = 0;
    float gain = 0.0f;
  };
  std::vector<PeerVoice> peer;
  std::vector<float> engineOut, peerOut, scratch;
  bool ready = false;

  MixScene() {
    std::mt19937 random(11);
    // The chain stops at the first failure, so engine is not used unless AudioEngineCreate
    // succeeded.
    if (AudioEngineCreate(&engine) != kAudioOk || engine->SelectOutputKind(kOutputKindNoSoundNonRealtime) != kAudioOk ||
        engine->SetMixFormat(kMixRate, kSampleFormatFloat, 0, 0, kResamplerLinear) != kAudioOk ||
        engine->SetMixerChannelCount(kMixVoices) != kAudioOk ||
        engine->Init(kMixVoices, kAudioInitNoStreamThread, nullptr) != kAudioOk)
      return;
    for (SoundResource*& sound : sounds) {
      // These bytes live for one turn of the loop only. The peer therefore reads the sound's own
      // buffer, which is why a sound without one ends the setup.
      const std::vector<unsigned char> bytes = StereoWave(random);
      SoundCreateInfo info;
      info.length = static_cast<uint32_t>(bytes.size());
      if (engine->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSoundLoopNormal | kSound2D | kSoundSoftware,
                                      &info, &sound) != kAudioOk ||
          sound->AsSample() == nullptr || sound->AsSample()->buffer == nullptr)
        return;
    }
    if (engine->CreateMixGroup("first", &groups[0]) != kAudioOk || engine->CreateMixGroup("second", &groups[1]) != kAudioOk)
      return;
    groups[0]->SetVolume(0.8f);
    groups[1]->SetVolume(0.6f);
    std::uniform_real_distribution<float> rate(0.85f, 1.15f), volume(0.2f, 0.9f);
    for (int32_t v = 0; v < kMixVoices; ++v) {
      // Each sound gets 16 voices. Since 8 is even, a sound's voices all land in the same group:
      // sounds 0, 2, 4 and 6 in the first, the others in the second.
      SoundResource* sound = sounds[v % kMixSounds];
      VoiceHandle handle = 0;
      Voice* voice = nullptr;
      // Started paused, and let go only once group, frequency and volume are set.
      if (engine->PlaySoundResource(-1, sound, true, &handle) != kAudioOk || ResolveVoiceHandle(handle, &voice) != kAudioOk)
        return;
      const float hz = kMixRate * rate(random);
      const float level = volume(random);
      MixGroup* group = groups[v % 2];
      voice->SetMixGroup(group, true);
      voice->SetFrequency(hz);
      voice->SetVolume(level);
      voice->SetPaused(false);
      bool isVirtual = true;
      // A virtual voice is not mixed, so even one of them would make the engine's work smaller
      // than the peer's.
      if (voice->IsVirtual(&isVirtual) != kAudioOk || isVirtual) return;
      PeerVoice plain;
      plain.data = reinterpret_cast<const int16_t*>(sound->AsSample()->buffer->data);
      // For example 52,800 Hz is a ratio of 1.1, which gives a step of 4,724,464,025.
      plain.step = static_cast<SamplePosition>(static_cast<double>(hz) / kMixRate * 4294967296.0);
      // The factors must stay equal to the volumes set on the two groups above. A level of 0.5 in
      // the first group gives a gain of 0.4.
      plain.gain = level * (v % 2 == 0 ? 0.8f : 0.6f);
      peer.push_back(plain);
    }
    engineOut.assign(static_cast<size_t>(kMixFrames) * 2u, 0.0f);
    peerOut.assign(engineOut.size(), 0.0f);
    scratch.assign(engineOut.size(), 0.0f);
    AudioEngine::MixIntoOutput(engine, engineOut.data(), kMixFrames);  // applies the queued connections
    ready = true;
  }
  // Also runs after a setup that stopped halfway, hence the null checks. Sounds and groups go
  // before the engine that made them.
  ~MixScene() {
    for (SoundResource* sound : sounds)
      if (sound != nullptr) sound->Release();
    for (MixGroup* group : groups)
      if (group != nullptr) group->Release();
    if (engine != nullptr) engine->Release();
  }
  void Engine() {
    AudioEngine::MixIntoOutput(engine, engineOut.data(), kMixFrames);
    benchmark::DoNotOptimize(engineOut.data());
  }
  void Peer() {
    std::memset(peerOut.data(), 0, sizeof(float) * peerOut.size());
    // Leaves a margin of 2,048 frames. A block advances at most about 1.15 * 1,024 = 1,178 frames,
    // so a voice that starts below this limit cannot read past its buffer.
    const SamplePosition end = static_cast<SamplePosition>(kMixSoundFrames - 2u * kMixFrames) << 32;
    for (PeerVoice& voice : peer) {
      if (voice.position >= end) voice.position = 0;
      AudioResampleLinear(scratch.data(), kMixFrames, voice.data, kSampleFormatPcm16, &voice.position, voice.step, 2);
      const float gain = voice.gain;
      // The size is 2,048 floats, so this covers both interleaved channels.
      for (size_t i = 0; i < peerOut.size(); ++i) peerOut[i] += gain * scratch[i];
    }
    benchmark::DoNotOptimize(peerOut.data());
  }
};

void BM_VoiceMix128(benchmark::State& state) {
  // Set before the scene exists so that its allocations go through the counted functions. The
  // inner block destroys the scene before Reset, so that its memory is freed through the same
  // functions.
  GetAudioMemory().SetCallbacks(CountedAudioAllocate, CountedAudioReallocate, CountedAudioFree);
  {
    MixScene scene;
    if (!scene.ready) {
      state.SkipWithError("the engine, its sounds or its voices could not be made");
    } else {
      // Taken after the setup, so only the loop's allocations count, those of the peer's turns
      // included.
      const int64_t before = AudioAllocationCount();
      PairedTimes times;
      for (auto _ : state) {
        times.engine += TimeNanoseconds([&] { scene.Engine(); });
        times.peer += TimeNanoseconds([&] { scene.Peer(); });
      }
      times.Report(state, "plain_resample_sum", kMixFrames);
      const double blocks = static_cast<double>(state.iterations());
      state.counters["ms_per_block"] = times.engine / blocks / 1e6;
      state.counters["audio_allocations_per_block"] = static_cast<double>(AudioAllocationCount() - before) / blocks;
      // The peak of the last block only; a value above zero shows that the engine really mixed
      // something.
      double loudest = 0.0;
      for (float value : scene.engineOut) loudest = std::max(loudest, static_cast<double>(std::fabs(value)));
      state.counters["engine_peak"] = loudest;
    }
  }
  GetAudioMemory().Reset();
}
BENCHMARK(BM_VoiceMix128)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
