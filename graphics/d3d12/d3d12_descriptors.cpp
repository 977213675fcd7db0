/*
 * Makes Direct3D 12 descriptor heaps for two uses. Whole shader-visible heaps are taken from a
 * recycle pool, or built when it has none. Single CPU descriptors come from an allocator that
 * keeps one record per heap, each with a stack of free slot numbers, and adds a heap when no
 * record has a slot left. The allocator's mutex guards those records in Allocate, Free and
 * Destroy; its Construct takes no lock and has to run first.
 */
#include "graphics/d3d12/d3d12_descriptors.h"

#include <new>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"

// Expects the object to hold no heap yet, since the pointer is overwritten without a release.
// After a failure capacity still has the requested count, so rely on the result.
bool D3D12DescriptorHeap::Construct(uint32_t count, D3D12_DESCRIPTOR_HEAP_TYPE type, bool shaderVisible) {
  capacity = count;
  used = 0;
  ID3D12Device* device = GetD3D12Device();
  D3D12_DESCRIPTOR_HEAP_DESC desc{type, count,
                                  shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  const HRESULT result = device != nullptr ? device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                                          reinterpret_cast<void**>(&heap))
                                           : E_FAIL;
  if (!D3D12Succeeded(result)) {
    heap = nullptr;
    ENGINE_ERROR("Direct3D 12: a descriptor heap of %u could not be made (0x%08X)", count, static_cast<uint32_t>(result));
    return false;
  }
  descriptorSize = GetD3D12DescriptorSize(type);
  heap->GetCPUDescriptorHandleForHeapStart(&cpuStart);
  if (shaderVisible) heap->GetGPUDescriptorHandleForHeapStart(&gpuStart);
  return true;
}

void D3D12DescriptorHeap::Release() {
  if (heap != nullptr) heap->Release();
  heap = nullptr;
}

namespace {

D3D12DescriptorHeap* AcquireShaderVisibleHeap(D3D12RecyclePool* pool, uint32_t count, D3D12_DESCRIPTOR_HEAP_TYPE type) {
  // A pooled heap is returned as it is; count and type matter just for a new one. Each pool
  // therefore has to hold heaps of a single type and size.
  if (auto* heap = static_cast<D3D12DescriptorHeap*>(PopD3D12Pooled(pool))) return heap;
  auto* heap = NewTagged<D3D12DescriptorHeap>(kMemoryTagD3D12Objects);
  if (heap == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a descriptor heap");
    return nullptr;
  }
  if (!heap->Construct(count, type, true)) {
    DeleteTagged(heap, kMemoryTagD3D12Objects);
    return nullptr;
  }
  return heap;
}

}  // namespace

D3D12DescriptorHeap* AcquireShaderVisibleCbvSrvUavHeap(D3D12RecyclePool* pool) {
  return AcquireShaderVisibleHeap(pool, kD3D12ShaderVisibleViewCount, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

D3D12DescriptorHeap* AcquireShaderVisibleSamplerHeap(D3D12RecyclePool* pool) {
  return AcquireShaderVisibleHeap(pool, kD3D12ShaderVisibleSamplerCount, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
}

void DestroyD3D12DescriptorHeap(void* heap) {
  DeleteTagged(static_cast<D3D12DescriptorHeap*>(heap), kMemoryTagD3D12Objects);
}

// ---- D3D12DescriptorAllocator -------------------------------------------------------------------

void D3D12DescriptorAllocator::Construct(D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t nodeMask) {
  type_ = type;
  nodeMask_ = nodeMask;
  records_.tag = kMemoryTagD3D12Objects;
  remembered_ = nullptr;
}

D3D12Descriptor D3D12DescriptorAllocator::Allocate() {
  MutexLock lock(mutex_);
  // remembered_ is either null or a record with at least one free slot. The scan runs when it is
  // null, and is how slots given back to older heaps are found again.
  if (remembered_ == nullptr) {
    for (D3D12DescriptorHeapRecord* record : records_) {
      if (record->freeSlots.size > 0) {
        remembered_ = record;
        break;
      }
    }
  }
  if (remembered_ == nullptr) {
    ID3D12Device* device = GetD3D12Device();
    D3D12_DESCRIPTOR_HEAP_DESC desc{type_, kD3D12DescriptorsPerCpuHeap, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, nodeMask_};
    ID3D12DescriptorHeap* heap = nullptr;
    const HRESULT result = device != nullptr ? device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                                            reinterpret_cast<void**>(&heap))
                                             : E_FAIL;
    if (!D3D12Succeeded(result)) {
      ENGINE_ERROR("Direct3D 12: a descriptor heap of 256 could not be made (0x%08X)", static_cast<uint32_t>(result));
      return {{0}, nullptr};
    }
    auto* record = NewTagged<D3D12DescriptorHeapRecord>(kMemoryTagD3D12Objects);
    if (record == nullptr || records_.PushBack(record) == nullptr) {
      ENGINE_ERROR("Direct3D 12: no memory for a descriptor heap record");
      if (record != nullptr) DeleteTagged(record, kMemoryTagD3D12Objects);
      heap->Release();
      return {{0}, nullptr};
    }
    record->heap = heap;
    heap->GetCPUDescriptorHandleForHeapStart(&record->start);
    record->freeSlots = DynamicArray<uint8_t>{};
    record->freeSlots.tag = kMemoryTagD3D12FreeSlots;
    if (record->freeSlots.ReserveElements(kD3D12DescriptorsPerCpuHeap)) {
      for (uint32_t i = 0; i < kD3D12DescriptorsPerCpuHeap; ++i) {
        // Filled in descending order because slots are taken from the back: data[0] is 255 and
        // data[255] is 0, so slot 0 goes out first. A heap of more than 256 would need a wider
        // type than uint8_t.
        record->freeSlots.data[i] = static_cast<uint8_t>(kD3D12DescriptorsPerCpuHeap - 1 - i);
      }
      record->freeSlots.size = kD3D12DescriptorsPerCpuHeap;
    }
    if (record->freeSlots.size == 0) {
      ENGINE_ERROR("Direct3D 12: no memory for the free slots of a descriptor heap");
      return {{0}, nullptr};
    }
    remembered_ = record;
  }
  D3D12DescriptorHeapRecord* record = remembered_;
  const uint8_t slot = record->freeSlots.data[--record->freeSlots.size];
  // Forgetting a heap whose last slot was taken keeps the next call from popping an empty stack.
  if (record->freeSlots.size == 0) remembered_ = nullptr;
  // Handles are SIZE_T: the arithmetic stays in it.
  const SIZE_T size = GetD3D12DescriptorSize(type_);
  // With a start of 1000 and a size of 32, slot 3 gives 1000 + 3 * 32 = 1096.
  return {{record->start.ptr + static_cast<SIZE_T>(slot) * size}, record};
}

// Clearing the pair makes a second Free of the same variable do nothing. Copies are not cleared,
// so just one copy may be freed.
void D3D12DescriptorAllocator::Free(D3D12Descriptor* descriptor) {
  if (descriptor == nullptr || descriptor->record == nullptr) return;
  MutexLock lock(mutex_);
  D3D12DescriptorHeapRecord* record = descriptor->record;
  const SIZE_T size = GetD3D12DescriptorSize(type_);
  // Reverses the sum in Allocate: (1096 - 1000) / 32 = 3. A handle below the start wraps round to
  // a huge unsigned value, which the range check rejects.
  const SIZE_T slot = size != 0 ? (descriptor->handle.ptr - record->start.ptr) / size : 0;
  if (slot >= kD3D12DescriptorsPerCpuHeap || record->freeSlots.PushBack(static_cast<uint8_t>(slot)) == nullptr) {
    ENGINE_ERROR("Direct3D 12: a descriptor could not be returned to its heap");
  }
  descriptor->handle.ptr = 0;
  descriptor->record = nullptr;
}

// Deletes the records that handed-out descriptors point to, so none of those may be passed to Free
// afterwards.
void D3D12DescriptorAllocator::Destroy() {
  MutexLock lock(mutex_);
  for (D3D12DescriptorHeapRecord* record : records_) {
    if (record->heap != nullptr) record->heap->Release();
    record->freeSlots.FreeStorage();
    DeleteTagged(record, kMemoryTagD3D12Objects);
  }
  records_.FreeStorage();
  remembered_ = nullptr;
}
