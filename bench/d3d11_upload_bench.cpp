// Direct3D 11 texture uploads on the in-memory layer: a 2,048 x 2,048 RGBA texture with its mip
// chain, which goes in as initial data, against a memcpy of its bytes (goal: at most 1.5 times); and
// an ARGB texture that goes through a staging texture and is swizzled there, against a plain loop
// that swizzles the bytes (goal: at most 2 times).
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/d3d11_bench_device.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int32_t kSize = 2048;
constexpr int32_t kMips = 12;
constexpr int32_t kStagingSize = 1024;

D3D11RenderDevice* Device() { return BenchD3D11Device(ENGINE_D3D11_LAYER_PATH); }

size_t ChainBytes() { return SquareMipChainBytes(kSize, kMips, 4); }

void BM_UploadWithMips(benchmark::State& state) {
  D3D11RenderDevice* device = Device();
  if (device == nullptr) {
    state.SkipWithError("no Direct3D 11 device");
    return;
  }
  std::vector<uint8_t, PeerAllocator<uint8_t>> pixels(ChainBytes());
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t, PeerAllocator<uint8_t>> copy(pixels.size());
  RunPaired(
      state, "memcpy", static_cast<double>(pixels.size()),
      [&] {
        D3D11UploadTexture2D(1, pixels.data(), static_cast<int64_t>(pixels.size()), kSize, kSize, 4, kMips, 0, 0);
        D3D11DeleteTexture(device->resources, 1);
      },
      [&] {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

void BM_StagingSwizzle(benchmark::State& state) {
  D3D11RenderDevice* device = Device();
  if (device == nullptr) {
    state.SkipWithError("no Direct3D 11 device");
    return;
  }
  const size_t bytes = size_t{kStagingSize} * kStagingSize * 4;
  std::vector<uint8_t, PeerAllocator<uint8_t>> argb(bytes);
  for (size_t i = 0; i < bytes; ++i) argb[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t, PeerAllocator<uint8_t>> rgba(bytes);
  // The texture exists: each run is the staging upload alone.
  D3D11UploadTexture2D(2, argb.data(), static_cast<int64_t>(bytes), kStagingSize, kStagingSize, 5, 1, 0, 0);
  RunPaired(
      state, "swizzle_loop", static_cast<double>(bytes),
      [&] {
        D3D11UploadTexture2D(2, argb.data(), static_cast<int64_t>(bytes), kStagingSize, kStagingSize, 5, 1, 0, 0);
      },
      [&] {
        const uint8_t* in = argb.data();
        uint8_t* out = rgba.data();
        for (size_t i = 0; i < bytes; i += 4) {
          out[i] = in[i + 1];
          out[i + 1] = in[i + 2];
          out[i + 2] = in[i + 3];
          out[i + 3] = in[i];
        }
        benchmark::ClobberMemory();
      });
  D3D11DeleteTexture(device->resources, 2);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_UploadWithMips)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagingSwizzle)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
