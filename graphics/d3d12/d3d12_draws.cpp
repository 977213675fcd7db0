/*
 * Turns the engine's draw calls into commands on the current command context. The buffer,
 * procedural and indirect draws all pass through PrepareDraw, which checks the topology, writes
 * the built-in matrices into the constant blocks, applies the desired state and refuses a draw
 * that can't run. Only when it succeeds are vertex and index buffers set and draws recorded, so a
 * refused draw costs no more than its state changes. Draws made of ranges share DrawRecords, which
 * also keeps the frame statistics.
 */
#include "graphics/d3d12/d3d12_draws.h"

#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_dynamic_vertex_buffer.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/programs/gpu_program_parameters.h"

// Adds one record to the frame's counters. Primitives follow the index count of an indexed draw,
// vertices its vertex count, and both are multiplied by the instances, where zero or less counts
// as one. A record of 12 primitives and 24 vertices with 3 instances adds 36 and 72. An empty
// record still counts as a draw call.
void CountD3D12DrawRecord(FrameStatistics* statistics, const DrawRange& range, bool indexed, bool firstOfBatch) {
  const uint32_t instances = range.instanceCount > 0 ? static_cast<uint32_t>(range.instanceCount) : 1u;
  const int32_t drawn = indexed ? range.indexCount : range.vertexCount;
  const int32_t primitives = drawn > 0 ? CountPrimitives(range.topology, drawn) : 0;
  statistics->primitives += instances * static_cast<uint32_t>(primitives > 0 ? primitives : 0);
  statistics->vertices += instances * static_cast<uint32_t>(range.vertexCount > 0 ? range.vertexCount : 0);
  ++statistics->drawCalls;
  if (firstOfBatch) ++statistics->batches;
}

namespace {

// Entries as BeforeDraw computes them: 0 is device projection with world-view, 1 world-view, 2
// world, 3 the inverse of world, 4 the transposed world-view and 5 its inverse transposed.
constexpr int32_t kBuiltinEntries = 6;
// Model-view first: the others are made from it.
constexpr int32_t kBuiltinOrder[kBuiltinEntries] = {0, 1, 4, 5, 2, 3};

bool StatisticsEnabled() {
  RenderDevice* device = GetBackendRenderDevice();
  return device != nullptr && device->currentStatistics.timerRunning;
}

Matrix44 TransposedCopy(const Matrix44& m) {
  Matrix44 out = m;
  out.Transpose();
  return out;
}

// A program at stage 4 or 5 makes the primitive topology a patch list, so the input assembler has
// to be told on each draw path.
bool UsesPatches(const D3D12BindingState& binding) { return binding.HasProgram(4) || binding.HasProgram(5); }

}  // namespace

// Brings the built-in matrices in the constant blocks up to date. It has to run before
// ApplyGraphicsState, which uploads the blocks marked dirty here.
void D3D12ContextDevice::BeforeDraw() {
  // The product is rebuilt when either factor changed, and also when there are no constant blocks,
  // so worldViewMatrix is current after this point in any case.
  if ((transformDirty & (kTransformWorldDirty | kTransformViewDirty)) != 0) {
    MultiplyMatrices44(builtins.matrices[kBuiltinMatrixView], worldMatrix, worldViewMatrix);
    transformDirty &= ~(kTransformWorldDirty | kTransformViewDirty);
  }
  if (constantBlocks == nullptr) return;
  for (int32_t entry : kBuiltinOrder) {
    // A first pass looks for a stage whose program reads this matrix; without one the
    // multiplication or inversion is saved.
    bool used = false;
    for (int32_t stage = 1; stage < kD3D12BindingStages && !used; ++stage) {
      const GpuProgramParameters* set = binding.HasProgram(stage) ? binding.parameters[stage] : nullptr;
      used = set != nullptr && set->GetBuiltinMatrixBindings().entries[entry].location >= 0;
    }
    if (!used) continue;
    Matrix44 value;
    switch (entry) {
      case 0:
        MultiplyMatrices44(builtins.matrices[kBuiltinMatrixDeviceProjection], worldViewMatrix, value);
        break;
      case 1:
        value = worldViewMatrix;
        break;
      case 4:
        value = TransposedCopy(worldViewMatrix);
        break;
      case 5: {
        Matrix44 inverse;
        // A world-view that can't be inverted, for example with a scale of zero, gives the
        // identity instead of undefined values; entry 3 does the same.
        if (!InvertMatrixFull(worldViewMatrix, inverse)) inverse.SetIdentity();
        value = TransposedCopy(inverse);
        break;
      }
      case 2:
        value = worldMatrix;
        break;
      default:
        if (!InvertAffineMatrix(worldMatrix, value)) value.SetIdentity();
        break;
    }
    // Each stage may keep the matrix in a different block or at a different offset, so the value
    // is written once per stage that uses it.
    for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
      const GpuProgramParameters* set = binding.HasProgram(stage) ? binding.parameters[stage] : nullptr;
      if (set == nullptr) continue;
      const BuiltinMatrixBinding& where = set->GetBuiltinMatrixBindings().entries[entry];
      // A negative location or buffer index means this program doesn't use the matrix; an index
      // past the program's buffers is passed over too.
      if (where.location < 0 || where.constantBuffer < 0 || where.constantBuffer >= set->GetConstantBufferCount()) {
        continue;
      }
      const ConstantBufferParameters& buffer = set->GetConstantBuffer(where.constantBuffer);
      D3D12ConstantBlock* block =
          constantBlocks->Find(static_cast<uint32_t>(buffer.name), static_cast<uint32_t>(buffer.size));
      // A matrix that would not fit in its block is not written past it.
      if (block == nullptr || static_cast<uint64_t>(where.location) + sizeof(Matrix44) > block->size) continue;
      memcpy(block->data + where.location, &value, sizeof(Matrix44));
      // Makes BindConstantBufferViews upload the block to new memory, so draws recorded earlier
      // keep the matrices they had.
      block->dirty = 1;
    }
  }
}

// Checks the topology against each bound program that demands a certain class; class 0 demands
// none. Topology, layout and user flag enter the desired state only after all programs agree, so a
// rejected draw leaves them unchanged.
bool D3D12ContextDevice::ValidateDrawTopology(int32_t topology, const D3D12VertexLayout* layout) {
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    const auto* program = static_cast<const D3D12GpuProgram*>(binding.programs[stage]);
    if (program == nullptr || program->inputTopologyClass == 0) continue;
    if (program->inputTopologyClass != static_cast<int32_t>(GetD3D12TopologyClass(topology))) {
      ReportMessageOnce(
          FormatString("Direct3D 12: the program of stage %d cannot draw topology %d", stage, topology).CStr(),
          kReportError, 0, __FILE__, __LINE__);
      return false;
    }
  }
  binding.desired.pipelineKey.topology = topology;
  binding.desired.pipelineKey.vertexLayout = layout;
  if (userStateFlag) {
    binding.desired.flags |= kD3D12DrawUserState;
  } else {
    binding.desired.flags &= ~kD3D12DrawUserState;
  }
  return true;
}

// The common gate of all draws: true means that the list exists and the state is applied, and the
// caller may record its draw. The order matters, as the topology and layout belong to the pipeline
// key and the matrices must be in their blocks before the state is applied.
bool D3D12ContextDevice::PrepareDraw(int32_t topology, const D3D12VertexLayout* layout) {
  if (!ValidateDrawTopology(topology, layout)) return false;
  BeforeDraw();
  if (currentContext == nullptr || currentContext->GetList() == nullptr) return false;
  // A pipeline without a vertex program is accepted by the device but brings the driver down at
  // the draw: such a draw is skipped.
  if (binding.desired.pipelineKey.stages[kD3D12StageVertex] == nullptr) {
    ReportMessageOnce("Direct3D 12: a draw without a vertex program is skipped", kReportWarning, 0, __FILE__,
                      __LINE__);
    return false;
  }
  if (constantBlocks != nullptr) binding.BindConstantBlocks(*constantBlocks);
  currentContext->ApplyGraphicsState(this, binding.desired, &binding);
  // A draw without a root signature or pipeline state is skipped (reported when applied); so is a
  // draw into a target that has no resource (its creation was reported).
  if (currentContext->applied.incompleteTargets != 0) return false;
  return currentContext->IsPipelineReady();
}

// Records one draw per range; PrepareDraw must have succeeded, since the list is used unchecked.
// With topologyPerRecord false, the first range's topology serves them all.
void D3D12ContextDevice::DrawRecords(const DrawRange* ranges, int32_t count, bool indexed, bool topologyPerRecord) {
  ID3D12GraphicsCommandList* list = currentContext->GetList();
  const bool patches = UsesPatches(binding);
  const bool counting = StatisticsEnabled();
  RenderDevice* statisticsDevice = GetBackendRenderDevice();
  for (int32_t i = 0; i < count; ++i) {
    const DrawRange& range = ranges[i];
    if (topologyPerRecord || i == 0) list->IASetPrimitiveTopology(GetD3D12PrimitiveTopology(range.topology, patches));
    const UINT instances = range.instanceCount > 0 ? static_cast<UINT>(range.instanceCount) : 1u;
    if (indexed) {
      // Indices are 16 bits wide, so a byte offset of 12 is index 6.
      list->DrawIndexedInstanced(static_cast<UINT>(range.indexCount), instances,
                                 static_cast<UINT>(range.firstIndexByte) / 2, range.baseVertex, 0);
    } else {
      list->DrawInstanced(static_cast<UINT>(range.vertexCount), instances, static_cast<UINT>(range.firstVertex), 0);
    }
    // StatisticsEnabled was true only with a device present, so the pointer is valid here. The
    // first range marks the batch, so a call with 5 ranges adds 5 draw calls and 1 batch.
    if (counting) CountD3D12DrawRecord(&statisticsDevice->currentStatistics, range, indexed, i == 0);
  }
}

// Draws from ready-made views. The first range's topology is used for the pipeline state and for
// all ranges; a null index view makes the draw non-indexed.
void D3D12ContextDevice::DrawNativeBuffers(const D3D12_VERTEX_BUFFER_VIEW* views, int32_t viewCount,
                                           const D3D12_INDEX_BUFFER_VIEW* indexView, const DrawRange* ranges,
                                           int32_t rangeCount, const D3D12VertexLayout* layout) {
  if (ranges == nullptr || rangeCount <= 0) return;
  if (!PrepareDraw(ranges[0].topology, layout)) return;
  ID3D12GraphicsCommandList* list = currentContext->GetList();
  if (viewCount > 0) list->IASetVertexBuffers(0, static_cast<UINT>(viewCount), views);
  if (indexView != nullptr) list->IASetIndexBuffer(indexView);
  DrawRecords(ranges, rangeCount, indexView != nullptr, false);
}

void D3D12ContextDevice::DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                     const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout,
                                     uint32_t channelMask) {
  if (ranges == nullptr || rangeCount <= 0) return;
  const VertexLayoutEntry* declaration = layout != nullptr ? layout->GetDeclaration(channelMask, nullptr) : nullptr;
  // The acquire load makes sure that a layout published by another thread with a release store is
  // seen with its contents, not just its address. Without a layout or declaration the draw goes on
  // with a null one.
  const auto* deviceLayout = static_cast<const D3D12VertexLayout*>(
      declaration != nullptr ? declaration->deviceDeclaration.load(std::memory_order_acquire) : nullptr);
  // Every buffer named carries the next frame fence value, also when the draw ends up skipped: a
  // lock before that value completes gets a fresh resource.
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  const uint64_t nextFence = main != nullptr ? main->GetFrameFence().nextValue + 1 : 0;
  auto* indices = static_cast<D3D12GeometryBuffer*>(indexBuffer);
  if (indices != nullptr) indices->MarkUsedUntil(nextFence);
  for (int32_t i = 0; i < streamCount && streams != nullptr; ++i) {
    if (streams[i].buffer != nullptr) static_cast<D3D12GeometryBuffer*>(streams[i].buffer)->MarkUsedUntil(nextFence);
  }
  if (indices != nullptr && indices->GetResource() == nullptr) {
    // Indexed records without their indices would draw whatever the slot held last.
    ReportMessageOnce("Direct3D 12: an indexed draw whose index buffer has no resource is skipped", kReportError, 0,
                      __FILE__, __LINE__);
    return;
  }
  if (!PrepareDraw(ranges[0].topology, deviceLayout)) return;
  ID3D12GraphicsCommandList* list = currentContext->GetList();
  for (int32_t i = 0; i < streamCount && streams != nullptr; ++i) {
    const auto* buffer = static_cast<const D3D12GeometryBuffer*>(streams[i].buffer);
    if (buffer == nullptr || buffer->GetResource() == nullptr) continue;
    // Stream i goes to input slot i, the slot number that the vertex layout's elements refer to.
    const D3D12_VERTEX_BUFFER_VIEW view{buffer->GetResource()->GetGPUVirtualAddress(), static_cast<UINT>(buffer->size),
                                        static_cast<UINT>(streams[i].stride)};
    list->IASetVertexBuffers(static_cast<UINT>(i), 1, &view);
  }
  if (indices != nullptr) {
    // The 16-bit format has to agree with the division by 2 in DrawRecords.
    const D3D12_INDEX_BUFFER_VIEW view{indices->GetResource()->GetGPUVirtualAddress(),
                                       static_cast<UINT>(indices->size), DXGI_FORMAT_R16_UINT};
    list->IASetIndexBuffer(&view);
  }
  DrawRecords(ranges, rangeCount, indexBuffer != nullptr, true);
}

// Draws without vertex buffers or layout; the vertex program has to make its vertices from the
// vertex index. A negative vertex count becomes 0, and an instance count below 1 becomes 1.
void D3D12ContextDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
  if (!PrepareDraw(topology, nullptr)) return;
  ID3D12GraphicsCommandList* list = currentContext->GetList();
  list->IASetPrimitiveTopology(GetD3D12PrimitiveTopology(topology, UsesPatches(binding)));
  list->DrawInstanced(static_cast<UINT>(vertexCount > 0 ? vertexCount : 0),
                      static_cast<UINT>(instanceCount > 0 ? instanceCount : 1), 0, 0);
}

// Lets the GPU read the counts from a compute buffer. Everything about the arguments is checked
// before PrepareDraw, so a refused call records nothing. An unknown buffer, or one without a
// resource, ends the call silently, while a bad offset is logged.
void D3D12ContextDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset) {
  // The size of the four 32-bit values of a non-indexed draw: vertex count, instance count, first
  // vertex and first instance.
  constexpr int64_t kDrawArgumentBytes = 16;
  const D3D12ComputeBufferRecord* record = FindComputeBuffer(argumentBufferId);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  ID3D12Resource* arguments = record != nullptr && record->buffer != nullptr ? record->buffer->GetResource() : nullptr;
  if (arguments == nullptr || main == nullptr || main->GetDrawIndirectSignature() == nullptr) return;
  // In a buffer of 32 bytes, offset 16 is accepted because 16 + 16 is exactly 32, 20 runs past the
  // end, and 18 is not on a word boundary. The sum is made in 64 bits, so a large offset can't
  // wrap round and pass.
  if (byteOffset < 0 || byteOffset % 4 != 0 ||
      byteOffset + kDrawArgumentBytes > static_cast<int64_t>(record->buffer->GetSize())) {
    ENGINE_ERROR("Direct3D 12: draw arguments at %d lie outside compute buffer %d or off a word boundary", byteOffset,
                 argumentBufferId);
    return;
  }
  if (!PrepareDraw(topology, nullptr)) return;
  ID3D12GraphicsCommandList* list = currentContext->GetList();
  // Comes after PrepareDraw, because binding the tables may have moved this same buffer to a
  // shader-access state; the argument state must be the last one before ExecuteIndirect.
  currentContext->TransitionResource(arguments, D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT);
  list->IASetPrimitiveTopology(GetD3D12PrimitiveTopology(topology, UsesPatches(binding)));
  list->ExecuteIndirect(main->GetDrawIndirectSignature(), 1, arguments, static_cast<uint64_t>(byteOffset), nullptr, 0);
}
