// The Direct3D 12 vertex and index buffers: one committed resource each, whose heap, initial state
// and flags follow the buffer's usage. GPU-resident buffers are filled through upload memory and a
// copy; CPU-written buffers live in an UPLOAD heap and are mapped, and one the GPU may still read
// gets a fresh resource rather than a wait. Beside them: the process-wide blit quad, debug names of
// objects and the registration of a new resource's state with the queue worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/device/device_buffer.h"
#include "platform/d3d12/d3d12_api.h"

// The usage of a buffer whose resource could not be made, and of a destroyed one.
constexpr int32_t kD3D12BufferUsageNoResource = 5;

struct D3D12BufferUsageRow {
  D3D12_HEAP_TYPE heap;
  uint32_t initialState;
  uint32_t flags;  // D3D12_RESOURCE_FLAGS
};
// Usages 0 and 3 live in DEFAULT heaps and are filled by copies; every other one is written by the
// CPU through a map.
bool IsD3D12GpuResidentUsage(int32_t usage);
// What a resource of the usage for a buffer of the kind (DeviceBufferKind) is made with.
D3D12BufferUsageRow GetD3D12BufferUsage(int32_t usage, int32_t kind);

class D3D12GeometryBuffer final : public DeviceBuffer {
 public:
  explicit D3D12GeometryBuffer(int32_t bufferKind) : DeviceBuffer(bufferKind) {}
  ~D3D12GeometryBuffer() override;

  // A resource of bytes for the stored usage; false (reported) leaves usage 5, size 0 and none.
  bool CreateResource(int32_t bytes);
  // Keeps the resource when the size and the heap class stay, else replaces it; then copies the data
  // (none: only the resource is made).
  void Update(int32_t newUsage, int32_t accessWord, int32_t newSize, const void* data);
  // The CPU address of [offset, offset + length) (length 0: the whole buffer), or null (reported).
  void* Lock(int32_t offset, int32_t length);
  // Ends the lock; nothing when none is open.
  void Unlock();

  ID3D12Resource* GetResource() const { return resource_; }
  D3D12_RANGE GetMappedRange() const { return mapped_; }

  // The frame fence value after which the GPU no longer reads the buffer, set by the draws of every
  // recording thread. A draw writes it only when it rises: threads drawing the same buffers then
  // share its line, where a store at every draw would take the line from the others each time.
  std::atomic<uint64_t> lastUseFenceValue{0};
  void MarkUsedUntil(uint64_t fenceValue) {
    if (lastUseFenceValue.load(std::memory_order_relaxed) < fenceValue) {
      lastUseFenceValue.store(fenceValue, std::memory_order_relaxed);
    }
  }

 private:
  void ReleaseResource();

  ID3D12Resource* resource_ = nullptr;
  D3D12_RANGE mapped_{0, 0};
};

// The blit quad: four vertices of position and texture coordinate over the whole target and six
// 16-bit indices, made on first use and kept until DestroyBlitQuad.
constexpr uint32_t kD3D12BlitQuadVertexBytes = 80;
constexpr uint32_t kD3D12BlitQuadVertexStride = 20;
constexpr uint32_t kD3D12BlitQuadIndexBytes = 12;
void EnsureBlitQuad();
// The views of the quad's buffers (slot 0); address 0 and size 0 when a buffer could not be made.
void GetBlitQuadVertexBufferView(int32_t slot, D3D12_VERTEX_BUFFER_VIEW* view);
void GetBlitQuadIndexBufferView(int32_t slot, D3D12_INDEX_BUFFER_VIEW* view);
// The quad's buffer of the kind (DeviceBufferKind); null before EnsureBlitQuad or without memory.
// Entry point for tests' checks: the quad's buffer of a kind; game has no reader.
D3D12GeometryBuffer* GetBlitQuadBuffer(int32_t kind);
// Releases both buffers; the next EnsureBlitQuad makes them again.
void DestroyBlitQuad();

// The object's debug name, each byte widened on its own (names are diagnostics); 0 for no object.
HRESULT SetD3D12ObjectName(ID3D12Object* object, const char* name);
// A new resource's state as the queue worker tracks it; nothing without a main device.
void RegisterD3D12ResourceState(ID3D12Resource* resource, uint32_t state);
