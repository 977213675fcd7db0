#include "graphics/d3d12/d3d12_video_memory.h"

D3D12_HEAP_PROPERTIES ChooseResourceHeap(const D3D12_RESOURCE_DESC&, D3D12_HEAP_TYPE type) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
  heap.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  return heap;
}
