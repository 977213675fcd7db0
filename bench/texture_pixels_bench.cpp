// A 1024 x 1024 RGBA32 texture's pixels read from C# as a new array of 4-byte colours (the binding,
// the array and the copy out of the texture), in one program. Every read hands the script a new array,
// and the runtime maps an array of this size afresh and unmaps it when it is collected, so the peer of
// the goal (within 1.5x) does the same work natively: it maps a new block of the size such an array
// takes, writes a header, gets the rest ready for the write with the same page calls the binding
// makes, copies the pixels in and unmaps it.
// The second pair keeps the plain memcpy into a buffer kept warm from run to run, which no read that
// must return new memory can match: it shows what the fresh pages cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "foundation/memory/fresh_pages.h"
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

// The runtime's block for such an array is its bytes and a header in front, one page more than the
// pixels; the header is written first.
constexpr size_t kArrayHeader = 64;
constexpr size_t kArrayBlock = kBytes + 4096;

void CopyIntoFreshMemory() {
  const uint8_t* pixels = gTexture->imageData->GetImagePixels(0);
  for (int32_t i = 0; i < kReadsPerRun; ++i) {
    void* fresh = mmap(nullptr, kArrayBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return;
    uint8_t* block = static_cast<uint8_t*>(fresh);
    std::memset(block, 0, kArrayHeader);
    PrepareRangeForFullWrite(block + kArrayHeader, kBytes);
    std::memcpy(block + kArrayHeader, pixels, kBytes);
    benchmark::ClobberMemory();
    munmap(fresh, kArrayBlock);
  }
}

void BM_TexturePixelsFromManagedCode(benchmark::State& state) {
  RunPaired(state, "memcpy_fresh", static_cast<double>(kBytes) * kReadsPerRun, &ReadFromManaged, &CopyIntoFreshMemory);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes) * kReadsPerRun);
}
BENCHMARK(BM_TexturePixelsFromManagedCode)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_TexturePixelsAgainstWarmBuffer(benchmark::State& state) {
  RunPaired(state, "memcpy", static_cast<double>(kBytes) * kReadsPerRun, &ReadFromManaged, &CopyNatively);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes) * kReadsPerRun);
}
BENCHMARK(BM_TexturePixelsAgainstWarmBuffer)->Unit(benchmark::kMillisecond)->Repetitions(3);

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
