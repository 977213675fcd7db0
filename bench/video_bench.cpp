// The table-driven colour conversion of movie frames against a plain floating-point conversion of
// the same 1920 x 1080 4:2:0 frame, the two in turn in every iteration. Prints the time ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/video/yuv_conversion.h"
#include "bench/bench_support.h"

namespace {

// Times ConvertYuvToRgb and the pixel-by-pixel ConvertFloat in turn on one synthetic frame, whose
// three planes the benchmark body fills before the timing starts. Both write into the same output
// buffer of four bytes per pixel. The byte patterns only give the planes varied content, and the
// resulting picture is not checked.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// The peer: the colour equations in floating point, one pixel at a time.
void ConvertFloat(uint8_t* out, const YuvFrame& f) {
  for (int32_t r = 0; r < f.height; ++r) {
    // Rows are written bottom up: source row 0 lands in output row 1079, and source row 1079 in
    // output row 0.
    uint8_t* row = out + static_cast<intptr_t>(f.height - 1 - r) * f.width * 4;
    for (int32_t c = 0; c < f.width; ++c) {
      const float y = 1.164f * (f.y[r * f.yStride + c] - 16.0f);
      // One chroma sample serves a 2 x 2 block of pixels, so (0,0) and (1,1) both read index 0.
      const float u = f.u[(r / 2) * f.chromaStride + c / 2] - 128.0f;
      const float v = f.v[(r / 2) * f.chromaStride + c / 2] - 128.0f;
      // Byte 0 of the pixel is left as it was. The clamp must precede the cast, as converting a
      // float that uint8_t cannot hold is undefined.
      row[c * 4 + 1] = static_cast<uint8_t>(std::clamp(y + 1.596f * v, 0.0f, 255.0f));
      row[c * 4 + 2] = static_cast<uint8_t>(std::clamp(y - 0.391f * u - 0.813f * v, 0.0f, 255.0f));
      row[c * 4 + 3] = static_cast<uint8_t>(std::clamp(y + 2.018f * u, 0.0f, 255.0f));
    }
  }
}

void BM_ConvertYuvToRgb1080p(benchmark::State& state) {
  std::vector<uint8_t> y(static_cast<size_t>(kWidth) * kHeight), u(static_cast<size_t>(kWidth / 2) * (kHeight / 2)),
      v(u.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(i * 3);
    v[i] = static_cast<uint8_t>(255 - i * 5);
  }
  YuvFrame frame;
  frame.y = y.data();
  frame.u = u.data();
  frame.v = v.data();
  frame.width = kWidth;
  frame.height = kHeight;
  frame.yStride = kWidth;
  frame.chromaStride = kWidth / 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 255);
  InitYuvTables();
  RunPaired(
      state, "float", 1,
      [&] {
        ConvertYuvToRgb(pixels.data(), kWidth, kHeight, kWidth * 4, frame);
        benchmark::DoNotOptimize(pixels.data());
      },
      [&] {
        ConvertFloat(pixels.data(), frame);
        benchmark::DoNotOptimize(pixels.data());
      },
      1);
}
BENCHMARK(BM_ConvertYuvToRgb1080p)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
