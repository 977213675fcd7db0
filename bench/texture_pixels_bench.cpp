// A 1024 x 1024 RGBA32 texture's pixels read from C# as a new array of 4-byte colours (the binding,
// the array and the copy out of the texture), against a memcpy of the same 4 MiB into a buffer kept
// from run to run, in one program (goal: within 1.5x). The runtime maps every array of this size
// afresh and unmaps it when it is collected, so the second pair compares the same read with a
// memcpy into freshly mapped memory of the same size: what the copy costs once the array is new.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "objects/interfaces/managed_method_call.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide * 4;
constexpr int32_t kReadsPerRun = 8;

Texture2D* gTexture = nullptr;
ManagedObject* gTextureWrapper = nullptr;
ManagedMethodRef gReadPixels;
std::vector<uint8_t> gDestination(kBytes);

void DefineClasses() { DefineTextureClasses(); }

bool Start() {
  gTexture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (gTexture == nullptr) return false;
  gTexture->ResetToDefaults();
  if (!gTexture->InitTexture(kSide, kSide, kPixelFormatRGBA32, 0, 1, -1, nullptr)) return false;
  uint8_t* pixels = gTexture->imageData->GetImagePixels(0);
  for (size_t i = 0; i < kBytes; ++i) pixels[i] = static_cast<uint8_t>(i * 13);
  gTextureWrapper = GetOrCreateScriptObject(gTexture);
  // Pinned, so the global pointer stays valid while the benchmark runs.
  if (gTextureWrapper != nullptr) CreateScriptObjectHandle(gTextureWrapper);
  gReadPixels = FindMethodByName(FindManagedClass("BindingLoops", "BindingLoops", "TexturePixelLoops"), "ReadPixels");
  return gTextureWrapper != nullptr && gReadPixels.method != nullptr;
}

void ReadFromManaged() {
  ManagedMethodCall call;
  call.Construct(gReadPixels.method, false);
  call.AddManagedObject(gTextureWrapper);
  call.AddInt(kReadsPerRun);
  ManagedObject* exception = nullptr;
  benchmark::DoNotOptimize(call.InvokeDefault(&exception));
}

void CopyNatively() {
  const uint8_t* pixels = gTexture->imageData->GetImagePixels(0);
  for (int32_t i = 0; i < kReadsPerRun; ++i) {
    std::memcpy(gDestination.data(), pixels, kBytes);
    benchmark::ClobberMemory();
  }
}

void CopyIntoFreshMemory() {
  const uint8_t* pixels = gTexture->imageData->GetImagePixels(0);
  for (int32_t i = 0; i < kReadsPerRun; ++i) {
    void* fresh = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return;
    std::memcpy(fresh, pixels, kBytes);
    benchmark::ClobberMemory();
    munmap(fresh, kBytes);
  }
}

void BM_TexturePixelsFromManagedCode(benchmark::State& state) {
  RunPaired(state, "memcpy", static_cast<double>(kBytes) * kReadsPerRun, &ReadFromManaged, &CopyNatively);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes) * kReadsPerRun);
}
BENCHMARK(BM_TexturePixelsFromManagedCode)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_TexturePixelsAgainstFreshMemory(benchmark::State& state) {
  RunPaired(state, "memcpy_fresh", static_cast<double>(kBytes) * kReadsPerRun, &ReadFromManaged, &CopyIntoFreshMemory);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes) * kReadsPerRun);
}
BENCHMARK(BM_TexturePixelsAgainstFreshMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ScriptManager* manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &DefineClasses);
  if (manager == nullptr || !Start()) {
    std::fprintf(stderr, "The script runtime, the engine assembly or the texture could not be set up\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  DestroyObjectNow(gTexture);
  StopBenchScripting(manager);
  return result;
}
