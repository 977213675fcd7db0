// Direct3D 9 constants on the in-memory layer: 10,000 draws, each setting three vector parameters of
// four registers (4-7, 8-11, 12-15) of one vertex program through the program's values, the
// register shadow and the upload before the draw, against one SetVertexShaderConstantF per parameter
// on the layer directly before the same draw (goal: at most 1.2 times the time and at most a third
// of the layer's constant calls). The layer logs every call on both sides; its log is emptied every
// thousand draws on both sides alike. The device is made for a stand-in window id.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "platform/d3d9/d3d9_layer_control.h"
#include "platform/dynamic_library/os_dynamic_library.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// An even count matters here: a run ends on value set 1 and the next starts on set 0, so the
// parameter values change between consecutive engine draws, even across runs.
constexpr int32_t kDraws = 10000;
constexpr int32_t kLogEvery = 1000;
constexpr int32_t kParameters = 3;

// Loads the layer from the same path the device is given, so the log and counters read here belong
// to the layer under test. The lookup runs once and the library is not closed, which keeps the
// pointer usable for the whole process. Null means the export was not found.
D3D9LayerControl* Control() {
  static D3D9LayerControl* control = [] {
    OsLibraryHandle library = OsLoadLibrary(ENGINE_D3D9_LAYER_PATH, nullptr);
    auto get = reinterpret_cast<D3D9LayerGetControlFunction>(OsFindLibrarySymbol(library, kD3D9LayerControlExport));
    return get != nullptr ? get() : nullptr;
  }();
  return control;
}

// Built once by GetScene and kept until the process ends. After a failed setup step the later
// members stay null, so the benchmark checks them before drawing.
struct Scene {
  D3D9RenderDevice* device = nullptr;
  D3D9VertexProgram* program = nullptr;
  GpuProgramParameters* parameters = nullptr;
  // Two value streams of the three parameters with different values, alternated.
  std::vector<uint8_t> streams[2];
  // Indexed by value set, parameter and float. These are the same numbers the streams carry, laid
  // out so that the direct side can pass one parameter's 16 floats per call.
  float values[2][kParameters][16];
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
};

// Appends the four bytes in native order. The offset is taken before the resize and the pointer
// after it, because growing the vector may move its storage.
void Word(std::vector<uint8_t>& out, uint32_t value) {
  const size_t at = out.size();
  out.resize(at + 4);
  memcpy(out.data() + at, &value, 4);
}

Scene* GetScene() {
  static Scene* scene = [] {
    auto* made = new Scene();
    SetD3D9LibraryPath(ENGINE_D3D9_LAYER_PATH);
    SetD3D9CreationWindow(1, 64, 64);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    // Returning here leaves the device null, so a caller that sees a device also knows that
    // Control() is not null.
    if (Control() == nullptr || !TextureHandleMap::Create()) return made;
    made->device = static_cast<D3D9RenderDevice*>(CreateD3D9Device(false));
    if (made->device == nullptr) return made;
    SetBackendRenderDevice(made->device);
    const uint32_t tokens[] = {0xFFFE0200u, 0x0200001Fu, 0x80000000u, 0x900F0000u, 0x03000002u,
                               0xC00F0000u, 0x90E40000u, 0xA0E40004u, 0x0000FFFFu};
    DynamicArray<uint8_t, 4> blob;
    // Elements are single bytes, so the reserve and the size are both the byte count of the
    // tokens, 36.
    blob.ReserveElements(sizeof(tokens));
    blob.size = sizeof(tokens);
    memcpy(blob.data, tokens, sizeof(tokens));
    made->program = static_cast<D3D9VertexProgram*>(CreateGpuProgramForType(kD3D9ProgramTypeVertex2, blob, 0));
    blob.FreeStorage();
    made->parameters = new GpuProgramParameters();
    for (int32_t p = 0; p < kParameters; ++p) {
      // Names are p + 1 and registers start at 4 + 4p: the last parameter, p = 2, has name 3 and
      // starts at register 12.
      made->parameters->AddValue(p + 1, 4 + 4 * p, 4, kD3D9RegisterSetFloat, 4, -1, nullptr);
    }
    made->parameters->Finalize();
    const ValueParameterList& list = made->parameters->GetLooseList();
    for (int v = 0; v < 2; ++v) {
      for (uint32_t index = 0; index < list.values.size; ++index) {
        // The stream refers to values by their index in the finalized list, so the parameter is
        // recovered from the name instead of assuming that the list kept the order of adding.
        const int32_t p = list.values[index].name - 1;
        // The shift binds before the or: index 2 gives 0x00040002, with the index in the low half
        // and 4 in the high half.
        Word(made->streams[v], index | 4u << 16);
        for (int f = 0; f < 16; ++f) {
          // The sets differ by 100 in every float: parameter 2, float 15 is 47 in set 0 and 147 in
          // set 1.
          made->values[v][p][f] = static_cast<float>(v * 100 + p * 16 + f);
          uint32_t bits;
          memcpy(&bits, &made->values[v][p][f], 4);
          Word(made->streams[v], bits);
        }
      }
      Word(made->streams[v], kValueStreamBlockEnd);
      Word(made->streams[v], 0);
      Word(made->streams[v], 0xFFFFFFFFu);
    }
    IDirect3DDevice9* native = GetD3D9Device();
    // 36 bytes hold three 12-byte positions, one triangle, matching the stride and the primitive
    // count used by the draws.
    native->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &made->vertices, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {kD3DDeclarationEndStream, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
    native->CreateVertexDeclaration(elements, &made->declaration);
    return made;
  }();
  return scene;
}

void BM_VertexConstantsPerDraw(benchmark::State& state) {
  Scene* scene = GetScene();
  if (scene->device == nullptr || scene->program == nullptr || !scene->program->IsValid() ||
      scene->vertices == nullptr || scene->declaration == nullptr) {
    state.SkipWithError("no Direct3D 9 device or program");
    return;
  }
  D3D9RenderDevice& device = *scene->device;
  D3D9LayerControl& control = *Control();
  IDirect3DDevice9* native = GetD3D9Device();
  // Programs, parameter sets and streams share one slot index, so the vertex program's entries
  // must all sit at index 1.
  GpuProgramBindings* programs[6] = {nullptr, scene->program};
  GpuProgramParameters* sets[6] = {nullptr, scene->parameters};
  native->BeginScene();
  native->SetStreamSource(0, scene->vertices, 0, 12);
  native->SetVertexDeclaration(scene->declaration);
  auto engineDraws = [&](int32_t draws) {
    for (int32_t i = 0; i < draws; ++i) {
      const uint8_t* streams[6] = {nullptr, scene->streams[i & 1].data()};
      device.ApplyGpuPrograms(programs, sets, streams);
      // Draws go straight to the native device, so pending state has to be applied by hand before
      // each one.
      device.ApplyPendingState();
      native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
      // Clears after draws 0, 1000, 2000 and so on, so draw 0 never remains in the log.
      if (i % kLogEvery == 0) control.ClearLog();
    }
  };
  auto peerDraws = [&](int32_t draws) {
    // Set once outside the loop, so the direct side pays only for constants and draws.
    native->SetVertexShader(scene->program->shader);
    for (int32_t i = 0; i < draws; ++i) {
      for (int32_t p = 0; p < kParameters; ++p) {
        native->SetVertexShaderConstantF(static_cast<uint32_t>(4 + 4 * p), scene->values[i & 1][p], 4);
      }
      native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
      if (i % kLogEvery == 0) control.ClearLog();
    }
  };
  RunPaired(state, "layer_direct", static_cast<double>(kDraws), [&] { engineDraws(kDraws); },
            [&] { peerDraws(kDraws); });
  // The layer's constant calls per draw on each side, counted over a short untimed run.
  constexpr int32_t kCounted = 100;
  control.ClearLog();
  engineDraws(kCounted);
  const double engineCalls = control.CountCalls("SetVertexShaderConstantF");
  control.ClearLog();
  peerDraws(kCounted);
  const double peerCalls = control.CountCalls("SetVertexShaderConstantF");
  // The clear after draw 0 drops that draw's calls, leaving 99 of the 100 draws in the log. The
  // direct side thus gives 297 / 99 = 3.
  state.counters["engine_calls_per_draw"] = engineCalls / (kCounted - 1);
  state.counters["layer_direct_calls_per_draw"] = peerCalls / (kCounted - 1);
  if (control.GetRejectedDraws() != 0) state.SkipWithError("the layer refused draws");
  native->EndScene();
  control.ClearLog();
}

BENCHMARK(BM_VertexConstantsPerDraw)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The heaps come first because the scene is built lazily, inside the benchmark's first run.
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
