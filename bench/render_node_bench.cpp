// Filling render nodes: 20,000 renderers with two materials each filled into a queue with the base
// fill (block copy, sheet reference, probe inputs, two material entries from the scratch arena),
// against a plain loop that copies the same transform block into the same nodes with memcpy. Both
// are timed in turn in each iteration (one frame: the queue filled, then cleared). Goal: at most 3x
// the plain copy, and no allocation from the C library's heap after the first frame, counted by a
// malloc hook in this program.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/c_heap_call_counter.h"
#include "bench/ratio_reporter.h"
#include "foundation/memory/block_layout.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"

// Every call into the C library's allocator while counting is on.
namespace {
std::atomic<bool>& gCounting = c_heap_counter::counting;
std::atomic<size_t>& gMallocCalls = c_heap_counter::calls;
}  // namespace

namespace {

constexpr int kRenderers = 20000;
// The queue lives for one view render: its nodes and scratch blocks come from the frame heap.
constexpr MemoryTag kQueueTag = kMemoryTagFrame;

class BenchRenderer : public Renderer {
 public:
  BenchRenderer() : Renderer(1, kMemoryTagDefault, 0) {}
  void UpdateLocalBounds() override { block.localBounds = AABB{{0, 0, 0}, {1, 1, 1}}; }
};

struct Fixture {
  NullRenderDevice device;
  Entity* owner = nullptr;
  std::vector<BenchRenderer*> renderers;
  RenderNodeQueue queue;
  std::vector<RenderNode> plainNodes;

  Fixture() {
    DefineShaderClass();
    DefineMaterialClass();
    DefineRendererClass();
    StartObjectSystem();
    ShaderPropertyName::InitializeRegistry();
    InitializeShaderSystem();
    SetCurrentRenderDevice(&device);
    auto* data = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    subShader->AddPass(NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal));
    data->AddSubShader(subShader);
    auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->compiledState = reinterpret_cast<CompiledShader*>(data);
    Material* materials[2] = {Material::CreateForShader(shader), Material::CreateForShader(shader)};
    owner = CreateEntityWithComponents(CoreString("renderers"), "TransformComponent", nullptr);
    renderers.reserve(kRenderers);
    for (int i = 0; i < kRenderers; ++i) {
      auto* renderer = new BenchRenderer();
      renderer->SetOwner(owner);
      renderer->SetMaterialCount(2);
      renderer->SetMaterialAt(materials[0]->GetObjectId(), 0);
      renderer->SetMaterialAt(materials[i % 7 == 0 ? 0 : 1]->GetObjectId(), 1);
      if (i % 4 == 0) renderer->MakePropertySheetUnique();
      renderers.push_back(renderer);
    }
    queue.Construct(kQueueTag);
    plainNodes.resize(kRenderers);
  }

  // One frame of the engine: the queue filled from every renderer, then cleared.
  void FillFrame() {
    queue.Resize(kRenderers);
    LinearBlockWriter writer;
    writer.Construct(&queue.arena);
    RenderNode* nodes = queue.Nodes();
    for (int i = 0; i < kRenderers; ++i) {
      renderers[static_cast<size_t>(i)]->FillRenderNode(nodes, RenderNodeFillArguments{renderers[static_cast<size_t>(i)], 1.0f, i, &writer});
    }
    benchmark::DoNotOptimize(nodes);
    benchmark::ClobberMemory();
    queue.Destroy();
    queue.Construct(kQueueTag);
  }
  void CopyFrame() {
    RenderNode* nodes = plainNodes.data();
    for (int i = 0; i < kRenderers; ++i) {
      std::memcpy(&nodes[i].block, &renderers[static_cast<size_t>(i)]->block, sizeof(RenderableBlock));
    }
    benchmark::DoNotOptimize(nodes);
    benchmark::ClobberMemory();
  }
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

void BM_RenderNodeFill(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  fixture.FillFrame();  // the first frame sizes the heaps
  gMallocCalls = 0;
  gCounting = true;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { fixture.FillFrame(); });
    times.peer += TimeNanoseconds([&] { fixture.CopyFrame(); });
    MemoryFrameMaintenance(false);  // the end of the game's frame
  }
  gCounting = false;
  if (gMallocCalls.load() != 0) state.SkipWithError("the fill allocated from the C library's heap after the first frame");
  times.Report(state, "memcpy", kRenderers);
  state.counters["heap_allocations_per_frame"] =
      static_cast<double>(gMallocCalls.load()) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRenderers);
}

BENCHMARK(BM_RenderNodeFill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
