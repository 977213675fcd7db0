// Parallel recording on vkd3d over lavapipe: 4 items of 2,500 DrawBuffers each (the blit quad's
// mesh, the solid-colour program) recorded by graphics jobs, each item on a pooled context device
// of its own, against the same items replayed one after another on the main device through the
// serial base operation. Only recording is timed: the jobs' span ends when every job has replayed
// its item (the device's parallel jobs waited for); the frame ends between runs, outside the timing,
// and its GPU work and the queue's clean-up (the recycled contexts' resets) finish before the next
// span starts, so that neither side's span pays for the other side's frame.
// x_serial is the time ratio jobs / serial (goal: at most 0.5 on 8 or more processors).
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/d3d12_bench_scene.h"
#include "foundation/jobs/job_scheduler.h"

namespace {

constexpr int kItems = 4;
constexpr int kDrawsPerItem = 2500;
// What every item draws with.
struct ItemDraws {
  DeviceBuffer* indices;
  VertexStream stream;
  DrawRange range;
};

void DrawItem(void*, void* userData) {
  const auto* draws = static_cast<const ItemDraws*>(userData);
  RenderDevice* device = GetCurrentRenderDevice();
  for (int i = 0; i < kDrawsPerItem; ++i) device->DrawBuffers(draws->indices, &draws->stream, 1, &draws->range, 1, nullptr, 0);
}

bool MakeScene(D3D12BenchScene* scene) {
  if (!MakeD3D12BenchScene(scene, true, ENGINE_D3D12_LAYER_PATH)) return false;
  D3D12RenderDevice* device = scene->device;
  SetCurrentRenderDevice(device);
  GpuProgramBindings* programs[6] = {nullptr, &scene->vertex, &scene->solid, nullptr, nullptr, nullptr};
  GpuProgramParameters* parameters[6] = {nullptr, nullptr, &scene->solidParameters, nullptr, nullptr, nullptr};
  device->SetGpuPrograms(programs, parameters, 0);
  device->binding.desired.pipelineKey.vertexLayout = &scene->layout;
  return true;
}

void BM_D3D12ParallelRecording(benchmark::State& state) {
  if (GetJobScheduler() == nullptr && !CreateGlobalJobScheduler("bench", "bench.worker", -1)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  D3D12BenchScene scene;
  if (!MakeScene(&scene)) {
    state.SkipWithError("no Direct3D 12 device on lavapipe");
    DestroyD3D12BenchScene(&scene);
    return;
  }
  D3D12RenderDevice* device = scene.device;
  const ItemDraws draws{scene.indices, VertexStream{scene.vertices, 20}, DrawRange{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0}};
  int items[kItems] = {0, 1, 2, 3};
  void* pointers[kItems] = {&items[0], &items[1], &items[2], &items[3]};
  // One timed pair: the jobs' span and the serial span, each frame ended and its GPU work and the
  // queue's clean-up finished outside the timing.
  PairedTimes times;
  auto pair = [&](PairedTimes* into) {
    const double jobs = TimeNanoseconds([&] {
      device->RunParallelCallbacks(kItems, &DrawItem, pointers, const_cast<ItemDraws*>(&draws), nullptr);
      device->WaitForParallelJobs();
    });
    device->PresentFrame(nullptr);
    device->FinishGpuWork();
    const double serial = TimeNanoseconds([&] {
      device->RenderDevice::RunParallelCallbacks(kItems, &DrawItem, pointers, const_cast<ItemDraws*>(&draws), nullptr);
    });
    device->PresentFrame(nullptr);
    device->FinishGpuWork();
    if (into != nullptr) {
      into->engine += jobs;
      into->peer += serial;
    }
  };
  // The warm-up is the timed pairs themselves, untimed, so that the timed ones find every object
  // they use already made: the pipeline state, the pooled devices and each command-list context
  // the pairs keep in flight, GPU waits included (a frame's contexts come back only when its slot
  // in the frame ring does; a pair is two frames, so after as many pairs as the ring has slots each
  // slot has held both kinds of frame). A warm-up of other frames left three contexts to be made
  // in the first timed spans, about a millisecond each.
  for (int32_t i = 0; i < kD3D12FrameSlotCount; ++i) pair(nullptr);
  for (auto _ : state) pair(&times);
  times.Report(state, "serial", kItems * kDrawsPerItem);
  state.counters["context_devices"] = device->GetContextDevicesMade();
  DestroyD3D12BenchScene(&scene);
  DestroyGlobalJobScheduler();
}

BENCHMARK(BM_D3D12ParallelRecording)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
