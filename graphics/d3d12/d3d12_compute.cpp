// Compute on Direct3D 12: compute programs over D3D12ComputeShader, compute constant buffers (the
// constant-block layout the state application uploads), compute buffers in the registry with their
// views and append counters, the resources of a dispatch in the process-wide compute tables, direct
// and indirect dispatches, counter copies, and the graphics stages' random-write targets.
#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_compute_bindings.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_compute_shader.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_samplers.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/device_types.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/texture_handle_map.h"

namespace {

// Three 32-bit group counts, the layout of D3D12_DISPATCH_ARGUMENTS.
constexpr int32_t kDispatchArgumentBytes = 12;

// Null while there is no main render device, so creation checks the result before it allocates
// views.
D3D12DescriptorAllocator* ViewAllocator() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? &main->GetViewDescriptorAllocator() : nullptr;
}

// Id 0 stands for no texture and skips the lookup.
const D3D12TextureRecord* FindTexture(TextureId texture) {
  return texture != 0 ? static_cast<const D3D12TextureRecord*>(TextureHandleMap::Find(texture)) : nullptr;
}

// One test for all the ways a buffer can be unusable: an unknown id, a record without a buffer
// object, or a buffer whose resource was not created.
ID3D12Resource* ResourceOf(const D3D12ComputeBufferRecord* record) {
  return record != nullptr && record->buffer != nullptr ? record->buffer->GetResource() : nullptr;
}

// A count is the highest slot in use plus one, not the number of filled slots. Slot 5 raises a
// count of 2 to 6, and slot 1 afterwards leaves it at 6, so gaps below the count are covered too.
uint8_t RaiseCount(uint8_t count, uint32_t slot) { return static_cast<uint8_t>(std::max<uint32_t>(count, slot + 1)); }

// Whether bytes [offset, offset + length) lie inside the buffer.
bool InsideBuffer(const D3D12ComputeBufferRecord* record, int64_t offset, int64_t length) {
  const ID3D12Resource* resource = ResourceOf(record);
  // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap back into range.
  // Twelve bytes at offset 4 fit a 16-byte buffer; at offset 8 they end at 20 and do not.
  return resource != nullptr && offset >= 0 && offset + length <= static_cast<int64_t>(record->buffer->GetSize());
}

// The values go before the block, which holds the pointer to them.
void FreeConstantBlock(D3D12ConstantBlock* block) {
  if (block == nullptr) return;
  FreeTagged(block->data, kMemoryTagD3D12Objects);
  FreeTagged(block, kMemoryTagD3D12Objects);
}

}  // namespace

DeviceHandleCell* D3D12ContextDevice::CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) {
  if (cell == nullptr) return cell;
  // An empty or negative size leaves the cell with a null handle, and a dispatch with such a cell
  // does nothing.
  cell->handle = size > 0 ? CreateD3D12ComputeShader(data, static_cast<uint32_t>(size)) : nullptr;
  if (size <= 0) ENGINE_ERROR("Direct3D 12: a compute program of %d bytes", size);
  return cell;
}

void D3D12ContextDevice::DestroyComputeProgram(DeviceHandleCell* cell) {
  if (cell == nullptr || cell->handle == nullptr) return;
  auto* shader = static_cast<D3D12ComputeShader*>(cell->handle);
  // Cleared before the shader is handed on, so a second destroy or a later dispatch through this
  // cell finds nothing.
  cell->handle = nullptr;
  if (D3D12RenderDevice* main = GetD3D12RenderDevice()) {
    main->DestroyComputeShaderWhenRetired(&shader);
  } else {
    FreeD3D12ComputeShader(shader);
  }
}

// The cells are independent: one with a size of 0 or less, or without memory, ends with a null
// handle and the loop goes on to the next.
void D3D12ContextDevice::CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells,
                                                      const int32_t* sizes) {
  if (cells == nullptr || sizes == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr) continue;
    cells[i]->handle = nullptr;
    if (sizes[i] <= 0) continue;
    auto* block = static_cast<D3D12ConstantBlock*>(ENGINE_ALLOCATE(sizeof(D3D12ConstantBlock), kMemoryTagD3D12Objects));
    auto* bytes = static_cast<uint8_t*>(ENGINE_ALLOCATE(static_cast<size_t>(sizes[i]), kMemoryTagD3D12Objects));
    // Either allocation can fail alone, so the one that succeeded is given back before the cell is
    // skipped.
    if (block == nullptr || bytes == nullptr) {
      ENGINE_ERROR("Direct3D 12: no memory for compute constants of %d bytes", sizes[i]);
      if (bytes != nullptr) FreeTagged(bytes, kMemoryTagD3D12Objects);
      if (block != nullptr) FreeTagged(block, kMemoryTagD3D12Objects);
      continue;
    }
    // Constants that are bound before their first write then read as zero instead of leftover
    // memory.
    memset(bytes, 0, static_cast<size_t>(sizes[i]));
    *block = D3D12ConstantBlock{static_cast<uint32_t>(sizes[i]), bytes, 1, 0};
    cells[i]->handle = block;
  }
}

void D3D12ContextDevice::DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) {
  if (cells == nullptr) return;
  D3D12ComputeBindings& bindings = GetD3D12ComputeBindings();
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr || cells[i]->handle == nullptr) continue;
    auto* block = static_cast<D3D12ConstantBlock*>(cells[i]->handle);
    // The process-wide table holds plain pointers to the blocks, so they are taken out before the
    // memory goes. The scan does not stop at a match, because one block may sit in several slots.
    for (D3D12ConstantBlock*& slot : bindings.slots.constantBlocks[1]) {
      if (slot == block) slot = nullptr;
    }
    FreeConstantBlock(block);
    cells[i]->handle = nullptr;
  }
}

void D3D12ContextDevice::SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask,
                                                   int32_t dataSize, const void* data, const int32_t* sizes,
                                                   const int32_t* offsets, const int32_t* bindPoints) {
  D3D12ComputeBindings& bindings = GetD3D12ComputeBindings();
  // Each call describes the whole set of compute constants: a slot not named in it ends up empty,
  // even when the call returns early on a null array.
  memset(bindings.slots.constantBlocks[1], 0, sizeof(bindings.slots.constantBlocks[1]));
  if (cells == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr) return;
  const auto* base = static_cast<const uint8_t*>(data);
  // Entry i reads bit i mod 32: the mask turns one bit per entry.
  uint32_t bit = 1;
  // The bit is rotated, not just shifted: after entry 31 it returns to bit 0, so entry 32 shares
  // the dirty bit of entry 0.
  for (int32_t i = 0; i < count; ++i, bit = bit << 1 | bit >> 31) {
    const int32_t slot = bindPoints[i];
    // A negative bind point means the entry has no slot. It is neither copied nor bound.
    if (slot < 0) continue;
    if (slot >= kD3D12ConstantBufferSlots) {
      ENGINE_ERROR("Direct3D 12: compute constants %d at slot %d, past the %d slots", i, slot,
                   kD3D12ConstantBufferSlots);
      continue;
    }
    auto* block = cells[i] != nullptr ? static_cast<D3D12ConstantBlock*>(cells[i]->handle) : nullptr;
    // An entry that is not dirty skips the copy and is still bound below with the values it had.
    if ((dirtyMask & bit) != 0 && block != nullptr) {
      // The values come from the caller's block: a range outside it is refused, not read.
      const int64_t end = int64_t{offsets[i]} + sizes[i];
      // With 256 bytes given, 32 bytes at offset 240 would end at 272 and are refused. The end is
      // summed in 64 bits, so a large offset cannot wrap past the test.
      if (base == nullptr || offsets[i] < 0 || sizes[i] < 0 || end > dataSize) {
        ENGINE_ERROR("Direct3D 12: compute constants %d: %d bytes at %d lie outside the %d bytes given", i, sizes[i],
                     offsets[i], dataSize);
      } else {
        // Clipped to the block: a source range longer than the block fills it and the rest is
        // ignored.
        memcpy(block->data, base + offsets[i], std::min<size_t>(static_cast<size_t>(sizes[i]), block->size));
        block->dirty = 1;
      }
    }
    // Bound even when the copy was refused, so the dispatch sees the block's earlier values. A
    // cell without a block puts null in the slot.
    bindings.slots.constantBlocks[1][slot] = block;
    bindings.cbvCount = RaiseCount(bindings.cbvCount, static_cast<uint32_t>(slot));
  }
}

// Replaces the textures, samplers, buffers and outputs of the compute tables in one go. Constants
// are left alone; SetComputeConstantBuffers has charge of them.
void D3D12ContextDevice::SetComputeResources(const ComputeResourceTables* tables) {
  D3D12ComputeBindings& bindings = GetD3D12ComputeBindings();
  D3D12BindingState& slots = bindings.slots;
  // Starts at 1, the index that the compute slots below are written under.
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    slots.ResetStageSrvs(stage);
    slots.ResetStageSamplers(stage);
  }
  slots.ResetUavSlots();
  memset(bindings.uavCounters, 0, sizeof(bindings.uavCounters));
  // The counts start again from zero with the emptied slots, so they cover just what this call
  // names. With null tables the compute bindings simply end up empty.
  bindings.srvCount = bindings.samplerCount = bindings.uavCount = 0;
  if (tables == nullptr) return;
  const ComputeResourceTables& t = *tables;
  // Textures: the low 16 bits of the bind point name the view slot, the high 16 bits the sampler
  // slot of the texture's own sampling (0xFFFF: none). Unknown ids leave their slots empty.
  for (int32_t i = 0; i < t.textureCount && t.textureIds != nullptr && t.textureBindPoints != nullptr; ++i) {
    // Made unsigned so that the shift below brings in zeros. Example: 0x00020005 is view slot 5
    // with sampler slot 2, and 0xFFFF0005 is view slot 5 without a sampler.
    const uint32_t bindPoint = static_cast<uint32_t>(t.textureBindPoints[i]);
    const uint32_t slot = bindPoint & 0xFFFFu;
    const uint32_t samplerSlot = bindPoint >> 16;
    if (slot >= kD3D12SrvSlots || (samplerSlot != 0xFFFFu && samplerSlot >= kD3D12SamplerSlots)) {
      ENGINE_ERROR("Direct3D 12: compute texture %d at slot %u, sampler %u, outside the tables", t.textureIds[i], slot,
                   samplerSlot);
      continue;
    }
    // Raised before the texture is looked up: a slot the program names stays inside the table even
    // when its texture is unknown, and then keeps the empty descriptor from the reset.
    bindings.srvCount = RaiseCount(bindings.srvCount, slot);
    if (samplerSlot != 0xFFFFu) bindings.samplerCount = RaiseCount(bindings.samplerCount, samplerSlot);
    const D3D12TextureRecord* record = FindTexture(t.textureIds[i]);
    if (record == nullptr) continue;
    if (record->shaderView.record != nullptr) {
      slots.srvHandles[1][slot] = record->shaderView.handle;
      // The resource is kept beside the view because a descriptor handle does not tell which
      // resource it belongs to, and DestroyComputeBuffer finds the slots to clear by comparing
      // resources.
      slots.srvResources[1][slot] = record->resource;
    }
    if (samplerSlot != 0xFFFFu && record->sampler.record != nullptr) {
      slots.samplerHandles[1][samplerSlot] = record->sampler.handle;
    }
  }
  // Built-in samplers: state << 16 | slot; the state code is the built-in sampler's index.
  for (int32_t i = 0; i < t.samplerCount && t.samplerWords != nullptr; ++i) {
    // Example: 0x00030001 puts the built-in sampler with index 3 into slot 1.
    const uint32_t slot = t.samplerWords[i] & 0xFFFFu;
    if (slot >= kD3D12SamplerSlots) continue;
    const D3D12SamplerRef* sampler = GetBuiltinD3D12Sampler(static_cast<int32_t>(t.samplerWords[i] >> 16));
    if (sampler != nullptr && sampler->record != nullptr) slots.samplerHandles[1][slot] = sampler->handle;
    bindings.samplerCount = RaiseCount(bindings.samplerCount, slot);
  }
  for (int32_t i = 0; i < t.bufferCount && t.bufferHandles != nullptr && t.bufferBindPoints != nullptr; ++i) {
    const int32_t slot = t.bufferBindPoints[i];
    if (slot < 0 || slot >= kD3D12SrvSlots) continue;
    // Buffers share the view slots and the count with the textures above. A buffer named for the
    // same slot is written later and wins.
    bindings.srvCount = RaiseCount(bindings.srvCount, static_cast<uint32_t>(slot));
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(static_cast<int32_t>(t.bufferHandles[i]));
    if (record == nullptr || record->shaderView.record == nullptr) continue;
    slots.srvHandles[1][slot] = record->shaderView.handle;
    slots.srvResources[1][slot] = ResourceOf(record);
  }
  // Outputs: bit 31 of the bind point names a texture's view, else a compute buffer's.
  for (int32_t i = 0; i < t.outputCount && t.outputBindPoints != nullptr; ++i) {
    // Without the marker bit the rest is the slot: 0x80000002 is a texture output at slot 2, and
    // 0x00000002 a buffer output at the same slot.
    const uint32_t slot = t.outputBindPoints[i] & ~kComputeOutputTextureBit;
    if (slot >= kD3D12UavSlots) {
      ENGINE_ERROR("Direct3D 12: compute output slot %u, past the %d slots", slot, kD3D12UavSlots);
      continue;
    }
    bindings.uavCount = RaiseCount(bindings.uavCount, slot);
    if ((t.outputBindPoints[i] & kComputeOutputTextureBit) != 0) {
      // Without an id array this becomes id 0, which finds no texture and leaves the slot empty.
      const D3D12TextureRecord* record = FindTexture(t.outputTextureIds != nullptr ? t.outputTextureIds[i] : 0);
      if (record == nullptr || record->unorderedView.record == nullptr) continue;
      slots.uavHandles[slot] = record->unorderedView.handle;
      slots.uavResources[slot] = record->resource;
    } else {
      const int32_t id = t.outputBufferHandles != nullptr ? static_cast<int32_t>(t.outputBufferHandles[i]) : 0;
      const D3D12ComputeBufferRecord* record = FindComputeBuffer(id);
      if (record == nullptr || record->unorderedView.record == nullptr) continue;
      slots.uavHandles[slot] = record->unorderedView.handle;
      slots.uavResources[slot] = ResourceOf(record);
      // The append counter is a resource of its own, so it is kept per slot for the dispatch to
      // bring into the unordered-access state.
      bindings.uavCounters[slot] = record->counter != nullptr ? record->counter->GetResource() : nullptr;
    }
  }
}

namespace {

// The compute state applied on the device's list for the shader; false when the dispatch is
// skipped (no list, no root signature or pipeline state).
bool ApplyDispatchState(D3D12ContextDevice* device, DeviceHandleCell* program) {
  // The cheap refusals come first, so a skipped dispatch touches neither the shared bindings nor
  // the applied state.
  D3D12CommandContext* context = device->currentContext;
  if (program == nullptr || program->handle == nullptr || context == nullptr || context->GetList() == nullptr) {
    return false;
  }
  const auto* shader = static_cast<const D3D12ComputeShader*>(program->handle);
  D3D12ComputeBindings& bindings = GetD3D12ComputeBindings();
  if (!bindings.constructed) return false;
  // Points at the shader's own bytecode without copying it. The shader has to stay alive while
  // this entry is in use.
  bindings.program = D3D12ShaderBytecode{shader->bytecode, shader->length};
  // Made anew for each dispatch, since the bindings may have changed since the last one.
  bindings.desired.rootKey = MakeD3D12ComputeRootKey(bindings);
  bindings.desired.program = &bindings.program;
  // A list has one pipeline state: a draw since the last dispatch replaced the compute one.
  if (context->applied.pipelineState != nullptr) context->appliedCompute.pipelineState = nullptr;
  // The counters are not part of the slots handed to ApplyComputeState, so their barriers are
  // recorded here. A counter may still be a copy source from CopyComputeBufferCount or have been
  // written since.
  for (uint32_t slot = 0; slot < bindings.uavCount; ++slot) {
    if (bindings.uavCounters[slot] != nullptr) {
      context->TransitionResource(bindings.uavCounters[slot], D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    }
  }
  context->ApplyComputeState(device, bindings.desired, bindings.slots);
  // ... and the dispatch replaces the draws' one.
  context->applied.pipelineState = nullptr;
  // Asks the applied copy and not the result of the apply, which is also false when nothing had to
  // change.
  return context->IsComputePipelineReady();
}

}  // namespace

void D3D12ContextDevice::DispatchCompute(DeviceHandleCell* program, int32_t groupsX, int32_t groupsY,
                                         int32_t groupsZ) {
  // A dispatch with no groups in some direction does no work, so it returns before any state is
  // changed.
  if (groupsX <= 0 || groupsY <= 0 || groupsZ <= 0) return;
  if (!ApplyDispatchState(this, program)) return;
  currentContext->GetList()->Dispatch(static_cast<UINT>(groupsX), static_cast<UINT>(groupsY),
                                      static_cast<UINT>(groupsZ));
}

void D3D12ContextDevice::DispatchComputeIndirect(DeviceHandleCell* program, int32_t argumentBufferId,
                                                 int32_t argumentOffset) {
  const D3D12ComputeBufferRecord* arguments = FindComputeBuffer(argumentBufferId);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  // Everything that can refuse the arguments is tested before the compute state is applied, so a
  // refused dispatch records nothing.
  if (ResourceOf(arguments) == nullptr || main == nullptr || main->GetDispatchIndirectSignature() == nullptr) return;
  // Arguments are read as whole words: an offset off a word boundary is refused like one outside.
  if (!InsideBuffer(arguments, argumentOffset, kDispatchArgumentBytes) || argumentOffset % 4 != 0) {
    ENGINE_ERROR("Direct3D 12: dispatch arguments at %d lie outside compute buffer %d or off a word boundary",
                 argumentOffset, argumentBufferId);
    return;
  }
  if (!ApplyDispatchState(this, program)) return;
  ID3D12Resource* resource = ResourceOf(arguments);
  // Comes after the compute state is applied, so the argument state is the last one recorded for
  // this buffer before ExecuteIndirect reads it.
  currentContext->TransitionResource(resource, D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT);
  // Runs one command and passes no count buffer. The group counts are read by the GPU, so the zero
  // test of DispatchCompute has no counterpart here.
  currentContext->GetList()->ExecuteIndirect(main->GetDispatchIndirectSignature(), 1, resource,
                                             static_cast<uint64_t>(argumentOffset), nullptr, 0);
}

void D3D12ContextDevice::CreateComputeBuffer(int32_t computeBufferId, int32_t count, int32_t stride, uint32_t flags) {
  // Multiplied in 64 bits: 65536 elements of 65536 bytes make 4294967296, which would wrap to 0 in
  // 32 bits and here is refused as too large.
  const int64_t size = int64_t{count} * stride;
  if (count <= 0 || stride <= 0 || size > int64_t{UINT32_MAX}) {
    ENGINE_ERROR("Direct3D 12: compute buffer %d of %d elements of %d bytes cannot be made", computeBufferId, count,
                 stride);
    return;
  }
  const bool raw = (flags & kD3D12ComputeBufferRaw) != 0;
  // The views' own rules: structured elements are whole words up to 2048 bytes, raw buffers whole
  // words, and only structured views carry a counter (the driver stops the program otherwise).
  if (!raw && (stride % 4 != 0 || stride > 2048)) {
    ENGINE_ERROR("Direct3D 12: compute buffer %d: the stride %d is not a multiple of 4 from 4 to 2048", computeBufferId,
                 stride);
    return;
  }
  // The stride of a raw buffer is free as long as the total is whole words: 4 elements of 3 bytes
  // give 12 and pass, 3 elements of 3 bytes give 9 and do not.
  if (raw && size % 4 != 0) {
    ENGINE_ERROR("Direct3D 12: raw compute buffer %d of %lld bytes is not whole 32-bit words", computeBufferId,
                 static_cast<long long>(size));
    return;
  }
  if (raw && (flags & kComputeBufferCounterFlags) != 0) {
    ENGINE_WARNING("Direct3D 12: raw compute buffer %d cannot have a counter; it is made without", computeBufferId);
    // Dropped from the flags themselves, so the buffer, the record and the counter test below all
    // agree that there is none.
    flags &= ~kComputeBufferCounterFlags;
  }
  ID3D12Device* d3d = GetD3D12Device();
  D3D12DescriptorAllocator* views = ViewAllocator();
  // Tested before the old buffer under this id is destroyed, so a call that cannot succeed for
  // lack of a device leaves that buffer in place.
  if (d3d == nullptr || views == nullptr || currentContext == nullptr) return;
  // An id made again replaces its buffer.
  DestroyComputeBufferRecord(computeBufferId, views);
  D3D12ComputeBufferRecord record{};
  record.count = static_cast<uint32_t>(count);
  record.stride = static_cast<uint32_t>(stride);
  record.flags = flags;
  record.buffer = NewTagged<D3D12GpuBuffer>(kMemoryTagOperatorNew);
  if (record.buffer == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for compute buffer %d", computeBufferId);
    return;
  }
  // A failed creation is logged; the record stays, and its uses do nothing.
  record.buffer->Create(static_cast<uint64_t>(size), flags);
  // The counter is a separate 4-byte buffer that starts at 0. If it cannot be allocated, the
  // buffer is still made and its view gets a null counter.
  if ((flags & kComputeBufferCounterFlags) != 0) {
    record.counter = NewTagged<D3D12GpuBuffer>(kMemoryTagOperatorNew);
    const uint32_t zero = 0;
    if (record.counter != nullptr) record.counter->Update(currentContext, 4, &zero, 0);
  }
  if (record.buffer->GetResource() != nullptr) {
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    // Direct3D 12 wants R32_TYPELESS for a raw view and UNKNOWN for a structured one, whose
    // element size comes from the stride instead.
    view.Format = raw ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // Raw views count 32-bit words, the others elements.
    view.Buffer.NumElements = raw ? static_cast<UINT>(size / 4) : record.count;
    // For 4 elements of 16 bytes, a raw view has 64 / 4 = 16 words and stride 0, and a structured
    // view has 4 elements and stride 16.
    view.Buffer.StructureByteStride = raw ? 0u : record.stride;
    view.Buffer.Flags = raw ? D3D12_BUFFER_SRV_FLAG_RAW : D3D12_BUFFER_SRV_FLAG_NONE;
    D3D12_UNORDERED_ACCESS_VIEW_DESC access{};
    access.Format = view.Format;
    access.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    access.Buffer.NumElements = view.Buffer.NumElements;
    access.Buffer.StructureByteStride = view.Buffer.StructureByteStride;
    access.Buffer.Flags = raw ? D3D12_BUFFER_UAV_FLAG_RAW : D3D12_BUFFER_UAV_FLAG_NONE;
    // Either descriptor can be missing by itself. Its view is then not created, and
    // SetComputeResources leaves the slot empty for that use.
    record.shaderView = views->Allocate();
    record.unorderedView = views->Allocate();
    if (record.shaderView.record != nullptr) {
      d3d->CreateShaderResourceView(record.buffer->GetResource(), &view, record.shaderView.handle);
    }
    // The counter is tied to the unordered view when the view is created, so it has to exist by
    // now. Later writes go into the same counter through SetComputeBufferCounter.
    ID3D12Resource* counter = record.counter != nullptr ? record.counter->GetResource() : nullptr;
    if (record.unorderedView.record != nullptr) {
      d3d->CreateUnorderedAccessView(record.buffer->GetResource(), counter, &access, record.unorderedView.handle);
    }
  }
  RegisterComputeBuffer(computeBufferId, record);
}

void D3D12ContextDevice::DestroyComputeBuffer(int32_t computeBufferId) {
  const D3D12ComputeBufferRecord* record = FindComputeBuffer(computeBufferId);
  if (record == nullptr) return;
  // The compute tables let go of the buffer first: its views and resources are about to go.
  D3D12ComputeBindings& bindings = GetD3D12ComputeBindings();
  const D3D12RenderDevice* main = GetD3D12RenderDevice();
  ID3D12Resource* resource = ResourceOf(record);
  if (bindings.constructed && main != nullptr && resource != nullptr) {
    // The slots get null descriptors and not just a null resource: they may still lie below the
    // table counts, where a handle to the freed view would be used.
    const D3D12EmptySlotDescriptors empty = main->GetEmptySlotDescriptors();
    for (int32_t slot = 0; slot < kD3D12SrvSlots; ++slot) {
      if (bindings.slots.srvResources[1][slot] != resource) continue;
      bindings.slots.srvHandles[1][slot] = empty.nullSrv;
      bindings.slots.srvResources[1][slot] = nullptr;
    }
    for (int32_t slot = 0; slot < kD3D12UavSlots; ++slot) {
      if (bindings.slots.uavResources[slot] != resource) continue;
      bindings.slots.uavHandles[slot] = empty.nullUav;
      bindings.slots.uavResources[slot] = nullptr;
      // The counter belongs to the same record and goes with it. Left here, the next dispatch
      // would record a barrier on a released resource.
      bindings.uavCounters[slot] = nullptr;
    }
  }
  // Last, because the resource pointer compared above comes from this record, which must not be
  // used after this call.
  DestroyComputeBufferRecord(computeBufferId, ViewAllocator());
}

void D3D12ContextDevice::SetComputeBufferData(int32_t computeBufferId, const void* data, int32_t size) {
  if (data == nullptr || size <= 0) return;
  D3D12ComputeBufferRecord* record = FindComputeBuffer(computeBufferId);
  if (ResourceOf(record) == nullptr) return;
  // The size is known to be positive here, so the unsigned cast keeps its value. A write shorter
  // than the buffer is accepted.
  if (static_cast<uint64_t>(size) > record->buffer->GetSize()) {
    ENGINE_ERROR("Direct3D 12: writing %d bytes into compute buffer %d, which holds %llu", size, computeBufferId,
                 static_cast<unsigned long long>(record->buffer->GetSize()));
    return;
  }
  record->buffer->Upload(currentContext, data, static_cast<uint64_t>(size));
}

void D3D12ContextDevice::SetComputeBufferCounter(int32_t computeBufferId, int32_t value) {
  D3D12ComputeBufferRecord* record = FindComputeBuffer(computeBufferId);
  // A buffer made without counter flags, or a raw one, has no counter, and the call does nothing.
  if (record == nullptr || record->counter == nullptr) return;
  // The bits are kept as they are: a value of -1 is stored as 4294967295.
  const uint32_t count = static_cast<uint32_t>(value);
  record->counter->Update(currentContext, 4, &count, 0);
}

void D3D12ContextDevice::CopyComputeBufferCount(int32_t sourceBufferId, int32_t destinationBufferId,
                                                int32_t destinationOffset) {
  const D3D12ComputeBufferRecord* source = FindComputeBuffer(sourceBufferId);
  const D3D12ComputeBufferRecord* destination = FindComputeBuffer(destinationBufferId);
  if (source == nullptr || source->counter == nullptr || source->counter->GetResource() == nullptr ||
      ResourceOf(destination) == nullptr || currentContext == nullptr || currentContext->GetList() == nullptr) {
    return;
  }
  // The counter is one 32-bit word, so a destination of 16 bytes takes it at offset 12 at the
  // latest.
  if (!InsideBuffer(destination, destinationOffset, 4)) {
    ENGINE_ERROR("Direct3D 12: a counter copied to %d lies outside compute buffer %d", destinationOffset,
                 destinationBufferId);
    return;
  }
  ID3D12Resource* counter = source->counter->GetResource();
  // Both resources are moved before the copy is recorded. The counter stays a copy source
  // afterwards, and the next dispatch that has it bound moves it back to unordered access.
  currentContext->TransitionResource(counter, D3D12_RESOURCE_STATE_COPY_SOURCE);
  currentContext->TransitionResource(ResourceOf(destination), D3D12_RESOURCE_STATE_COPY_DEST);
  currentContext->GetList()->CopyBufferRegion(ResourceOf(destination), static_cast<uint64_t>(destinationOffset),
                                              counter, 0, 4);
}

void* D3D12ContextDevice::GetNativeBuffer(int32_t computeBufferId) {
  // Null for an unknown id and for a buffer whose creation failed.
  return ResourceOf(FindComputeBuffer(computeBufferId));
}

void D3D12ContextDevice::SetRandomWriteBuffer(int32_t index, int32_t computeBufferId) {
  // Goes into this device's own binding state for the graphics stages, not into the process-wide
  // tables a dispatch reads.
  binding.SetBufferUav(index, computeBufferId);
}

void D3D12ContextDevice::SetRandomWriteTexture(int32_t index, RenderSurface* target) {
  // A null target is passed on as texture id 0, which HasRandomWriteTargets counts as nothing
  // bound.
  binding.SetTextureUav(index, target != nullptr ? target->textureId : 0);
}

void D3D12ContextDevice::ClearRandomWriteTargets() { binding.ResetUavs(); }

bool D3D12ContextDevice::HasRandomWriteTargets() {
  // Looks at the ids that were set, not at resources, so an id whose texture or buffer no longer
  // exists still counts as a target.
  for (int32_t i = 0; i < kD3D12UavSources; ++i) {
    if (binding.uavTextures[i] != 0 || binding.uavBuffers[i] != 0) return true;
  }
  return false;
}
