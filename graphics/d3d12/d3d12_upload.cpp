/*
 * Brings CPU bytes into GPU-visible memory by two routes and records the copies that read them. On
 * a command context, space is cut linearly from mapped pages that sit on the frame's retire list.
 * On the copy queue, D3D12CopyUploader cuts space from one ring, where each region carries the
 * copy-fence value that frees it, and records into a copy list it opens on demand.
 * D3D12UploadRoute picks a route once, when it is built, and a caller then allocates, fills the
 * memory, records its copies and calls Finish. Without Finish the copy route's list stays open
 * until something else submits it.
 */
#include "graphics/d3d12/d3d12_upload.h"

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_fence.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_resource_descs.h"

namespace {

// Zero alignment leaves the value as it is. RoundUpTo(700, 512) takes the mask path and gives
// 1024; RoundUpTo(100, 12) takes the division path and gives 108. The mask is widened to 64 bits
// before it is inverted, as a 32-bit inverse would clear the upper half of the value.
uint64_t RoundUpTo(uint64_t value, uint32_t alignment) {
  if (alignment == 0) return value;
  // Alignments are powers of two but for odd callers: a mask then, not a division.
  if ((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~uint64_t{alignment - 1};
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

D3D12_RESOURCE_DESC MakeD3D12BufferDesc(uint64_t size) {
  D3D12_RESOURCE_DESC desc;
  BufferResourceDesc(&desc, size, D3D12_RESOURCE_FLAG_NONE, 0);
  return desc;
}

// The caller owns the one reference returned. *cpuAddress is cleared first, so it is null on every
// failing path and a caller may test either result.
ID3D12Resource* CreateD3D12UploadBuffer(uint64_t size, uint8_t** cpuAddress) {
  *cpuAddress = nullptr;
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) {
    ENGINE_ERROR("Direct3D 12: no device for an upload buffer");
    return nullptr;
  }
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_UPLOAD;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(size);
  ID3D12Resource* resource = nullptr;
  // GENERIC_READ is the state Direct3D 12 demands of a resource in an UPLOAD heap, and the
  // resource must stay in it; this is why no copy in this file transitions its source.
  HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                                   nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
  if (!D3D12Succeeded(result)) {
    ENGINE_ERROR("Direct3D 12: an upload buffer of %llu bytes could not be made (0x%08X)",
                 static_cast<unsigned long long>(size), static_cast<uint32_t>(result));
    return nullptr;
  }
  // The mapping is kept for as long as the buffer is in use, which Direct3D 12 allows for upload
  // heaps, so allocations are mere offsets from this address.
  void* mapped = nullptr;
  result = resource->Map(0, nullptr, &mapped);
  if (!D3D12Succeeded(result) || mapped == nullptr) {
    ENGINE_ERROR("Direct3D 12: an upload buffer of %llu bytes could not be mapped (0x%08X)",
                 static_cast<unsigned long long>(size), static_cast<uint32_t>(result));
    resource->Release();
    return nullptr;
  }
  *cpuAddress = static_cast<uint8_t*>(mapped);
  return resource;
}

// The page owns its buffer. cpuAddress is filled in by the buffer's creation, and a page whose
// buffer fails is freed again, so no page without memory is ever returned.
D3D12UploadPage* CreateD3D12UploadPage(uint32_t capacity) {
  auto* page = static_cast<D3D12UploadPage*>(ENGINE_ALLOCATE(sizeof(D3D12UploadPage), kMemoryTagD3D12Objects));
  if (page == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for an upload page");
    return nullptr;
  }
  page->capacity = capacity;
  page->used = 0;
  page->resource = CreateD3D12UploadBuffer(capacity, &page->cpuAddress);
  if (page->resource == nullptr) {
    ENGINE_FREE(page, kMemoryTagD3D12Objects);
    return nullptr;
  }
  return page;
}

void DestroyD3D12UploadPage(D3D12UploadPage* page) {
  if (page == nullptr) return;
  if (page->resource != nullptr) page->resource->Release();
  ENGINE_FREE(page, kMemoryTagD3D12Objects);
}

// A pooled page comes back with the used count of its last frame; the caller has to reset it, as
// AllocateFromUploadPages does.
D3D12UploadPage* AcquireUploadPage(D3D12RecyclePool* pool) {
  if (auto* page = static_cast<D3D12UploadPage*>(PopD3D12Pooled(pool))) return page;
  return CreateD3D12UploadPage(kD3D12UploadPageBytes);
}

// On success *page is the page to go on with. A failed call returns a null CPU address, and *page
// changes only once a fresh page has its place on the retire list.
D3D12UploadAllocation AllocateFromUploadPages(D3D12UploadPage** page, uint32_t size, uint32_t alignment) {
  D3D12UploadPage* current = *page;
  // The aligned start counts, not used itself: with used 1000, alignment 256 and size 2000 the
  // data lies at 1024 to 3024. The sum is made in 64 bits, so a huge size cannot wrap around and
  // seem to fit.
  if (current == nullptr || RoundUpTo(current->used, alignment) + size > current->capacity) {
    const D3D12DeviceServices& services = GetD3D12DeviceServices();
    if (services.retireLists == nullptr) {
      ENGINE_ERROR("Direct3D 12: no frame to retire an upload page with");
      return {nullptr, nullptr, 0};
    }
    current = AcquireUploadPage(services.uploadPagePool);
    if (current == nullptr) return {nullptr, nullptr, 0};
    // The page goes on the retire list as soon as it is taken, not when it is full, so the page it
    // replaces needs no further handling here.
    if (!PushD3D12Retired(&services.retireLists->uploadPages, current)) {
      // Without a place on the retire list it would never come back; it goes now, unused.
      DestroyD3D12UploadPage(current);
      return {nullptr, nullptr, 0};
    }
    // A recycled page still holds its old count; without this the space used in an earlier frame
    // would be lost.
    current->used = 0;
    *page = current;
  }
  const uint64_t offset = RoundUpTo(current->used, alignment);
  // A request larger than a whole page ends here even on a fresh page. Such data cannot go through
  // the pages; the fresh page stays current for later, smaller requests.
  if (offset + size > current->capacity) return {nullptr, nullptr, 0};
  current->used = static_cast<uint32_t>(offset + size);
  return {current->cpuAddress + offset, current->resource, offset};
}

// ---- D3D12CopyUploader --------------------------------------------------------------------------

bool D3D12CopyUploader::CreateRing(uint64_t size) {
  // A request of 1.5 MiB makes a ring of 2 MiB. The limit below exists because capacity_ has 32
  // bits: 4095 MiB is the largest ring, and a size just under 4 GiB rounds up to 4 GiB and is
  // refused.
  const uint64_t rounded = (size + kD3D12UploadPageBytes - 1) / kD3D12UploadPageBytes * kD3D12UploadPageBytes;
  if (rounded > 0xFFFFFFFFull) {
    ENGINE_ERROR("Direct3D 12: a copy ring of %llu bytes is too large", static_cast<unsigned long long>(size));
    return false;
  }
  buffer_ = CreateD3D12UploadBuffer(rounded, &cpuAddress_);
  capacity_ = buffer_ != nullptr ? static_cast<uint32_t>(rounded) : 0;
  return buffer_ != nullptr;
}

// A failed allocator does not stop the ring from being made, so the object may be half built when
// this returns false. Destroy copes with either part missing.
bool D3D12CopyUploader::Construct(uint32_t capacity) {
  regions_.tag = kMemoryTagD3D12Objects;
  freeLists_.tag = kMemoryTagD3D12CopyLists;
  inFlight_.tag = kMemoryTagD3D12CopyLists;
  freeLists_.ReserveElements(8);
  inFlight_.ReserveElements(8);
  ID3D12Device* device = GetD3D12Device();
  const HRESULT result = device != nullptr ? device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COPY,
                                                                            IID_ID3D12CommandAllocator,
                                                                            reinterpret_cast<void**>(&allocator_))
                                           : E_FAIL;
  if (!D3D12Succeeded(result)) {
    allocator_ = nullptr;
    ENGINE_ERROR("Direct3D 12: the copy allocator could not be made (0x%08X)", static_cast<uint32_t>(result));
  }
  const bool ring = CreateRing(capacity);
  return ring && allocator_ != nullptr;
}

// Stops at the first unfinished region, which is enough because regions are appended with fence
// values that do not fall. Entries are skipped by index rather than moved; the array starts again
// at 0 only when it has run empty.
void D3D12CopyUploader::DropCompletedRegions(uint64_t completed) {
  while (firstRegion_ < regions_.size && regions_.data[firstRegion_].fenceValue <= completed) ++firstRegion_;
  if (firstRegion_ == regions_.size) {
    regions_.size = 0;
    firstRegion_ = 0;
  }
}

// Needs the copy fence to exist; both callers check it first.
void D3D12CopyUploader::WaitForValue(uint64_t value) {
  D3D12Fence* fence = GetD3D12DeviceServices().copyFence;
  // A region whose copies were never submitted has no signal coming: it gets one.
  if (value > fence->nextValue) fence->Signal(fence->NextValue(), GetD3D12CopyQueue());
  fence->WaitFor(value);
}

D3D12UploadAllocation D3D12CopyUploader::Allocate(uint32_t size, uint32_t alignment) {
  D3D12Fence* fence = GetD3D12DeviceServices().copyFence;
  if (fence == nullptr) {
    ENGINE_ERROR("Direct3D 12: the copy uploader has no copy fence");
    return {nullptr, nullptr, 0};
  }
  // The ring is replaced, not grown. Release submits the open list first, since its copies read
  // the old buffer, and that buffer goes through the deferred release where the device has one.
  if (size > capacity_) {
    Release(false);
    if (!CreateRing(size)) return {nullptr, nullptr, 0};
  }
  if (buffer_ == nullptr) return {nullptr, nullptr, 0};
  uint64_t offset = 0;
  // With no region left the whole ring is free and the data starts at 0, which fits because size
  // is at most capacity_ by now.
  while (GetRegionCount() > 0) {
    DropCompletedRegions(fence->GetCompletedValue());
    RecycleCompletedCommandLists(&inFlight_, &freeLists_, fence->GetCompletedValue());
    if (GetRegionCount() == 0) {
      offset = 0;
      break;
    }
    const Region& oldest = regions_.data[firstRegion_];
    const Region& newest = regions_.data[regions_.size - 1];
    // The bytes in use run from head to tail, or, once the ring has wrapped, from head to the end
    // and from 0 to tail.
    const uint64_t head = oldest.begin;
    const uint64_t tail = newest.begin + newest.size;
    const uint64_t candidate = RoundUpTo(tail, alignment);
    bool fits = false;
    // Wrapped: only the gap between the newest and the oldest region is free, so the data must end
    // at or before head.
    if (head >= tail) {
      fits = candidate + size <= head;
      offset = candidate;
    } else if (candidate + size <= capacity_) {
      fits = true;
      offset = candidate;
    } else {
      // No room before the end, so the data goes to the start. In a ring of 1048576 bytes with
      // 300000 to 1000000 in use, 100000 bytes aligned to 512 would run from 1000448 to 1100448;
      // they are put at 0 instead, as they fit below 300000. The bytes after the tail stay unused
      // until the ring comes round again.
      fits = size <= head;
      offset = 0;
    }
    if (fits) break;
    // The oldest region may belong to the list still open, so that list is submitted before the
    // wait. The next pass then drops at least this region, and in the worst case the loop ends
    // with an empty ring.
    const uint64_t awaited = oldest.fenceValue;
    Submit();
    WaitForValue(awaited);
  }
  // Grown before the region is written. If that fails the space is not handed out, since without a
  // region nothing would keep a later allocation from overwriting it.
  if (regions_.size == regions_.Capacity()) {
    const size_t doubled = regions_.Capacity() * 2;
    if (!regions_.ReserveElements(doubled != 0 ? doubled : 8)) {
      ENGINE_ERROR("Direct3D 12: no memory for a copy region");
      return {nullptr, nullptr, 0};
    }
  }
  // The value is the one after nextValue, which the next submission is to signal: with nextValue
  // at 7 the region is held until the fence reaches 8. Copies from this memory therefore belong in
  // the list that is open now, before the next Submit.
  regions_.data[regions_.size++] = Region{offset, size, fence->nextValue + 1};
  return {cpuAddress_ + offset, buffer_, offset};
}

uint64_t D3D12CopyUploader::Submit() {
  D3D12Fence* fence = GetD3D12DeviceServices().copyFence;
  if (fence == nullptr) return 0;
  if (current_ == nullptr) return fence->nextValue;
  ID3D12CommandQueue* queue = GetD3D12CopyQueue();
  HRESULT result = current_->Close();
  if (D3D12Succeeded(result) && queue != nullptr) {
    ID3D12CommandList* lists[1] = {current_};
    queue->ExecuteCommandLists(1, lists);
  } else {
    ENGINE_ERROR("Direct3D 12: a copy list could not be closed (0x%08X); its copies are lost",
                 static_cast<uint32_t>(result));
  }
  // Signalled even when the list was not executed: regions already carry this value, and Allocate
  // could not reclaim them otherwise.
  const uint64_t value = fence->NextValue();
  fence->Signal(value, queue);
  if (inFlight_.PushBack(D3D12InFlightList{value, current_}) == nullptr) {
    // Without a place to wait in, the list is kept until the copies are done.
    fence->WaitFor(value);
    if (freeLists_.PushBack(current_) == nullptr) current_->Release();
  }
  current_ = nullptr;
  return value;
}

// The list stays open and is shared by every caller until Submit. One list records at a time, as
// Direct3D 12 requires of lists that share an allocator.
ID3D12GraphicsCommandList* D3D12CopyUploader::GetList() {
  if (current_ != nullptr) return current_;
  if (allocator_ == nullptr) return nullptr;
  if (freeLists_.size > 0) {
    ID3D12GraphicsCommandList* list = freeLists_.data[--freeLists_.size];
    const HRESULT result = list->Reset(allocator_, nullptr);
    if (D3D12Succeeded(result)) {
      current_ = list;
      return current_;
    }
    ENGINE_ERROR("Direct3D 12: a copy list could not be reset (0x%08X)", static_cast<uint32_t>(result));
    // A list that cannot be reset is dropped, and a new one is made below in its place.
    list->Release();
  }
  ID3D12Device* device = GetD3D12Device();
  const HRESULT result = device != nullptr ? device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COPY, allocator_,
                                                                       nullptr, IID_ID3D12GraphicsCommandList,
                                                                       reinterpret_cast<void**>(&current_))
                                           : E_FAIL;
  if (!D3D12Succeeded(result)) {
    current_ = nullptr;
    ENGINE_ERROR("Direct3D 12: a copy list could not be made (0x%08X)", static_cast<uint32_t>(result));
  }
  return current_;
}

// The open list is submitted before the regions are forgotten, because its copies still read the
// ring.
void D3D12CopyUploader::Release(bool wait) {
  Submit();
  D3D12Fence* fence = GetD3D12DeviceServices().copyFence;
  // Waiting for the newest region covers all older ones, as their values are not higher.
  if (wait && GetRegionCount() > 0 && fence != nullptr) WaitForValue(regions_.data[regions_.size - 1].fenceValue);
  regions_.size = 0;
  firstRegion_ = 0;
  if (buffer_ != nullptr) {
    buffer_->Unmap(0, nullptr);
    const D3D12DeviceServices& services = GetD3D12DeviceServices();
    if (wait || services.deferRelease == nullptr) {
      buffer_->Release();
    } else {
      services.deferRelease(services.owner, buffer_);
    }
  }
  buffer_ = nullptr;
  cpuAddress_ = nullptr;
  capacity_ = 0;
}

// Release comes first because it may still put the open list into inFlight_. The value ~0ull then
// counts each waiting list as completed, so they all reach freeLists_ and are released there,
// ahead of the allocator they record into.
void D3D12CopyUploader::Destroy() {
  Release(true);
  RecycleCompletedCommandLists(&inFlight_, &freeLists_, ~0ull);
  for (ID3D12GraphicsCommandList* list : freeLists_) list->Release();
  freeLists_.size = 0;
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
  freeLists_.FreeStorage();
  inFlight_.FreeStorage();
  regions_.FreeStorage();
}

// ---- D3D12UploadRoute ---------------------------------------------------------------------------

namespace {

D3D12CommandContext* CurrentContext() {
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  return services.currentContext != nullptr ? services.currentContext(services.owner) : nullptr;
}

}  // namespace

// The choice holds for the life of the route, so that the allocation, the copies and Finish all go
// the same way.
D3D12UploadRoute::D3D12UploadRoute(bool askForCopyQueue)
    : copyQueue_(askForCopyQueue && IsMainThread() && GetD3D12DeviceServices().copyUploader != nullptr ? 1 : 0) {}

D3D12UploadAllocation D3D12UploadRoute::Allocate(uint32_t size, uint32_t alignment) {
  if (copyQueue_ != 0) return GetD3D12DeviceServices().copyUploader->Allocate(size, alignment);
  D3D12CommandContext* context = CurrentContext();
  if (context == nullptr) return {nullptr, nullptr, 0};
  return context->AllocateUpload(size, alignment);
}

// The copy route records no barrier, so the destination must already be in a state the copy queue
// can write. Without a usable list or context the copy is silently left out.
void D3D12UploadRoute::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, uint32_t x, uint32_t y,
                                         uint32_t z, const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX* box) {
  if (copyQueue_ != 0) {
    if (ID3D12GraphicsCommandList* list = GetD3D12DeviceServices().copyUploader->GetList()) {
      list->CopyTextureRegion(destination, x, y, z, source, box);
    }
    return;
  }
  D3D12CommandContext* context = CurrentContext();
  if (context == nullptr || !context->IsUsable()) return;
  context->TransitionResource(destination->pResource, D3D12_RESOURCE_STATE_COPY_DEST);
  context->GetList()->CopyTextureRegion(destination, x, y, z, source, box);
}

// The caller names the state the buffer is in now, and it is in that state again afterwards. The
// copy route ignores destinationState.
void D3D12UploadRoute::CopyBufferRegion(uint32_t destinationState, ID3D12Resource* destination,
                                        uint64_t destinationOffset, ID3D12Resource* source, uint64_t sourceOffset,
                                        uint64_t byteCount) {
  if (copyQueue_ != 0) {
    if (ID3D12GraphicsCommandList* list = GetD3D12DeviceServices().copyUploader->GetList()) {
      list->CopyBufferRegion(destination, destinationOffset, source, sourceOffset, byteCount);
    }
    return;
  }
  D3D12CommandContext* context = CurrentContext();
  if (context == nullptr || !context->IsUsable()) return;
  context->TransitionSubresource(destination, destinationState, D3D12_RESOURCE_STATE_COPY_DEST, kD3D12AllSubresources);
  context->GetList()->CopyBufferRegion(destination, destinationOffset, source, sourceOffset, byteCount);
  context->TransitionSubresource(destination, D3D12_RESOURCE_STATE_COPY_DEST, destinationState, kD3D12AllSubresources);
}

// On the context route the copies lie in the context's own list and go with it, so there is
// nothing to submit.
void D3D12UploadRoute::Finish() {
  if (copyQueue_ == 0) return;
  const uint64_t value = GetD3D12DeviceServices().copyUploader->Submit();
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  if (services.setQueueWait != nullptr) services.setQueueWait(services.owner, value);
}
