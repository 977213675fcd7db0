// Main-thread time of a 4096 x 4096 RGBA32 texture upload through the threaded device against a
// memcpy of its 64 MiB. The upload hands the worker the shared image data by reference; the
// worker's back-end keeps it until the untimed part lets it go.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"

namespace {

constexpr int32_t kSize = 4096;

class DeferredReleaseDevice final : public NullRenderDevice {
 public:
  void UploadTexture2D(TextureId, int32_t, const void* data, int32_t, int32_t, int32_t, int32_t, int32_t,
                       uint32_t, int32_t, int32_t) override {
    lastData = data;
  }
  void ReleaseSharedTextureData(RefCounted* data) override { held.push_back(data); }
  void ReleaseHeld() {
    for (RefCounted* data : held) NullRenderDevice::ReleaseSharedTextureData(data);
    held.clear();
  }
  std::vector<RefCounted*> held;
  const void* lastData = nullptr;
};

void BM_Texture2DUpload4096(benchmark::State& state) {
  DeferredReleaseDevice backend;
  RenderWorker worker;
  if (!worker.Start([](void* data) -> RenderDevice* { return static_cast<DeferredReleaseDevice*>(data); }, &backend,
                    false)) {
    state.SkipWithError("no render worker");
    return;
  }
  auto* device = new ThreadedRenderDevice(&worker);
  SetMainRenderDevice(device);
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->nonPowerOfTwoSupport = 2;
  caps->maxTextureSize = 16384;
  Texture2D* texture = static_cast<Texture2D*>(Texture2D::Create(kMemoryTagDefault, 0));
  if (!texture->InitTexture(kSize, kSize, kPixelFormatRGBA32, 0, 1, -1, nullptr)) {
    state.SkipWithError("no texture");
    return;
  }
  // The upload and a memcpy of its pixels in turn in every iteration; the worker's replay of the
  // upload and the release (waited for at the fence) are outside both times.
  std::vector<uint8_t> source(size_t{kSize} * kSize * 4, 0x5a);
  std::vector<uint8_t> destination(source.size());
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { texture->UploadToDevice(); });
    device->WaitForFence(device->InsertFence());
    benchmark::DoNotOptimize(backend.lastData);
    backend.ReleaseHeld();
    times.peer += TimeNanoseconds([&] {
      std::memcpy(destination.data(), source.data(), source.size());
      benchmark::ClobberMemory();
    });
  }
  times.Report(state, "memcpy", static_cast<double>(source.size()));
  texture->~Texture2D();
  FreeTagged(texture, kMemoryTagDefault);
  device->WaitForFence(device->InsertFence());
  backend.ReleaseHeld();
  device->WriteQuit();
  worker.Join();
  delete device;
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
}

BENCHMARK(BM_Texture2DUpload4096)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
