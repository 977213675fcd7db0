// A fence with the last value handed out and an auto-reset event of the layer: the device's frame
// and copy fences. A wait that outlives its time-out (60 s on a software adapter, else 3 s) is
// fatal: carrying on would recycle memory the GPU still reads.
//
// The translation layer may apply two signals that completed together in the wrong order, so that
// the fence reads an older value after a newer one, and an event asked for the newer value after
// that never fires. Each signal given through Signal therefore has an event of its own, asked for
// before the signal is queued: when it fires, the value is known to have completed, and the fence
// never answers less than a value it knows.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "platform/d3d12/d3d12_api.h"

constexpr uint32_t kD3D12FenceTimeoutMs = 3000;
constexpr uint32_t kD3D12SoftwareFenceTimeoutMs = 60000;

class D3D12Fence;
// What runs when a wait times out: the default reports and ends the process. One that returns
// makes the wait go on until the value is reached.
using D3D12FenceFatalHandler = void (*)(D3D12Fence* fence, uint64_t awaited, uint64_t completed);
void SetD3D12FenceFatalHandler(D3D12FenceFatalHandler handler);
// A time-out in place of the adapter's (0: the adapter's again).
void SetD3D12FenceTimeoutOverride(uint32_t milliseconds);
uint32_t GetD3D12FenceTimeout();

class D3D12Fence {
 public:
  D3D12Fence() = default;
  D3D12Fence(const D3D12Fence&) = delete;
  D3D12Fence& operator=(const D3D12Fence&) = delete;

  // CreateFence(initial value) and the event; false (reported) when either fails.
  bool Construct(uint64_t initialValue);
  void Destroy();
  uint64_t NextValue() { return ++nextValue; }
  // Queues the signal on the queue (any thread).
  HRESULT Signal(uint64_t value, ID3D12CommandQueue* queue);
  // The highest value known to have completed (any thread).
  uint64_t GetCompletedValue() const;
  // Returns once the fence has reached value (never below it); the completed value.
  uint64_t WaitFor(uint64_t value);

  ID3D12Fence* fence = nullptr;
  uint64_t nextValue = 0;  // the last value handed out
  void* event = nullptr;

 private:
  struct Observer {
    uint64_t value;
    void* event;
  };

  void RaiseCompleted(uint64_t value) const;
  // Takes the fired observers' values; each fired event is free again.
  void CollectFiredObservers() const;
  void CollectFiredObserversLocked() const;
  // The event of the lowest observed value at or above value; null when none is pending.
  void* FindObserverEvent(uint64_t value, uint64_t* observed) const;
  // Marks the observer of the event fired (its signal was taken by a wait).
  void TakeObserver(void* observerEvent) const;

  // The layer's event entries, looked up once by Construct.
  D3D12LayerCreateEventFunction createEvent_ = nullptr;
  D3D12LayerWaitEventFunction waitEvent_ = nullptr;
  D3D12LayerDestroyEventFunction destroyEvent_ = nullptr;
  mutable std::atomic<uint64_t> completed_{0};
  // After a wait on the fence's own event expired its registration may still fire: it then proves
  // nothing.
  bool eventMayBeStale_ = false;
  mutable Mutex observersMutex_;
  mutable DynamicArray<Observer> observers_;
  mutable DynamicArray<void*> spareEvents_;
};
