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

[[noreturn]] void EndOnExpiredWait() { FatalError("The GPU stopped answering (a Direct3D 12 fence wait expired)"); }

}  // namespace

void SetD3D12FenceFatalHandler(D3D12FenceFatalHandler handler) { gFatalHandler = handler; }
void SetD3D12FenceTimeoutOverride(uint32_t milliseconds) { gTimeoutOverride = milliseconds; }

uint32_t GetD3D12FenceTimeout() {
  if (gTimeoutOverride != 0) return gTimeoutOverride;
  // The CPU rasteriser here counts as the software adapter (see IsD3D12SoftwareAdapter).
  return IsD3D12SoftwareAdapter() ? kD3D12SoftwareFenceTimeoutMs : kD3D12FenceTimeoutMs;
}

bool D3D12Fence::Construct(uint64_t initialValue) {
  nextValue = initialValue;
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
  if (event != nullptr) {
    const EventEntries entries = FindEventEntries();
    if (entries.destroy != nullptr) entries.destroy(event);
    event = nullptr;
  }
  if (fence != nullptr) fence->Release();
  fence = nullptr;
}

HRESULT D3D12Fence::Signal(uint64_t value, ID3D12CommandQueue* queue) {
  if (fence == nullptr || queue == nullptr) return E_FAIL;
  return queue->Signal(fence, value);
}

uint64_t D3D12Fence::GetCompletedValue() const { return fence != nullptr ? fence->GetCompletedValue() : 0; }

uint64_t D3D12Fence::WaitFor(uint64_t value) {
  if (fence == nullptr) return 0;
  uint64_t completed = fence->GetCompletedValue();
  if (completed >= value) return completed;
  const EventEntries entries = FindEventEntries();
  const uint32_t timeout = GetD3D12FenceTimeout();
  while (completed < value) {
    bool signalled = false;
    if (entries.wait != nullptr && D3D12Succeeded(fence->SetEventOnCompletion(value, event))) {
      signalled = entries.wait(event, timeout);
    }
    completed = fence->GetCompletedValue();
    if (completed >= value) break;
    if (!signalled) {
      ENGINE_ERROR("Direct3D 12: waited %u ms for fence value %" PRIu64 ", the GPU has completed %" PRIu64, timeout,
                   value, completed);
      if (gFatalHandler == nullptr) EndOnExpiredWait();
      gFatalHandler(this, value, completed);
      completed = fence->GetCompletedValue();
    }
  }
  return completed;
}
