// What the Direct3D 12 benchmarks' hand-written peer loops share: a command list of their own on
// the device's layer, started again between runs, and descriptor positions in their heaps.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_loading.h"
#include "platform/d3d12/d3d12_api.h"

// Make leaves the list open for recording, and Restart discards what was recorded and reopens the
// list on the same allocator. The two functions after it turn one slot index into the CPU handle
// that descriptors are written through and the GPU handle that root tables are bound with.
struct D3D12PlainList {
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;

  bool Make() {
    ID3D12Device* d3d = GetD3D12Device();
    d3d->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                reinterpret_cast<void**>(&allocator));
    if (allocator == nullptr) return false;
    d3d->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_ID3D12GraphicsCommandList,
                           reinterpret_cast<void**>(&list));
    return list != nullptr;
  }
  void Restart() {
    // An allocator can't be reset while a list is recording into it, so the list closes first.
    // Nothing here waits for the GPU, so executed commands must have finished.
    list->Close();
    allocator->Reset();
    list->Reset(allocator, nullptr);
  }
  void Destroy() {
    // The null checks let this follow a Make that failed halfway.
    if (list != nullptr) list->Release();
    if (allocator != nullptr) allocator->Release();
    list = nullptr;
    allocator = nullptr;
  }
};

inline D3D12_CPU_DESCRIPTOR_HANDLE D3D12PlainCpuAt(ID3D12DescriptorHeap* heap, uint32_t index, uint32_t size) {
  D3D12_CPU_DESCRIPTOR_HANDLE handle{};
  heap->GetCPUDescriptorHandleForHeapStart(&handle);
  // With an increment size of 32, index 3 lies 96 bytes past the start.
  handle.ptr += static_cast<size_t>(index) * size;
  return handle;
}

inline D3D12_GPU_DESCRIPTOR_HANDLE D3D12PlainGpuAt(ID3D12DescriptorHeap* heap, uint32_t index, uint32_t size) {
  D3D12_GPU_DESCRIPTOR_HANDLE handle{};
  heap->GetGPUDescriptorHandleForHeapStart(&handle);
  handle.ptr += static_cast<uint64_t>(index) * size;
  return handle;
}
