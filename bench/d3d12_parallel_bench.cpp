// Parallel recording on vkd3d over lavapipe: 4 items of 2,500 DrawBuffers each (the blit quad's
// mesh, the solid-colour program) recorded by graphics jobs, each item on a pooled context device
// of its own, against the same items replayed one after another on the main device through the
// serial base operation. Only recording is timed: the jobs' span ends when every job has replayed
// its item (the device's parallel jobs waited for); the frame ends between runs, outside the timing.
// x_serial is the time ratio jobs / serial (goal: at most 0.5 on 8 or more processors).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/gpu_program_parameters.h"

namespace {

constexpr int kItems = 4;
constexpr int kDrawsPerItem = 2500;
constexpr int32_t kColorBuffer = 5;

struct Scene {
  D3D12RenderDevice* device = nullptr;
  ID3D12Resource* target = nullptr;
  D3D12ColorSurface color{};
  D3D12_INPUT_ELEMENT_DESC elements[2]{};
  D3D12VertexLayout layout{};
  D3D12GpuProgram vertex;
  D3D12GpuProgram solid;
  GpuProgramParameters solidParameters;
  DeviceBuffer* vertices = nullptr;
  DeviceBuffer* indices = nullptr;
};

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

bool MakeScene(Scene* scene) {
  static const char* layer = ENGINE_D3D12_LAYER_PATH;
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  SetD3D12LibraryPaths(layer, layer);
  scene->device = static_cast<D3D12RenderDevice*>(CreateD3D12Device(true));
  if (scene->device == nullptr) return false;
  D3D12RenderDevice* device = scene->device;
  SetBackendRenderDevice(device);
  SetCurrentRenderDevice(device);
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = desc.Height = 4;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                            nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&scene->target));
  if (scene->target == nullptr) return false;
  scene->color.Construct();
  scene->color.width = scene->color.height = 4;
  scene->color.resource = scene->target;
  scene->color.viewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  scene->color.linearFormat = scene->color.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  D3D12RenderTargetSet set{};
  set.colors[0] = &scene->color;
  set.colorCount = 1;
  set.cubeFace = set.depthSlice = -1;
  device->binding.SetRenderTargetsAndUnbind(set);
  device->SetViewport({0, 0, 4, 4});

  VertexChannelInfo channels[kVertexChannelCount];
  GetBlitVertexChannels(channels);
  scene->elements[0] = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, channels[0].offset,
                        D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  scene->elements[1] = {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, channels[3].offset,
                        D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  scene->layout.variants[0] = D3D12InputLayout{scene->elements, 2};
  scene->vertex.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  scene->solid.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel);
  scene->solid.cbvCount = 1;
  scene->solidParameters.SetConstantBufferBindIndex(scene->solidParameters.AddConstantBuffer(kColorBuffer, 16, 0), 0);
  const float fill[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  device->GetConstantBuffer(kColorBuffer, 16, fill);
  GpuProgramBindings* programs[6] = {nullptr, &scene->vertex, &scene->solid, nullptr, nullptr, nullptr};
  GpuProgramParameters* parameters[6] = {nullptr, nullptr, &scene->solidParameters, nullptr, nullptr, nullptr};
  device->SetGpuPrograms(programs, parameters, 0);
  device->binding.desired.pipelineKey.vertexLayout = &scene->layout;

  const float quad[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
  const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
  scene->vertices = device->CreateVertexBuffer();
  scene->indices = device->CreateIndexBuffer();
  device->UpdateBuffer(scene->vertices, 0, 0, sizeof(quad), quad, 0);
  device->UpdateBuffer(scene->indices, 0, 0, sizeof(quadIndices), quadIndices, 0);
  return scene->vertices != nullptr && scene->indices != nullptr;
}

void DestroyScene(Scene* scene) {
  D3D12RenderDevice* device = scene->device;
  if (device == nullptr) return;
  device->FinishGpuWork();
  device->DeleteBuffer(scene->vertices);
  device->DeleteBuffer(scene->indices);
  if (scene->target != nullptr) device->ReleaseWhenRetired(scene->target);
  SetCurrentRenderDevice(nullptr);
  ForgetBackendRenderDevice(device);
  DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
  UnloadDirect3D12();
}

void BM_D3D12ParallelRecording(benchmark::State& state) {
  if (GetJobScheduler() == nullptr && !CreateGlobalJobScheduler("bench", "bench.worker", -1)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  Scene scene;
  if (!MakeScene(&scene)) {
    state.SkipWithError("no Direct3D 12 device on lavapipe");
    DestroyScene(&scene);
    return;
  }
  D3D12RenderDevice* device = scene.device;
  const ItemDraws draws{scene.indices, VertexStream{scene.vertices, 20}, DrawRange{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0}};
  int items[kItems] = {0, 1, 2, 3};
  void* pointers[kItems] = {&items[0], &items[1], &items[2], &items[3]};
  // A first frame of each makes the pipeline state, the pooled devices and their contexts.
  device->RunParallelCallbacks(kItems, &DrawItem, pointers, const_cast<ItemDraws*>(&draws), nullptr);
  device->WaitForParallelJobs();
  device->RenderDevice::RunParallelCallbacks(kItems, &DrawItem, pointers, const_cast<ItemDraws*>(&draws), nullptr);
  device->PresentFrame(nullptr);

  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      device->RunParallelCallbacks(kItems, &DrawItem, pointers, const_cast<ItemDraws*>(&draws), nullptr);
      device->WaitForParallelJobs();
    });
    device->PresentFrame(nullptr);
    times.peer += TimeNanoseconds([&] {
      device->RenderDevice::RunParallelCallbacks(kItems, &DrawItem, pointers, const_cast<ItemDraws*>(&draws), nullptr);
    });
    device->PresentFrame(nullptr);
  }
  times.Report(state, "serial", kItems * kDrawsPerItem);
  state.counters["context_devices"] = device->GetContextDevicesMade();
  DestroyScene(&scene);
  DestroyGlobalJobScheduler();
}

BENCHMARK(BM_D3D12ParallelRecording)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
