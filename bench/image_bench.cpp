// The image kernel against its peers in the same program: a full mip chain of a 4096 x 4096 RGBA32
// image against a memcpy of the same 64 MiB, DXT1 and DXT5 decoding of 4096 x 4096 against
// libsquish's block decompressor on the same blocks, and a 4096 -> 1024 scaled copy against a direct call
// of the published resampler with the same parameters, each pair in turn in every iteration; the
// image engine's bilinear 2048 -> 1024 blit against the resampler's plain 8-bit resize of the same
// images, and its RGB565 -> ARGB32 conversion against a memcpy of the bytes it writes. Prints the
// ratios at the end.
#include <benchmark/benchmark.h>

#include <cstring>
#include <squish.h>
#include <vector>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "bench/bench_support.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/thread.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_operations.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/scaled_blit.h"

namespace {

constexpr int32_t kSize = 4096;
constexpr size_t kLevel0Bytes = static_cast<size_t>(kSize) * kSize * 4;

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> data(bytes);
  uint32_t state = seed;
  for (uint8_t& byte : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 7);
  }
  return data;
}

// Each benchmark runs the engine's code and its peer in turn in every iteration.
void BM_MipChain(benchmark::State& state) {
  std::vector<uint8_t> chain = Noise(CalculateFullMipChainSize(kSize, kSize, kPixelFormatRGBA32), 1);
  std::vector<uint8_t> source = Noise(kLevel0Bytes, 2);
  std::vector<uint8_t> destination(kLevel0Bytes);
  RunPaired(
      state, "memcpy", static_cast<double>(kLevel0Bytes),
      [&] {
        GenerateMipChain(chain.data(), kSize, kSize, 1, kPixelFormatRGBA32);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(destination.data(), source.data(), kLevel0Bytes);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLevel0Bytes));
}
BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond);

// libsquish's image decompressor runs its blocks on OpenMP threads; the peer here is its block
// decompressor on one thread, with the rows copied out as its image decompressor copies them.
void SquishDecompressImage(uint8_t* pixels, const uint8_t* blocks, int flags) {
  const size_t blockBytes = (flags & squish::kDxt1) != 0 ? 8 : 16;
  uint8_t decoded[64];
  for (int32_t y = 0; y < kSize; y += 4) {
    for (int32_t x = 0; x < kSize; x += 4, blocks += blockBytes) {
      squish::Decompress(decoded, blocks, flags);
      for (int row = 0; row < 4; ++row) {
        std::memcpy(pixels + (static_cast<size_t>(y + row) * kSize + x) * 4, decoded + 16 * row, 16);
      }
    }
  }
}

template <TextureFormat kFormat>
void BM_DecodeDxt(benchmark::State& state) {
  const std::vector<uint8_t> blocks = Noise(CalculateImageSize(kSize, kSize, kFormat), 3);
  std::vector<uint8_t> pixels(kLevel0Bytes);
  RunPaired(
      state, "squish", double{kSize} * kSize,
      [&] {
        DecompressBlockImage(kFormat, kPixelFormatRGBA32, kSize, kSize, blocks.data(), kSize, pixels.data());
        benchmark::ClobberMemory();
      },
      [&] {
        SquishDecompressImage(pixels.data(), blocks.data(), kFormat == kPixelFormatDXT1 ? squish::kDxt1 : squish::kDxt5);
        benchmark::ClobberMemory();
      });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSize * kSize);
}
BENCHMARK_TEMPLATE(BM_DecodeDxt, kPixelFormatDXT1)->Name("DecodeDXT1")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DecodeDxt, kPixelFormatDXT5)->Name("DecodeDXT5")->Unit(benchmark::kMillisecond);

void BM_ScaledBlit(benchmark::State& state) {
  ImageView source, destination;
  source.Allocate(kSize, kSize, kPixelFormatRGBA32);
  destination.Allocate(1024, 1024, kPixelFormatRGBA32);
  const std::vector<uint8_t> noise = Noise(kLevel0Bytes, 4);
  std::memcpy(source.pixels, noise.data(), kLevel0Bytes);
  RunPaired(
      state, "stbir", static_cast<double>(kLevel0Bytes),
      [&] {
        ScaledBlit(source, destination, false);
        benchmark::ClobberMemory();
      },
      [&] {
        stbir_resize(source.pixels, kSize, kSize, source.rowBytes, destination.pixels, 1024, 1024, destination.rowBytes,
                     STBIR_TYPE_UINT8, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                     STBIR_FILTER_MITCHELL, STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLevel0Bytes));
  source.Free();
  destination.Free();
}
BENCHMARK(BM_ScaledBlit)->Unit(benchmark::kMillisecond);

void BM_BilinearBlit(benchmark::State& state) {
  ImageView source, destination;
  source.Allocate(2048, 2048, kPixelFormatRGBA32);
  destination.Allocate(1024, 1024, kPixelFormatRGBA32);
  const std::vector<uint8_t> noise = Noise(static_cast<size_t>(2048) * 2048 * 4, 5);
  std::memcpy(source.pixels, noise.data(), noise.size());
  RunPaired(
      state, "stbir_resize_uint8", 1024.0 * 1024.0,
      [&] {
        ImageBlit(source, destination, 2);
        benchmark::ClobberMemory();
      },
      [&] {
        stbir_resize_uint8(source.pixels, 2048, 2048, source.rowBytes, destination.pixels, 1024, 1024,
                           destination.rowBytes, 4);
        benchmark::ClobberMemory();
      });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
  source.Free();
  destination.Free();
}
BENCHMARK(BM_BilinearBlit)->Unit(benchmark::kMillisecond);

void BM_Rgb565ToArgb32(benchmark::State& state) {
  constexpr int32_t kSide = 2048;
  ImageView source, destination;
  source.Allocate(kSide, kSide, kPixelFormatRGB565);
  destination.Allocate(kSide, kSide, kPixelFormatARGB32);
  const size_t written = static_cast<size_t>(kSide) * kSide * 4;
  const std::vector<uint8_t> noise = Noise(static_cast<size_t>(kSide) * kSide * 2, 6);
  std::memcpy(source.pixels, noise.data(), noise.size());
  std::vector<uint8_t> copy(written), copySource = Noise(written, 7);
  RunPaired(
      state, "memcpy", static_cast<double>(written),
      [&] {
        ImageBlit(source, destination, 0);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), copySource.data(), written);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
  source.Free();
  destination.Free();
}
BENCHMARK(BM_Rgb565ToArgb32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
