// The plain keys that describe a pipeline state, and their conversion into the Direct3D 12
// descriptions. The pipeline cache hashes and compares every byte of a key, so a key is zero-filled
// (ResetD3D12GraphicsPipelineKey, ResetD3D12ComputePipelineKey) before any field is set: padding
// then never tells two equal keys apart. Render states are the interned records of the state caches,
// compared by address. Depth is kept reversed: depth comparisons are turned round and biases negated;
// stencil comparisons keep their meaning.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_vertex_layout.h"
#include "graphics/device/device_types.h"
#include "platform/d3d12/d3d12_api.h"
#include "graphics/vertex_channels/vertex_format.h"

// The shader stages of a key and of a root-signature key, in this order.
enum D3D12ShaderStage : int32_t {
  kD3D12StageVertex = 0,
  kD3D12StagePixel = 1,
  kD3D12StageGeometry = 2,
  kD3D12StageHull = 3,
  kD3D12StageDomain = 4,
  kD3D12StageCount = 5
};

// Flags of a graphics key.
constexpr uint32_t kD3D12KeyWindingMask = 0x7;  // an odd number set flips the front face
constexpr uint32_t kD3D12KeyWireframe = 0x8;
constexpr uint32_t kD3D12KeyLayoutVariantShift = 4;  // bits 4 to 6
constexpr uint32_t kD3D12KeyLayoutVariantMask = 0x70;
constexpr int32_t kD3D12NoCullOverride = -1;

// The engine's six primitive topologies.
constexpr int32_t kD3D12TopologyCount = 6;

struct D3D12GraphicsPipelineKey {
  ID3D12RootSignature* rootSignature;
  // Vertex, pixel, geometry, hull and domain stages; null when absent. The addresses name the
  // programs' stages, so the pipeline states of a program can be found again when it goes.
  const D3D12ShaderBytecode* stages[kD3D12StageCount];
  uint32_t renderTargetFormats[8];  // DXGI formats, 0 for an empty slot
  uint32_t depthStencilFormat;      // 0 without a depth target
  uint32_t reserved;                // always 0: keeps the pointers below aligned without a hole
  const D3D12VertexLayout* vertexLayout;
  const BlendState* blendState;
  const RasterState* rasterState;
  const DepthState* depthState;
  const StencilState* stencilState;
  uint32_t sampleCount;
  int32_t topology;
  float depthBias;      // added to the raster record's bias
  float slopeBias;      // added to the raster record's slope-scaled bias
  int32_t cullOverride;  // kD3D12NoCullOverride, or the cull mode replacing the raster record's
  uint32_t flags;
};
static_assert(sizeof(D3D12GraphicsPipelineKey) == 152, "a graphics pipeline key has no padding");

// The compute key is the description itself; its shader's bytecode pointer names the shader.
using ComputePipelineKey = D3D12_COMPUTE_PIPELINE_STATE_DESC;
static_assert(sizeof(ComputePipelineKey) == 56);

// Every byte 0, then no cull override and one sample.
void ResetD3D12GraphicsPipelineKey(D3D12GraphicsPipelineKey* key);
// Every byte 0 (holes included), then the root signature and the shader's bytecode.
void ResetD3D12ComputePipelineKey(ComputePipelineKey* key, ID3D12RootSignature* rootSignature, const void* bytecode,
                                  size_t size);

void FillGraphicsPipelineDesc(const D3D12GraphicsPipelineKey& key, D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc);
// Blending as the record says, or the default without one. Reads the capabilities record for
// logic operations and per-target blending.
void FillBlendDesc(const BlendState* blend, D3D12_BLEND_DESC* desc);
void FillDefaultBlendDesc(D3D12_BLEND_DESC* desc);
void FillRasterizerDesc(const D3D12GraphicsPipelineKey& key, D3D12_RASTERIZER_DESC* desc);
void FillDepthStencilDesc(const DepthState* depth, const StencilState* stencil, D3D12_DEPTH_STENCIL_DESC* desc);

D3D12_PRIMITIVE_TOPOLOGY_TYPE GetD3D12TopologyType(int32_t topology);
// The topology drawn; with patches, the patch list of as many control points as a primitive has
// (used when a tessellation stage is bound).
D3D_PRIMITIVE_TOPOLOGY GetD3D12PrimitiveTopology(int32_t topology, bool patches);
// The list topology of the topology's primitive kind (what a strip is once unrolled).
D3D_PRIMITIVE_TOPOLOGY GetD3D12TopologyClass(int32_t topology);

// The blit quad's vertex: position xyz and texture coordinate uv (channels 0 and 3) in one stream;
// every record is cleared first. Returns the stride (20).
uint32_t GetBlitVertexChannels(VertexChannelInfo channels[kVertexChannelCount]);
