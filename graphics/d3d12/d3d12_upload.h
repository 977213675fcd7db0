// CPU data on its way to the GPU: linear upload pages of 1 MiB handed out per command context and
// recycled with their frame, the copy-queue ring for uploads from the main thread with its own copy
// lists and fence-guarded regions, and the route that sends an upload through one or the other.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "platform/d3d12/d3d12_api.h"

constexpr uint32_t kD3D12UploadPageBytes = 0x100000;
constexpr MemoryTag kMemoryTagD3D12CopyLists = 68;

struct D3D12UploadPage {
  uint32_t capacity;
  uint32_t used;
  ID3D12Resource* resource;
  uint8_t* cpuAddress;
};

// The description of a buffer of size bytes (row-major, one sample, no flags).
D3D12_RESOURCE_DESC MakeD3D12BufferDesc(uint64_t size);
// A committed UPLOAD buffer in GENERIC_READ, mapped; null (reported) when creating or mapping it
// fails.
ID3D12Resource* CreateD3D12UploadBuffer(uint64_t size, uint8_t** cpuAddress);
// A page of capacity bytes (tag 23); null when its buffer could not be made.
D3D12UploadPage* CreateD3D12UploadPage(uint32_t capacity);
void DestroyD3D12UploadPage(D3D12UploadPage* page);
// A page from the pool, else a new one of 1 MiB; null when none could be made.
D3D12UploadPage* AcquireUploadPage(D3D12RecyclePool* pool);
// The linear allocation of a context or of the dynamic geometry: on *page, or on a fresh page taken
// from the device's pool and put on the frame's retire list when it does not fit.
D3D12UploadAllocation AllocateFromUploadPages(D3D12UploadPage** page, uint32_t size, uint32_t alignment);

// A copy list handed to the copy queue and the fence value that frees it.
struct D3D12InFlightList {
  uint64_t fenceValue;
  ID3D12GraphicsCommandList* list;
};

class D3D12CopyUploader {
 public:
  struct Region {
    uint64_t begin;
    uint64_t size;
    uint64_t fenceValue;
  };

  // A ring of capacity bytes (rounded up to whole MiB) and a COPY allocator; false (reported) when
  // either could not be made.
  bool Construct(uint32_t capacity);
  void Destroy();
  // Space in the ring that no copy in flight still reads; a null CPU address when none can be had.
  D3D12UploadAllocation Allocate(uint32_t size, uint32_t alignment);
  // Executes the open copy list on the copy queue and signals the copy fence; the value that
  // marks its end (the fence's next value when no list is open).
  uint64_t Submit();
  // The open copy list (a recycled or a new one); null when none could be made.
  ID3D12GraphicsCommandList* GetList();
  // Submits, forgets every region and lets the ring go (at once after a wait for the newest region
  // when wait is set, else through the device's deferred release).
  void Release(bool wait);

  uint32_t GetCapacity() const { return capacity_; }
  int32_t GetRegionCount() const { return static_cast<int32_t>(regions_.size - firstRegion_); }
  ID3D12Resource* GetBuffer() const { return buffer_; }

 private:
  bool CreateRing(uint64_t size);
  void DropCompletedRegions(uint64_t completed);
  // Waits on the copy fence for value, signalling it first when nothing submitted will.
  void WaitForValue(uint64_t value);

  uint32_t capacity_ = 0;
  ID3D12Resource* buffer_ = nullptr;
  uint8_t* cpuAddress_ = nullptr;
  // Oldest first, from firstRegion_.
  DynamicArray<Region> regions_;
  size_t firstRegion_ = 0;
  ID3D12CommandAllocator* allocator_ = nullptr;
  DynamicArray<ID3D12GraphicsCommandList*> freeLists_;
  DynamicArray<D3D12InFlightList> inFlight_;
  ID3D12GraphicsCommandList* current_ = nullptr;
};

// Sends an upload through the copy queue (asked for, and on the main thread) or through the current
// context of the device.
class D3D12UploadRoute {
 public:
  explicit D3D12UploadRoute(bool askForCopyQueue);
  bool UsesCopyQueue() const { return copyQueue_ != 0; }
  D3D12UploadAllocation Allocate(uint32_t size, uint32_t alignment);
  // On the context: a tracked transition of the destination to COPY_DEST first.
  void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, uint32_t x, uint32_t y, uint32_t z,
                         const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX* box);
  // On the context: an untracked transition of the destination from its state to COPY_DEST and back.
  void CopyBufferRegion(uint32_t destinationState, ID3D12Resource* destination, uint64_t destinationOffset,
                        ID3D12Resource* source, uint64_t sourceOffset, uint64_t byteCount);
  // The copy route: submits and makes the next direct submission wait for the copies.
  void Finish();

 private:
  uint8_t copyQueue_;
};
