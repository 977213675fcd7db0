// The draw path of the Direct3D 11 device: the state reset, the pending state applied before every
// draw (shaders, built-in matrices, constant buffers), topology and input-layout choice, the submesh
// loop with its per-draw constants, stereo passes and statistics, texture binding through the
// binding caches, and clears.
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// By MeshTopology; 0: this device cannot draw it. Quads have no list of their own; under a hull
// program they are four-point patches.
constexpr uint32_t kTopologies[6] = {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                                     D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,    D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
                                     D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST};
// Strips have no patch form, so their entries are undefined and SelectTopology turns such draws
// down while a hull or domain program is set.
constexpr uint32_t kPatchTopologies[6] = {
    D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,
    D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, D3D11_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST,
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,                 D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST};

// Primitives of c elements of a topology (integer division toward zero).
uint32_t CountPrimitives(int32_t topology, int64_t c) {
  int64_t primitives = 0;
  switch (topology) {
    case kTopologyTriangles: primitives = c / 3; break;
    // A strip of 5 elements gives 3 triangles; fewer than 3 elements give zero or a negative
    // number, which the return clamps to 0.
    case kTopologyTriangleStrip: primitives = c - 2; break;
    // Quads are counted as two triangles each: 10 elements hold 2 whole quads, hence 4 triangles.
    case kTopologyQuads: primitives = (c / 4) * 2; break;
    case kTopologyLines: primitives = c / 2; break;
    case kTopologyLineStrip: primitives = c - 1; break;
    case kTopologyPoints: primitives = c; break;
    default: break;
  }
  return primitives > 0 ? static_cast<uint32_t>(primitives) : 0u;
}

// Stages are numbered 1 vertex, 2 pixel, 3 geometry, 4 hull and 5 domain, and 0 falls through
// without effect. The casts are unchecked, so the shader must be of the stage's own type; null
// unbinds the stage.
void SetStageShader(ID3D11DeviceContext* context, int32_t stage, ID3D11DeviceChild* shader) {
  switch (stage) {
    case 1: context->VSSetShader(static_cast<ID3D11VertexShader*>(shader), nullptr, 0); break;
    case 2: context->PSSetShader(static_cast<ID3D11PixelShader*>(shader), nullptr, 0); break;
    case 3: context->GSSetShader(static_cast<ID3D11GeometryShader*>(shader), nullptr, 0); break;
    case 4: context->HSSetShader(static_cast<ID3D11HullShader*>(shader), nullptr, 0); break;
    case 5: context->DSSetShader(static_cast<ID3D11DomainShader*>(shader), nullptr, 0); break;
    default: break;
  }
}

void SetStageViews(ID3D11DeviceContext* context, int32_t stage, uint32_t slot, uint32_t count,
                   ID3D11ShaderResourceView* const* views) {
  switch (stage) {
    case 1: context->VSSetShaderResources(slot, count, views); break;
    case 2: context->PSSetShaderResources(slot, count, views); break;
    case 3: context->GSSetShaderResources(slot, count, views); break;
    case 4: context->HSSetShaderResources(slot, count, views); break;
    case 5: context->DSSetShaderResources(slot, count, views); break;
    default: break;
  }
}

ID3D11Buffer* NativeBuffer(DeviceBuffer* buffer) {
  return buffer != nullptr ? static_cast<D3D11Buffer*>(buffer)->GetNative() : nullptr;
}

Matrix44 Transposed(const Matrix44& m) {
  Matrix44 out;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) out.m[column * 4 + row] = m.m[row * 4 + column];
  }
  return out;
}

}  // namespace

// Makes the device forget what it believes is bound, so that later draws send their state again
// instead of trusting stale caches. Transforms return to identity and the programs of all stages
// are dropped, so callers have to set both again before drawing.
void D3D11RenderDevice::InvalidateState() {
  InvalidateStateCache();
  currentInputSignature = nullptr;
  currentInputLayout = nullptr;
  currentTopology = 0;
  worldMatrix.SetIdentity();
  worldViewMatrix.SetIdentity();
  projectionMatrix.SetIdentity();
  for (int matrix : {kBuiltinMatrixView, kBuiltinMatrixDeviceProjection, kBuiltinMatrixViewProjection}) {
    builtins.matrices[matrix].SetIdentity();
  }
  transformDirty = 7;
  states.Reset();
  // No eight-bit stencil reference equals this value, so the next one applied counts as a change.
  states.appliedStencilRef = 0xFFFFFFFFu;
  for (int32_t stage = 0; stage < kD3D11ConstantBufferStages; ++stage) {
    stagePrograms[stage] = nullptr;
    stageParameters[stage] = nullptr;
    boundShaders[stage] = nullptr;
    for (int32_t slot = 0; slot < kTextureCacheSlots; ++slot) {
      // -1 stands for an unknown binding, and UnbindTextureEverywhere writes the same value.
      textureCache[stage][slot] = -1;
      samplerCache[stage][slot] = -1;
    }
  }
  ClearRememberedSamplers(resources);
  constantBuffers.ForgetBindings();
  // boundShaders now says null for each stage, so the context is emptied to match. Otherwise
  // ApplyPendingState would see null equal to null and leave an old shader active.
  if (ID3D11DeviceContext* context = GetD3D11ImmediateContext()) {
    for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) SetStageShader(context, stage, nullptr);
  }
}

bool D3D11RenderDevice::HasProgramForStage(int32_t stage) {
  return stage >= 0 && stage < kD3D11ConstantBufferStages && stagePrograms[stage] != nullptr;
}

// A change of the sRGB write setting reaches the render targets only here, on the next draw or
// clear, so switching it back and forth in between costs nothing.
void D3D11RenderDevice::ApplySrgbWriteStep() {
  if (srgbWrite_ != appliedSrgbWrite) {
    appliedSrgbWrite = srgbWrite_;
    ReapplyRenderTargets(resources, srgbWrite_);
  }
}

// Brings the context up to date before a draw. The order matters towards the end: world-view is
// recomputed first, WriteBuiltinMatrices then puts it into the constant buffers, and Commit comes
// last so that it covers those values.
void D3D11RenderDevice::ApplyPendingState() {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  ApplySrgbWriteStep();
  const D3D11StateModifiers modifiers{invertCulling,  invertProjection, forcedCullMode,
                                      depthBias,      slopeDepthBias,   GetGraphicsCapabilities()->reversedDepth != 0};
  states.ApplyDepthStencilState(modifiers);
  states.ApplyRasterState(modifiers);
  // Either a new world or a new view matrix makes the product stale, and both bits are cleared
  // together because one multiplication serves both.
  if ((transformDirty & (kTransformWorldDirty | kTransformViewDirty)) != 0) {
    MultiplyMatrices44(builtins.matrices[kBuiltinMatrixView], worldMatrix, worldViewMatrix);
    transformDirty &= ~(kTransformWorldDirty | kTransformViewDirty);
  }
  if (context == nullptr) return;
  for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
    auto* program = static_cast<D3D11ShaderProgram*>(stagePrograms[stage]);
    // A stage without a program yields null, which unbinds the shader of an earlier draw. A hull
    // shader left behind this way would break the next draw with an ordinary triangle topology.
    ID3D11DeviceChild* shader = program != nullptr ? program->shader : nullptr;
    if (shader == boundShaders[stage]) continue;
    SetStageShader(context, stage, shader);
    boundShaders[stage] = shader;
  }
  WriteBuiltinMatrices();
  // Stereo mode 1 commits for the current eye and mode 2 for eye 0; other modes pass 2, which is
  // neither eye.
  constantBuffers.Commit(programBuffers, stereoMode == 1 ? currentEye : stereoMode == 2 ? 0 : 2, false);
}

// Works in two passes over the stages. The first collects which matrices the programs ask for, so
// the product and the inverses are computed only on demand; the second writes each one to the
// places that want it. Parameters of a stage without a program are ignored.
void D3D11RenderDevice::WriteBuiltinMatrices() {
  // Entry order of the requests: model-view-projection, model-view, world, inverse world,
  // transposed model-view, transposed inverse model-view.
  constexpr int kEntries = 6;
  bool wanted[kEntries] = {};
  for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
    const GpuProgramParameters* set = stagePrograms[stage] != nullptr ? stageParameters[stage] : nullptr;
    if (set == nullptr) continue;
    const BuiltinMatrixBindings& bindings = set->GetBuiltinMatrixBindings();
    for (int e = 0; e < kEntries; ++e) wanted[e] = wanted[e] || bindings.entries[e].location >= 0;
  }
  if (!(wanted[0] || wanted[1] || wanted[2] || wanted[3] || wanted[4] || wanted[5])) return;
  Matrix44 values[kEntries];
  if (wanted[0]) MultiplyMatrices44(builtins.matrices[kBuiltinMatrixDeviceProjection], worldViewMatrix, values[0]);
  values[1] = worldViewMatrix;
  values[2] = worldMatrix;
  if (wanted[3]) InvertAffineMatrix(worldMatrix, values[3]);
  values[4] = Transposed(worldViewMatrix);
  if (wanted[5]) {
    Matrix44 inverse;
    // A world-view matrix that flattens an axis, such as a scale of (1, 0, 1), has no inverse, and
    // identity stands in for it.
    if (!InvertMatrixFull(worldViewMatrix, inverse)) inverse.SetIdentity();
    // The transposed inverse keeps normals perpendicular to their surface under uneven scale.
    values[5] = Transposed(inverse);
  }
  for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
    const GpuProgramParameters* set = stagePrograms[stage] != nullptr ? stageParameters[stage] : nullptr;
    if (set == nullptr) continue;
    const BuiltinMatrixBindings& bindings = set->GetBuiltinMatrixBindings();
    for (int e = 0; e < kEntries; ++e) {
      const BuiltinMatrixBinding& entry = bindings.entries[e];
      // A negative location means the program does not use this matrix. The buffer index is
      // checked as well, since it selects an entry of the set's constant buffers.
      if (entry.location < 0 || entry.constantBuffer < 0 || entry.constantBuffer >= set->GetConstantBufferCount()) {
        continue;
      }
      const ConstantBufferParameters& buffer = set->GetConstantBuffer(entry.constantBuffer);
      // The buffer is looked up by name and size together, so programs of different stages that
      // declare the same buffer write to one record. 64 bytes are the 16 floats of a matrix.
      constantBuffers.UpdateRange(
          MakeConstantBufferKey(static_cast<uint32_t>(buffer.name), static_cast<uint32_t>(buffer.size)),
          static_cast<uint32_t>(entry.location), &values[e], 64);
    }
  }
}

bool D3D11RenderDevice::SelectTopology(int32_t topology) {
  // Guards the two tables of six entries, which are indexed by the topology directly.
  if (topology < 0 || topology > kTopologyPoints) return false;
  // Tessellation stages accept only patch lists, so a hull or domain program switches the whole
  // choice to the patch table.
  const bool patches = HasProgramForStage(4) || HasProgramForStage(5);
  const uint32_t value = patches ? kPatchTopologies[topology] : kTopologies[topology];
  if (value == 0) return false;
  // InvalidateState sets currentTopology to 0, which no accepted value equals, so the first draw
  // after it always sends the topology.
  if (value != currentTopology) {
    GetD3D11ImmediateContext()->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(value));
    currentTopology = value;
  }
  return true;
}

void D3D11RenderDevice::SetInputLayout(ID3D11InputLayout* layout) {
  if (layout == currentInputLayout) return;
  GetD3D11ImmediateContext()->IASetInputLayout(layout);
  currentInputLayout = layout;
}

// Puts the first instance and instance count of a range into the 16-byte per-draw buffer. Runs
// after the general commit, once per range, because these two values differ between ranges of one
// DrawBuffers call. Nothing happens if no such buffer exists or no stage has it bound.
void D3D11RenderDevice::WritePerDrawConstants(uint32_t firstInstance, uint32_t instanceCount) {
  ConstantBufferRecord* record = constantBuffers.Find(MakeConstantBufferKey(kBuiltinBufferPerDraw, 16));
  if (record == nullptr || record->stageMask == 0) return;
  const uint32_t words[2] = {firstInstance, instanceCount};
  for (int i = 0; i < 2; ++i) {
    // Only a changed word marks the buffer dirty, so two ranges in a row with first instance 0 and
    // count 1 cause at most one upload.
    if (memcmp(record->shadow + 4 * i, &words[i], 4) == 0) continue;
    memcpy(record->shadow + 4 * i, &words[i], 4);
    record->dirty = true;
  }
  if (!record->dirty) return;
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT result = context->Map(record->buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (Succeeded(result)) {
    // Mapping with discard leaves the old contents undefined, so all 16 bytes are copied even
    // though only the first 8 can have changed here.
    memcpy(mapped.pData, record->shadow, 16);
    context->Unmap(record->buffer, 0);
  } else {
    // The draw keeps the old values; the next change uploads again.
    LogFormatted("Direct3D 11: mapping the per-draw constants failed (0x%08x)\n", static_cast<uint32_t>(result));
  }
  record->dirty = false;
}

// Issues one draw call per range with the state already applied. With doubleInstances each
// instance is drawn twice, once for each eye of single-pass stereo.
void D3D11RenderDevice::DrawRanges(const DrawRange* ranges, int32_t count, bool indexed, bool doubleInstances) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  for (int32_t i = 0; i < count; ++i) {
    const DrawRange& range = ranges[i];
    // A count of zero or less means a range without instancing, which is drawn once.
    const uint32_t instances = range.instanceCount > 0 ? static_cast<uint32_t>(range.instanceCount) : 1u;
    const uint32_t n = doubleInstances ? instances * 2 : instances;
    if (!SelectTopology(range.topology)) continue;
    // The shader is told the undoubled count: 3 instances in doubled stereo are drawn as 6 but
    // reported as 3.
    WritePerDrawConstants(static_cast<uint32_t>(range.firstInstance), instances);
    const auto indexCount = static_cast<uint32_t>(range.indexCount);
    // The range gives its start in bytes while Direct3D counts indices. Indices are 16 bits wide,
    // so byte 12 is index 6.
    const auto startIndex = static_cast<uint32_t>(range.firstIndexByte) / 2;
    // The choice goes by the doubled count, so a single object in doubled stereo takes the
    // instanced path with 2 instances.
    if (n > 1 && indexed) {
      context->DrawIndexedInstanced(indexCount, n, startIndex, range.baseVertex,
                                    static_cast<uint32_t>(range.firstInstance));
    } else if (n > 1) {
      context->DrawInstanced(static_cast<uint32_t>(range.vertexCount), n, static_cast<uint32_t>(range.firstVertex),
                             static_cast<uint32_t>(range.firstInstance));
    } else if (indexed) {
      context->DrawIndexed(indexCount, startIndex, range.baseVertex);
    } else {
      context->Draw(static_cast<uint32_t>(range.vertexCount), static_cast<uint32_t>(range.firstVertex));
    }
    if (!currentStatistics.timerRunning) continue;
    const int64_t elements = indexed ? range.indexCount : range.vertexCount;
    // 36 indices of a triangle list drawn with n = 2 add 12 * 2 = 24 primitives.
    currentStatistics.primitives += CountPrimitives(range.topology, elements) * n;
    currentStatistics.vertices += static_cast<uint32_t>(range.vertexCount > 0 ? range.vertexCount : 0) * n;
    ++currentStatistics.drawCalls;
    // Only the first range can add a batch, so a call with five ranges adds up to five draw calls
    // but one batch.
    if (i == 0) ++currentStatistics.batches;
  }
}

// Moves drawing to the other eye in the middle of a DrawBuffers call: viewport, scissor if
// enabled, and a fresh commit, because ApplyPendingState committed the constants for the previous
// eye. The check also guards the two-element viewport and scissor arrays.
void D3D11RenderDevice::SwitchStereoEye(int32_t eye) {
  if (eye < 0 || eye > 1) return;
  currentEye = eye;
  SetStereoValue(eye);
  BindViewport(eyeViewports[eye]);
  if (scissorEnabled) BindScissor(eyeScissorRects[eye]);
  constantBuffers.Commit(programBuffers, eye, true);
}

D3D11VertexDeclaration* D3D11RenderDevice::DeclarationOf(VertexLayoutEntry* entry) {
  // The entry's own device object may belong to the recording device in front of this one; the
  // layout it describes is what counts. No entry: the fixed layout of immediate vertices.
  return static_cast<D3D11VertexDeclaration*>(
      CreateVertexLayout(entry != nullptr ? &entry->layout : &ImmediateVertexLayoutKey()));
}

// Binds streams, state, input layout and indices once for all ranges, then leaves topology and
// per-draw constants to DrawRanges. The stereo mode decides whether the ranges are drawn once,
// once with doubled instances, or in one pass per eye.
void D3D11RenderDevice::DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                    const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout,
                                    uint32_t) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || ranges == nullptr || rangeCount <= 0 || (streams == nullptr && streamCount > 0)) return;
  for (int32_t i = 0; i < streamCount; ++i) {
    ID3D11Buffer* buffer = NativeBuffer(streams[i].buffer);
    if (buffer == nullptr) continue;
    const uint32_t stride = static_cast<uint32_t>(streams[i].stride);
    // Buffers are bound from their beginning; the start of a draw comes from the range's first or
    // base vertex.
    const uint32_t offset = 0;
    context->IASetVertexBuffers(static_cast<uint32_t>(i), 1, &buffer, &stride, &offset);
  }
  ApplyPendingState();
  D3D11VertexDeclaration* declaration = DeclarationOf(layout);
  // An input layout joins a vertex declaration to a vertex shader's input signature, so without
  // either of them none is set.
  SetInputLayout(declaration != nullptr && currentInputSignature != nullptr
                     ? GetInputLayout(declaration, currentInputSignature, false, 0)
                     : nullptr);
  context->IASetIndexBuffer(NativeBuffer(indexBuffer), DXGI_FORMAT_R16_UINT, 0);
  const bool indexed = indexBuffer != nullptr;
  switch (stereoMode) {
    case 0:
      DrawRanges(ranges, rangeCount, indexed, false);
      break;
    case 2:
      DrawRanges(ranges, rangeCount, indexed, true);
      break;
    case 1: {
      // Eye 0 has mask bit 1 and eye 1 has bit 2, and XOR with 3 turns one into the other. The
      // current eye goes first because the state was just applied for it.
      const int32_t bit = currentEye != 0 ? 2 : 1;
      if ((stereoEyeMask & bit) != 0) DrawRanges(ranges, rangeCount, indexed, false);
      const int32_t other = bit ^ 3;
      if ((stereoEyeMask & other) != 0) {
        // The current eye is not switched back. With both bits set, a draw starting at eye 0 ends
        // at eye 1, and the next one draws eye 1 first, so each draw needs a single switch.
        SwitchStereoEye(other == 2 ? 1 : 0);
        DrawRanges(ranges, rangeCount, indexed, false);
      }
      break;
    }
    default:
      break;
  }
}

// Sets up a draw whose vertices come from the shader alone: no input layout, so the vertex shader
// works from its vertex and instance numbers. The callers test the context before coming here.
// False means the topology cannot be drawn, and they then issue nothing.
bool D3D11RenderDevice::PrepareProceduralDraw(int32_t topology) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  ID3D11Buffer* none = nullptr;
  const uint32_t zero = 0;
  context->IASetVertexBuffers(0, 1, &none, &zero, &zero);
  ApplyPendingState();
  SetInputLayout(nullptr);
  return SelectTopology(topology);
}

// Like the other procedural draws, this makes a single pass whatever the stereo mode and adds
// nothing to the statistics.
void D3D11RenderDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || !PrepareProceduralDraw(topology)) return;
  if (instanceCount > 1) {
    context->DrawInstanced(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(instanceCount), 0, 0);
  } else {
    context->Draw(static_cast<uint32_t>(vertexCount), 0);
  }
}

void D3D11RenderDevice::DrawIndexedProcedural(int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount,
                                              int32_t instanceCount, int32_t firstIndex) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || NativeBuffer(indexBuffer) == nullptr) return;
  context->IASetIndexBuffer(NativeBuffer(indexBuffer), DXGI_FORMAT_R16_UINT, 0);
  if (!PrepareProceduralDraw(topology)) return;
  if (instanceCount > 1) {
    context->DrawIndexedInstanced(static_cast<uint32_t>(indexCount), static_cast<uint32_t>(instanceCount),
                                  static_cast<uint32_t>(firstIndex), 0, 0);
  } else {
    // firstIndex already counts indices, unlike the byte position in a DrawRange, so it is passed
    // on without halving.
    context->DrawIndexed(static_cast<uint32_t>(indexCount), static_cast<uint32_t>(firstIndex), 0);
  }
}

void D3D11RenderDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  // Indirect draws need feature level 11.0, and on lower hardware the call does nothing.
  if (context == nullptr || GetD3D11Device()->GetFeatureLevel() < D3D_FEATURE_LEVEL_11_0) return;
  if (!PrepareProceduralDraw(topology)) return;
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(argumentBufferId);
  if (entry != nullptr && entry->buffer != nullptr) {
    // The GPU reads four 32-bit values at this offset: vertex count, instance count, first vertex
    // and first instance. The offset must be a multiple of 4.
    context->DrawInstancedIndirect(entry->buffer, static_cast<uint32_t>(byteOffset));
  }
}

void D3D11RenderDevice::DrawIndexedProceduralIndirect(int32_t topology, DeviceBuffer* indexBuffer,
                                                      int32_t argumentBufferId, int32_t byteOffset) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || GetD3D11Device()->GetFeatureLevel() < D3D_FEATURE_LEVEL_11_0 ||
      NativeBuffer(indexBuffer) == nullptr) {
    return;
  }
  context->IASetIndexBuffer(NativeBuffer(indexBuffer), DXGI_FORMAT_R16_UINT, 0);
  if (!PrepareProceduralDraw(topology)) return;
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(argumentBufferId);
  if (entry != nullptr && entry->buffer != nullptr) {
    // The indexed form reads five 32-bit values: index count, instance count, first index, base
    // vertex and first instance.
    context->DrawIndexedInstancedIndirect(entry->buffer, static_cast<uint32_t>(byteOffset));
  }
}

// Bit 1 clears colour, 2 depth and 4 stencil. Direct3D clears whole views, so neither the viewport
// nor the scissor rectangle limits the effect.
void D3D11RenderDevice::Clear(uint32_t flags, const float* color, float depth, int32_t stencil) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr) return;
  // Comes before the views are read, because a changed sRGB setting reapplies the render targets.
  ApplySrgbWriteStep();
  if ((flags & 1u) != 0 && color != nullptr) {
    for (int32_t i = 0; i < GetBoundColorCount(); ++i) {
      ID3D11RenderTargetView* view = GetBoundColorView(i);
      if (view != nullptr) context->ClearRenderTargetView(view, color);
    }
  }
  if ((flags & 6u) != 0) {
    ID3D11DepthStencilView* view = GetBoundDepthView();
    if (view == nullptr) return;
    const uint32_t clearFlags = ((flags & 2u) != 0 ? D3D11_CLEAR_DEPTH : 0u) | ((flags & 4u) != 0 ? D3D11_CLEAR_STENCIL : 0u);
    // Reversed depth clears to the far end from the top of the range.
    const float value = GetGraphicsCapabilities()->reversedDepth != 0 ? 1.0f - depth : depth;
    // Stencil keeps its low eight bits, so 257 clears to 1. With reversed depth, a requested depth
    // of 1 arrives here as 0.
    context->ClearDepthStencilView(view, clearFlags, value, static_cast<uint8_t>(stencil));
  }
}

void D3D11RenderDevice::SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) {
  if (entries == nullptr) return;
  if (stage < 0 || stage >= kD3D11ConstantBufferStages) {
    ENGINE_ERROR("SetTextures: stage %d is outside 0 to 5", stage);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const TextureBinding& entry = entries[i];
    const int32_t slot = entry.textureSlot;
    const int32_t sampler = entry.samplerSlot;
    // A negative sampler slot is allowed and means the texture comes without one, so only its
    // upper end is tested. A bad entry is skipped and the rest are still bound.
    if (slot < 0 || slot >= kTextureCacheSlots || sampler >= kTextureCacheSlots) {
      ENGINE_ERROR("SetTextures: texture slot %d or sampler slot %d is outside 0 to 31", slot, sampler);
      continue;
    }
    const auto id = static_cast<int32_t>(entry.texture);
    // The sampler cache holds the id of the texture that last filled the sampler slot. If texture
    // 7 and then texture 9 use sampler 0, the slot remembers 9, so setting 7 again is not skipped.
    // An entry without a sampler is bound each time.
    if (textureCache[stage][slot] == id && sampler >= 0 && samplerCache[stage][sampler] == id) continue;
    if (BindTextureToStage(resources, stage, slot, sampler, entry.texture)) {
      textureCache[stage][slot] = id;
      if (sampler >= 0) samplerCache[stage][sampler] = id;
    } else {
      // The id is not remembered after a failed bind, so a later call with the same nonzero id
      // tries again.
      textureCache[stage][slot] = 0;
    }
  }
}

void D3D11RenderDevice::SetStageBuffer(int32_t stage, int32_t slot, int32_t bufferId) {
  if (stage < 0 || stage >= kD3D11ConstantBufferStages || slot < 0 || slot >= kTextureCacheSlots) {
    ENGINE_ERROR("SetStageBuffer: stage %d or slot %d is outside the binding tables", stage, slot);
    return;
  }
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(bufferId);
  // An unknown buffer id gives a null view, which empties the slot.
  ID3D11ShaderResourceView* view = entry != nullptr ? entry->shaderView : nullptr;
  if (ID3D11DeviceContext* context = GetD3D11ImmediateContext()) {
    SetStageViews(context, stage, static_cast<uint32_t>(slot), 1, &view);
  }
  // Buffers and textures share the shader resource slots. The cached id must go, or SetTextures
  // would take the replaced texture for still bound and skip it.
  textureCache[stage][slot] = 0;
}

// Clears the texture from all stages and from both caches. A leftover entry would make SetTextures
// skip a different texture that later gets the same id. The caches are cleaned even when there is
// no context.
void D3D11RenderDevice::UnbindTextureEverywhere(int32_t textureId) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
    for (int32_t slot = 0; slot < kTextureCacheSlots; ++slot) {
      if (textureCache[stage][slot] == textureId) {
        ID3D11ShaderResourceView* none = nullptr;
        if (context != nullptr) SetStageViews(context, stage, static_cast<uint32_t>(slot), 1, &none);
        textureCache[stage][slot] = -1;
      }
      // Only the memory of the sampler is dropped; the sampler object stays bound until another
      // takes its slot.
      if (samplerCache[stage][slot] == textureId) samplerCache[stage][slot] = -1;
    }
  }
}
