// The swap chain record of a window: its flags, its state and the presentation chain over the
// window. A record without a chain (no window yet) resolves, presents and advances nothing, so a
// frame still ends through it.
#pragma once

#include <cstdint>

class D3D12CommandContext;

class D3D12SwapChain {
 public:
  static constexpr uint32_t kFlagMainWindow = 1;

  explicit D3D12SwapChain(uint32_t swapFlags) : flags(swapFlags) {}

  // Resolves the colour surface into the back buffer and makes it presentable on context.
  void ResolveForPresent(D3D12CommandContext* context);
  // Shows the back buffer (sync interval and flags 0: the chain's own apply).
  void Present(uint32_t syncInterval, uint32_t presentFlags);
  void AdvanceBackBuffer();
  void Destroy();

  uint32_t flags;
  int32_t state = 0;
  void* chain = nullptr;        // the presentation chain; null without a window
  uint32_t backBufferIndex = 0;
  uint64_t presentCalls = 0;    // Present requests that reached the record
};
