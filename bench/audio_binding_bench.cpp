// A frame of 10^5 calls on a playing sound emitter from C# (the volume set, the playback time read,
// through the audio module's bindings) against the same emitter calls made natively, in one program
// with the managed runtime and the audio system on the silent output (goal: within 2 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "audio/components/sound_emitter.h"
#include "audio/system/audio_module.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Passed to the managed loop as an argument and used as the native loop's bound, so both sides
// make the same number of calls.
constexpr int32_t kCallsPerFrame = 100000;
// These are set up by main before the benchmarks run. They are globals because the timed lambdas
// capture nothing.
SoundEmitter* gEmitter = nullptr;
uint32_t gEmitterHandle = kNoScriptObjectHandle;
ManagedMethodRef gFrame;

// Runs one whole frame in a single managed call, so the cost of entering the runtime is spread
// over all 100000 iterations. An exception or a missing result gives -1, which the benchmark takes
// as failure.
float ManagedFrame() {
  ManagedMethodCall call;
  call.Construct(gFrame.method, false);
  // The arguments are added in the order of the method's parameters: the emitter, then the count.
  // The object is looked up through its handle on each frame, so no raw managed pointer is kept
  // between frames.
  call.AddManagedObject(GetScriptObjectFromHandle(gEmitterHandle));
  call.AddInt(kCallsPerFrame);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.InvokeDefault(&exception);
  if (exception != nullptr || result == nullptr) return -1.0f;
  float value = 0.0f;
  // The float comes back boxed, so its bytes lie just behind the object header.
  std::memcpy(&value, reinterpret_cast<const char*>(result) + kManagedObjectHeaderSize, sizeof value);
  return value;
}

float NativeFrame() {
  float sum = 0.0f;
  for (int32_t i = 0; i < kCallsPerFrame; ++i) {
    // Even steps set 0.5 and odd ones 0.25, so each call changes the volume. This holds across
    // frames too, as the last step, 99999, is odd.
    gEmitter->SetVolume((i & 1) == 0 ? 0.5f : 0.25f);
    sum += gEmitter->GetTime();
  }
  return sum;
}

void BM_EmitterCallsFromScripts(benchmark::State& state) {
  // One untimed frame shows that the call works and takes the first-call costs out of the
  // measurement.
  if (ManagedFrame() < 0.0f) {
    state.SkipWithError("the managed frame failed");
    return;
  }
  RunPaired(state, "native", kCallsPerFrame, [] { benchmark::DoNotOptimize(ManagedFrame()); },
            [] { benchmark::DoNotOptimize(NativeFrame()); });
}
BENCHMARK(BM_EmitterCallsFromScripts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ManagedAssembly* loops = nullptr;
  ScriptManager* manager = StartBenchScriptingWithModule(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &BindAudioScripts,
                                                         &RegisterAudioClasses, &loops);
  ManagedClass* klass = loops != nullptr ? FindManagedClass("BindingLoops", "BindingLoops", "AudioBindingLoops") : nullptr;
  gFrame = FindMethodInClass(klass, "SetVolumeAndReadTime", 2, 0);
  if (klass == nullptr || gFrame.IsEmpty()) {
    std::fprintf(stderr, "The script runtime or the benchmark's loops could not be set up\n");
    return 1;
  }
  // The silent output: the mix runs on its own clock and nothing is heard.
  SetAudioOutputChoice(AudioOutputChoice{kAudioSilentOutputKind, nullptr});
  auto* audio = static_cast<AudioSystemManager*>(
      CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  // The slot is filled before the settings are applied and the module starts, so code that looks
  // the manager up there can find it.
  SetGlobalSlot(kSlotAudioSystemManager, audio);
  audio->ApplySettings();
  StartAudioModule();
  Entity* entity = CreateEntityWithFlags(CoreString("emitter"), true, 0, "TransformComponent", nullptr);
  gEmitter = static_cast<SoundEmitter*>(AddNewComponentOfClass(entity, kClassIdSoundEmitter));
  if (audio->GetEngine() == nullptr || gEmitter == nullptr) {
    std::fprintf(stderr, "The audio system or the emitter could not be set up\n");
    return 1;
  }
  // A playing emitter, as a game's scripts change it: its calls reach its voice.
  auto* tone = static_cast<SoundAsset*>(CreateObjectOfType(&SoundAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  tone->ResetToDefaults();
  if (!tone->CreateUserSound("tone", 48000, 2, 48000, false)) {
    std::fprintf(stderr, "The emitter's sound could not be made\n");
    return 1;
  }
  gEmitter->SetSound(tone);
  // Looping keeps the short sound from running out while the benchmark is still going, which would
  // leave the calls without a playing voice.
  gEmitter->SetLoop(true);
  gEmitter->Play(0.0);
  // No frame loop runs in this program, so the scheduled start is carried out by hand. The voice
  // is checked after it, because without one the benchmark would time calls on a silent emitter.
  audio->StartScheduledEmitters();
  if (gEmitter->GetMainVoice() == nullptr) {
    std::fprintf(stderr, "The emitter does not play\n");
    return 1;
  }
  gEmitterHandle = CreateScriptObjectHandle(GetOrCreateScriptObject(gEmitter));
  const int result = RunWithRatios(argc, argv);
  // Teardown goes from user to used: the handle, the entity with its emitter, the sound it played,
  // then the audio system, and the script runtime last.
  ReleaseScriptObjectHandle(gEmitterHandle);
  DestroyEntityHierarchy(entity);
  DestroyObjectNow(tone);
  StopAudioModule();
  audio->ShutdownAudio();
  // Cleared before the manager is destroyed, so the slot never points at a dead object.
  SetGlobalSlot(kSlotAudioSystemManager, nullptr);
  DestroyObjectNow(audio);
  StopBenchScripting(manager);
  return result;
}
