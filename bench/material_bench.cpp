// Pass application through a material's pass cache on the threaded device: a cached ApplyPass hit
// (the keyword scope, one look-up and the replay of the recorded command list) against an uncached
// ShaderPass::Apply of the same pass, which selects the variants and sends the programs, values and
// states each time. Goal: a hit costs the applying thread at most half the uncached application.
#include <benchmark/benchmark.h>

#include "bench/bench_shader.h"
#include "bench/bench_support.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"

namespace {

constexpr int kApplicationsPerIteration = 1000;

struct Fixture {
  NullRenderDevice backend;
  RenderWorker worker;
  ThreadedRenderDevice* device = nullptr;
  ShaderRenderState state;
  ShaderPass* pass = nullptr;
  Shader* shader = nullptr;
  Material* material = nullptr;

  Fixture() {
    DefineShaderClass();
    DefineMaterialClass();
    StartObjectSystem();
    ShaderPropertyName::InitializeRegistry();
    InitializeShaderSystem();
    worker.Start([](void* backendDevice) -> RenderDevice* { return static_cast<NullRenderDevice*>(backendDevice); },
                 &backend, false);
    device = new ThreadedRenderDevice(&worker);
    SetCurrentRenderDevice(device);
    state.Construct();
    state.globalValues.SetFloat(ShaderPropertyName::IdFromString("_Time"), 1.0f);

    auto* defaults = NewTagged<ShaderValueSheet>(kMemoryTagShaderRuntime);
    defaults->Construct(kMemoryTagShaderRuntime);
    defaults->referenceCount = 0;
    for (const char* name : {"_A", "_B", "_C", "_D"}) defaults->SetFloat(ShaderPropertyName::IdFromString(name), 0.5f);
    defaults->SetVector(ShaderPropertyName::IdFromString("_Tint"), {1, 1, 1, 1});
    shader = NewOnePassBenchShader(defaults, &pass);
    material = Material::CreateForShader(shader);
    material->ApplyPass(0, &state);  // recorded: what follows are hits
  }
  // The worker catches up outside both times: what is measured is the applying thread's cost,
  // which is what the cache saves (the back-end runs the same calls either way).
  void Drain() { device->WaitForFence(device->InsertFence()); }
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

// The cached hits and the uncached applications in turn in every iteration.
void BM_MaterialApplyPassCachedHit(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  MaterialValueBlock* block = fixture.material->AcquireProperties();
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kApplicationsPerIteration; ++i) {
        benchmark::DoNotOptimize(fixture.material->ApplyPass(0, &fixture.state));
      }
    });
    fixture.Drain();
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kApplicationsPerIteration; ++i) {
        benchmark::DoNotOptimize(fixture.pass->Apply(block->renderStateKey, &block->sheet, &fixture.state,
                                                     fixture.shader, 0, nullptr, nullptr));
      }
    });
    fixture.Drain();
  }
  block->Release();
  times.Report(state, "uncached_apply", kApplicationsPerIteration);
  state.SetItemsProcessed(state.iterations() * kApplicationsPerIteration);
}

BENCHMARK(BM_MaterialApplyPassCachedHit);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv);
}
