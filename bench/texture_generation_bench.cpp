// The generation library rendering a 1024 x 1024 DXT5 output of a constant graph (link, evaluate,
// convert, compress, deliver) against stb_compress_dxt_block over the same pixels directly.
#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include "bench/bench_support.h"
#include "platform/texture_generation/generator_package_format.h"
#include "platform/texture_generation/texture_generation.h"

namespace {

// Produces the same DXT5 image in two ways, through the library's whole render and through a plain
// loop over 4 x 4 blocks. The first benchmark builds a one-node package in memory, links it to a
// blob and makes an instance from that blob, whose output comes back through TakeOutput. The size
// and colour here feed both benchmarks, so their workloads stay equal when either changes.
constexpr uint32_t kSize = 1024;
constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

void* Allocate(size_t size, size_t) { return std::malloc(size); }
void Free(void* pointer) { std::free(pointer); }
// Takes the pixels over on delivery. The std::free pairs with the std::malloc in Allocate, so the
// two must change together; on a nonzero result nothing is freed.
void TakeOutput(uintptr_t instance, uintptr_t index, uintptr_t) {
  uint32_t uid = 0;
  OutputGetIdentifier(instance, index, &uid);
  GeneratorImageDesc desc{};
  if (InstanceGetOutputImage(reinterpret_cast<GenInstance*>(instance), 2, uid, 1, &desc) == 0) {
    benchmark::DoNotOptimize(desc.pixels);
    std::free(desc.pixels);
  }
}

void BM_LibraryConstantDXT5(benchmark::State& state) {
  GenPackageDecl package;
  GenGraphDecl graph;
  graph.name = "flat";
  GenOutputDecl output;
  output.uid = 1;
  output.width = output.height = kSize;
  output.formatCode = kGenFormatDXT5;
  output.nodes.push_back(GenNode{kGenNodeConstant, 0, {kColour[0], kColour[1], kColour[2], kColour[3]}});
  graph.outputs.push_back(output);
  package.graphs.push_back(graph);
  std::vector<uint8_t> bytes;
  WriteGeneratorPackage(package, bytes);
  GenLinker* linker = nullptr;
  GenLinkSession* session = nullptr;
  GenRuntime* runtime = nullptr;
  GenInstance* instance = nullptr;
  const void* blob = nullptr;
  uint32_t count = 0;
  // The first nonzero result stops the chain, so no later call gets a handle that an earlier one
  // failed to make.
  if (LinkerCreate(&linker, kGenLinkerVersion, kGenLinkerFeatures) != 0 || LinkSessionCreate(&session, linker) != 0 ||
      LinkSessionAddPackage(session, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0 ||
      LinkSessionGetResult(session, &blob, &count) != 0 || RuntimeCreate(&runtime, nullptr, kGenRuntimeVersion, 0) != 0) {
    state.SkipWithError("the library could not be set up");
    return;
  }
  RuntimeSetCallback(runtime, kGenCallbackAllocate, reinterpret_cast<void (*)()>(&Allocate));
  RuntimeSetCallback(runtime, kGenCallbackFree, reinterpret_cast<void (*)()>(&Free));
  RuntimeSetCallback(runtime, kGenCallbackOutputReady, reinterpret_cast<void (*)()>(&TakeOutput));
  if (InstanceCreate(&instance, runtime, blob, count, 0) != 0) {
    state.SkipWithError("no instance");
    return;
  }
  for (auto _ : state) {
    InstanceRender(instance, 0);
    InstanceEndRender(instance);
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  // Teardown reverses creation: the instance was made from the session's blob, so the session goes
  // after it.
  InstanceRelease(instance);
  RuntimeRelease(runtime);
  LinkSessionRelease(session);
  LinkerRelease(linker);
}
BENCHMARK(BM_LibraryConstantDXT5)->Unit(benchmark::kMillisecond);

void BM_StbDirectDXT5(benchmark::State& state) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Adding 0.5 rounds to the nearest byte: 0.25 gives 64.25 and so 64, 0.75 gives 191.75 and so
    // 191.
    for (int c = 0; c < 4; ++c) pixels[i + c] = static_cast<uint8_t>(kColour[c] * 255.0f + 0.5f);
  }
  std::vector<uint8_t> blocks(static_cast<size_t>(kSize / 4) * (kSize / 4) * 16);
  for (auto _ : state) {
    uint8_t* out = blocks.data();
    for (uint32_t by = 0; by < kSize; by += 4) {
      for (uint32_t bx = 0; bx < kSize; bx += 4) {
        uint8_t block[64];
        // Copies one row of the block, 16 bytes being four RGBA pixels: by = 4, bx = 8, r = 1
        // starts at pixel 5 * 1024 + 8 = 5128, byte 20512.
        for (uint32_t r = 0; r < 4; ++r) std::memcpy(block + r * 16, &pixels[((by + r) * kSize + bx) * 4], 16);
        stb_compress_dxt_block(out, block, 1, STB_DXT_NORMAL);
        out += 16;
      }
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_StbDirectDXT5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"BM_LibraryConstantDXT5", "BM_StbDirectDXT5"}});
}
