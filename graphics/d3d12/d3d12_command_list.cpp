/*
 * Wraps Direct3D 12 command lists: a wrapper pairs one allocator with one list and goes from idle
 * through recording to closed, then back to idle by a reset. Tracked transitions run through a map
 * that notes a resource's first wanted state without a barrier and records barriers for later
 * changes. Upload pages and shader-visible heaps are taken on demand and stay current until they
 * lack room or the list is reset. Construct has to succeed before anything can be recorded, and
 * the GPU must be done with a closed list before its reset, which reuses the allocator's memory.
 */
#include "graphics/d3d12/d3d12_command_list.h"

#include <cassert>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_descriptors.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_upload.h"

// Both reserved keys are set before the first insert. Neither null nor an all-ones address can
// belong to a resource, so no tracked pointer is mistaken for an empty or deleted bucket.
D3D12ResourceStateMap::D3D12ResourceStateMap() : map_(0, kMemoryTagD3D12ResourceStates) {
  map_.SetEmptyKey({kEmptyKey, {0, 0}});
  map_.SetDeletedKey({kDeletedKey, {0, 0}});
}

namespace {

D3D12_RESOURCE_BARRIER MakeTransitionBarrier(ID3D12Resource* resource, uint32_t before, uint32_t after,
                                             uint32_t subresource) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = subresource;
  barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(before);
  barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(after);
  return barrier;
}

}  // namespace

void RecordTransitionBarrier(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, uint32_t before,
                             uint32_t after, uint32_t subresource) {
  const D3D12_RESOURCE_BARRIER barrier = MakeTransitionBarrier(resource, before, after, subresource);
  list->ResourceBarrier(1, &barrier);
}

bool AppendTransitionBarrier(DynamicArray<D3D12_RESOURCE_BARRIER>* barriers, ID3D12Resource* resource,
                             uint32_t before, uint32_t after, uint32_t subresource) {
  // PushBack grows by doubling, from one.
  if (barriers->PushBack(MakeTransitionBarrier(resource, before, after, subresource)) == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a resource barrier");
    return false;
  }
  return true;
}

D3D12CommandList::~D3D12CommandList() {
  // The list goes before the allocator that holds its commands. Either may be null after a failed
  // Construct.
  if (list_ != nullptr) list_->Release();
  if (allocator_ != nullptr) allocator_->Release();
}

bool D3D12CommandList::Construct() {
  recordingState_ = kIdle;
  uploadPage = nullptr;
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) {
    ENGINE_ERROR("Direct3D 12: no device to make a command list on");
    return false;
  }
  HRESULT result = device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                                  reinterpret_cast<void**>(&allocator_));
  if (!D3D12Succeeded(result)) {
    // Nulled so that the destructor has nothing to release and GetList keeps answering null.
    allocator_ = nullptr;
    ENGINE_ERROR("Direct3D 12: CreateCommandAllocator failed (0x%08X); the list records nothing",
                 static_cast<uint32_t>(result));
    return false;
  }
  // Direct3D 12 creates a list already open, so kIdle means open and empty, and the first
  // recording needs no reset.
  result = device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr,
                                     IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&list_));
  if (!D3D12Succeeded(result)) {
    list_ = nullptr;
    ENGINE_ERROR("Direct3D 12: CreateCommandList failed (0x%08X); the list records nothing",
                 static_cast<uint32_t>(result));
    return false;
  }
  return true;
}

ID3D12GraphicsCommandList* D3D12CommandList::GetList() {
  // Handing the list out counts as recording, whether or not the caller writes to it. A closed
  // list stays closed here; PrepareForRecording is what reopens it.
  if (list_ != nullptr && recordingState_ == kIdle) recordingState_ = kRecording;
  return list_;
}

ID3D12GraphicsCommandList* D3D12CommandList::Close() {
  if (list_ == nullptr) return nullptr;
  // A repeated call skips the Direct3D close, which is an error on a closed list, and returns the
  // same list.
  if (recordingState_ != kClosed) {
    const HRESULT result = list_->Close();
    if (!D3D12Succeeded(result)) ENGINE_ERROR("Direct3D 12: closing a command list failed (0x%08X)", static_cast<uint32_t>(result));
  }
  recordingState_ = kClosed;
  return list_;
}

void D3D12CommandList::ResetIfClosed() {
  if (recordingState_ != kClosed) return;
  // The allocator is reset first and the list is then reopened on it. The list is left alone when
  // the allocator's reset failed.
  HRESULT result = allocator_->Reset();
  if (D3D12Succeeded(result)) result = list_->Reset(allocator_, nullptr);
  if (!D3D12Succeeded(result)) ENGINE_ERROR("Direct3D 12: resetting a command list failed (0x%08X)", static_cast<uint32_t>(result));
  // The tracked states describe the commands already submitted. Kept, they would hide the first
  // uses of the next recording from the worker that reconciles them.
  states_.Clear();
  // Virtual: a D3D12CommandContext also forgets its heaps and applied state, because a reset list
  // has nothing bound.
  ResetCachedState();
  recordingState_ = kIdle;
}

void D3D12CommandList::ResetIfPending() {
  MutexLock lock(resetMutex_);
  // Checked again under the lock: a thread that waited here finds the flag cleared by the one that
  // did the reset. Relaxed is enough since the mutex already orders the two.
  if (!resetPending_.load(std::memory_order_relaxed)) return;
  ResetIfClosed();
  // Cleared last and with release, so a thread that reads false through an acquire load also sees
  // the finished reset.
  resetPending_.store(false, std::memory_order_release);
}

void D3D12CommandList::PrepareForRecording() {
  // A handed-over reset may be running on another thread, so it goes through the lock. Otherwise
  // the caller alone owns the list and resets it directly, which does nothing unless it is closed.
  if (resetPending_.load(std::memory_order_acquire)) {
    ResetIfPending();
  } else {
    ResetIfClosed();
  }
}

// Shared by the immediate and the batched form, which differ just in what record does with the
// barrier. Example: a first use as COPY_DEST (0x400) stores {0x400, 0x400} and records nothing; a
// later COPY_SOURCE (0x800) records 0x400 to 0x800 and leaves {0x400, 0x800}, so the first need
// survives for submission.
template <typename Record>
void D3D12CommandList::Transition(ID3D12Resource* resource, uint32_t state, Record record) {
  // States are stored in 16 bits; every state the back-end uses fits.
  assert(state <= 0xFFFF);
  D3D12ResourceStates* found = states_.Find(resource);
  const uint16_t wanted = static_cast<uint16_t>(state);
  if (found == nullptr) {
    // The first use records nothing: the worker reconciles it at submission.
    states_.Insert(resource, {wanted, wanted});
    return;
  }
  // Direct3D rejects a transition whose two states are equal.
  if (found->current == wanted) return;
  if (list_ != nullptr) {
    if (recordingState_ == kIdle) recordingState_ = kRecording;
    record(found->current, state);
  }
  found->current = wanted;
}

void D3D12CommandList::TransitionResource(ID3D12Resource* resource, uint32_t state) {
  Transition(resource, state, [&](uint32_t before, uint32_t after) {
    RecordTransitionBarrier(list_, resource, before, after, kD3D12AllSubresources);
  });
}

void D3D12CommandList::TransitionResourceBatched(ID3D12Resource* resource, uint32_t state,
                                                 DynamicArray<D3D12_RESOURCE_BARRIER>* barriers) {
  Transition(resource, state, [&](uint32_t before, uint32_t after) {
    AppendTransitionBarrier(barriers, resource, before, after, kD3D12AllSubresources);
  });
}

// The state map is not told of this barrier. The caller has to bring the subresource back, or the
// next tracked transition would name a wrong state before.
bool D3D12CommandList::TransitionSubresource(ID3D12Resource* resource, uint32_t before, uint32_t after,
                                             uint32_t subresource) {
  if (before == after) return false;
  ID3D12GraphicsCommandList* list = GetList();
  if (list == nullptr) return false;
  RecordTransitionBarrier(list, resource, before, after, subresource);
  return true;
}

D3D12UploadAllocation D3D12CommandList::AllocateUpload(uint32_t size, uint32_t alignment) {
  // No page could hold such a request, so it gets a buffer of its own. A request of exactly one
  // page still goes to the pages.
  if (size > kD3D12UploadPageBytes) {
    const D3D12DeviceServices& services = GetD3D12DeviceServices();
    if (services.createTransientUploadBuffer == nullptr) {
      ENGINE_ERROR("Direct3D 12: no transient upload buffer for %u bytes", size);
      return {nullptr, nullptr, 0};
    }
    return services.createTransientUploadBuffer(services.owner, size);
  }
  return AllocateFromUploadPages(&uploadPage, size, alignment);
}

// Has to match what a freshly reset list holds, which is nothing: a remembered heap or pipeline
// state would make later code skip a bind the new recording needs.
void D3D12CommandContext::ResetCachedState() {
  uploadPage = nullptr;
  cbvSrvUavHeap = nullptr;
  samplerHeap = nullptr;
  boundCbvSrvUavHeap = nullptr;
  boundSamplerHeap = nullptr;
  ResetD3D12DrawState(&applied, false);
  ResetD3D12ComputeState(&appliedCompute);
}

namespace {

// Example: with capacity 1000 and 990 used, a request for 16 does not fit the 10 left and takes a
// fresh heap. The current heap is replaced just when a new one was had, so a failure leaves it in
// place.
D3D12DescriptorHeap* HeapWithRoom(D3D12DescriptorHeap** current, uint32_t count, bool sampler) {
  if (*current != nullptr && (*current)->capacity - (*current)->used >= count) return *current;
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  D3D12DescriptorHeap* heap = sampler ? AcquireShaderVisibleSamplerHeap(services.samplerHeapPool)
                                      : AcquireShaderVisibleCbvSrvUavHeap(services.cbvSrvUavHeapPool);
  if (heap == nullptr) return nullptr;
  heap->ResetUsed();
  *current = heap;
  // Queued for retirement as soon as it is taken, while the list goes on filling it, so replacing
  // or forgetting the current pointer later loses no heap.
  if (services.retireLists != nullptr) {
    PushD3D12Retired(sampler ? &services.retireLists->samplerHeaps : &services.retireLists->cbvSrvUavHeaps, heap);
  }
  return heap;
}

}  // namespace

D3D12DescriptorHeap* D3D12CommandContext::GetCbvSrvUavHeap(uint32_t count) {
  return HeapWithRoom(&cbvSrvUavHeap, count, false);
}

D3D12DescriptorHeap* D3D12CommandContext::GetSamplerHeap(uint32_t count) {
  return HeapWithRoom(&samplerHeap, count, true);
}

bool D3D12CommandContext::BindDescriptorHeaps(uint32_t cbvSrvUavCount, uint32_t samplerCount) {
  D3D12DescriptorHeap* views = GetCbvSrvUavHeap(cbvSrvUavCount);
  D3D12DescriptorHeap* samplers = GetSamplerHeap(samplerCount);
  if (views == nullptr || samplers == nullptr) return false;
  // SetDescriptorHeaps replaces both heaps together, so a change of either one records both again.
  if (views == boundCbvSrvUavHeap && samplers == boundSamplerHeap) return true;
  ID3D12GraphicsCommandList* list = GetList();
  if (list == nullptr) return false;
  // Remembered just once a list is there to record into; otherwise a later call would take the
  // heaps for bound.
  boundCbvSrvUavHeap = views;
  boundSamplerHeap = samplers;
  ID3D12DescriptorHeap* heaps[2] = {views->heap, samplers->heap};
  list->SetDescriptorHeaps(2, heaps);
  return true;
}
