// Direct3D 9 texture uploads on the in-memory layer: a 2,048 x 2,048 RGBA texture with its mip
// chain, uploaded into an existing A8R8G8B8 texture (red and blue exchanged on the way), against a
// plain loop that exchanges red and blue of the same bytes into a buffer (goal: at most 1.5 times).
// The device is made for a stand-in window id: the layer only checks that one is given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int32_t kSize = 2048;
constexpr int32_t kMips = 12;

D3D9RenderDevice* Device() {
  static D3D9RenderDevice* device = [] {
    SetD3D9LibraryPath(ENGINE_D3D9_LAYER_PATH);
    SetD3D9CreationWindow(1, 64, 64);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    if (!TextureHandleMap::Create()) return static_cast<D3D9RenderDevice*>(nullptr);
    return static_cast<D3D9RenderDevice*>(CreateD3D9Device(false));
  }();
  return device;
}

size_t ChainBytes() { return SquareMipChainBytes(kSize, kMips, 4); }

void BM_UploadWithMips(benchmark::State& state) {
  D3D9RenderDevice* device = Device();
  if (device == nullptr) {
    state.SkipWithError("no Direct3D 9 device");
    return;
  }
  std::vector<uint8_t, PeerAllocator<uint8_t>> pixels(ChainBytes());
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t, PeerAllocator<uint8_t>> swapped(pixels.size());
  const auto dataSize = static_cast<int32_t>(pixels.size());
  // The texture exists: each run is the upload alone.
  device->UploadTexture2D(1, 2, pixels.data(), dataSize, kSize, kSize, 4, kMips, 0, 0, 0);
  RunPaired(
      state, "swap_loop", static_cast<double>(pixels.size()),
      [&] { device->UploadTexture2D(1, 2, pixels.data(), dataSize, kSize, kSize, 4, kMips, 0, 0, 0); },
      [&] {
        const uint8_t* in = pixels.data();
        uint8_t* out = swapped.data();
        for (size_t i = 0; i < pixels.size(); i += 4) {
          out[i] = in[i + 2];
          out[i + 1] = in[i + 1];
          out[i + 2] = in[i];
          out[i + 3] = in[i + 3];
        }
        benchmark::ClobberMemory();
      });
  device->DeleteTexture(1);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

BENCHMARK(BM_UploadWithMips)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
