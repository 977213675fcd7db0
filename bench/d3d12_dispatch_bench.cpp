// Dispatch recording on vkd3d over lavapipe: 10,000 DispatchCompute of one compute program with one
// output buffer and one constant buffer whose values change every dispatch, through the device's
// compute path (constant-buffer slots and dirty mask, root-signature key, compute state application
// with its caches, descriptor tables, constant upload) against a hand-written loop that makes the
// same Direct3D 12 calls on a list of its own with every object made once, for one program. Only
// recording is timed; the device's frame ends between runs, outside the timing. x_plain_d3d12 is
// the time ratio engine / plain per dispatch (goal: at most 2); engine_dispatched is 1 when no
// engine dispatch was skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/d3d12_plain_list.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_compute_programs.h"
#include "graphics/device/render_device_registry.h"

namespace {

constexpr int kDispatches = 10000;
constexpr int32_t kOutput = 1;

// The plain loop's own list, shader-visible heap and mapped constant memory.
struct PlainRecorder {
  D3D12PlainList commands;
  ID3D12DescriptorHeap* views = nullptr;
  ID3D12Resource* constants = nullptr;
  uint8_t* mapped = nullptr;
  uint32_t viewSize = 0;

  bool Make() {
    ID3D12Device* d3d = GetD3D12Device();
    if (!commands.Make()) return false;
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2 * kDispatches + 16,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    d3d->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&views));
    viewSize = d3d->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_UPLOAD;
    const D3D12_RESOURCE_DESC buffer = MakeD3D12BufferDesc(uint64_t{256} * kDispatches);
    d3d->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                 IID_ID3D12Resource, reinterpret_cast<void**>(&constants));
    void* at = nullptr;
    if (constants == nullptr || !D3D12Succeeded(constants->Map(0, nullptr, &at))) return false;
    mapped = static_cast<uint8_t*>(at);
    return views != nullptr;
  }
  void Restart() { commands.Restart(); }
  void Destroy() {
    commands.Destroy();
    if (views != nullptr) views->Release();
    if (constants != nullptr) constants->Release();
  }
};

void BM_D3D12DispatchesChangingConstants(benchmark::State& state) {
  static const char* layer = ENGINE_D3D12_LAYER_PATH;
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  SetD3D12LibraryPaths(layer, layer);
  auto* device = static_cast<D3D12RenderDevice*>(CreateD3D12Device());
  PlainRecorder plain;
  if (device == nullptr || !plain.Make()) {
    state.SkipWithError("no Direct3D 12 device on lavapipe");
    plain.Destroy();
    if (device != nullptr) DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    return;
  }
  SetBackendRenderDevice(device);
  const std::vector<uint8_t> code = MakeD3D12TestScaleProgram(3, 64);
  DeviceHandleCell program{nullptr};
  device->CreateComputeProgram(&program, code.data(), static_cast<int32_t>(code.size()));
  device->CreateComputeBuffer(kOutput, 64, 4, 0);
  BindD3D12TestComputeOutput(device, kOutput);
  DeviceHandleCell constantsCell{nullptr};
  DeviceHandleCell* cells[1] = {&constantsCell};
  const int32_t sizes[1] = {16};
  const int32_t offsets[1] = {0};
  const int32_t slots[1] = {0};
  device->CreateComputeConstantBuffers(1, cells, sizes);
  uint32_t values[4] = {0, 0, 0, 0};

  // One engine dispatch first makes the root signature and pipeline state the plain loop reuses.
  device->SetComputeConstantBuffers(1, cells, 1, 16, values, sizes, offsets, slots);
  device->DispatchCompute(&program, 1, 1, 1);
  const D3D12ComputeState& applied = device->currentContext->appliedCompute;
  if (applied.rootSignature == nullptr || applied.pipelineState == nullptr) {
    state.SkipWithError("the compute pipeline state could not be made");
  } else {
    ID3D12RootSignature* root = applied.rootSignature->rootSignature;
    ID3D12PipelineState* pipeline = applied.pipelineState;
    const uint8_t table = applied.rootSignature->tableIndices[0];
    const uint8_t uavTable = applied.rootSignature->uavIndex;
    const D3D12_CPU_DESCRIPTOR_HANDLE output = FindComputeBuffer(kOutput)->unorderedView.handle;
    const D3D12_GPU_VIRTUAL_ADDRESS constantsAddress = plain.constants->GetGPUVirtualAddress();
    ID3D12Device* d3d = GetD3D12Device();
    device->PresentFrame(nullptr);

    PairedTimes times;
    bool dispatched = true;
    for (auto _ : state) {
      times.engine += TimeNanoseconds([&] {
        for (int i = 0; i < kDispatches; ++i) {
          values[0] = static_cast<uint32_t>(i);
          device->SetComputeConstantBuffers(1, cells, 1, 16, values, sizes, offsets, slots);
          device->DispatchCompute(&program, 1, 1, 1);
        }
      });
      dispatched = dispatched && device->currentContext->IsComputePipelineReady();
      device->PresentFrame(nullptr);
      times.peer += TimeNanoseconds([&] {
        ID3D12GraphicsCommandList* list = plain.commands.list;
        list->SetDescriptorHeaps(1, &plain.views);
        list->SetComputeRootSignature(root);
        list->SetPipelineState(pipeline);
        for (int i = 0; i < kDispatches; ++i) {
          const uint32_t slot = 2 * static_cast<uint32_t>(i);
          values[0] = static_cast<uint32_t>(i);
          memcpy(plain.mapped + 256 * static_cast<size_t>(i), values, sizeof(values));
          const D3D12_CONSTANT_BUFFER_VIEW_DESC view{constantsAddress + 256 * static_cast<uint64_t>(i), 256};
          d3d->CreateConstantBufferView(&view, D3D12PlainCpuAt(plain.views, slot, plain.viewSize));
          d3d->CopyDescriptorsSimple(1, D3D12PlainCpuAt(plain.views, slot + 1, plain.viewSize), output,
                                     D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
          list->SetComputeRootDescriptorTable(table, D3D12PlainGpuAt(plain.views, slot, plain.viewSize));
          list->SetComputeRootDescriptorTable(uavTable, D3D12PlainGpuAt(plain.views, slot + 1, plain.viewSize));
          list->Dispatch(1, 1, 1);
        }
      });
      plain.Restart();
    }
    times.Report(state, "plain_d3d12", kDispatches);
    state.counters["engine_dispatched"] = dispatched ? 1.0 : 0.0;
  }
  device->FinishGpuWork();
  device->DestroyComputeConstantBuffers(1, cells);
  device->DestroyComputeBuffer(kOutput);
  device->DestroyComputeProgram(&program);
  plain.Destroy();
  ForgetBackendRenderDevice(device);
  DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
  UnloadDirect3D12();
}

BENCHMARK(BM_D3D12DispatchesChangingConstants)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
