/*
 * Creates default-heap buffers, fills them by copies recorded on a command list, and tracks them
 * in a map keyed by id. Update is the usual way in: it replaces the resource when the size
 * changes, then hands the bytes to Upload. A resource pointer taken before an Update may therefore
 * no longer be the buffer's. Erasing a map entry frees nothing by itself;
 * DestroyComputeBufferRecord is what releases the views and buffers behind it.
 */
#include "graphics/d3d12/d3d12_compute_buffers.h"

#include <cstring>
#include <map>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_upload.h"

namespace {

// Made at first use and never destroyed: buffers still registered when the process exits stay
// reachable through it (the device releases them, not the exit's static destructors).
std::map<int32_t, D3D12ComputeBufferRecord>& Registry() {
  static auto* registry = new std::map<int32_t, D3D12ComputeBufferRecord>();
  return *registry;
}

}  // namespace

D3D12GpuBuffer::~D3D12GpuBuffer() { ReleaseResource(); }

bool D3D12GpuBuffer::Create(uint64_t size, uint32_t) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return false;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(size);
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  ID3D12Resource* made = nullptr;
  const HRESULT result =
      device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                      IID_ID3D12Resource, reinterpret_cast<void**>(&made));
  if (!D3D12Succeeded(result) || made == nullptr) {
    LogFormatted("Direct3D 12: a compute buffer of %llu bytes could not be created (0x%08X)\n",
                 static_cast<unsigned long long>(size), static_cast<uint32_t>(result));
    ReleaseResource();
    return false;
  }
  SetD3D12ObjectName(made, FormatString("Compute buffer (%llu bytes)", static_cast<unsigned long long>(size)).CStr());
  resource_ = made;
  size_ = size;
  // Must name the same state as the creation call above, since later transitions start from the
  // registered one.
  RegisterD3D12ResourceState(made, D3D12_RESOURCE_STATE_GENERIC_READ);
  return true;
}

bool D3D12GpuBuffer::Update(D3D12CommandList* list, uint64_t size, const void* data, uint32_t flags) {
  // The size has to match exactly: a 256-byte buffer asked to hold 128 bytes is recreated, not
  // partly reused.
  if (resource_ == nullptr || size_ != size) {
    // Create overwrites resource_ without retiring what it held, so the old resource has to go
    // first.
    ReleaseResource();
    if (!Create(size, flags)) return false;
  }
  return data == nullptr || Upload(list, data, size);
}

bool D3D12GpuBuffer::Upload(D3D12CommandList* list, const void* data, uint64_t size) {
  if (resource_ == nullptr || list == nullptr || list->GetList() == nullptr || data == nullptr || size == 0) {
    return false;
  }
  // A request for 100 bytes on a 64-byte buffer copies the first 64 and still returns true.
  if (size > size_) size = size_;
  const D3D12UploadAllocation upload = list->AllocateUpload(static_cast<uint32_t>(size), 4);
  if (upload.cpuAddress == nullptr) return false;
  memcpy(upload.cpuAddress, data, size);
  // The copy needs its destination in COPY_DEST; the second transition restores the state the
  // buffer was created in.
  list->TransitionResource(resource_, D3D12_RESOURCE_STATE_COPY_DEST);
  list->GetList()->CopyBufferRegion(resource_, 0, upload.resource, upload.offset, size);
  list->TransitionResource(resource_, D3D12_RESOURCE_STATE_GENERIC_READ);
  return true;
}

void D3D12GpuBuffer::ReleaseResource() {
  RetireD3D12Resource(resource_);
  resource_ = nullptr;
  size_ = 0;
}

D3D12ComputeBufferRecord* FindComputeBuffer(int32_t id) {
  auto& registry = Registry();
  const auto found = registry.find(id);
  // Map nodes do not move, so the pointer survives other insertions and stays valid until this id
  // is erased.
  return found != registry.end() ? &found->second : nullptr;
}

void RegisterComputeBuffer(int32_t id, const D3D12ComputeBufferRecord& record) { Registry()[id] = record; }

void UnregisterComputeBuffer(int32_t id) { Registry().erase(id); }

int32_t CountComputeBuffers() { return static_cast<int32_t>(Registry().size()); }

void DestroyComputeBufferRecord(int32_t id, D3D12DescriptorAllocator* views) {
  D3D12ComputeBufferRecord* record = FindComputeBuffer(id);
  if (record == nullptr) return;
  // With a null allocator the views are left alone, while the buffers and the entry still go.
  if (views != nullptr) {
    if (record->unorderedView.record != nullptr) views->Free(&record->unorderedView);
    if (record->shaderView.record != nullptr) views->Free(&record->shaderView);
  }
  DeleteTagged(record->buffer, kMemoryTagOperatorNew);
  DeleteTagged(record->counter, kMemoryTagOperatorNew);
  // Erased last, because record points into the map entry that this removes.
  UnregisterComputeBuffer(id);
}

// Takes the first entry afresh on each pass, because destroying it invalidates any iterator to it.
void DestroyAllComputeBuffers(D3D12DescriptorAllocator* views) {
  while (!Registry().empty()) DestroyComputeBufferRecord(Registry().begin()->first, views);
}
