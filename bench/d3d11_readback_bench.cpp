// Reading a 1,920 x 1,080 RGBA target back through the in-memory Direct3D 11 layer
// (ReadPixelsRGBA32: staging copy, map and row flip) against a memcpy of its 8,294,400 bytes
// (goal: at most 4 times).
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/d3d11_bench_device.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/texture_handle_map.h"

namespace {

// Size of the surface and of the area read back. At 4 bytes a pixel it gives the 8,294,400 bytes
// that both sides handle.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

D3D11RenderDevice* Device() { return BenchD3D11Device(ENGINE_D3D11_LAYER_PATH); }

// Reads a colour surface made for this benchmark, so the size does not depend on the back buffer.
void BM_ReadPixelsRGBA32(benchmark::State& state) {
  D3D11RenderDevice* device = Device();
  if (device == nullptr) {
    state.SkipWithError("no Direct3D 11 device");
    return;
  }
  RenderSurface* target = nullptr;
  device->CreateColorSurface(&target, 0, kWidth, kHeight, 1, 1, 2, 0, 0);
  RenderTargetSetup setup{};
  setup.color[0] = target;
  setup.colorCount = 1;
  setup.cubeFace = -1;
  // ReadPixelsRGBA32 takes no surface argument, so the surface has to be bound as the render
  // target first.
  device->SetRenderTargets(setup);
  const size_t bytes = size_t{kWidth} * kHeight * 4;
  std::vector<uint32_t, PeerAllocator<uint32_t>> out(bytes / 4);
  std::vector<uint8_t, PeerAllocator<uint8_t>> source(bytes, 7);
  std::vector<uint8_t, PeerAllocator<uint8_t>> copy(bytes);
  RunPaired(
      state, "memcpy", static_cast<double>(bytes),
      [&] {
        if (!device->ReadPixelsRGBA32(0, 0, kWidth, kHeight, out.data())) state.SkipWithError("read failed");
        // Makes the compiler treat the written memory as observed. Without it, the peer's copy,
        // which nothing reads, could be removed.
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), source.data(), bytes);
        benchmark::ClobberMemory();
      });
  // The back buffer is bound again before the surface is released, so the device is not left with
  // a released surface as its target.
  setup.color[0] = device->backBufferColor;
  setup.depth = device->backBufferDepth;
  device->SetRenderTargets(setup);
  device->ReleaseRenderSurface(&target);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_ReadPixelsRGBA32)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs before any benchmark, and so before the first call of Device creates the device.
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
