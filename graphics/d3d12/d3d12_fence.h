// A fence with the last value handed out and an auto-reset event of the layer: the device's frame
// and copy fences. A wait that outlives its time-out (60 s on a software adapter, else 3 s) is
// fatal: carrying on would recycle memory the GPU still reads.
#pragma once

#include <cstdint>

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
  // CreateFence(initial value) and the event; false (reported) when either fails.
  bool Construct(uint64_t initialValue);
  void Destroy();
  uint64_t NextValue() { return ++nextValue; }
  HRESULT Signal(uint64_t value, ID3D12CommandQueue* queue);
  uint64_t GetCompletedValue() const;
  // Returns once the fence has reached value (never below it); the completed value.
  uint64_t WaitFor(uint64_t value);

  ID3D12Fence* fence = nullptr;
  uint64_t nextValue = 0;  // the last value handed out
  void* event = nullptr;
};
