// Descriptor heaps: shader-visible ones of 16384 views or 2048 samplers that a context fills
// linearly and that are recycled with their frame, and the allocators that hand out single CPU
// descriptors from heaps of 256 for the views and samplers of resources and sampler states.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "platform/d3d12/d3d12_api.h"

constexpr uint32_t kD3D12ShaderVisibleViewCount = 0x4000;
constexpr uint32_t kD3D12ShaderVisibleSamplerCount = 2048;
constexpr uint32_t kD3D12DescriptorsPerCpuHeap = 256;
constexpr MemoryTag kMemoryTagD3D12FreeSlots = 68;

class D3D12DescriptorHeap {
 public:
  virtual ~D3D12DescriptorHeap() { Release(); }
  virtual void ResetUsed() { used = 0; }
  // False (reported) when the heap could not be made.
  bool Construct(uint32_t count, D3D12_DESCRIPTOR_HEAP_TYPE type, bool shaderVisible);
  void Release();

  ID3D12DescriptorHeap* heap = nullptr;
  uint32_t descriptorSize = 0;
  D3D12_CPU_DESCRIPTOR_HANDLE cpuStart{};
  D3D12_GPU_DESCRIPTOR_HANDLE gpuStart{};  // shader-visible heaps only
  uint32_t used = 0;
  uint32_t capacity = 0;
};

// From the pool, else a new shader-visible heap (tag 23); null when none could be made.
D3D12DescriptorHeap* AcquireShaderVisibleCbvSrvUavHeap(D3D12RecyclePool* pool);
D3D12DescriptorHeap* AcquireShaderVisibleSamplerHeap(D3D12RecyclePool* pool);
void DestroyD3D12DescriptorHeap(void* heap);

struct D3D12DescriptorHeapRecord {
  ID3D12DescriptorHeap* heap;
  D3D12_CPU_DESCRIPTOR_HANDLE start;
  DynamicArray<uint8_t> freeSlots;  // popped from the back: a fresh heap gives 0, 1, 2, ...
};

struct D3D12Descriptor {
  D3D12_CPU_DESCRIPTOR_HANDLE handle;
  D3D12DescriptorHeapRecord* record;  // null: no descriptor
};

// Allocate and Free take the allocator's lock: skinning and surface creation reach them from
// recording jobs.
class D3D12DescriptorAllocator {
 public:
  void Construct(D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t nodeMask);
  void Destroy();
  // A record of null (reported) when no heap could be made.
  D3D12Descriptor Allocate();
  // Returns the slot to its heap and clears the caller's pair.
  void Free(D3D12Descriptor* descriptor);
  int32_t GetHeapCount() const { return static_cast<int32_t>(records_.size); }

 private:
  D3D12_DESCRIPTOR_HEAP_TYPE type_ = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  uint32_t nodeMask_ = 0;
  DynamicArray<D3D12DescriptorHeapRecord*> records_;
  D3D12DescriptorHeapRecord* remembered_ = nullptr;
  Mutex mutex_;
};
