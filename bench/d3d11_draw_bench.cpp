// Direct3D 11 draws on the in-memory layer: 100,000 DrawBuffers calls that alternate two blend
// states and two textures, one program, against the same draws made on the layer directly with
// every object made once and bound by hand (goal: at most 3 times per draw). The layer checks and
// logs every call on both sides; its log is emptied every thousand draws on both sides alike.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/d3d11/d3d11_texture_records.h"
#include "graphics/d3d11/tests/hand_shaders.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "platform/d3d11/d3d11_layer_control.h"
#include "platform/dynamic_library/os_dynamic_library.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

// Draws per timed run on each side. The per-draw figures divide by this number, so both loops must
// use it.
constexpr int32_t kDraws = 100000;
constexpr int32_t kLogEvery = 1000;
constexpr int32_t kVertices = 24;
constexpr int32_t kIndices = 36;

// Loads the layer once and keeps it loaded for the whole process. The result is null when the
// export is not found, and GetScene then stops before making a device.
D3D11LayerControl* Control() {
  static D3D11LayerControl* control = [] {
    OsLibraryHandle library = OsLoadLibrary(ENGINE_D3D11_LAYER_PATH, nullptr);
    auto get = reinterpret_cast<D3D11LayerGetControlFunction>(OsFindLibrarySymbol(library, kD3D11LayerControlExport));
    return get != nullptr ? get() : nullptr;
  }();
  return control;
}

// The objects both sides draw with. Members stay null if set-up stops early, which is how
// BM_DrawBuffers recognises a scene it cannot use.
struct Scene {
  D3D11RenderDevice* device = nullptr;
  D3D11ShaderProgram* program = nullptr;
  VertexLayoutEntry* layout = nullptr;
  DeviceBuffer* vertices = nullptr;
  DeviceBuffer* indices = nullptr;
  const BlendState* blends[2] = {};
};

// Gives every target the same source and destination factors, and the memset leaves all fields
// outside the targets at zero.
BlendStateDesc Blend(uint8_t source, uint8_t destination) {
  BlendStateDesc desc;
  memset(&desc, 0, sizeof desc);
  for (TargetBlendDesc& target : desc.targets) target = TargetBlendDesc{15, source, destination, 1, 0, 0, 0, 0};
  return desc;
}

// Builds the scene at the first call and keeps it for the life of the process. On failure it
// returns a partly filled scene, never null, so callers have to check the members.
Scene* GetScene() {
  static Scene* scene = [] {
    auto* made = new Scene();
    // The paths have to be set before CreateD3D11Device, which loads from them. They name the same
    // library as Control, so the control object belongs to the layer the device uses.
    SetD3D11LibraryPaths(ENGINE_D3D11_LAYER_PATH, ENGINE_D3D11_LAYER_PATH);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    if (Control() == nullptr || !TextureHandleMap::Create()) return made;
    made->device = static_cast<D3D11RenderDevice*>(CreateD3D11Device());
    if (made->device == nullptr) return made;
    D3D11RenderDevice& device = *made->device;
    // CreateGpuProgramForType is given no device, so the back-end device is registered before the
    // program is made.
    SetBackendRenderDevice(&device);
    std::vector<uint8_t> storage;
    made->program = static_cast<D3D11ShaderProgram*>(
        CreateGpuProgramForType(15, ProgramBlob(HandVertexShader({}, 0x001020F2, 0), storage), 0));
    VertexLayoutKey key{};
    key.channels[kChannelPosition] = {0, 0, 0, 3};
    made->layout = static_cast<VertexLayoutEntry*>(device.CreateVertexLayout(&key));
    made->vertices = device.CreateVertexBuffer();
    const std::vector<float> positions(3 * kVertices, 0.5f);
    device.UpdateBuffer(made->vertices, 0, 0, static_cast<int32_t>(positions.size() * 4), positions.data(), 0);
    made->indices = device.CreateIndexBuffer();
    std::vector<uint16_t> indices(kIndices);
    // Indices wrap at the vertex count: 36 indices over 24 vertices run 0 to 23 and then 0 to 11,
    // so none points past the buffer.
    for (int32_t i = 0; i < kIndices; ++i) indices[static_cast<size_t>(i)] = static_cast<uint16_t>(i % kVertices);
    device.UpdateBuffer(made->indices, 0, 0, static_cast<int32_t>(indices.size() * 2), indices.data(), 0);
    const std::vector<uint8_t> pixels(16, 0x80);
    // Each texture is 2 x 2 pixels of 4 bytes, the 16 bytes in pixels. The ids 21 and 22 are used
    // again for the bindings and the record look-ups in BM_DrawBuffers.
    device.UploadTexture2D(21, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
    device.UploadTexture2D(22, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
    const BlendStateDesc opaque = Blend(1, 0);
    const BlendStateDesc alpha = Blend(5, 6);
    made->blends[0] = device.CreateBlendState(&opaque);
    made->blends[1] = device.CreateBlendState(&alpha);
    GpuProgramBindings* programs[6] = {nullptr, made->program};
    // Applied once here and not again in the timed loops, so program changes are not part of the
    // measured cost.
    device.ApplyGpuPrograms(programs, nullptr, nullptr);
    return made;
  }();
  return scene;
}

// Times the device's draw path against direct context calls that use the same native buffers,
// blend states, views and input layout. The difference is therefore the device's own work per
// draw.
void BM_DrawBuffers(benchmark::State& state) {
  Scene* scene = GetScene();
  if (scene->device == nullptr || scene->program == nullptr || !scene->program->IsValid() || scene->layout == nullptr ||
      scene->blends[0] == nullptr || scene->blends[1] == nullptr) {
    state.SkipWithError("no Direct3D 11 device or program");
    return;
  }
  D3D11RenderDevice& device = *scene->device;
  D3D11LayerControl& control = *Control();
  // The stride of 12 bytes is three floats, matching the position channel of the layout. The peer
  // passes the same stride by hand.
  const VertexStream stream{scene->vertices, 12};
  const DrawRange range{kTopologyTriangles, 0, kIndices, 0, 0, kVertices, 1, 0};
  const TextureBinding textures[2][1] = {{{0, 0, 21}}, {{0, 0, 22}}};

  // The peer: the objects the device made, bound once; per draw only what changes and the draw.
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  ID3D11BlendState* blendObjects[2] = {static_cast<ID3D11BlendState*>(scene->blends[0]->backendHandle),
                                       static_cast<ID3D11BlendState*>(scene->blends[1]->backendHandle)};
  ID3D11ShaderResourceView* views[2] = {FindD3D11TextureRecord(21)->shaderView, FindD3D11TextureRecord(22)->shaderView};
  D3D11_SAMPLER_DESC samplerDesc{};
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.MaxAnisotropy = 1;
  samplerDesc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  samplerDesc.MaxLOD = 1000.0f;
  ID3D11SamplerState* sampler = nullptr;
  // The peer needs a sampler of its own, made outside the timed part and released at the end.
  GetD3D11Device()->CreateSamplerState(&samplerDesc, &sampler);
  // One draw makes the program's input layout, which the peer binds as it is.
  device.DrawBuffers(scene->indices, &stream, 1, &range, 1, scene->layout, 1u << kChannelPosition);
  // Can only be read after the draw above, which also keeps the creation of the layout out of the
  // timings. The pointer is borrowed from the device and is not released here.
  ID3D11InputLayout* inputLayout = device.currentInputLayout;
  control.BeginFrame();
  const float factor[4] = {0, 0, 0, 0};

  RunPaired(
      state, "layer_direct", static_cast<double>(kDraws),
      [&] {
        for (int32_t i = 0; i < kDraws; ++i) {
          // The blend state changes on every draw and the texture on every second one. Draws 0 to
          // 3 use blend and texture pairs (0, 0), (1, 0), (0, 1), (1, 1), and then the cycle
          // repeats.
          device.SetBlendState(scene->blends[i & 1]);
          device.SetTextures(2, 1, textures[(i >> 1) & 1]);
          device.DrawBuffers(scene->indices, &stream, 1, &range, 1, scene->layout, 1u << kChannelPosition);
          // Keeps the log from growing over 100,000 draws. It happens 100 times per run, first at
          // draw 0, and the peer pays the same cost.
          if (i % kLogEvery == 0) control.ClearLog();
        }
      },
      [&] {
        // Both sides share one immediate context, so the peer binds its fixed state again at the
        // start of every run instead of relying on what the device's draws left there.
        ID3D11Buffer* vertexBuffer = static_cast<D3D11Buffer*>(scene->vertices)->GetNative();
        const uint32_t stride = 12;
        const uint32_t offset = 0;
        context->IASetInputLayout(inputLayout);
        // The 16-bit format must match the uint16_t indices uploaded in GetScene.
        context->IASetIndexBuffer(static_cast<D3D11Buffer*>(scene->indices)->GetNative(), DXGI_FORMAT_R16_UINT, 0);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(static_cast<ID3D11VertexShader*>(scene->program->shader), nullptr, 0);
        context->PSSetSamplers(0, 1, &sampler);
        for (int32_t i = 0; i < kDraws; ++i) {
          // Set again for each draw although the buffer stays the same, so this call is part of
          // the peer's cost per draw.
          context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
          context->OMSetBlendState(blendObjects[i & 1], factor, 0xFFFFFFFFu);
          context->PSSetShaderResources(0, 1, &views[(i >> 1) & 1]);
          context->DrawIndexed(kIndices, 0, 0);
          if (i % kLogEvery == 0) control.ClearLog();
        }
      });
  if (inputLayout == nullptr) state.SkipWithError("no input layout was made");
  // A refused draw skips work and would make the timings meaningless, so one is enough to turn the
  // result into an error that carries the layer's first reason.
  if (control.GetDrawCounters().rejectedDraws != 0) {
    // Static, so the text outlives this function.
    static std::string reason;
    reason = std::string("the layer refused draws: ") + control.GetRejectedDraw(0);
    state.SkipWithError(reason.c_str());
  }
  if (sampler != nullptr) sampler->Release();
  control.BeginFrame();
}

// The iteration count is fixed at three because each run already makes 100,000 draws; wall-clock
// time is reported.
BENCHMARK(BM_DrawBuffers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
