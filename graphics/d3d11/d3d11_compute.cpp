// Compute on Direct3D 11: compute shaders and their constant buffers, compute buffers (structured,
// raw and indirect-argument) with their views in the compute-buffer table, the resources of a
// dispatch, direct and indirect dispatches, and counter copies.
#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"

#include "graphics/device/compute_resource_tables.h"

namespace {

// Runs compute work through the immediate context, with shaders and constant buffers held in
// caller-owned cells and compute buffers held by id in the shared resource table.
// SetComputeResources looks up the textures, samplers and buffers of a dispatch, binds them and
// sets computeReady, which both dispatch calls test before they run. A dispatch then unbinds the
// views again, so the resources must be set before each one. Constant buffers are bound separately
// and stay bound. Creation that fails leaves a null handle or view, and later calls test for this
// or bind it as an empty slot.
constexpr uint32_t kComputeRaw = 0x1;
// The low three bits of the creation flags pass unchanged into the BufferFlags of the
// unordered-access view, where Direct3D reads them as raw, append and counter. kComputeIndirect
// lies outside this mask and so never reaches the view.
constexpr uint32_t kComputeViewFlags = 0x7;
constexpr uint32_t kComputeIndirect = 0x100;
constexpr int32_t kComputeUavLimit = 8;
constexpr int32_t kComputeViewSlots = 16;
constexpr int32_t kLevel11 = 5;  // feature-level index of 11_0

// Compute shaders and unordered-access views are created from index 5 (11_0) up; index 4 and below
// get neither.
bool AtLevel11() { return GetD3D11FeatureLevelIndex() >= kLevel11; }

// What every dispatch leaves behind: no unordered-access and no shader-resource views.
void UnbindComputeViews(ID3D11DeviceContext* context) {
  // A resource still bound for unordered access cannot be read by a later draw, because the
  // runtime replaces the conflicting read view with null. Clearing slots 0 to 7 here, and read
  // slots 0 to 15 below, lets the next pass use the results.
  ID3D11UnorderedAccessView* accessViews[kComputeUavLimit] = {};
  context->CSSetUnorderedAccessViews(0, kComputeUavLimit, accessViews, nullptr);
  ID3D11ShaderResourceView* views[kComputeViewSlots] = {};
  context->CSSetShaderResources(0, kComputeViewSlots, views);
}

}  // namespace

DeviceHandleCell* D3D11RenderDevice::CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) {
  if (cell == nullptr) return cell;
  // Cleared before any check, so each failure below leaves a null handle, which the dispatch calls
  // treat as nothing to run. A shader already in the cell is overwritten without being released,
  // so DestroyComputeProgram has to come first.
  cell->handle = nullptr;
  ID3D11Device* device = GetD3D11Device();
  if (!AtLevel11() || device == nullptr || data == nullptr || size <= 0) return cell;
  ID3D11ComputeShader* shader = nullptr;
  if (Succeeded(device->CreateComputeShader(data, static_cast<size_t>(size), nullptr, &shader)) && shader != nullptr) {
    SetDebugObjectName(shader, FormatString("Compute shader (%d bytes)", size).CStr());
    cell->handle = shader;
  }
  return cell;
}

void D3D11RenderDevice::DestroyComputeProgram(DeviceHandleCell* cell) {
  if (cell == nullptr || cell->handle == nullptr) return;
  auto* shader = static_cast<ID3D11ComputeShader*>(cell->handle);
  ReleaseAndClear(shader);
  // ReleaseAndClear nulls the local pointer, not the cell. The cell is cleared separately so that
  // a second destroy or a later dispatch finds null.
  cell->handle = nullptr;
}

void D3D11RenderDevice::DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) {
  if (cells == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr || cells[i]->handle == nullptr) continue;
    auto* buffer = static_cast<ID3D11Buffer*>(cells[i]->handle);
    ReleaseAndClear(buffer);
    cells[i]->handle = nullptr;
  }
}

void D3D11RenderDevice::CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells,
                                                     const int32_t* sizes) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || cells == nullptr || sizes == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr) continue;
    // A null cell is skipped, but a cell with a size of 0 or less still ends up with a null
    // handle, which SetComputeConstantBuffers passes over.
    cells[i]->handle = nullptr;
    if (sizes[i] <= 0) continue;
    // Dynamic usage with CPU write access is what allows the discarding Map in
    // SetComputeConstantBuffers. Direct3D 11 wants constant buffer sizes in multiples of 16; a
    // size it refuses leaves the cell null.
    D3D11_BUFFER_DESC desc{static_cast<uint32_t>(sizes[i]), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                           D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    if (Succeeded(device->CreateBuffer(&desc, nullptr, &buffer))) {
      SetDebugObjectName(buffer, FormatString("Compute constants %d (%d bytes)", i, sizes[i]).CStr());
      cells[i]->handle = buffer;
    }
  }
}

// Uploads the changed buffers from one shared data block, then binds each buffer at its own
// register. The arrays run in parallel: entry i of cells, sizes, offsets and bindPoints describes
// the same buffer. A negative bind point skips the buffer altogether, upload included.
void D3D11RenderDevice::SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask,
                                                  int32_t dataSize, const void* data, const int32_t* sizes,
                                                  const int32_t* offsets, const int32_t* bindPoints) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || cells == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr) return;
  const uint8_t* base = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < count; ++i) {
    if (bindPoints[i] < 0) continue;
    ID3D11Buffer* buffer = cells[i] != nullptr ? static_cast<ID3D11Buffer*>(cells[i]->handle) : nullptr;
    if (buffer == nullptr) continue;
    // The mask has 32 bits, so the index wraps: buffers 1 and 33 share bit 1 and are uploaded
    // together. A clean buffer skips the upload but is still bound below.
    if ((dirtyMask & (1u << (i % 32))) != 0) {
      // The values come from the caller's block; a range outside it is refused, not read.
      const int64_t end = int64_t{offsets[i]} + sizes[i];
      if (base == nullptr || offsets[i] < 0 || sizes[i] < 0 || end > dataSize) {
        ENGINE_ERROR("Compute constants %d: %d bytes at %d lie outside the %d bytes given", i, sizes[i], offsets[i],
                     dataSize);
        // Skips the binding as well, so the register keeps whatever buffer it had before.
        continue;
      }
      D3D11_BUFFER_DESC desc{};
      buffer->GetDesc(&desc);
      D3D11_MAPPED_SUBRESOURCE mapped{};
      // Discarding gives the buffer fresh storage, so dispatches already queued keep the old
      // values and the CPU does not wait. The former contents are lost, so the copy has to supply
      // every value the shader reads.
      if (Succeeded(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) && mapped.pData != nullptr) {
        // The copy is capped at the buffer's real width, because sizes here may differ from those
        // given at creation. With 256 bytes asked for and a 64-byte buffer, 64 are copied.
        std::memcpy(mapped.pData, base + offsets[i], std::min<size_t>(static_cast<size_t>(sizes[i]), desc.ByteWidth));
        context->Unmap(buffer, 0);
      }
    }
    context->CSSetConstantBuffers(static_cast<uint32_t>(bindPoints[i]), 1, &buffer);
  }
}

void D3D11RenderDevice::CreateComputeBuffer(int32_t computeBufferId, int32_t count, int32_t stride, uint32_t flags) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || !IsD3D11Level10(GetD3D11FeatureLevelIndex())) return;
  const bool level11 = AtLevel11();
  // Multiplied in 64 bits so that the limit test sees the true size: 65536 elements of 65536 bytes
  // give 4294967296, which is refused, where a 32-bit product would wrap to 0.
  const int64_t width = int64_t{count} * stride;
  if (count <= 0 || stride <= 0 || width > int64_t{UINT32_MAX}) {
    ENGINE_ERROR("Compute buffer %d: %d elements of %d bytes cannot be made", computeBufferId, count, stride);
    return;
  }
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<uint32_t>(width);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (level11 ? D3D11_BIND_UNORDERED_ACCESS : 0);
  desc.StructureByteStride = static_cast<uint32_t>(stride);
  // Indirect, raw and structured are exclusive buffer kinds, tested in that order. The choice sets
  // MiscFlags here and the view format and element count further down.
  if ((flags & kComputeIndirect) != 0) {
    desc.MiscFlags = level11 ? D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS : 0;
    // An indirect dispatch reads three 32-bit group counts, 12 bytes. One element of 4 bytes is
    // therefore widened to 12, and the views below then cover three words.
    if (level11 && desc.ByteWidth < 12) desc.ByteWidth = 12;
    if ((flags & kComputeRaw) != 0) {
      ENGINE_WARNING("Compute buffer %d: an indirect-argument buffer cannot be raw too", computeBufferId);
      // Clearing the bit here also keeps it out of the view flags and out of the flags stored in
      // the table entry.
      flags &= ~kComputeRaw;
    }
  } else if ((flags & kComputeRaw) != 0) {
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  } else {
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    if (stride < 1 || stride > 2048 || stride % 4 != 0) {
      ENGINE_ERROR("Compute buffer %d: the stride %d is not a multiple of 4 from 4 to 2048", computeBufferId, stride);
      return;
    }
  }
  ID3D11Buffer* buffer = nullptr;
  if (!Succeeded(device->CreateBuffer(&desc, nullptr, &buffer)) || buffer == nullptr) return;
  SetDebugObjectName(buffer, FormatString("Compute buffer %d x %d", count, stride).CStr());
  // Below level 11 the entry is stored with both views null, so the buffer can still be filled by
  // id but offers nothing to bind. The flags are kept because CopyComputeBufferCount tests them
  // later.
  D3D11ComputeBufferEntry entry{buffer, nullptr, nullptr, static_cast<int32_t>(flags)};
  if (level11) {
    const bool raw = (flags & kComputeRaw) != 0;
    const bool indirect = (flags & kComputeIndirect) != 0;
    // Raw views count 32-bit words, the others elements.
    const uint32_t elements = raw ? desc.ByteWidth / 4 : static_cast<uint32_t>(count);
    D3D11_UNORDERED_ACCESS_VIEW_DESC access{};
    // Direct3D fixes the format by buffer kind: typeless 32-bit for raw views and unknown for
    // structured ones, whose layout comes from the stride. Indirect arguments are viewed as plain
    // 32-bit unsigned integers.
    access.Format = raw ? DXGI_FORMAT_R32_TYPELESS : indirect ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_UNKNOWN;
    access.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    access.Range = D3D11_VIEW_RANGE{0, 0, 0, indirect ? desc.ByteWidth / 4 : elements};
    access.BufferFlags = flags & kComputeViewFlags;
    if (Succeeded(device->CreateUnorderedAccessView(buffer, &access, &entry.accessView))) {
      SetDebugObjectName(entry.accessView, FormatString("Compute buffer %d access view", computeBufferId).CStr());
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = access.Format;
    // The raw flag of a shader-resource view exists only in the extended buffer dimension, so raw
    // buffers use that one and the others the plain buffer dimension.
    view.ViewDimension = raw ? D3D11_SRV_DIMENSION_BUFFEREX : D3D11_SRV_DIMENSION_BUFFER;
    view.Range = access.Range;
    view.BufferFlags = raw ? D3D11_BUFFEREX_SRV_FLAG_RAW : 0;
    if (Succeeded(device->CreateShaderResourceView(buffer, &view, &entry.shaderView))) {
      SetDebugObjectName(entry.shaderView, FormatString("Compute buffer %d view", computeBufferId).CStr());
    }
  }
  resources.AddComputeBuffer(computeBufferId, entry);
}

void D3D11RenderDevice::DestroyComputeBuffer(int32_t computeBufferId) {
  if (computeBufferId == 0) return;
  const D3D11ComputeBufferEntry* found = resources.FindComputeBuffer(computeBufferId);
  if (found == nullptr) return;
  // Works on a copy because the table hands out a const entry. The table still holds the released
  // pointers until RemoveComputeBuffer, so nothing may look up the id in between.
  D3D11ComputeBufferEntry entry = *found;
  ReleaseAndClear(entry.accessView);
  ReleaseAndClear(entry.shaderView);
  ReleaseAndClear(entry.buffer);
  resources.RemoveComputeBuffer(computeBufferId);
}

void D3D11RenderDevice::SetComputeResources(const ComputeResourceTables* tables) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || tables == nullptr) return;
  const ComputeResourceTables& t = *tables;
  if (t.outputCount > kComputeUavLimit) {
    if (!uavLimitReported) {
      ENGINE_WARNING("A dispatch asks for %d unordered-access views; the limit is %d", t.outputCount,
                     kComputeUavLimit);
      uavLimitReported = true;
    }
    // The whole set is refused before anything is bound, and dispatches do nothing until a later
    // call succeeds. The warning is guarded by its own flag, so repeated requests do not flood the
    // log.
    computeReady = false;
    return;
  }
  // A texture being drawn into cannot be read: the back buffer becomes the target first.
  auto leaveTarget = [&](ID3D11Resource* texture) {
    if (texture == nullptr || texture != GetBoundColorTarget0Texture()) return;
    RenderSurface* colors[1] = {backBufferColor};
    D3D11BindRenderTargets(1, colors, backBufferDepth, 0, -1, 0, resources, true, srgbWrite_);
  };
  // Textures read: the low 16 bits of the bind point name the texture register, the high 16 bits the
  // sampler register of the texture's own sampling (0xFFFF: none).
  for (int32_t i = 0; i < t.textureCount && t.textureIds != nullptr && t.textureBindPoints != nullptr; ++i) {
    const D3D11TextureRecord* record = t.textureIds[i] != 0 ? FindD3D11TextureRecord(t.textureIds[i]) : nullptr;
    if (record == nullptr) continue;
    // Unsigned, so the shift below brings in zeros. 0x00020005 binds the texture at register 5 and
    // its sampler at register 2; 0xFFFF0003 binds register 3 and no sampler.
    const uint32_t bindPoint = static_cast<uint32_t>(t.textureBindPoints[i]);
    leaveTarget(record->texture);
    context->CSSetShaderResources(bindPoint & 0xFFFFu, 1, &record->shaderView);
    if ((bindPoint >> 16) != 0xFFFFu) {
      ID3D11SamplerState* sampler = GetSamplerState(resources, record->sampling);
      context->CSSetSamplers(bindPoint >> 16, 1, &sampler);
    }
  }
  // Fixed samplers: the resource table's sampler for the state code, at the register.
  const int32_t samplerCount = t.samplerCount < kComputeResourceTableSize ? t.samplerCount : kComputeResourceTableSize;
  for (int32_t i = 0; i < samplerCount && t.samplerWords != nullptr; ++i) {
    // Each word holds the state code in its high 16 bits and the sampler register in its low 16.
    // Without the linear bit the filter is 0, and without the repeat bit the wrap mode is 1.
    const uint32_t code = t.samplerWords[i] >> 16;
    D3D11SamplingKey key{};
    key.filter = (code & kComputeSamplerLinear) != 0 ? 1 : 0;
    key.wrap = (code & kComputeSamplerRepeat) != 0 ? 0 : 1;
    key.anisotropy = 1;
    ID3D11SamplerState* sampler = GetSamplerState(resources, key);
    if (sampler != nullptr) context->CSSetSamplers(t.samplerWords[i] & 0xFFFFu, 1, &sampler);
  }
  for (int32_t i = 0; i < t.bufferCount && t.bufferHandles != nullptr && t.bufferBindPoints != nullptr; ++i) {
    const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(static_cast<int32_t>(t.bufferHandles[i]));
    // An unknown id or a negative bind point is skipped, leaving that register as it was; the
    // remaining buffers are still bound.
    if (entry == nullptr || t.bufferBindPoints[i] < 0) continue;
    context->CSSetShaderResources(static_cast<uint32_t>(t.bufferBindPoints[i]), 1, &entry->shaderView);
  }
  for (int32_t i = 0; i < t.outputCount && t.outputBindPoints != nullptr; ++i) {
    ID3D11UnorderedAccessView* view = nullptr;
    // This bit marks an output as a texture and selects which id array is read at index i. It is
    // masked off again before the rest serves as the register number.
    if ((t.outputBindPoints[i] & kComputeOutputTextureBit) != 0) {
      const TextureId texture = t.outputTextureIds != nullptr ? t.outputTextureIds[i] : 0;
      const D3D11TextureRecord* record = texture != 0 ? FindD3D11TextureRecord(texture) : nullptr;
      if (record == nullptr || record->accessView == nullptr) continue;
      leaveTarget(record->texture);
      view = record->accessView;
    } else {
      const int32_t id = t.outputBufferHandles != nullptr ? static_cast<int32_t>(t.outputBufferHandles[i]) : 0;
      const D3D11ComputeBufferEntry* entry = id != 0 ? resources.FindComputeBuffer(id) : nullptr;
      if (entry == nullptr) continue;
      view = entry->accessView;
    }
    // An initial count of all ones tells Direct3D to keep the hidden counter of an append or
    // counter buffer. Any other value, 0 included, would reset it at each binding.
    const uint32_t keep = UINT32_MAX;
    context->CSSetUnorderedAccessViews(t.outputBindPoints[i] & ~kComputeOutputTextureBit, 1, &view, &keep);
  }
  computeReady = true;
}

void D3D11RenderDevice::DispatchCompute(DeviceHandleCell* program, int32_t groupsX, int32_t groupsY,
                                        int32_t groupsZ) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (program == nullptr || program->handle == nullptr || !computeReady || context == nullptr) return;
  context->CSSetShader(static_cast<ID3D11ComputeShader*>(program->handle), nullptr, 0);
  context->Dispatch(static_cast<uint32_t>(groupsX), static_cast<uint32_t>(groupsY), static_cast<uint32_t>(groupsZ));
  // computeReady stays set while the views are gone, so a second dispatch without a new
  // SetComputeResources would run with those slots empty. The shader, samplers and constant
  // buffers stay bound.
  UnbindComputeViews(context);
}

void D3D11RenderDevice::DispatchComputeIndirect(DeviceHandleCell* program, int32_t argumentBufferId,
                                                int32_t argumentOffset) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (program == nullptr || program->handle == nullptr || !computeReady || context == nullptr) return;
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(argumentBufferId);
  // Returning here skips the unbinding, so the views bound by SetComputeResources remain until a
  // dispatch runs or other views replace them.
  if (entry == nullptr || entry->buffer == nullptr) return;
  context->CSSetShader(static_cast<ID3D11ComputeShader*>(program->handle), nullptr, 0);
  // The GPU reads the three group counts at this byte offset, which must be a multiple of 4. The
  // buffer needs to have been created with the indirect flag.
  context->DispatchIndirect(entry->buffer, static_cast<uint32_t>(argumentOffset));
  UnbindComputeViews(context);
}

void D3D11RenderDevice::SetComputeBufferCounter(int32_t computeBufferId, int32_t value) {
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(computeBufferId);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (entry == nullptr || entry->accessView == nullptr || context == nullptr) return;
  const uint32_t count = static_cast<uint32_t>(value);
  // Direct3D sets a hidden counter through the act of binding the view, and the value matters for
  // append and counter views. This occupies slot 0, so call it before SetComputeResources; called
  // after, it would displace the output bound there. A value of -1 becomes all ones and leaves the
  // counter unchanged.
  context->CSSetUnorderedAccessViews(0, 1, &entry->accessView, &count);
}

void D3D11RenderDevice::SetComputeBufferData(int32_t computeBufferId, const void* data, int32_t size) {
  if (data == nullptr || size <= 0) return;
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(computeBufferId);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (entry == nullptr || entry->buffer == nullptr || context == nullptr) return;
  D3D11_BUFFER_DESC desc{};
  entry->buffer->GetDesc(&desc);
  if (static_cast<uint32_t>(size) > desc.ByteWidth) {
    ENGINE_ERROR("Writing %d bytes into compute buffer %d, which holds %u", size, computeBufferId, desc.ByteWidth);
    return;
  }
  // For a buffer the box counts bytes along x, with y and z spanning one. The write covers the
  // start of the buffer, and bytes past size keep their contents. Without a box the whole width
  // would be read from data.
  const D3D11_BOX box{0, 0, 0, static_cast<uint32_t>(size), 1, 1};
  context->UpdateSubresource(entry->buffer, 0, &box, data, 0, 0);
}

void D3D11RenderDevice::CopyComputeBufferCount(int32_t sourceBufferId, int32_t destinationBufferId,
                                               int32_t destinationOffset) {
  const D3D11ComputeBufferEntry* source = resources.FindComputeBuffer(sourceBufferId);
  const D3D11ComputeBufferEntry* destination = resources.FindComputeBuffer(destinationBufferId);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (source == nullptr || source->accessView == nullptr || destination == nullptr ||
      destination->buffer == nullptr || context == nullptr) {
    return;
  }
  // Tests the flags stored by CreateComputeBuffer. A buffer asked to be both raw and indirect lost
  // its raw bit there but still passes through the indirect one.
  if ((static_cast<uint32_t>(destination->word) & (kComputeRaw | kComputeIndirect)) == 0) {
    if (!countCopyReported) {
      ENGINE_ERROR("A counter can be copied only into a raw or an indirect-argument buffer (buffer %d)",
                   destinationBufferId);
      countCopyReported = true;
    }
    return;
  }
  // Writes the counter as one 32-bit value at the byte offset, which must be a multiple of 4.
  // Copying into an indirect buffer at offset 0 makes the count the X group count of a later
  // DispatchComputeIndirect, without a CPU readback.
  context->CopyStructureCount(destination->buffer, static_cast<uint32_t>(destinationOffset), source->accessView);
}
