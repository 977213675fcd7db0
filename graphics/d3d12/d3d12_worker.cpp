/*
 * Carries queue work from a writer thread to one worker thread through a ring buffer. The public
 * calls write a command id and its payload, then submit; Step reads them back in the same field
 * order and runs the matching action, so both sides must change together. When disabled, the same
 * actions run directly in the caller. Execution compares the states a list expects with a shared,
 * locked map and records barriers before closing anything. Fix-up lists move from the free array
 * to the in-flight array and return once their fence value has completed. Construct comes first,
 * then Start, and Destroy last.
 */
#include "graphics/d3d12/d3d12_worker.h"

#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_fence.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_swap_chain.h"

namespace {

constexpr MemoryTag kMemoryTagD3D12WorkerLists = 68;
constexpr MemoryTag kMemoryTagTemporaryArray = 1;
// Up to this many bytes of list pointers stay on the stack.
constexpr size_t kStackListBytes = 1999;

// Returns a pointer into the ring itself, not a copy, so the array is usable until the read space
// is released at the start of a later Step. A count of zero reads nothing and gives null, which
// matches WriteArray writing nothing.
template <typename T>
T* ReadArray(ThreadedRingBuffer* ring, uint32_t count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(const_cast<void*>(ring->ReserveRead(count * sizeof(T), alignof(T) > 4 ? 8 : 4)));
}

// The alignment rule here must stay identical to the one in ReadArray: with a different padding
// the reader would find the array at another offset than the writer used. The count is not stored
// by this function; the caller has to write it, or something it follows from, ahead of the array.
template <typename T>
bool WriteArray(ThreadedRingBuffer* ring, const T* values, uint32_t count) {
  if (count == 0) return true;
  void* room = ring->ReserveWrite(count * sizeof(T), alignof(T) > 4 ? 8 : 4);
  if (room == nullptr) return false;
  memcpy(room, values, count * sizeof(T));
  return true;
}

// The queue's tile-mapping call. The interface of this layer declares it without the heap argument
// (tiled resources are never enabled on it), so the heap travels with the command but is not passed.
void UpdateQueueTileMappings(ID3D12CommandQueue* queue, ID3D12Resource* resource, uint32_t regionCount,
                             const D3D12_TILED_RESOURCE_COORDINATE* coordinates, const D3D12_TILE_REGION_SIZE* sizes,
                             ID3D12Heap* heap, uint32_t rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                             const uint32_t* heapRangeStarts, const uint32_t* rangeTileCounts, uint32_t flags) {
  (void)heap;
  if (queue == nullptr) return;
  queue->UpdateTileMappings(resource, regionCount, coordinates, sizes, rangeCount, rangeFlags,
                            const_cast<UINT*>(heapRangeStarts), const_cast<UINT*>(rangeTileCounts),
                            static_cast<D3D12_TILE_MAPPING_FLAGS>(flags));
}

// Unmapping is a mapping update with a single null range: no heap, no start offsets and no tile
// counts, so the one range covers the whole region.
void UnmapQueueTileRegion(ID3D12Resource* resource, const D3D12_TILED_RESOURCE_COORDINATE& coordinate,
                          const D3D12_TILE_REGION_SIZE& size) {
  const D3D12_TILE_RANGE_FLAGS nullRange = D3D12_TILE_RANGE_FLAG_NULL;
  UpdateQueueTileMappings(GetD3D12DirectQueue(), resource, 1, &coordinate, &size, nullptr, 1, &nullRange, nullptr,
                          nullptr, D3D12_TILE_MAPPING_FLAG_NONE);
}

}  // namespace

// Leaves the object usable in each outcome. True with enabled false means disabled by request;
// false means the ring or thread failed and commands will run on the caller's thread. The arrays
// are prepared before that choice because the disabled path uses them too.
bool D3D12Worker::Construct(bool enabled) {
  freeFixups_.tag = kMemoryTagD3D12WorkerLists;
  inFlightFixups_.tag = kMemoryTagD3D12WorkerLists;
  barriers_.tag = kMemoryTagD3D12Objects;
  freeFixups_.ReserveElements(8);
  inFlightFixups_.ReserveElements(8);
  barriers_.ReserveElements(512);
  enabled_ = false;
  if (!enabled) return true;
  ring_ = NewTagged<ThreadedRingBuffer>(kMemoryTagD3D12Objects);
  thread_ = ring_ != nullptr ? NewTagged<Thread>(kMemoryTagD3D12Objects) : nullptr;
  // The checks short-circuit, so Initialize is not reached unless both allocations succeeded. On
  // failure both pointers go back to null, which Destroy relies on to skip them.
  if (ring_ == nullptr || thread_ == nullptr || !ring_->Initialize(ThreadedRingBuffer::kThreaded, kRingBytes)) {
    ENGINE_ERROR("Direct3D 12: the worker ring could not be made; queue work runs on the device's thread");
    if (ring_ != nullptr) DeleteTagged(ring_, kMemoryTagD3D12Objects);
    if (thread_ != nullptr) DeleteTagged(thread_, kMemoryTagD3D12Objects);
    ring_ = nullptr;
    thread_ = nullptr;
    return false;
  }
  // Failure here is not fatal: AwaitRecording checks semaphoreMade_ and falls back to waiting in
  // the job system.
  semaphoreMade_ = OsSemaphoreInitialize(&recordedSemaphore_, 0);
  if (!semaphoreMade_) {
    ENGINE_WARNING("Direct3D 12: no semaphore for the worker's waits on recording jobs; it spins in them");
  }
  thread_->name = "Direct3D 12 queue";
  // Set last, because this flag alone decides whether the public calls write to ring_ or act
  // directly; it must not be true before the ring exists.
  enabled_ = true;
  return true;
}

bool D3D12Worker::Start() {
  if (!enabled_) return true;
  return thread_->Run(D3D12WorkerMain, this);
}

// The quit command travels through the same ring as the work, so the thread performs what was
// written earlier before its loop ends. The wait then joins the thread.
void D3D12Worker::Stop() {
  if (!enabled_ || thread_ == nullptr || !thread_->IsRunning()) return;
  if (WriteCommand(kQuit)) ring_->SubmitWrites();
  thread_->WaitForExit(true);
}

// The thread has to end first, since it uses the ring, the fix-up lists, the barrier array and the
// state map freed below. Pointers and flags are cleared as they go, so the destructor may run this
// again after an explicit call.
void D3D12Worker::Destroy() {
  if (thread_ != nullptr) {
    if (thread_->IsRunning()) Stop();
    thread_->WaitForExit(true);
    DeleteTagged(thread_, kMemoryTagD3D12Objects);
    thread_ = nullptr;
  }
  // The largest fence value makes all in-flight fix-up lists count as completed, moving them to
  // the free array so that one loop deletes them. No fence is consulted, so the GPU must have
  // finished with them by now.
  RecycleFixups(~0ull);
  for (D3D12CommandList* list : freeFixups_) DeleteTagged(list, kMemoryTagD3D12Objects);
  freeFixups_.Clear();
  freeFixups_.FreeStorage();
  inFlightFixups_.Clear();
  inFlightFixups_.FreeStorage();
  if (ring_ != nullptr) {
    DeleteTagged(ring_, kMemoryTagD3D12Objects);
    ring_ = nullptr;
  }
  barriers_.Clear();
  barriers_.FreeStorage();
  states_.Clear();
  if (semaphoreMade_) OsSemaphoreDestroy(&recordedSemaphore_);
  semaphoreMade_ = false;
  enabled_ = false;
}

// ---- Writer side --------------------------------------------------------------------------------

bool D3D12Worker::WriteCommand(Command command) { return ring_->WriteValue(static_cast<uint32_t>(command)); }

// Disabled, the wait happens here and now on the job itself, and recorded is not looked at.
// Enabled, the handle is written by value, but recorded is a pointer and must stay alive until the
// worker has passed this command.
void D3D12Worker::WaitForRecordingJob(JobHandle handle, std::atomic<uint32_t>* recorded) {
  if (!enabled_) {
    if (handle.group != nullptr) WaitForJob(&handle);
    return;
  }
  if (WriteCommand(kWaitForRecordingJob) && ring_->WriteValue(handle) && ring_->WriteValue(recorded)) {
    ring_->SubmitWrites();
  }
}

void D3D12Worker::MarkRecorded(std::atomic<uint32_t>* recorded) {
  // Sequentially consistent with the sleeper's store of sleeping_ and load of recorded: one of the
  // two sides sees the other's store, so the wake is never lost.
  recorded->store(1, std::memory_order_seq_cst);
  // The plain load spares the costlier exchange when nobody sleeps. The exchange lets one job win,
  // so one sleep gets one post even if several jobs mark at once. sleeping_ is shared by all
  // flags, so the winner may have marked another flag; the sleeper then checks its own and sleeps
  // again.
  if (sleeping_.load(std::memory_order_seq_cst) != 0 && sleeping_.exchange(0, std::memory_order_seq_cst) != 0) {
    OsSemaphoreRelease(&recordedSemaphore_);
  }
}

// fenceValue signals nothing; it only tags a fix-up list made for this batch, and the signal
// itself is a separate SignalFence command. The size limit applies in both modes and is computed
// in 64 bits so a huge count cannot wrap: with 8-byte pointers, 16384 / 8 = 2048 lists still pass.
void D3D12Worker::SubmitCommandLists(uint64_t fenceValue, D3D12CommandList* const* lists, uint32_t count) {
  if (static_cast<uint64_t>(count) * sizeof(D3D12CommandList*) > kMaxPayloadBytes) {
    ENGINE_ERROR("Direct3D 12: a batch of %u command lists is too large to submit", count);
    return;
  }
  if (!enabled_) {
    ExecuteCommandLists(fenceValue, lists, count);
    return;
  }
  if (WriteCommand(kExecuteCommandLists) && ring_->WriteValue(fenceValue) && ring_->WriteValue(count) &&
      WriteArray(ring_, lists, count)) {
    ring_->SubmitWrites();
  }
}

// The records are copied into the ring, so the caller's array may go once this returns. The list
// is passed as a bare pointer and must live until the worker has executed it.
void D3D12Worker::SubmitExternalCommandList(uint64_t fenceValue, ID3D12CommandList* list,
                                            const D3D12ResourceStateRecord* records, uint32_t count) {
  if (static_cast<uint64_t>(count) * sizeof(D3D12ResourceStateRecord) > kMaxPayloadBytes ||
      (count > 0 && records == nullptr)) {
    ENGINE_ERROR("Direct3D 12: an external command list with %u state records cannot be submitted", count);
    return;
  }
  if (!enabled_) {
    ExecuteExternalCommandList(fenceValue, list, records, count);
    return;
  }
  if (WriteCommand(kExecuteExternalCommandList) && ring_->WriteValue(fenceValue) && ring_->WriteValue(list) &&
      ring_->WriteValue(count) && WriteArray(ring_, records, count)) {
    ring_->SubmitWrites();
  }
}

void D3D12Worker::ReleaseObject(RefCounted* object) {
  // Null stops here because the worker's side calls Release on the pointer without checking it.
  if (object == nullptr) return;
  if (!enabled_) {
    object->Release(kMemoryTagCommandStreamObject);
    return;
  }
  if (WriteCommand(kReleaseObject) && ring_->WriteValue(object)) ring_->SubmitWrites();
}

void D3D12Worker::Present(D3D12SwapChain* swapChain, uint32_t syncInterval, uint32_t presentFlags) {
  if (!enabled_) {
    PresentNow(swapChain, syncInterval, presentFlags);
    return;
  }
  if (WriteCommand(kPresent) && ring_->WriteValue(swapChain) && ring_->WriteValue(syncInterval) &&
      ring_->WriteValue(presentFlags)) {
    ring_->SubmitWrites();
  }
}

// The callback and its owner are read when the command runs, possibly on the worker's thread, so
// they must be set before the first context device is returned.
void D3D12Worker::ReturnContextDevice(void* contextDevice) {
  if (!enabled_) {
    if (returnContextDevice_ != nullptr) returnContextDevice_(returnOwner_, contextDevice);
    return;
  }
  if (WriteCommand(kReturnContextDevice) && ring_->WriteValue(contextDevice)) ring_->SubmitWrites();
}

void D3D12Worker::ResetCommandLists(D3D12CommandList* const* lists, uint32_t count) {
  // Disabled, or too many for one command: the caller's thread resets them.
  if (!enabled_ || static_cast<uint64_t>(count) * sizeof(D3D12CommandList*) > kMaxPayloadBytes) {
    for (uint32_t i = 0; i < count; ++i) lists[i]->ResetIfPending();
    return;
  }
  if (WriteCommand(kResetCommandLists) && ring_->WriteValue(count) && WriteArray(ring_, lists, count)) {
    ring_->SubmitWrites();
  }
}

void D3D12Worker::SignalFence(uint64_t value) {
  if (!enabled_) {
    Signal(value);
    return;
  }
  if (WriteCommand(kSignalFence) && ring_->WriteValue(value)) ring_->SubmitWrites();
}

// Nothing is queued yet: the value is kept until ApplyQueueWait runs ahead of the next execution.
// A second value arriving before then replaces the first.
void D3D12Worker::SetQueueWait(uint64_t copyFenceValue) {
  if (!enabled_) {
    pendingQueueWait_ = copyFenceValue;
    return;
  }
  if (WriteCommand(kSetQueueWait) && ring_->WriteValue(copyFenceValue)) ring_->SubmitWrites();
}

void D3D12Worker::UpdateTileMappings(ID3D12Resource* resource, uint32_t regionCount,
                                     const D3D12_TILED_RESOURCE_COORDINATE* coordinates,
                                     const D3D12_TILE_REGION_SIZE* sizes, ID3D12Heap* heap, uint32_t rangeCount,
                                     const D3D12_TILE_RANGE_FLAGS* rangeFlags, const uint32_t* heapRangeStarts,
                                     const uint32_t* rangeTileCounts, uint32_t flags) {
  if (!enabled_) {
    UpdateQueueTileMappings(GetD3D12DirectQueue(), resource, regionCount, coordinates, sizes, heap, rangeCount,
                            rangeFlags, heapRangeStarts, rangeTileCounts, flags);
    return;
  }
  // An upper bound that counts the optional arrays as if all were given: 16 bytes each for a
  // coordinate and a size, and 4 bytes each for a range's flag, start and count. For example, 100
  // regions and 200 ranges give 3200 + 2400 = 5600 bytes, under the limit of 16384.
  const uint64_t bytes = 32ull * regionCount + 12ull * rangeCount;
  if (bytes > kMaxPayloadBytes) {
    ENGINE_ERROR("Direct3D 12: a tile-mapping update of %u regions and %u ranges is too large", regionCount,
                 rangeCount);
    return;
  }
  // Which of the optional arrays were given: bit 0 coordinates, 1 sizes, 2 flags, 3 starts, 4 counts.
  const uint32_t present = (coordinates != nullptr ? 1u : 0u) | (sizes != nullptr ? 2u : 0u) |
                           (rangeFlags != nullptr ? 4u : 0u) | (heapRangeStarts != nullptr ? 8u : 0u) |
                           (rangeTileCounts != nullptr ? 16u : 0u);
  // StepUpdateTileMappings reads in exactly this order. An array that was not given is written
  // with count 0 and takes no room, so the bits in present must go ahead of the arrays to tell the
  // reader which ones to expect.
  if (WriteCommand(kUpdateTileMappings) && ring_->WriteValue(resource) && ring_->WriteValue(regionCount) &&
      ring_->WriteValue(present) && WriteArray(ring_, coordinates, coordinates != nullptr ? regionCount : 0) &&
      WriteArray(ring_, sizes, sizes != nullptr ? regionCount : 0) && ring_->WriteValue(heap) &&
      ring_->WriteValue(rangeCount) && WriteArray(ring_, rangeFlags, rangeFlags != nullptr ? rangeCount : 0) &&
      WriteArray(ring_, heapRangeStarts, heapRangeStarts != nullptr ? rangeCount : 0) &&
      WriteArray(ring_, rangeTileCounts, rangeTileCounts != nullptr ? rangeCount : 0) && ring_->WriteValue(flags)) {
    ring_->SubmitWrites();
  }
}

void D3D12Worker::UnmapTileRegion(ID3D12Resource* resource, const D3D12_TILED_RESOURCE_COORDINATE& coordinate,
                                  const D3D12_TILE_REGION_SIZE& size) {
  if (!enabled_) {
    UnmapQueueTileRegion(resource, coordinate, size);
    return;
  }
  if (WriteCommand(kUnmapTileRegion) && ring_->WriteValue(resource) && ring_->WriteValue(coordinate) &&
      ring_->WriteValue(size)) {
    ring_->SubmitWrites();
  }
}

// ---- Resource states ----------------------------------------------------------------------------

void D3D12Worker::SetResourceState(ID3D12Resource* resource, uint32_t state) {
  if (resource == nullptr) return;
  // States are kept in 16 bits; every state the back-end uses fits.
  if (state > 0xFFFF) {
    ENGINE_ERROR("Direct3D 12: resource state 0x%X cannot be tracked", state);
    return;
  }
  const uint16_t stored = static_cast<uint16_t>(state);
  LockStates();
  if (D3D12ResourceStates* found = states_.Find(resource)) {
    // In this map both fields hold the same value, the state the resource is in after the work
    // processed so far. They differ only in the per-list maps, where a first use and a final state
    // are both needed.
    found->firstUse = stored;
    found->current = stored;
  } else {
    states_.Insert(resource, D3D12ResourceStates{stored, stored});
  }
  UnlockStates();
}

// The map is keyed by address, so an entry left behind would be taken for the state of a new
// resource created at the same address. Once forgotten, a resource gets no barriers from
// ReconcileState.
void D3D12Worker::ForgetResource(ID3D12Resource* resource) {
  LockStates();
  states_.Erase(resource);
  UnlockStates();
}

// When the resource is not tracked, *state is left as it was.
bool D3D12Worker::GetResourceState(ID3D12Resource* resource, uint32_t* state) {
  LockStates();
  const D3D12ResourceStates* found = states_.Find(resource);
  if (found != nullptr) *state = found->firstUse;
  UnlockStates();
  return found != nullptr;
}

// Call with the states locked, since it changes the map entry in place. Example: the map says
// 0x400, a list starts at 0x80 and ends at 0x4. A barrier from 0x400 to 0x80 is added and the map
// then says 0x4, so a following list that starts at 0x4 needs none. Untracked resources are passed
// over.
void D3D12Worker::ReconcileState(ID3D12Resource* resource, uint32_t start, uint32_t end) {
  D3D12ResourceStates* found = states_.Find(resource);
  if (found == nullptr) return;
  if (found->firstUse != start) {
    AppendTransitionBarrier(&barriers_, resource, found->firstUse, start, kD3D12AllSubresources);
  }
  // Updated even when no barrier was needed, because the list's own barriers may still have moved
  // the resource from start to end.
  found->firstUse = static_cast<uint16_t>(end);
  found->current = static_cast<uint16_t>(end);
}

// ---- Actions ------------------------------------------------------------------------------------

D3D12CommandList* D3D12Worker::TakeFixupList() {
  // Lists in the free array come from completed executions and are still closed, so one is
  // reopened before it can record again. A new list is made when none is free, so the pool grows
  // to the number in flight at once.
  if (freeFixups_.size > 0) {
    D3D12CommandList* list = freeFixups_.data[--freeFixups_.size];
    list->ResetIfClosed();
    return list;
  }
  D3D12CommandList* list = NewTagged<D3D12CommandList>(kMemoryTagD3D12Objects);
  if (list == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a fix-up command list");
    return nullptr;
  }
  if (!list->Construct()) {
    DeleteTagged(list, kMemoryTagD3D12Objects);
    return nullptr;
  }
  return list;
}

// No lock guards the two arrays: this runs on the thread that performs the commands, or in Destroy
// after that thread has ended.
void D3D12Worker::RecycleFixups(uint64_t completed) {
  RecycleCompletedCommandLists(&inFlightFixups_, &freeFixups_, completed);
}

D3D12CommandList* D3D12Worker::ResolveInitialStates(D3D12CommandList* list, D3D12CommandList* previous) {
  barriers_.Clear();
  // A list that touched no resource needs nothing (and the map's lock is not taken).
  if (list->GetResourceStates().GetSize() == 0) return previous;
  LockStates();
  // The list's map is keyed by the resource pointer held as an integer. firstUse is the state the
  // list expects on entry, and current is the state it leaves behind.
  for (const auto& entry : list->GetResourceStates().GetMap()) {
    ReconcileState(reinterpret_cast<ID3D12Resource*>(static_cast<uintptr_t>(entry.key)), entry.value.firstUse,
                   entry.value.current);
  }
  UnlockStates();
  if (barriers_.size == 0) return previous;
  // The barriers must take effect before the first command of list, which is already recorded, so
  // they are appended to the end of whatever executes just before it. The first list of a batch
  // has no predecessor and needs a fix-up list.
  D3D12CommandList* target = previous != nullptr ? previous : TakeFixupList();
  ID3D12GraphicsCommandList* recording = target != nullptr ? target->GetList() : nullptr;
  if (recording == nullptr) {
    ENGINE_ERROR("Direct3D 12: %zu state transitions could not be recorded", barriers_.size);
    return previous;
  }
  recording->ResourceBarrier(static_cast<UINT>(barriers_.size), barriers_.data);
  return target;
}

// Zero means that no wait is pending. The wait is made by the GPU queue, not by this thread, and
// is left out when the copy fence has already reached the value. The pending value is cleared
// either way, so one request affects one execution.
void D3D12Worker::ApplyQueueWait() {
  if (pendingQueueWait_ == 0) return;
  D3D12Fence* copyFence = GetD3D12DeviceServices().copyFence;
  ID3D12CommandQueue* queue = GetD3D12DirectQueue();
  if (copyFence != nullptr && queue != nullptr && copyFence->GetCompletedValue() < pendingQueueWait_) {
    queue->Wait(copyFence->fence, pendingQueueWait_);
  }
  pendingQueueWait_ = 0;
}

// Works in two passes: first the missing transitions of all lists are recorded, then the lists are
// closed and submitted together. Closing a list in the first pass would fail, as the list after it
// may still need to append barriers to it. A pending queue wait is applied even when the batch is
// empty.
void D3D12Worker::ExecuteCommandLists(uint64_t fenceValue, D3D12CommandList* const* lists, uint32_t count) {
  ApplyQueueWait();
  if (count == 0) return;
  ID3D12CommandQueue* queue = GetD3D12DirectQueue();
  D3D12CommandList* fixup = ResolveInitialStates(lists[0], nullptr);
  // Must go in submission order, since each list is compared with the states its predecessor left
  // in the map. The result can be ignored: with a previous list given, no fix-up list is ever
  // taken.
  for (uint32_t i = 1; i < count; ++i) ResolveInitialStates(lists[i], lists[i - 1]);

  const uint32_t total = count + (fixup != nullptr ? 1 : 0);
  const size_t bytes = total * sizeof(ID3D12CommandList*);
  ID3D12CommandList* stackArray[kStackListBytes / sizeof(ID3D12CommandList*)];
  ID3D12CommandList** array = stackArray;
  // With 8-byte pointers the stack array holds 1999 / 8 = 249 entries, or 1992 bytes. So 248 lists
  // and a fix-up fit, while 249 lists and a fix-up need 2000 bytes and go to the heap.
  if (bytes > sizeof(stackArray)) {
    array = static_cast<ID3D12CommandList**>(
        AllocateTagged(bytes, alignof(ID3D12CommandList*), kMemoryTagTemporaryArray, 0, __FILE__, __LINE__));
    if (array == nullptr) {
      ENGINE_ERROR("Direct3D 12: no memory to execute %u command lists", total);
      return;
    }
  }
  uint32_t used = 0;
  // The fix-up list goes in front, because its barriers prepare the resources for lists[0]. It is
  // stored with this batch's fence value so that it is not reset while the GPU may still read it.
  if (fixup != nullptr) {
    if (ID3D12GraphicsCommandList* closed = fixup->Close()) array[used++] = closed;
    if (inFlightFixups_.PushBack(D3D12InFlightCommandList{fenceValue, fixup}) == nullptr) {
      // Not tracked, it can never be reused safely; it goes with the worker.
      ENGINE_ERROR("Direct3D 12: a fix-up command list could not be tracked");
    }
  }
  // A list whose Close gives null is left out, which is why used, and not total, is the count
  // submitted.
  for (uint32_t i = 0; i < count; ++i) {
    if (ID3D12GraphicsCommandList* closed = lists[i]->Close()) array[used++] = closed;
  }
  if (queue != nullptr && used > 0) queue->ExecuteCommandLists(used, array);
  if (array != stackArray) FreeTagged(array, kMemoryTagTemporaryArray);
}

// A foreign list offers no open predecessor of ours to append to, so any barriers go into a fix-up
// list. What the list expects and leaves behind comes from the caller's records, as there is no
// per-list state map to read.
void D3D12Worker::ExecuteExternalCommandList(uint64_t fenceValue, ID3D12CommandList* list,
                                             const D3D12ResourceStateRecord* records, uint32_t count) {
  ApplyQueueWait();
  ID3D12CommandQueue* queue = GetD3D12DirectQueue();
  barriers_.Clear();
  LockStates();
  // Records are applied in order, so two for the same resource chain: the second is compared with
  // the end state of the first.
  for (uint32_t i = 0; i < count; ++i) ReconcileState(records[i].resource, records[i].startState, records[i].endState);
  UnlockStates();
  if (queue == nullptr || list == nullptr) return;
  if (barriers_.size > 0) {
    D3D12CommandList* fixup = TakeFixupList();
    ID3D12GraphicsCommandList* recording = fixup != nullptr ? fixup->GetList() : nullptr;
    if (recording != nullptr) {
      recording->ResourceBarrier(static_cast<UINT>(barriers_.size), barriers_.data);
      // Both go to the queue in one call with the fix-up first, so that the barriers run ahead of
      // the external list.
      ID3D12CommandList* lists[2] = {fixup->Close(), list};
      if (inFlightFixups_.PushBack(D3D12InFlightCommandList{fenceValue, fixup}) == nullptr) {
        ENGINE_ERROR("Direct3D 12: a fix-up command list could not be tracked");
      }
      queue->ExecuteCommandLists(2, lists);
      return;
    }
    ENGINE_ERROR("Direct3D 12: %zu state transitions of an external list could not be recorded", barriers_.size);
    // This list was never given to the queue, so it can be deleted at once without waiting for a
    // fence.
    if (fixup != nullptr) DeleteTagged(fixup, kMemoryTagD3D12Objects);
  }
  ID3D12CommandList* lists[1] = {list};
  queue->ExecuteCommandLists(1, lists);
}

// Presenting is also the regular moment for reclaiming fix-up lists: those whose fence value the
// frame fence has reached become free again. This happens even when the swap chain is null.
void D3D12Worker::PresentNow(D3D12SwapChain* swapChain, uint32_t syncInterval, uint32_t presentFlags) {
  if (swapChain != nullptr) swapChain->Present(syncInterval, presentFlags);
  D3D12Fence* frameFence = GetD3D12DeviceServices().frameFence;
  if (frameFence != nullptr) RecycleFixups(frameFence->GetCompletedValue());
}

// The signal is queued behind the work already submitted, so the frame fence reaches value after
// the GPU has finished that work. Fix-up lists are reclaimed against this fence, so a batch's
// fence value has to be signalled after the batch.
void D3D12Worker::Signal(uint64_t value) {
  D3D12Fence* frameFence = GetD3D12DeviceServices().frameFence;
  ID3D12CommandQueue* queue = GetD3D12DirectQueue();
  if (frameFence != nullptr && queue != nullptr) frameFence->Signal(value, queue);
}

// ---- Thread side --------------------------------------------------------------------------------

bool D3D12Worker::StepUpdateTileMappings() {
  ID3D12Resource* resource = nullptr;
  ID3D12Heap* heap = nullptr;
  uint32_t regionCount = 0;
  uint32_t present = 0;
  uint32_t rangeCount = 0;
  uint32_t flags = 0;
  if (!ring_->ReadValue(&resource) || !ring_->ReadValue(&regionCount) || !ring_->ReadValue(&present)) return false;
  // Each bit selects either the real count or 0, and 0 yields a null pointer without reading. For
  // example, present = 7 gives coordinates, sizes and flags, while starts and counts stay null as
  // the caller passed them.
  const auto* coordinates = ReadArray<D3D12_TILED_RESOURCE_COORDINATE>(ring_, (present & 1) ? regionCount : 0);
  const auto* sizes = ReadArray<D3D12_TILE_REGION_SIZE>(ring_, (present & 2) ? regionCount : 0);
  if (!ring_->ReadValue(&heap) || !ring_->ReadValue(&rangeCount)) return false;
  const auto* rangeFlags = ReadArray<D3D12_TILE_RANGE_FLAGS>(ring_, (present & 4) ? rangeCount : 0);
  const auto* starts = ReadArray<uint32_t>(ring_, (present & 8) ? rangeCount : 0);
  const auto* counts = ReadArray<uint32_t>(ring_, (present & 16) ? rangeCount : 0);
  if (!ring_->ReadValue(&flags)) return false;
  // The arrays are read in place: their space goes back to the writer only after the call.
  UpdateQueueTileMappings(GetD3D12DirectQueue(), resource, regionCount, coordinates, sizes, heap, rangeCount,
                          rangeFlags, starts, counts, flags);
  return true;
}

bool D3D12Worker::StepUnmapTileRegion() {
  ID3D12Resource* resource = nullptr;
  D3D12_TILED_RESOURCE_COORDINATE coordinate{};
  D3D12_TILE_REGION_SIZE size{};
  if (!ring_->ReadValue(&resource) || !ring_->ReadValue(&coordinate) || !ring_->ReadValue(&size)) return false;
  UnmapQueueTileRegion(resource, coordinate, size);
  return true;
}

// Returns when the flag is set or the job has completed without setting it. The acquire loads make
// what the job wrote before marking visible to the commands that follow.
void D3D12Worker::AwaitRecording(const JobHandle& handle, std::atomic<uint32_t>* recorded) {
  if (recorded == nullptr || !semaphoreMade_) {
    JobHandle wait = handle;
    if (wait.group != nullptr) WaitForJob(&wait);
    return;
  }
  // The items of one call finish close together: the next one is often done by the time the last
  // was, and a short spin saves the sleep and the wake-up.
  constexpr int32_t kSpins = 256;
  for (int32_t i = 0; i < kSpins; ++i) {
    if (recorded->load(std::memory_order_acquire) != 0) return;
    OsSpinPause();
  }
  // A job that never marks (it ran no item) still completes; the sleep wakes now and then to see.
  constexpr uint32_t kCheckMilliseconds = 20;
  while (recorded->load(std::memory_order_acquire) == 0) {
    // The order matters: announce the sleep, then check the flag once more. With the two swapped,
    // a job could mark between them, see nobody asleep and post nothing, leaving the sleep to run
    // to its timeout.
    sleeping_.store(1, std::memory_order_seq_cst);
    if (recorded->load(std::memory_order_seq_cst) != 0) {
      // Marked meanwhile: take back the sleep, or the post of the job that already took it.
      if (sleeping_.exchange(0, std::memory_order_seq_cst) == 0) OsSemaphoreWait(&recordedSemaphore_);
      return;
    }
    recordingSleeps_.fetch_add(1, std::memory_order_relaxed);
    // A post only says that some job marked, so the loop checks this flag again. The timeout
    // bounds the wait for jobs that never mark: one that marks after 50 ms typically costs sleeps
    // starting near 0, 20 and 40 ms.
    if (OsSemaphoreTimedWait(&recordedSemaphore_, kCheckMilliseconds)) continue;
    // After a timeout the announcement is withdrawn. If it is already 0, a job took it and its
    // post has come or is about to; consuming that post keeps it from ending a later sleep early.
    if (sleeping_.exchange(0, std::memory_order_seq_cst) == 0) OsSemaphoreWait(&recordedSemaphore_);
    if (IsJobComplete(&handle)) return;
  }
}

// Runs one command and returns true to go on. False comes from kQuit or from a payload that could
// not be read, and ends the worker's loop.
bool D3D12Worker::Step() {
  // The space read so far goes back to the writer in batches, and always before the reader would
  // wait: a writer and reader trading one command at a time would wait on each other's cache line.
  if (++unreleasedCommands_ >= kReleaseBatch || !ring_->HasUnreadData()) {
    ring_->ReleaseReads();
    unreleasedCommands_ = 0;
  }
  uint32_t id = 0;
  if (!ring_->ReadValue(&id)) return false;
  switch (id) {
    case kWaitForRecordingJob: {
      JobHandle handle;
      std::atomic<uint32_t>* recorded = nullptr;
      if (!ring_->ReadValue(&handle) || !ring_->ReadValue(&recorded)) return false;
      AwaitRecording(handle, recorded);
      return true;
    }
    case kExecuteCommandLists: {
      uint64_t fenceValue = 0;
      uint32_t count = 0;
      if (!ring_->ReadValue(&fenceValue) || !ring_->ReadValue(&count)) return false;
      D3D12CommandList* const* lists = ReadArray<D3D12CommandList*>(ring_, count);
      // A null array is normal for a count of 0; with a larger count it means that the read
      // failed.
      if (count > 0 && lists == nullptr) return false;
      ExecuteCommandLists(fenceValue, lists, count);
      return true;
    }
    case kExecuteExternalCommandList: {
      uint64_t fenceValue = 0;
      ID3D12CommandList* list = nullptr;
      uint32_t count = 0;
      if (!ring_->ReadValue(&fenceValue) || !ring_->ReadValue(&list) || !ring_->ReadValue(&count)) return false;
      const D3D12ResourceStateRecord* records = ReadArray<D3D12ResourceStateRecord>(ring_, count);
      if (count > 0 && records == nullptr) return false;
      ExecuteExternalCommandList(fenceValue, list, records, count);
      return true;
    }
    case kReleaseObject: {
      RefCounted* object = nullptr;
      if (!ring_->ReadValue(&object)) return false;
      object->Release(kMemoryTagCommandStreamObject);
      return true;
    }
    case kPresent: {
      D3D12SwapChain* swapChain = nullptr;
      uint32_t syncInterval = 0;
      uint32_t presentFlags = 0;
      if (!ring_->ReadValue(&swapChain) || !ring_->ReadValue(&syncInterval) || !ring_->ReadValue(&presentFlags)) {
        return false;
      }
      PresentNow(swapChain, syncInterval, presentFlags);
      return true;
    }
    case kReturnContextDevice: {
      void* contextDevice = nullptr;
      if (!ring_->ReadValue(&contextDevice)) return false;
      if (returnContextDevice_ != nullptr) returnContextDevice_(returnOwner_, contextDevice);
      return true;
    }
    case kResetCommandLists: {
      uint32_t count = 0;
      if (!ring_->ReadValue(&count)) return false;
      D3D12CommandList* const* lists = ReadArray<D3D12CommandList*>(ring_, count);
      if (count > 0 && lists == nullptr) return false;
      for (uint32_t i = 0; i < count; ++i) lists[i]->ResetIfPending();
      return true;
    }
    case kSignalFence: {
      uint64_t value = 0;
      if (!ring_->ReadValue(&value)) return false;
      Signal(value);
      return true;
    }
    case kSetQueueWait: {
      uint64_t value = 0;
      if (!ring_->ReadValue(&value)) return false;
      pendingQueueWait_ = value;
      return true;
    }
    case kUpdateTileMappings:
      return StepUpdateTileMappings();
    case kUnmapTileRegion:
      return StepUnmapTileRegion();
    case kQuit:
      // No further Step will run to release the space, so it is handed back here.
      ring_->ReleaseReads();
      return false;
    // Only the id has been consumed at this point. A new command with a payload therefore needs
    // its own case, or its payload would be read as the next ids.
    default:
      return true;
  }
}

// The thread's entry point; the worker passed to it must outlive the thread, which Destroy ensures
// by joining before it frees anything.
uint32_t D3D12WorkerMain(void* worker) {
  auto* self = static_cast<D3D12Worker*>(worker);
  while (self->Step()) {
  }
  return 0;
}
