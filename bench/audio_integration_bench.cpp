// The sound cache's sample conversion on 1 M frames of 16-bit stereo: PCM to float and float to
// PCM, each against a plain scaling loop (goal x_plain_loop at most 1.2) and against memcpy of the
// same bytes; same_samples is 1 when both wrote the same values. Also the envelope coefficient
// 1 - (1 - a)^(1 / b) on 1 M (a, b) pairs against std::pow in double (goal x_std_pow at most 1/3,
// max_relative_error at most 1e-3). And 500 sound emitters' per-frame spatial update
// (UpdateVoices3D) behind an entry-point table whose entries do nothing, against a plain loop that
// computes the same distances, gains, curve values and reverb sends and calls the same entries (goal
// x_plain_loop at most 1.5, allocations_per_frame 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "app/frame_clock.h"
#include "audio/components/sound_emitter.h"
#include "audio/components/sound_listener.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/pcm_conversion.h"
#include "audio/system/smoothing_coefficient.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

namespace {

// This counts single values, 2,097,152 of them, not frames. The benchmarks therefore report
// kSamples / 2 as their frame count.
constexpr size_t kSamples = size_t{1} << 21;  // 1 M stereo frames

// The fixed seed gives every caller the same samples, drawn from the full 16-bit range including
// -32768, the one value without a positive counterpart.
std::vector<int16_t, PeerAllocator<int16_t>> MakePcm() {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t, PeerAllocator<int16_t>> pcm(kSamples);
  for (int16_t& v : pcm) v = static_cast<int16_t>(value(random));
  return pcm;
}

[[gnu::noinline]] void PlainPcmToFloat(const int16_t* in, size_t count, float* out) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
}

// The cast truncates toward zero and nothing clamps, so the input must lie in [-1, 1): 0.25 gives
// 8192, while 1.0 would give 32768, which does not fit in 16 bits.
[[gnu::noinline]] void PlainFloatToPcm(const float* in, size_t count, int16_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(in[i] * 32768.0f);
}

void BM_PcmToFloatPairedWithPlainLoop(benchmark::State& state) {
  const auto pcm = MakePcm();
  std::vector<float, PeerAllocator<float>> engineOut(kSamples), peerOut(kSamples);
  RunPaired(
      state, "plain_loop", static_cast<double>(kSamples / 2),
      [&] {
        ConvertPcmToFloat(kPcmFormat16, pcm.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainPcmToFloat(pcm.data(), kSamples, peerOut.data());
        benchmark::DoNotOptimize(peerOut.data());
      });
  // The comparison is bitwise on the buffers of the last iteration, so a difference in the last
  // bit of a single float already makes this 0.
  state.counters["same_samples"] = std::memcmp(engineOut.data(), peerOut.data(), kSamples * sizeof(float)) == 0;
}
BENCHMARK(BM_PcmToFloatPairedWithPlainLoop);

void BM_PcmToFloatPairedWithMemcpy(benchmark::State& state) {
  const auto pcm = MakePcm();
  std::vector<float, PeerAllocator<float>> engineOut(kSamples), copy(kSamples);
  RunPaired(
      state, "memcpy", static_cast<double>(kSamples / 2),
      [&] {
        ConvertPcmToFloat(kPcmFormat16, pcm.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        // The bytes the conversion reads and writes.
        std::memcpy(copy.data(), pcm.data(), kSamples * sizeof(int16_t));
        // The two halves of the float output are copied crosswise, so that source and destination
        // are distinct buffers and nothing is written past copy. With the copy above this moves 2
        // + 4 = 6 bytes per sample, as much as the conversion reads and writes.
        std::memcpy(copy.data() + kSamples / 2, engineOut.data(), kSamples * sizeof(float) / 2);
        std::memcpy(copy.data(), engineOut.data() + kSamples / 2, kSamples * sizeof(float) / 2);
        benchmark::DoNotOptimize(copy.data());
      });
}
BENCHMARK(BM_PcmToFloatPairedWithMemcpy);

void BM_FloatToPcmPairedWithPlainLoop(benchmark::State& state) {
  const auto pcm = MakePcm();
  std::vector<float, PeerAllocator<float>> samples(kSamples);
  // The float input is made from PCM, so every value is a multiple of 1/32768 below 1.0. Scaling
  // it back is exact, and truncating or rounding gives the same integer, which lets same_samples
  // demand equality.
  PlainPcmToFloat(pcm.data(), kSamples, samples.data());
  std::vector<int16_t, PeerAllocator<int16_t>> engineOut(kSamples), peerOut(kSamples);
  RunPaired(
      state, "plain_loop", static_cast<double>(kSamples / 2),
      [&] {
        ConvertFloatToPcm(kPcmFormat16, samples.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainFloatToPcm(samples.data(), kSamples, peerOut.data());
        benchmark::DoNotOptimize(peerOut.data());
      });
  state.counters["same_samples"] = std::memcmp(engineOut.data(), peerOut.data(), kSamples * sizeof(int16_t)) == 0;
}
BENCHMARK(BM_FloatToPcmPairedWithPlainLoop);

void BM_FloatToPcmPairedWithMemcpy(benchmark::State& state) {
  // A constant input is enough here, because this pairing compares only the time and not the
  // values.
  std::vector<float, PeerAllocator<float>> samples(kSamples, 0.25f);
  std::vector<int16_t, PeerAllocator<int16_t>> engineOut(kSamples);
  std::vector<float, PeerAllocator<float>> copy(kSamples);
  RunPaired(
      state, "memcpy", static_cast<double>(kSamples / 2),
      [&] {
        ConvertFloatToPcm(kPcmFormat16, samples.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        std::memcpy(copy.data(), samples.data(), kSamples * sizeof(float));
        // The second copy overwrites the start of the first on purpose: only the traffic matters,
        // 4 bytes per sample for the input and 2 for the output.
        std::memcpy(copy.data(), engineOut.data(), kSamples * sizeof(int16_t));
        benchmark::DoNotOptimize(copy.data());
      });
}
BENCHMARK(BM_FloatToPcmPairedWithMemcpy);

void BM_SmoothingCoefficientPairedWithStdPow(benchmark::State& state) {
  constexpr size_t kPairs = size_t{1} << 20;
  std::mt19937 random(57);
  std::uniform_real_distribution<float> attack(0.001f, 0.999f);
  std::uniform_real_distribution<float> exponent(0.0f, 14.0f);
  std::vector<float, PeerAllocator<float>> a(kPairs), b(kPairs), engineOut(kPairs), peerOut(kPairs);
  for (size_t i = 0; i < kPairs; ++i) {
    a[i] = attack(random);
    // Drawing the exponent evenly rather than b itself spreads the pairs over all magnitudes; a
    // plain draw up to 16384 would hardly ever test short times.
    b[i] = std::exp2(exponent(random));  // 1 to 16384 samples
  }
  RunPaired(
      state, "std_pow", static_cast<double>(kPairs),
      [&] {
        ComputeSmoothingCoefficients(a.data(), b.data(), engineOut.data(), kPairs);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        for (size_t i = 0; i < kPairs; ++i) {
          // The power is taken in double because the result can be tiny. For a = 0.001 and b =
          // 16384 it is about 6.1e-8, close to the spacing of floats just below 1, so a float
          // subtraction would lose nearly all its digits. A mid-range case is a = 0.5, b = 2,
          // which gives 0.293.
          peerOut[i] = static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(a[i]), 1.0 / b[i]));
        }
        benchmark::DoNotOptimize(peerOut.data());
      });
  double worst = 0.0;
  for (size_t i = 0; i < kPairs; ++i) {
    // The reference is recomputed in double rather than taken from peerOut, which has been rounded
    // to float. Dividing by it is fine since a is at least about 0.001 and b is finite, which
    // keeps exact above zero.
    const double exact = 1.0 - std::pow(1.0 - static_cast<double>(a[i]), 1.0 / b[i]);
    worst = std::fmax(worst, std::fabs(engineOut[i] - exact) / exact);
  }
  state.counters["max_relative_error"] = worst;
}
BENCHMARK(BM_SmoothingCoefficientPairedWithStdPow);

// Every entry answers 0 and does nothing: what is measured is the caller's own work.
const AudioApiTable kSilentTable = {
#define ENGINE_SILENT_ENTRY(name, params, args) [](auto...) -> int32_t { return 0; },
    ENGINE_AUDIO_API(ENGINE_SILENT_ENTRY)
#undef ENGINE_SILENT_ENTRY
};

// Handed to StartObjectSystem as its registration callback. It covers the manager, listener and
// emitter classes that the benchmark then creates by type or by name.
void RegisterEmitterBenchClasses() {
  RegisterAudioSystemManagerClass();
  RegisterSoundListenerClasses();
  RegisterSoundEmitterClass();
}

// The plain loop's view of one emitter: its transform, last place, distances, blend and reverb mix.
struct PlainEmitter {
  // Borrowed from the entity, so the entities must outlive the timing loop.
  const TransformComponent* transform;
  Float3 lastPosition;
  // The benchmark fills this struct by position, so reordering these fields would silently swap
  // distances, blend, reverb mix and volume.
  float minDistance, maxDistance, blend, reverbMix, volume;
  VoiceHandle voice;
};

// Does one frame for each emitter: query the voice, derive velocity from the last position, send
// position and spatial settings, update the reverb send if it changed, compute the distance gain
// and set the volume. It writes lastPosition back, so the next call measures movement from this
// one.
[[gnu::noinline]] void PlainEmitterUpdate(std::vector<PlainEmitter>& emitters, const Float3& listener, double rate) {
  for (PlainEmitter& e : emitters) {
    bool playing = false;
    AudioApi::VoiceIsPlaying(e.voice, &playing);
    const Float3 position = e.transform->GetWorldPosition();
    // Velocity is the distance moved since the last call times the frame rate: 0.1 units in one
    // frame at 60 frames per second is 6 units per second. The subtraction runs in double and is
    // narrowed only at the end.
    const Float3 velocity{static_cast<float>((static_cast<double>(position.x) - e.lastPosition.x) * rate),
                          static_cast<float>((static_cast<double>(position.y) - e.lastPosition.y) * rate),
                          static_cast<float>((static_cast<double>(position.z) - e.lastPosition.z) * rate)};
    AudioApi::VoiceSet3DPosition(e.voice, &position.x, &velocity.x);
    const float dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
    const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
    AudioApi::VoiceSet3DBlend(e.voice, e.blend);
    AudioApi::VoiceSet3DSpreadAngle(e.voice, 0.0f);
    AudioApi::VoiceSetPan(e.voice, 0.0f);
    VoiceReverbSend send;
    AudioApi::VoiceGetReverbSend(e.voice, &send);
    // The linear mix becomes hundredths of a decibel: 1.0 gives 0, and 0.5 gives -602 after
    // truncation. Zero or less takes the floor of -10000 directly, because the logarithm of zero
    // is minus infinity and cannot be cast to an integer.
    const int32_t level = e.reverbMix > 0.0f ? static_cast<int32_t>(std::log10(static_cast<double>(e.reverbMix)) * 2000.0)
                                             : -10000;
    // The send is written back only when its level differs, which saves an entry-point call per
    // voice in the steady case.
    if (level != send.level) {
      send.level = level;
      AudioApi::VoiceSetReverbSend(e.voice, &send);
    }
    // Inverse distance: with a minimum of 1, an emitter 5 units away gets 0.2. The lower bound of
    // 1e-4 prevents a division by zero when emitter and listener share a position.
    const float gain = static_cast<float>(e.minDistance / std::max(static_cast<double>(d), 1e-4));
    // Nothing else reads the gain, so without this the optimiser could drop the distance and gain
    // arithmetic from the measured work.
    benchmark::DoNotOptimize(gain);
    e.lastPosition = position;
    AudioApi::VoiceSetVolume(e.voice, e.volume);
  }
}

void BM_EmitterUpdatePairedWithPlainLoop(benchmark::State& state) {
  constexpr int kEmitters = 500;
  // The silent table is installed before any object exists, so no audio call made during setup can
  // reach another table.
  SetAudioApiTable(&kSilentTable);
  StartObjectSystem(&RegisterEmitterBenchClasses);
  auto* manager = static_cast<AudioSystemManager*>(
      CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  SetGlobalSlot(kSlotAudioSystemManager, manager);
  auto* clock = new FrameClock(kMemoryTagDefault, 0);
  // The plain loop takes its rate from this same clock, the one published in the global slot.
  clock->current.rate = 60.0f;
  SetGlobalSlot(kSlotFrameClock, clock);
  Entity* listenerEntity =
      CreateEntityWithComponents(CoreString("listener"), "TransformComponent", "SoundListener", nullptr, nullptr);
  std::vector<Entity*> entities;
  std::vector<SoundEmitter*> emitters;
  std::vector<PlainEmitter> plain;
  for (int i = 0; i < kEmitters; ++i) {
    Entity* entity = CreateEntityWithComponents(CoreString("e"), "TransformComponent", "SoundEmitter", nullptr, nullptr);
    // The emitters form a grid 25 wide and 20 deep at height 1: number 37 stands at (12, 1, 1) and
    // the last, 499, at (24, 1, 19).
    const Float3 position{static_cast<float>(i % 25), 1.0f, static_cast<float>(i / 25)};
    GetTransformOfEntity(entity)->SetLocalPosition(position);
    auto* emitter = static_cast<SoundEmitter*>(FindComponentOfType(entity, &SoundEmitter::typeInfo));
    emitter->Reset();
    // Fully spatial, to match the blend of 1.0 given to the plain emitter below.
    emitter->SetSpatialBlend(1.0f);
    auto* proxy = new VoiceProxy(SoundHandle(), false);
    // The voice handle is made up, one per emitter. It needs no real voice behind it because the
    // silent entries ignore their arguments.
    proxy->AttachVoice(static_cast<VoiceHandle>(0x00010000 + i));
    emitter->mainVoice = VoiceProxyReference(proxy);
    // Proxy and emitter point at each other: the emitter holds the proxy through a reference, and
    // the proxy has a plain pointer back.
    proxy->emitter = emitter;
    entities.push_back(entity);
    emitters.push_back(emitter);
    // The starting position doubles as the last position, so the plain loop sees no movement and
    // computes zero velocity. The handle is the same as the proxy's.
    plain.push_back({GetTransformOfEntity(entity), position, 1.0f, kDefaultMaxDistance, 1.0f, 1.0f, 1.0f,
                     static_cast<VoiceHandle>(0x00010000 + i)});
  }
  const SoundListener* listener = manager->GetFirstListener();
  // The position is copied once before timing. Without a listener the distances are measured from
  // the origin.
  const Float3 listenerPosition = listener != nullptr ? listener->lastPosition : Float3{0, 0, 0};
  RunPaired(
      state, "plain_loop", static_cast<double>(kEmitters),
      [&] {
        for (SoundEmitter* emitter : emitters) emitter->UpdateVoices3D();
      },
      [&] { PlainEmitterUpdate(plain, listenerPosition, clock->current.rate); });
  // Counted apart from the timing loop, whose harness allocates between its runs.
  constexpr int kCountedFrames = 100;
  // Only the difference from this baseline counts, so what the setup above allocated is left out.
  // The total is then averaged over 100 frames of all 500 emitters.
  const size_t before = GetEngineAllocationCount();
  for (int frame = 0; frame < kCountedFrames; ++frame) {
    for (SoundEmitter* emitter : emitters) emitter->UpdateVoices3D();
  }
  state.counters["allocations_per_frame"] =
      static_cast<double>(GetEngineAllocationCount() - before) / static_cast<double>(kCountedFrames);
  // Teardown runs roughly backwards: emitters stop while their entities, the manager and the table
  // still exist, and the entities go before the manager.
  for (SoundEmitter* emitter : emitters) emitter->Stop(true);
  for (Entity* entity : entities) DestroyEntityHierarchy(entity);
  DestroyEntityHierarchy(listenerEntity);
  // Each global slot is cleared before its object is destroyed, so that it never holds a dangling
  // pointer.
  SetGlobalSlot(kSlotFrameClock, nullptr);
  delete clock;
  SetGlobalSlot(kSlotAudioSystemManager, nullptr);
  DestroyObjectNow(manager);
  StopObjectSystem();
  // The table is removed last, after the object system has stopped, because destroying objects may
  // still call audio entries.
  SetAudioApiTable(nullptr);
}
BENCHMARK(BM_EmitterUpdatePairedWithPlainLoop);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
