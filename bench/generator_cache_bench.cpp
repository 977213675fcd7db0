// The disk cache of generated outputs: storing and loading a 2048 x 2048 RGBA32 mip chain through
// StoreToCache and LoadFromCache (LZ4 block, header, content cache file and its entry info) against
// LZ4_compress_default and LZ4_decompress_safe of the same bytes in memory, in turn in every
// iteration. Goal: within 1.3 times the library calls.
#include <lz4.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "bench/bench_support.h"
#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/compression/mixed_data.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generator_cache_file.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"

namespace {

constexpr int32_t kSide = 2048;

void StoreAndLoad(benchmark::State& state) {
  char pattern[] = "/tmp/generator_cache_bench_XXXXXX";
  const std::string root = mkdtemp(pattern);
  if (!HasFileSystem()) CreateFileSystem();
  SetContentCacheRoot(CoreString(root.c_str()));
  GetContentCache()->store->WaitForScan();
  ThreadedGeneratorWorkerManager worker;
  if (!worker.Start(false)) {
    state.SkipWithError("no generation runtime");
    return;
  }
  const uint32_t rawSize = GetGeneratedChainSize(kSide, kSide, kGenFormatRGBA8, 0);
  // Image-like bytes: words, repeats and noise, as a rendered texture compresses.
  const std::vector<uint8_t> pixels = MixedData(rawSize, 7);
  GeneratorImageDesc desc{};
  desc.width = desc.height = kSide;
  desc.format = kGenFormatRGBA8;
  desc.mipCount = 0;
  desc.pixels = const_cast<uint8_t*>(pixels.data());
  GeneratedImageMap images;
  images[5] = desc;
  GenerationState store, load;
  for (GenerationState* s : {&store, &load}) {
    s->loadBehaviour = 4;
    for (int i = 0; i < 16; ++i) s->cacheKey.bytes[i] = static_cast<uint8_t>(i * 17);
    GeneratedOutputDesc output;
    output.textureId = 5;
    output.uid = uint64_t{9} << 32;
    s->outputs.push_back(output);
  }
  const int bound = LZ4_compressBound(static_cast<int>(rawSize));
  std::vector<char> packed(static_cast<size_t>(bound));
  std::vector<char> unpacked(rawSize);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      store.flags = 0;
      GeneratedMaterial::StoreToCache(store, images, {});
      std::set<uint32_t> loaded;
      if (!GeneratedMaterial::LoadFromCache(worker, load, loaded)) std::abort();
      benchmark::DoNotOptimize(worker.GetPendingImages().at(5).pixels);
    });
    // The loaded image goes, as the upload frees it.
    FreeTagged(worker.GetPendingImages().at(5).pixels, kMemoryTagGeneration);
    worker.SetLoadedImages({});
    times.peer += TimeNanoseconds([&] {
      const int size = LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), packed.data(),
                                            static_cast<int>(rawSize), bound);
      if (LZ4_decompress_safe(packed.data(), unpacked.data(), size, static_cast<int>(rawSize)) !=
          static_cast<int>(rawSize)) {
        std::abort();
      }
      benchmark::DoNotOptimize(unpacked.data());
    });
  }
  times.Report(state, "lz4", static_cast<double>(rawSize));
  worker.Shutdown();
  GetContentCache()->Shutdown();
  SetContentCacheRoot(CoreString());
  std::filesystem::remove_all(root);
}
BENCHMARK(StoreAndLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
