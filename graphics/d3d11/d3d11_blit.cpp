// The shader blit: a quad over the whole bound target that samples a view through the blit
// programs, with opaque blending, no depth test and no culling.
#include <cstddef>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_blit_programs.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"

namespace {

// Row of the per-stage texture, sampler and view caches that belongs to the pixel stage;
// DrawBlitQuad resets slot 0 of it.
constexpr int32_t kPixelStage = 2;
constexpr uint8_t kDepthAlways = 8;
// The vertex program passes z through with w = 1, so every corner lands at depth 0.5, inside
// Direct3D's 0 to 1 clip range.
constexpr float kBlitDepth = 0.5f;

// Tightly packed, 20 bytes: position at 0, uv at 12. The chunk stride and the layout key in
// DrawBlitQuad both rely on this.
struct BlitVertex {
  float position[3];
  float uv[2];
};

// Makes one blit shader from its container; a failure is reported with the result code.
template <typename Shader>
bool CreateBlitShader(HRESULT (ID3D11Device::*create)(const void*, size_t, ID3D11ClassLinkage*, Shader**),
                      const std::vector<uint8_t>& program, Shader** out, const char* name) {
  // An existing shader is kept, so the call can be repeated.
  if (*out != nullptr) return true;
  const HRESULT result = (GetD3D11Device()->*create)(program.data(), program.size(), nullptr, out);
  if (!Succeeded(result) || *out == nullptr) {
    ENGINE_ERROR("Direct3D 11: the %s cannot be made (0x%08X)", name, static_cast<uint32_t>(result));
    *out = nullptr;
    return false;
  }
  SetDebugObjectName(*out, name);
  return true;
}

}  // namespace

// Called for every blit, it makes only what is still missing. If the pixel shader fails, the
// vertex shader stays and the next call tries the pixel shader alone.
bool D3D11RenderDevice::CreateBlitPrograms() {
  if (GetD3D11Device() == nullptr) return false;
  if (blitVertexShader == nullptr) {
    const std::vector<uint8_t> vertex = MakeBlitVertexProgram();
    // The signature comes from the same bytes as the shader, since an input layout must match the
    // vertex shader's inputs; DrawBlitQuad passes it on as currentInputSignature.
    blitSignature = InternInputSignature(sharedMaps, vertex.data(), vertex.size());
    if (!CreateBlitShader(&ID3D11Device::CreateVertexShader, vertex, &blitVertexShader, "blit vertex shader")) {
      return false;
    }
  }
  return blitPixelShader != nullptr ||
         CreateBlitShader(&ID3D11Device::CreatePixelShader, MakeBlitPixelProgram(), &blitPixelShader,
                          "blit pixel shader");
}

// The signature is interned in sharedMaps, so it is only forgotten here, while the layout is owned
// and deleted under the tag it was allocated with. The next blit builds everything again.
void D3D11RenderDevice::ReleaseBlitPrograms() {
  ReleaseAndClear(blitVertexShader);
  ReleaseAndClear(blitPixelShader);
  blitSignature = nullptr;
  if (blitLayout != nullptr) DeleteTagged(blitLayout, kMemoryTagVertexLayouts);
  blitLayout = nullptr;
}

// Sets the fixed state, binds the blit shaders, streams four corners and draws them with the view
// in pixel slot 0. The rect holds left, top, right and bottom in texture coordinates. The early
// returns after the state calls leave the new blend, depth and raster states set.
void D3D11RenderDevice::DrawBlitQuad(const float rect[4], ID3D11ShaderResourceView* view) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || view == nullptr) return;
  BlendStateDesc blend{};
  for (TargetBlendDesc& target : blend.targets) target = {0xF, 1, 0, 1, 0, 0, 0, 0};
  SetBlendState(CreateBlendState(&blend));
  const DepthStateDesc depth{0, kDepthAlways};
  SetDepthState(CreateDepthState(&depth));
  const RasterStateDesc raster{0, 0, 0.0f};
  SetRasterState(CreateRasterState(&raster));
  if (!CreateBlitPrograms()) return;

  // No stage program stays applied, so the pending-state step leaves the blit shaders bound.
  for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
    stagePrograms[stage] = nullptr;
    stageParameters[stage] = nullptr;
    boundShaders[stage] = nullptr;
  }
  context->VSSetShader(blitVertexShader, nullptr, 0);
  context->PSSetShader(blitPixelShader, nullptr, 0);
  currentInputSignature = blitSignature;

  // The four corners go through the dynamic vertex buffer with a declaration of their own: the
  // immediate builder takes its declaration from the layout cache, which a device cannot rely on.
  DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
  ChunkHandle chunk = kNoChunk;
  if (buffer == nullptr || !buffer->AcquireChunk(sizeof(BlitVertex), 4, 0, kTopologyQuads, &chunk) ||
      chunk.vertexPointer == nullptr) {
    return;
  }
  const float left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  // The vertex program turns (0, 1) into clip position (-1, 1), the target's upper left, so
  // `bottom` is sampled along the upper edge and `top` along the lower one.
  const BlitVertex corners[4] = {{{0, 0, kBlitDepth}, {left, top}},
                                 {{0, 1, kBlitDepth}, {left, bottom}},
                                 {{1, 1, kBlitDepth}, {right, bottom}},
                                 {{1, 0, kBlitDepth}, {right, top}}};
  // The corners are written while the chunk is held; it is then released with its 4 vertices, and
  // only after that drawn.
  std::memcpy(chunk.vertexPointer, corners, sizeof corners);
  buffer->ReleaseChunk(&chunk, 4, 0);
  // Built on the first blit and kept until ReleaseBlitPrograms. Both channels read stream 0: three
  // floats at offset 0, two at offset 12.
  if (blitLayout == nullptr) {
    VertexLayoutKey key{};
    key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    key.channels[kChannelTexCoord0] = {0, static_cast<uint8_t>(offsetof(BlitVertex, uv)), kVertexFormatFloat32, 2};
    blitLayout = NewTagged<VertexLayoutEntry>(kMemoryTagVertexLayouts, 0u, key);
  }
  VertexLayoutEntry* declaration = blitLayout;
  const uint32_t channels = (1u << kChannelPosition) | (1u << kChannelTexCoord0);

  context->PSSetShaderResources(0, 1, &view);
  ID3D11SamplerState* sampler = GetBlitSampler(resources, 0);
  context->PSSetSamplers(0, 1, &sampler);
  // The view and sampler went straight to the context, so what the caches remember for this slot
  // no longer holds and must not be trusted by a later bind.
  textureCache[kPixelStage][0] = -1;
  samplerCache[kPixelStage][0] = -1;
  resources.remembered[kPixelStage][0] = nullptr;
  resources.boundTextures[kPixelStage][0] = 0;
  if (declaration != nullptr) buffer->DrawChunk(chunk, &channels, channels, declaration, nullptr, 0);
  // Direct3D 11 does not let a resource be shader input and render target at once, so the view is
  // unbound in case its texture is rendered to next.
  ID3D11ShaderResourceView* none = nullptr;
  context->PSSetShaderResources(0, 1, &none);
}
