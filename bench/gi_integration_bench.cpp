// One empty pass of the GI worker pool (the claim loop run once on every pool thread's record, each
// finding nothing, the pass ended) with 1, 4 and 8 threads, against the job system's fork and join of
// as many empty jobs; both once on a quiet machine and once with a busy thread per core beside them
// (the BusyCores rows), as in a game whose own threads fill the cores. Beside it the input images' CPU steps on 1024 x 1024 texels (one dilation pass and one
// halving, with and without a chart mask; Mpixel/s), and on Mesa's software rasteriser the input
// read-back of a 512 x 512 target (ReadBackInputImage) against a plain glReadPixels of the same
// target.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "gi/integration/gi_worker_pool.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/scheduler/gi_work_list.h"
#include "gi/integration/input/gi_input_image_steps.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "platform/os/os_thread.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "platform/gl/os_gl.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// One thread per core computing at normal priority until the object ends, and in any case for at
// most a minute, so that a benchmark stopped half-way cannot leave them running.
class BusyCores {
 public:
  BusyCores() {
    const int cores = OsProcessorCount() > 0 ? OsProcessorCount() : 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; i < cores; ++i) {
      threads_.emplace_back([this, until] {
        uint64_t value = 1;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 4096; ++k) value = value * 6364136223846793005u + 1442695040888963407u;
          sink_.fetch_add(value & 1, std::memory_order_relaxed);
          if (std::chrono::steady_clock::now() > until) break;
        }
      });
    }
  }
  ~BusyCores() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

void PoolEmptyRuns(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  GiWorkerPool* pool = CreateGiWorkerPool(threads);
  if (pool == nullptr) {
    state.SkipWithError("no pool");
    return;
  }
  pool->Start();
  // Records without a scheduler: the claim loop has nothing to claim.
  std::vector<GiJobRecord> records(static_cast<size_t>(threads), GiJobRecord{nullptr, nullptr, 0});
  for (auto _ : state) pool->Run(records.data(), "bench");
  state.counters["wakes"] = static_cast<double>(pool->WakeCount());
  pool->Destroy();
}

void BM_GiPoolEmptyRun(benchmark::State& state) { PoolEmptyRuns(state); }
BENCHMARK(BM_GiPoolEmptyRun)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GiPoolEmptyRunBusyCores(benchmark::State& state) {
  BusyCores busy;
  PoolEmptyRuns(state);
}
BENCHMARK(BM_GiPoolEmptyRunBusyCores)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void EmptyJob(void*, uint32_t) {}

void JobsEmptyParallelRuns(benchmark::State& state) {
  const int32_t jobs = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    JobHandle handle;
    ScheduleParallelJob(&handle, EmptyJob, nullptr, jobs, nullptr, 0);
    WaitForJob(&handle);
  }
}

void BM_JobsEmptyParallel(benchmark::State& state) { JobsEmptyParallelRuns(state); }
BENCHMARK(BM_JobsEmptyParallel)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_JobsEmptyParallelBusyCores(benchmark::State& state) {
  BusyCores busy;
  JobsEmptyParallelRuns(state);
}
BENCHMARK(BM_JobsEmptyParallelBusyCores)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A pass with work: 256 entries of a short computation each (about a microsecond), on 8 pool threads
// against the job system's 256 parallel jobs of the same computation.
constexpr int32_t kWorkEntries = 256;

uint64_t ShortComputation(uint64_t seed) {
  for (int k = 0; k < 400; ++k) seed = seed * 6364136223846793005u + 1442695040888963407u;
  return seed;
}

class ShortWorkScheduler : public GiRuntimeScheduler {
 public:
  ShortWorkScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {
    work.BeginCollecting();
    if (!ReserveWork(work, kWorkEntries)) return;
    for (int32_t i = 0; i < kWorkEntries; ++i) work.Append(kGiWorkSystem, nullptr);
  }
  ~ShortWorkScheduler() override { ReleaseWork(work); }
  void RunWork(const GiWorkEntry&, int32_t) override { sink.fetch_add(ShortComputation(sink.load()) & 1); }
  std::atomic<uint64_t> sink{1};
};

void BM_GiPoolShortWorkPass(benchmark::State& state) {
  DefaultGiAllocator heap;
  GiSetAllocator(&heap);
  {
    ShortWorkScheduler scheduler;
    GiWorkerPool* pool = CreateGiWorkerPool(8);
    if (pool == nullptr || scheduler.work.entries.Size() != kWorkEntries) {
      state.SkipWithError("no pool or no work list");
    } else {
      pool->Start();
      std::vector<GiJobRecord> records;
      for (int32_t i = 0; i < 8; ++i) records.push_back(GiJobRecord{&scheduler, nullptr, i});
      for (auto _ : state) {
        scheduler.work.claimCounter.store(0);
        pool->Run(records.data(), "bench");
      }
    }
    if (pool != nullptr) pool->Destroy();
  }
  GiSetAllocator(nullptr);
}
BENCHMARK(BM_GiPoolShortWorkPass)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::atomic<uint64_t> gJobSink{1};
void ShortJob(void*, uint32_t) { gJobSink.fetch_add(ShortComputation(gJobSink.load()) & 1); }

void BM_JobsShortWorkParallel(benchmark::State& state) {
  for (auto _ : state) {
    JobHandle handle;
    ScheduleParallelJob(&handle, ShortJob, nullptr, kWorkEntries, nullptr, 0);
    WaitForJob(&handle);
  }
}
BENCHMARK(BM_JobsShortWorkParallel)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Half the texels covered in stripes of 8 (the uncovered ones dilate), charts in 64-texel bands.
struct InputImageFixture {
  static constexpr int32_t kSize = 1024;
  std::vector<uint8_t> texels = std::vector<uint8_t>(static_cast<size_t>(kSize) * kSize * 4);
  std::vector<int32_t> charts = std::vector<int32_t>(static_cast<size_t>(kSize) * kSize);
  std::vector<uint8_t> output = std::vector<uint8_t>(static_cast<size_t>(kSize) * kSize);
  InputImageFixture() {
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) {
        uint8_t* t = &texels[(static_cast<size_t>(y) * kSize + x) * 4];
        const bool covered = ((x / 8) & 1) == 0;
        t[0] = static_cast<uint8_t>(x), t[1] = static_cast<uint8_t>(y), t[2] = 7, t[3] = covered ? 255 : 0;
        charts[static_cast<size_t>(y) * kSize + x] = x / 64;
      }
    }
  }
};

void BM_GiInputDilateDownsample(benchmark::State& state) {
  static InputImageFixture fixture;
  const GiChartMask mask{fixture.charts.data()};
  const bool masked = state.range(0) != 0;
  for (auto _ : state) {
    DilateAndDownsample(fixture.texels.data(), InputImageFixture::kSize, InputImageFixture::kSize,
                        fixture.output.data(), 1, 1, true, masked ? &mask : nullptr);
    benchmark::DoNotOptimize(fixture.output.data());
  }
  const double pixels = double(InputImageFixture::kSize) * InputImageFixture::kSize;
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GiInputDilateDownsample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

OpenGLRenderDevice* gReadDevice = nullptr;
RenderSurface* gReadTarget = nullptr;
constexpr int32_t kReadSize = 512;

// The input path's read-back: the device's read into R, G, B, A bytes (the rows are turned later, in
// the dilation's first copy).
void BM_GiInputReadBack(benchmark::State& state) {
  if (gReadDevice == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ImageView image;
  image.Allocate(kReadSize, kReadSize, kPixelFormatRGBA32);
  bool reversed = false;
  for (auto _ : state) {
    ReadBackInputImage(*gReadDevice, image, &reversed);
    benchmark::DoNotOptimize(image.pixels);
  }
  image.Free();
}
BENCHMARK(BM_GiInputReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGlReadPixels(benchmark::State& state) {
  if (gReadDevice == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kReadSize) * kReadSize * 4);
  GLApi& api = gReadDevice->GetApi();
  // The target drawn into is the one read.
  api.BindFramebuffer(1, api.GetBoundFramebuffer(0));
  for (auto _ : state) {
    api.glReadPixels(0, 0, kReadSize, kReadSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PlainGlReadPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 512 x 512 colour target on the surfaceless device, cleared and active; false without one.
bool OpenReadTarget() {
  if (!OpenOsGL(OsGLPlatform::kSurfaceless) || !TextureHandleMap::Create()) return false;
  gReadDevice = CreateOpenGLDevice(kRendererOpenGLCore);
  if (gReadDevice == nullptr) return false;
  if (!gReadDevice->CreateColorSurface(&gReadTarget, NextTextureId(), kReadSize, kReadSize, 1, 1, kGLTexture2D, 0,
                                       0)) {
    return false;
  }
  gReadDevice->BeginFrame();
  gReadDevice->SetRenderTargets(ColorTargetSetup(gReadTarget));
  gReadDevice->SetViewport({0, 0, kReadSize, kReadSize});
  const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gReadDevice->Clear(1, clear, 1.0f, 0);
  // The plain read reads the framebuffer the device read-back binds.
  uint32_t one = 0;
  gReadDevice->ReadPixelsRGBA32(0, 0, 1, 1, &one);
  return true;
}

void CloseReadTarget() {
  if (gReadDevice != nullptr) {
    gReadDevice->SetRenderTargets(ColorTargetSetup(gReadDevice->backBufferColor));
    gReadDevice->EndFrame();
    if (gReadTarget != nullptr) gReadDevice->ReleaseRenderSurface(&gReadTarget);
    DeleteTagged(gReadDevice, kMemoryTagDeviceObject);
    gReadDevice = nullptr;
  }
  TextureHandleMap::Destroy();
  CloseOsGL();
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartGlobalJobScheduler()) return 1;
  std::printf("job workers: %d\n", GetJobWorkerCount());
  if (!OpenReadTarget()) std::printf("no OpenGL device: the read-back benchmarks are skipped\n");
  const int result = RunWithRatios(argc, argv,
                                   {{"BM_GiPoolEmptyRun/1/real_time", "BM_JobsEmptyParallel/1/real_time"},
                                    {"BM_GiPoolEmptyRun/4/real_time", "BM_JobsEmptyParallel/4/real_time"},
                                    {"BM_GiPoolEmptyRun/8/real_time", "BM_JobsEmptyParallel/8/real_time"},
                                    {"BM_GiPoolEmptyRunBusyCores/1/real_time", "BM_JobsEmptyParallelBusyCores/1/real_time"},
                                    {"BM_GiPoolEmptyRunBusyCores/4/real_time", "BM_JobsEmptyParallelBusyCores/4/real_time"},
                                    {"BM_GiPoolEmptyRunBusyCores/8/real_time", "BM_JobsEmptyParallelBusyCores/8/real_time"},
                                    {"BM_GiPoolShortWorkPass/real_time", "BM_JobsShortWorkParallel/real_time"},
                                    {"BM_GiInputReadBack/real_time", "BM_PlainGlReadPixels/real_time"}});
  CloseReadTarget();
  DestroyGlobalJobScheduler();
  return result;
}
