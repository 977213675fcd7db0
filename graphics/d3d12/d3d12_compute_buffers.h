// Compute buffers of the Direct3D 12 back-end: D3D12GpuBuffer (a committed DEFAULT-heap buffer that
// allows unordered access), the record of a compute buffer (its buffer, its two views and its append
// counter) and the process-wide registry from the engine's 32-bit buffer ids to the records. The
// registry is used by the thread that records compute work; it also answers draws that take their
// arguments from a compute buffer and read-backs.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_descriptors.h"
#include "platform/d3d12/d3d12_api.h"

class D3D12CommandList;

class D3D12GpuBuffer {
 public:
  D3D12GpuBuffer() = default;
  // The resource goes through the device's deferred release.
  virtual ~D3D12GpuBuffer();
  D3D12GpuBuffer(const D3D12GpuBuffer&) = delete;
  D3D12GpuBuffer& operator=(const D3D12GpuBuffer&) = delete;

  // A resource of size bytes in GENERIC_READ, registered with the worker; false (logged with the
  // size and the result) when it could not be made, leaving no resource.
  bool Create(uint64_t size, uint32_t flags);
  // A new resource when there is none or its size differs; then, with data, its bytes copied in on
  // the list. False when no resource could be made.
  bool Update(D3D12CommandList* list, uint64_t size, const void* data, uint32_t flags);
  // Copies size bytes (at most the buffer's) to the buffer's start through upload memory of the
  // list; false when there is no resource or no upload memory.
  bool Upload(D3D12CommandList* list, const void* data, uint64_t size);
  void ReleaseResource();

  ID3D12Resource* GetResource() const { return resource_; }
  uint64_t GetSize() const { return size_; }

 private:
  ID3D12Resource* resource_ = nullptr;
  uint64_t size_ = 0;
};

// Flag bit 0 of a compute buffer: raw, addressed in bytes.
constexpr uint32_t kD3D12ComputeBufferRaw = 0x1;

struct D3D12ComputeBufferRecord {
  D3D12GpuBuffer* buffer;
  D3D12Descriptor shaderView;     // no record: none
  D3D12Descriptor unorderedView;  // no record: none
  D3D12GpuBuffer* counter;        // 4 bytes, or null without an append counter
  uint32_t count;
  uint32_t stride;
  uint32_t flags;
};

// The record of the id, or null.
D3D12ComputeBufferRecord* FindComputeBuffer(int32_t id);
// Stores a copy of the record under the id (an earlier one under the id is replaced, not freed).
void RegisterComputeBuffer(int32_t id, const D3D12ComputeBufferRecord& record);
void UnregisterComputeBuffer(int32_t id);
// Entry point for tests' checks: the registered compute buffers; game has no reader.
int32_t CountComputeBuffers();
// Frees the record's views (into the allocator), its buffers and the record's entry.
void DestroyComputeBufferRecord(int32_t id, D3D12DescriptorAllocator* views);
// Every registered buffer destroyed, as at the device's shutdown.
void DestroyAllComputeBuffers(D3D12DescriptorAllocator* views);
