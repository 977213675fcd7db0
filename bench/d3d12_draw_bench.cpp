// Draw recording on vkd3d over lavapipe: 10,000 DrawBuffers of one mesh (the blit quad's four
// vertices and six indices) through the device's draw path (topology check, built-in matrices,
// state application with its caches, descriptor tables, buffer binding) against a hand-written loop
// that makes the same Direct3D 12 calls on a list of its own with every object made once: (a) with
// identical state (the solid-colour program and its constant buffer), (b) changing the one
// material texture every draw (the blit program, two textures in turn). Only recording is timed;
// the device's frame ends between runs, outside the timing. x_plain_d3d12 is the time ratio
// engine / plain (goal for (a): at most 2); engine_drew is 1 when no engine draw was skipped.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/d3d12_bench_scene.h"
#include "bench/d3d12_plain_list.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int kDraws = 10000;
// The shared scene, with the blit program and two textures it reads in turn (ids 100 and 101).
struct Scene : D3D12BenchScene {
  D3D12GpuProgram textured;
  ID3D12Resource* textures[2] = {};
  D3D12TextureRecord records[2]{};
};

bool MakeScene(Scene* scene) {
  if (!MakeD3D12BenchScene(scene, false, ENGINE_D3D12_LAYER_PATH)) return false;
  D3D12RenderDevice* device = scene->device;
  scene->textured.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitPixel);
  scene->textured.srvCount = 1;
  scene->textured.samplerCount = 1;
  TextureHandleMap::Create();
  for (int i = 0; i < 2; ++i) {
    scene->textures[i] = MakeD3D12BenchTexture(false);
    D3D12TextureRecord& record = scene->records[i];
    record.Construct();
    record.resource = scene->textures[i];
    record.shaderView = device->GetViewDescriptorAllocator().Allocate();
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = 1;
    GetD3D12Device()->CreateShaderResourceView(record.resource, &view, record.shaderView.handle);
    TextureHandleMap::Set(100 + i, &record);
  }
  return scene->textures[0] != nullptr && scene->textures[1] != nullptr;
}

void DestroyScene(Scene* scene) {
  D3D12RenderDevice* device = scene->device;
  if (device == nullptr) return;
  device->FinishGpuWork();
  for (int i = 0; i < 2; ++i) {
    device->GetViewDescriptorAllocator().Free(&scene->records[i].shaderView);
    if (scene->textures[i] != nullptr) device->ReleaseWhenRetired(scene->textures[i]);
  }
  TextureHandleMap::Destroy();
  DestroyD3D12BenchScene(scene);
}

// The plain loop's own list and shader-visible heaps.
struct PlainRecorder {
  D3D12PlainList commands;
  ID3D12DescriptorHeap* views = nullptr;
  ID3D12DescriptorHeap* samplers = nullptr;
  uint32_t viewSize = 0;
  uint32_t samplerSize = 0;

  bool Make() {
    ID3D12Device* d3d = GetD3D12Device();
    if (!commands.Make()) return false;
    D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2 * kDraws + 16,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    d3d->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&views));
    desc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2048, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    d3d->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&samplers));
    viewSize = d3d->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerSize = d3d->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    return views != nullptr && samplers != nullptr;
  }
  void Restart() { commands.Restart(); }
  void Destroy() {
    commands.Destroy();
    if (views != nullptr) views->Release();
    if (samplers != nullptr) samplers->Release();
  }
};

void RunDraws(benchmark::State& state, bool changeTexture) {
  Scene scene;
  PlainRecorder plain;
  if (!MakeScene(&scene) || !plain.Make()) {
    state.SkipWithError("no Direct3D 12 device on lavapipe");
    DestroyScene(&scene);
    return;
  }
  D3D12RenderDevice* device = scene.device;
  GpuProgramBindings* programs[6] = {nullptr, &scene.vertex, changeTexture ? &scene.textured : &scene.solid,
                                     nullptr, nullptr, nullptr};
  GpuProgramParameters* parameters[6] = {nullptr, nullptr, changeTexture ? nullptr : &scene.solidParameters,
                                         nullptr, nullptr, nullptr};
  device->SetGpuPrograms(programs, parameters, 0);
  const VertexStream stream{scene.vertices, 20};
  const DrawRange range{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0};
  // One engine draw first makes the root signature and pipeline state the plain loop reuses.
  device->binding.desired.pipelineKey.vertexLayout = &scene.layout;
  D3D12_VERTEX_BUFFER_VIEW vertexView{device->GetNativeBuffer(scene.vertices)->GetGPUVirtualAddress(), 80, 20};
  D3D12_INDEX_BUFFER_VIEW indexView{device->GetNativeBuffer(scene.indices)->GetGPUVirtualAddress(), 12,
                                    DXGI_FORMAT_R16_UINT};
  device->DrawNativeBuffers(&vertexView, 1, &indexView, &range, 1, &scene.layout);
  const D3D12DrawState& applied = device->currentContext->applied;
  if (applied.rootSignature == nullptr || applied.pipelineState == nullptr) {
    state.SkipWithError("the pipeline state could not be made");
    plain.Destroy();
    DestroyScene(&scene);
    return;
  }
  ID3D12RootSignature* root = applied.rootSignature->rootSignature;
  ID3D12PipelineState* pipeline = applied.pipelineState;
  const uint8_t table = applied.rootSignature->tableIndices[kD3D12StagePixel];
  const uint8_t samplerTable = applied.rootSignature->samplerIndices[kD3D12StagePixel];
  const D3D12ConstantBlock* block = device->constantBlocks->Find(kD3D12BenchColorBuffer, 16);
  const D3D12_CONSTANT_BUFFER_VIEW_DESC constants{block != nullptr ? block->gpuAddress : 0, 256};
  const D3D12_CPU_DESCRIPTOR_HANDLE sampler = GetD3D12DefaultSamplerHandle();
  ID3D12Device* d3d = GetD3D12Device();
  device->PresentFrame(nullptr);

  PairedTimes times;
  bool drawn = true;  // every engine run ended with a pipeline state to draw with (none skipped)
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kDraws; ++i) {
        if (changeTexture) {
          const TextureBinding binding{0, 0, 100 + (i & 1)};
          device->SetTextures(2, 1, &binding);
        }
        device->DrawBuffers(scene.indices, &stream, 1, &range, 1, nullptr, 0);
      }
    });
    drawn = drawn && device->currentContext->IsPipelineReady();
    device->PresentFrame(nullptr);
    times.peer += TimeNanoseconds([&] {
      ID3D12GraphicsCommandList* list = plain.commands.list;
      ID3D12DescriptorHeap* heaps[2] = {plain.views, plain.samplers};
      list->SetDescriptorHeaps(2, heaps);
      list->SetGraphicsRootSignature(root);
      list->SetPipelineState(pipeline);
      const D3D12_CPU_DESCRIPTOR_HANDLE rtv = device->renderTargetHeap.cpuStart;
      list->OMSetRenderTargets(1, &rtv, TRUE, nullptr);
      const D3D12_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
      const D3D12_RECT scissor{0, 0, 4, 4};
      list->RSSetViewports(1, &viewport);
      list->RSSetScissorRects(1, &scissor);
      if (changeTexture) {
        d3d->CopyDescriptorsSimple(1, D3D12PlainCpuAt(plain.samplers, 0, plain.samplerSize), sampler,
                                   D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
      }
      for (int i = 0; i < kDraws; ++i) {
        const uint32_t slot = static_cast<uint32_t>(i);
        if (changeTexture) {
          d3d->CopyDescriptorsSimple(1, D3D12PlainCpuAt(plain.views, slot, plain.viewSize), scene.records[i & 1].shaderView.handle,
                                     D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
          list->SetGraphicsRootDescriptorTable(samplerTable, D3D12PlainGpuAt(plain.samplers, 0, plain.samplerSize));
        } else {
          d3d->CreateConstantBufferView(&constants, D3D12PlainCpuAt(plain.views, slot, plain.viewSize));
        }
        list->SetGraphicsRootDescriptorTable(table, D3D12PlainGpuAt(plain.views, slot, plain.viewSize));
        list->IASetVertexBuffers(0, 1, &vertexView);
        list->IASetIndexBuffer(&indexView);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        list->DrawIndexedInstanced(6, 1, 0, 0, 0);
      }
    });
    plain.Restart();
  }
  times.Report(state, "plain_d3d12", kDraws);
  state.counters["engine_drew"] = drawn ? 1.0 : 0.0;
  plain.Destroy();
  DestroyScene(&scene);
}

void BM_D3D12DrawsIdenticalState(benchmark::State& state) { RunDraws(state, false); }
void BM_D3D12DrawsChangingTexture(benchmark::State& state) { RunDraws(state, true); }

BENCHMARK(BM_D3D12DrawsIdenticalState)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_D3D12DrawsChangingTexture)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
