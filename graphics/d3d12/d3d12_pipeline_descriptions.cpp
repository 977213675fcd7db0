/*
 * Turns a D3D12GraphicsPipelineKey into the description a Direct3D 12 pipeline state is made from,
 * and translates the engine's enumeration values through constant tables. FillGraphicsPipelineDesc
 * drives the blend, rasterizer and depth-stencil fillers, each of which overwrites its whole part
 * of the description and can be called alone. Table reads go through Lookup, so a value outside a
 * table becomes a fallback instead of a read past its end. No state is kept here, but the blend
 * filler reads the global capabilities record, so one key can give different descriptions when
 * those capabilities differ.
 */
#include "graphics/d3d12/d3d12_pipeline_descriptions.h"

#include <cstring>

#include "graphics/device/dxgi_formats.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

// Engine comparison to Direct3D's; 0 (disabled) passes everything.
constexpr D3D12_COMPARISON_FUNC kComparisons[9] = {
    D3D12_COMPARISON_FUNC_ALWAYS,     D3D12_COMPARISON_FUNC_NEVER,         D3D12_COMPARISON_FUNC_LESS,
    D3D12_COMPARISON_FUNC_EQUAL,      D3D12_COMPARISON_FUNC_LESS_EQUAL,    D3D12_COMPARISON_FUNC_GREATER,
    D3D12_COMPARISON_FUNC_NOT_EQUAL,  D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS};
// The order is Direct3D's own shifted down by one (keep is 0 here and 1 there), so a zero-filled
// stencil record means keep. Entries 3 and 4 saturate at the ends of the range, while 6 and 7
// wrap.
constexpr D3D12_STENCIL_OP kStencilOps[8] = {
    D3D12_STENCIL_OP_KEEP,     D3D12_STENCIL_OP_ZERO,   D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_INCR_SAT,
    D3D12_STENCIL_OP_DECR_SAT, D3D12_STENCIL_OP_INVERT, D3D12_STENCIL_OP_INCR,    D3D12_STENCIL_OP_DECR};
// Indexed by the engine's blend factor: a source factor of 5 with a destination factor of 10 gives
// SRC_ALPHA and INV_SRC_ALPHA. kAlphaFactors has to keep the same order and length, because one
// engine value may index either table.
constexpr D3D12_BLEND kColorFactors[11] = {
    D3D12_BLEND_ZERO,           D3D12_BLEND_ONE,       D3D12_BLEND_DEST_COLOR,    D3D12_BLEND_SRC_COLOR,
    D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_COLOR, D3D12_BLEND_DEST_ALPHA,
    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_INV_SRC_ALPHA};
// The same factors with each colour factor replaced by its alpha counterpart (alpha blending may
// not name colours).
constexpr D3D12_BLEND kAlphaFactors[11] = {
    D3D12_BLEND_ZERO,           D3D12_BLEND_ONE,       D3D12_BLEND_DEST_ALPHA,    D3D12_BLEND_SRC_ALPHA,
    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_DEST_ALPHA,
    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_INV_SRC_ALPHA};
// Operations 5 to 20 are logical: on the blending path (no logic operations) they add.
constexpr D3D12_BLEND_OP kBlendOps[5] = {D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_SUBTRACT, D3D12_BLEND_OP_REV_SUBTRACT,
                                         D3D12_BLEND_OP_MIN, D3D12_BLEND_OP_MAX};
// Both ends are inclusive: 20 - 5 + 1 = 16 operations, the length of kLogicOps, so subtracting the
// first from a value in this range stays inside that table.
constexpr uint8_t kFirstLogicOperation = 5;
constexpr uint8_t kLastLogicOperation = 20;
// Direct3D's sixteen logic operations by value, for engine operations 5 to 20: clear, set, copy,
// copy inverted, no-op, invert, and, nand, or, nor, xor, equivalent, and reverse, and inverted, or
// reverse, or inverted. The headers' enumeration names only the first five, so the values are
// copied into the description's field rather than converted to it.
constexpr uint32_t kLogicOps[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// FillBlendDesc copies sizeof(LogicOp) bytes out of one kLogicOps element; equal sizes make that
// copy take exactly one element.
static_assert(sizeof(D3D12_LOGIC_OP) == sizeof(uint32_t));

// Triangle list, triangle strip, quads (drawn as indexed triangles), line list, line strip, points.
constexpr D3D12_PRIMITIVE_TOPOLOGY_TYPE kTopologyTypes[kD3D12TopologyCount] = {
    D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
    D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE,
    D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE,     D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT};
// Same index order as kTopologyTypes. A pipeline state names only the kind of primitive, so the
// strips share a type with the lists there, while the command list needs the exact topology and
// keeps them apart here.
constexpr D3D_PRIMITIVE_TOPOLOGY kTopologies[kD3D12TopologyCount] = {
    D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
    D3D_PRIMITIVE_TOPOLOGY_LINELIST,     D3D_PRIMITIVE_TOPOLOGY_LINESTRIP,     D3D_PRIMITIVE_TOPOLOGY_POINTLIST};
// With a tessellation stage every primitive is a patch of its corners.
constexpr D3D_PRIMITIVE_TOPOLOGY kPatchTopologies[kD3D12TopologyCount] = {
    D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST,
    D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST,
    D3D_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST};
constexpr D3D_PRIMITIVE_TOPOLOGY kTopologyClasses[kD3D12TopologyCount] = {
    D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
    D3D_PRIMITIVE_TOPOLOGY_LINELIST,     D3D_PRIMITIVE_TOPOLOGY_LINELIST,     D3D_PRIMITIVE_TOPOLOGY_POINTLIST};

// The index is signed so that negative values (topologies are int32_t) are refused as well as
// those past the end; uint8_t fields widen without turning negative. For example, operation 7
// looked up in the five entries of kBlendOps gives the fallback.
template <typename T, int N>
T Lookup(const T (&table)[N], int32_t index, T fallback) {
  return index >= 0 && index < N ? table[index] : fallback;
}

// A value above 8 ends as ALWAYS, the same answer as 0, so an unknown function never rejects a
// pixel.
D3D12_COMPARISON_FUNC Comparison(uint8_t function) { return Lookup(kComparisons, function, D3D12_COMPARISON_FUNC_ALWAYS); }
D3D12_STENCIL_OP StencilOp(uint8_t operation) { return Lookup(kStencilOps, operation, D3D12_STENCIL_OP_KEEP); }

// Engine bits 8, 4, 2, 1 (red, green, blue, alpha) to Direct3D's 1, 2, 4, 8.
uint8_t WriteMask(uint8_t engine) {
  // The bit order is mirrored: engine 14 (red, green, blue) becomes 1 | 2 | 4 = 7, and 15 stays
  // 15. Bits above the low four are dropped.
  return static_cast<uint8_t>(((engine & 8) != 0 ? D3D12_COLOR_WRITE_ENABLE_RED : 0) |
                              ((engine & 4) != 0 ? D3D12_COLOR_WRITE_ENABLE_GREEN : 0) |
                              ((engine & 2) != 0 ? D3D12_COLOR_WRITE_ENABLE_BLUE : 0) |
                              ((engine & 1) != 0 ? D3D12_COLOR_WRITE_ENABLE_ALPHA : 0));
}

// True when the equation is source * 1 + destination * 0 for colour and alpha alike, which writes
// the source unchanged; blending can then stay off with the same result. All six values have to
// match.
bool IsIdentityBlend(const TargetBlendDesc& target) {
  return target.sourceColor == 1 && target.destinationColor == 0 && target.colorOperation == 0 &&
         target.alphaOperation == 0 && target.sourceAlpha == 1 && target.destinationAlpha == 0;
}

// A null pointer with length 0 is how Direct3D 12 is told that a stage is absent. The bytecode is
// referenced and not copied, so it has to outlive the description.
D3D12_SHADER_BYTECODE Stage(const D3D12ShaderBytecode* stage) {
  return stage != nullptr ? D3D12_SHADER_BYTECODE{stage->bytecode, stage->size} : D3D12_SHADER_BYTECODE{nullptr, 0};
}

// The parameters follow the record's order (pass, fail, depth fail) while the Direct3D structure
// takes fail, depth fail, pass. All are uint8_t, so a swapped argument would still compile.
D3D12_DEPTH_STENCILOP_DESC Face(uint8_t function, uint8_t pass, uint8_t fail, uint8_t depthFail) {
  return D3D12_DEPTH_STENCILOP_DESC{StencilOp(fail), StencilOp(depthFail), StencilOp(pass), Comparison(function)};
}

}  // namespace

// The zero fill alone would not do for the cull override: 0 is a real cull mode (none) and would
// replace the raster record's, so it is set to -1 afterwards.
void ResetD3D12GraphicsPipelineKey(D3D12GraphicsPipelineKey* key) {
  memset(key, 0, sizeof(*key));
  key->cullOverride = kD3D12NoCullOverride;
  key->sampleCount = 1;
}

// The bytecode is stored by address, so identical bytes at two addresses make two different keys.
void ResetD3D12ComputePipelineKey(ComputePipelineKey* key, ID3D12RootSignature* rootSignature, const void* bytecode,
                                  size_t size) {
  memset(key, 0, sizeof(*key));
  key->pRootSignature = rootSignature;
  key->CS.pShaderBytecode = bytecode;
  key->CS.BytecodeLength = size;
}

// The root signature, bytecode and input elements are only referenced by the result; they have to
// stay alive until the pipeline state has been created.
void FillGraphicsPipelineDesc(const D3D12GraphicsPipelineKey& key, D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc) {
  memset(desc, 0, sizeof(*desc));
  desc->pRootSignature = key.rootSignature;
  desc->VS = Stage(key.stages[kD3D12StageVertex]);
  desc->PS = Stage(key.stages[kD3D12StagePixel]);
  desc->GS = Stage(key.stages[kD3D12StageGeometry]);
  desc->HS = Stage(key.stages[kD3D12StageHull]);
  desc->DS = Stage(key.stages[kD3D12StageDomain]);
  FillBlendDesc(key.blendState, &desc->BlendState);
  // The zero left by memset would mask out every sample and nothing would be drawn.
  desc->SampleMask = 0xFFFFFFFFu;
  FillRasterizerDesc(key, &desc->RasterizerState);
  FillDepthStencilDesc(key.depthState, key.stencilState, &desc->DepthStencilState);
  // Without a layout the description keeps zero input elements, which is valid for a vertex shader
  // that reads no vertex buffers.
  if (key.vertexLayout != nullptr) {
    // The variant sits in bits 4 to 6: flags of 0x25 give (0x25 & 0x70) >> 4 = 2, and the low bits
    // with the winding and wireframe flags do not disturb it.
    const D3D12InputLayout layout = key.vertexLayout->GetVariant(
        static_cast<int32_t>((key.flags & kD3D12KeyLayoutVariantMask) >> kD3D12KeyLayoutVariantShift));
    desc->InputLayout = D3D12_INPUT_LAYOUT_DESC{layout.elements, layout.count};
  }
  // No index value restarts a strip; 0xFFFF is read as an ordinary index.
  desc->IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  // Direct3D 12 demands the patch type once hull and domain shaders are bound, whatever primitive
  // the key names. The topology set for the draw has to agree, which is what the patches argument
  // of GetD3D12PrimitiveTopology is for.
  const bool tessellated = key.stages[kD3D12StageHull] != nullptr || key.stages[kD3D12StageDomain] != nullptr;
  desc->PrimitiveTopologyType = tessellated ? D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH : GetD3D12TopologyType(key.topology);
  uint32_t targets = 0;
  for (int i = 0; i < 8; ++i) {
    desc->RTVFormats[i] = static_cast<DXGI_FORMAT>(key.renderTargetFormats[i]);
    if (key.renderTargetFormats[i] != 0) ++targets;
  }
  desc->NumRenderTargets = targets;
  desc->DSVFormat = static_cast<DXGI_FORMAT>(key.depthStencilFormat);
  desc->SampleDesc = DXGI_SAMPLE_DESC{key.sampleCount, 0};
  desc->NodeMask = 0;
  desc->Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
}

void FillDefaultBlendDesc(D3D12_BLEND_DESC* desc) {
  desc->AlphaToCoverageEnable = FALSE;
  desc->IndependentBlendEnable = FALSE;
  for (D3D12_RENDER_TARGET_BLEND_DESC& target : desc->RenderTarget) {
    // The initialiser is positional: blending and logic operations off, then one, zero, add for
    // colour and the same for alpha, then the logic operation and the write mask.
    target = D3D12_RENDER_TARGET_BLEND_DESC{FALSE,
                                            FALSE,
                                            D3D12_BLEND_ONE,
                                            D3D12_BLEND_ZERO,
                                            D3D12_BLEND_OP_ADD,
                                            D3D12_BLEND_ONE,
                                            D3D12_BLEND_ZERO,
                                            D3D12_BLEND_OP_ADD,
                                            D3D12_LOGIC_OP_NOOP,
                                            D3D12_COLOR_WRITE_ENABLE_ALL};
  }
}

// Takes one of three paths: the default for a null record, a single logic operation on target 0,
// or ordinary blending for one or eight targets.
void FillBlendDesc(const BlendState* blend, D3D12_BLEND_DESC* desc) {
  if (blend == nullptr) {
    FillDefaultBlendDesc(desc);
    return;
  }
  memset(desc, 0, sizeof(*desc));
  const BlendStateDesc& record = blend->desc;
  desc->AlphaToCoverageEnable = (record.flags & 2) != 0 ? TRUE : FALSE;
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const TargetBlendDesc& first = record.targets[0];
  const bool separate = (record.flags & 1) != 0;
  // Direct3D 12 accepts a logic operation only when blending is off and the targets are not
  // independent, so a record with separate targets goes on to the blending path even where logic
  // operations are supported.
  if (first.colorOperation >= kFirstLogicOperation && first.colorOperation <= kLastLogicOperation && !separate &&
      capabilities->backend.direct3D12.logicOperations != 0) {
    desc->IndependentBlendEnable = FALSE;
    D3D12_RENDER_TARGET_BLEND_DESC& target = desc->RenderTarget[0];
    target.BlendEnable = FALSE;
    target.LogicOpEnable = TRUE;
    // Operation 12 copies kLogicOps[12 - 5], value 7, which is nand.
    memcpy(&target.LogicOp, &kLogicOps[first.colorOperation - kFirstLogicOperation], sizeof(target.LogicOp));
    target.RenderTargetWriteMask = WriteMask(first.writeMask);
    return;
  }
  // Without per-target support the first target's settings serve all targets:
  // IndependentBlendEnable stays FALSE, Direct3D then reads only RenderTarget[0], and entries 1 to
  // 7 can stay zero.
  const bool independent = separate && capabilities->perTargetBlending != 0;
  desc->IndependentBlendEnable = independent ? TRUE : FALSE;
  const int32_t filled = independent ? 8 : 1;
  for (int32_t i = 0; i < filled; ++i) {
    const TargetBlendDesc& entry = record.targets[i];
    D3D12_RENDER_TARGET_BLEND_DESC& target = desc->RenderTarget[i];
    target.BlendEnable = IsIdentityBlend(entry) ? FALSE : TRUE;
    target.LogicOpEnable = FALSE;
    // Unknown factors fall back to one for the source and zero for the destination, and unknown
    // operations to add, so a damaged entry writes its source unchanged.
    target.SrcBlend = Lookup(kColorFactors, entry.sourceColor, D3D12_BLEND_ONE);
    target.DestBlend = Lookup(kColorFactors, entry.destinationColor, D3D12_BLEND_ZERO);
    target.SrcBlendAlpha = Lookup(kAlphaFactors, entry.sourceAlpha, D3D12_BLEND_ONE);
    target.DestBlendAlpha = Lookup(kAlphaFactors, entry.destinationAlpha, D3D12_BLEND_ZERO);
    target.BlendOp = Lookup(kBlendOps, entry.colorOperation, D3D12_BLEND_OP_ADD);
    target.BlendOpAlpha = Lookup(kBlendOps, entry.alphaOperation, D3D12_BLEND_OP_ADD);
    target.LogicOp = D3D12_LOGIC_OP_NOOP;
    target.RenderTargetWriteMask = WriteMask(entry.writeMask);
  }
}

void FillRasterizerDesc(const D3D12GraphicsPipelineKey& key, D3D12_RASTERIZER_DESC* desc) {
  memset(desc, 0, sizeof(*desc));
  // Set ahead of the early return so that both paths have it; the zero fill would have switched
  // depth clipping off.
  desc->DepthClipEnable = TRUE;
  // Without a raster record the key's wireframe flag, biases and cull override have no effect.
  if (key.rasterState == nullptr) {
    desc->FillMode = D3D12_FILL_MODE_SOLID;
    desc->CullMode = D3D12_CULL_MODE_NONE;
    desc->FrontCounterClockwise = FALSE;
    return;
  }
  const RasterStateDesc& record = key.rasterState->desc;
  // Each of the three winding bits reverses the front face once and two reversals cancel: 0x1 and
  // 0x7 flip it, 0x3 does not.
  const bool flipped = (__builtin_popcount(key.flags & kD3D12KeyWindingMask) & 1) != 0;
  desc->FrontCounterClockwise = record.cullMode != 0 && flipped ? TRUE : FALSE;
  // Depth runs from 1 near to 0 far: the biases push the other way.
  desc->DepthBias = static_cast<INT>(-(static_cast<float>(record.depthBias) + key.depthBias));
  desc->SlopeScaledDepthBias = -(record.slopeScaledDepthBias + key.slopeBias);
  desc->MultisampleEnable = TRUE;
  desc->FillMode = (key.flags & kD3D12KeyWireframe) != 0 ? D3D12_FILL_MODE_WIREFRAME : D3D12_FILL_MODE_SOLID;
  // An override of 0 counts and turns culling off even when the record says 2 (back); only -1
  // leaves the choice to the record.
  const int32_t cull = key.cullOverride != kD3D12NoCullOverride ? key.cullOverride : record.cullMode;
  desc->CullMode = cull == 1 ? D3D12_CULL_MODE_FRONT : cull == 2 ? D3D12_CULL_MODE_BACK : D3D12_CULL_MODE_NONE;
}

// Starts with both tests off and legal values in every field (0 is not a stencil operation), then
// lets each record that is present switch on its own half. Either pointer may be null
// independently of the other.
void FillDepthStencilDesc(const DepthState* depth, const StencilState* stencil, D3D12_DEPTH_STENCIL_DESC* desc) {
  const D3D12_DEPTH_STENCILOP_DESC keep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                        D3D12_COMPARISON_FUNC_ALWAYS};
  memset(desc, 0, sizeof(*desc));
  desc->DepthEnable = FALSE;
  desc->DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  desc->DepthFunc = D3D12_COMPARISON_FUNC_LESS;
  desc->StencilEnable = FALSE;
  desc->StencilReadMask = 0xFF;
  desc->StencilWriteMask = 0xFF;
  desc->FrontFace = keep;
  desc->BackFace = keep;
  if (depth != nullptr) {
    // Enabled even when the comparison always passes, because Direct3D 12 also stops depth writes
    // when DepthEnable is FALSE.
    desc->DepthEnable = TRUE;
    desc->DepthWriteMask = depth->desc.write != 0 ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    // The swap works on the engine's value, so it has to come before the table translates it.
    desc->DepthFunc = Comparison(SwapReversedDepthComparison(depth->desc.function));
  }
  if (stencil != nullptr) {
    const StencilStateDesc& record = stencil->desc;
    desc->StencilEnable = record.enable != 0 ? TRUE : FALSE;
    desc->StencilReadMask = record.readMask;
    desc->StencilWriteMask = record.writeMask;
    desc->FrontFace = Face(record.frontFunction, record.frontPass, record.frontFail, record.frontDepthFail);
    desc->BackFace = Face(record.backFunction, record.backPass, record.backFail, record.backDepthFail);
  }
}

D3D12_PRIMITIVE_TOPOLOGY_TYPE GetD3D12TopologyType(int32_t topology) {
  return Lookup(kTopologyTypes, topology, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
}

// A topology out of range is treated as a triangle list, or as three-point patches. With patches a
// strip also becomes a patch list, and a quad becomes one patch of four points.
D3D_PRIMITIVE_TOPOLOGY GetD3D12PrimitiveTopology(int32_t topology, bool patches) {
  return patches ? Lookup(kPatchTopologies, topology, kPatchTopologies[0]) : Lookup(kTopologies, topology, kTopologies[0]);
}

D3D_PRIMITIVE_TOPOLOGY GetD3D12TopologyClass(int32_t topology) {
  return Lookup(kTopologyClasses, topology, kTopologyClasses[0]);
}

uint32_t GetBlitVertexChannels(VertexChannelInfo channels[kVertexChannelCount]) {
  // The parameter is really a pointer, so sizeof(channels) would give the size of a pointer; the
  // byte count is spelled out instead.
  memset(channels, 0, sizeof(VertexChannelInfo) * kVertexChannelCount);
  VertexChannelFormat formats[kVertexChannelCount] = {};
  formats[0] = VertexChannelFormat{kVertexFormatFloat32, 3};
  formats[3] = VertexChannelFormat{kVertexFormatFloat32, 2};
  // The mask 0x9 is bit 0 plus bit 3 and has to name the same channels whose formats are set
  // above. Three floats take 12 bytes and two take 8, which makes the stride of 20.
  return ComputeVertexChannelOffsets(0x9, formats, channels);
}
