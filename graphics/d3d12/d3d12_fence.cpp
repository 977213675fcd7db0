#include "graphics/d3d12/d3d12_fence.h"

#include <cinttypes>

#include "app/diagnostics/error_detail.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"

namespace {

D3D12FenceFatalHandler gFatalHandler = nullptr;
uint32_t gTimeoutOverride = 0;

struct EventEntries {
  D3D12LayerCreateEventFunction create = nullptr;
  D3D12LayerWaitEventFunction wait = nullptr;
  D3D12LayerDestroyEventFunction destroy = nullptr;
};

// The layer's event entries, looked up in the loaded Direct3D 12 library.
EventEntries FindEventEntries() {
  EventEntries entries;
  OsLibraryHandle library = GetD3D12Api().direct3D12Library;
  if (library == nullptr) return entries;
  entries.create = reinterpret_cast<D3D12LayerCreateEventFunction>(OsFindLibrarySymbol(library, "D3D12LayerCreateEvent"));
  entries.wait = reinterpret_cast<D3D12LayerWaitEventFunction>(OsFindLibrarySymbol(library, "D3D12LayerWaitEvent"));
  entries.destroy = reinterpret_cast<D3D12LayerDestroyEventFunction>(OsFindLibrarySymbol(library, "D3D12LayerDestroyEvent"));
  if (entries.create == nullptr || entries.wait == nullptr || entries.destroy == nullptr) entries = EventEntries{};
  return entries;
}

// A wait on a signal's own event goes in slices of this length.
constexpr uint32_t kObserverSliceMs = 50;
// A fence signalled this often without a read collects its fired observers itself.
constexpr size_t kObserversBeforeCollecting = 8;
// The fences' observer lists.
constexpr MemoryTag kMemoryTagD3D12Fences = 23;

[[noreturn]] void EndOnExpiredWait() { FatalError("The GPU stopped answering (a Direct3D 12 fence wait expired)"); }

}  // namespace

// Tests replace the handler here; `game` reports a timed-out wait and ends.
void SetD3D12FenceFatalHandler(D3D12FenceFatalHandler handler) { gFatalHandler = handler; }
// Tests replace the time-out here; `game` uses the adapter's.
void SetD3D12FenceTimeoutOverride(uint32_t milliseconds) { gTimeoutOverride = milliseconds; }

uint32_t GetD3D12FenceTimeout() {
  if (gTimeoutOverride != 0) return gTimeoutOverride;
  // The CPU rasteriser here counts as the software adapter (see IsD3D12SoftwareAdapter).
  return IsD3D12SoftwareAdapter() ? kD3D12SoftwareFenceTimeoutMs : kD3D12FenceTimeoutMs;
}

bool D3D12Fence::Construct(uint64_t initialValue) {
  nextValue = initialValue;
  completed_.store(initialValue, std::memory_order_relaxed);
  eventMayBeStale_ = false;
  observers_.tag = kMemoryTagD3D12Fences;
  spareEvents_.tag = kMemoryTagD3D12Fences;
  ID3D12Device* device = GetD3D12Device();
  const HRESULT result = device != nullptr ? device->CreateFence(initialValue, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                                 reinterpret_cast<void**>(&fence))
                                           : E_FAIL;
  if (!D3D12Succeeded(result)) {
    fence = nullptr;
    ENGINE_ERROR("Direct3D 12: CreateFence failed (0x%08X)", static_cast<uint32_t>(result));
    return false;
  }
  const EventEntries entries = FindEventEntries();
  createEvent_ = entries.create;
  waitEvent_ = entries.wait;
  destroyEvent_ = entries.destroy;
  event = entries.create != nullptr ? entries.create() : nullptr;
  if (event == nullptr) {
    ENGINE_ERROR("Direct3D 12: no event for a fence");
    fence->Release();
    fence = nullptr;
    return false;
  }
  return true;
}

void D3D12Fence::Destroy() {
  // The fence goes first: nothing can fire an event of it afterwards.
  if (fence != nullptr) fence->Release();
  fence = nullptr;
  if (destroyEvent_ != nullptr) {
    if (event != nullptr) destroyEvent_(event);
    for (const Observer& observer : observers_) destroyEvent_(observer.event);
    for (void* spare : spareEvents_) destroyEvent_(spare);
  }
  event = nullptr;
  observers_.Clear();
  observers_.FreeStorage();
  spareEvents_.Clear();
  spareEvents_.FreeStorage();
}

HRESULT D3D12Fence::Signal(uint64_t value, ID3D12CommandQueue* queue) {
  if (fence == nullptr || queue == nullptr) return E_FAIL;
  {
    MutexLock lock(observersMutex_);
    // Signals nobody reads between keep their events: the fired ones are taken back here.
    if (observers_.size >= kObserversBeforeCollecting) CollectFiredObserversLocked();
    void* observer = nullptr;
    if (spareEvents_.size > 0) {
      observer = spareEvents_.data[--spareEvents_.size];
    } else if (createEvent_ != nullptr) {
      observer = createEvent_();
    }
    // Asked for before the signal is queued, so that the value cannot have come and gone.
    if (observer != nullptr && D3D12Succeeded(fence->SetEventOnCompletion(value, observer)) &&
        observers_.PushBack(Observer{value, observer}) != nullptr) {
      observer = nullptr;
    }
    // Without an observer the signal still goes; its completion is read from the fence.
    if (observer != nullptr && spareEvents_.PushBack(observer) == nullptr && destroyEvent_ != nullptr) {
      destroyEvent_(observer);
    }
  }
  return queue->Signal(fence, value);
}

void D3D12Fence::RaiseCompleted(uint64_t value) const {
  uint64_t known = completed_.load(std::memory_order_acquire);
  while (known < value && !completed_.compare_exchange_weak(known, value, std::memory_order_acq_rel)) {
  }
}

void D3D12Fence::CollectFiredObservers() const {
  MutexLock lock(observersMutex_);
  CollectFiredObserversLocked();
}

void D3D12Fence::CollectFiredObserversLocked() const {
  if (waitEvent_ == nullptr) return;
  size_t kept = 0;
  for (size_t i = 0; i < observers_.size; ++i) {
    const Observer observer = observers_.data[i];
    if (waitEvent_(observer.event, 0)) {
      RaiseCompleted(observer.value);
      if (spareEvents_.PushBack(observer.event) == nullptr && destroyEvent_ != nullptr) destroyEvent_(observer.event);
    } else {
      observers_.data[kept++] = observer;
    }
  }
  observers_.size = kept;
}

void* D3D12Fence::FindObserverEvent(uint64_t value, uint64_t* observed) const {
  MutexLock lock(observersMutex_);
  void* found = nullptr;
  for (const Observer& observer : observers_) {
    if (observer.value >= value && (found == nullptr || observer.value < *observed)) {
      found = observer.event;
      *observed = observer.value;
    }
  }
  return found;
}

void D3D12Fence::TakeObserver(void* observerEvent) const {
  MutexLock lock(observersMutex_);
  for (size_t i = 0; i < observers_.size; ++i) {
    if (observers_.data[i].event != observerEvent) continue;
    RaiseCompleted(observers_.data[i].value);
    observers_.data[i] = observers_.data[observers_.size - 1];
    --observers_.size;
    if (spareEvents_.PushBack(observerEvent) == nullptr && destroyEvent_ != nullptr) destroyEvent_(observerEvent);
    return;
  }
}

uint64_t D3D12Fence::GetCompletedValue() const {
  if (fence == nullptr) return 0;
  CollectFiredObservers();
  RaiseCompleted(fence->GetCompletedValue());
  return completed_.load(std::memory_order_acquire);
}

uint64_t D3D12Fence::WaitFor(uint64_t value) {
  if (fence == nullptr) return 0;
  uint64_t completed = GetCompletedValue();
  if (completed >= value) return completed;
  const uint32_t timeout = GetD3D12FenceTimeout();
  while (completed < value) {
    bool signalled = false;
    uint64_t observed = 0;
    if (waitEvent_ == nullptr) {
      // No events: nothing can be waited for (reported below).
    } else if (void* observer = FindObserverEvent(value, &observed)) {
      // Another thread reading the fence may take this event's signal first: the wait goes in
      // slices, each ending with a fresh read, until the time-out is spent.
      for (uint32_t waited = 0; waited < timeout && !signalled;) {
        const uint32_t slice = timeout - waited < kObserverSliceMs ? timeout - waited : kObserverSliceMs;
        if (waitEvent_(observer, slice)) {
          TakeObserver(observer);
          signalled = true;
        } else if (GetCompletedValue() >= value) {
          signalled = true;
        }
        waited += slice;
      }
    } else if (D3D12Succeeded(fence->SetEventOnCompletion(value, event))) {
      signalled = waitEvent_(event, timeout);
      if (signalled && !eventMayBeStale_) RaiseCompleted(value);
    }
    completed = GetCompletedValue();
    if (completed >= value) break;
    if (!signalled) {
      eventMayBeStale_ = true;
      ENGINE_ERROR("Direct3D 12: waited %u ms for fence value %" PRIu64 ", the GPU has completed %" PRIu64, timeout,
                   value, completed);
      if (gFatalHandler == nullptr) EndOnExpiredWait();
      gFatalHandler(this, value, completed);
      completed = GetCompletedValue();
    }
  }
  return completed;
}
