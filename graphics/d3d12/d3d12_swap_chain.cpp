#include "graphics/d3d12/d3d12_swap_chain.h"

void D3D12SwapChain::ResolveForPresent(D3D12CommandContext* context) {
  (void)context;
  if (chain == nullptr) return;
}

void D3D12SwapChain::Present(uint32_t syncInterval, uint32_t presentFlags) {
  (void)syncInterval;
  (void)presentFlags;
  ++presentCalls;
}

void D3D12SwapChain::AdvanceBackBuffer() {
  if (chain == nullptr) return;
  backBufferIndex = (backBufferIndex + 1) % 3;
}

void D3D12SwapChain::Destroy() { chain = nullptr; }
