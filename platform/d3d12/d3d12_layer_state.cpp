/*
 * Keeps the one process-wide state object and the events a fence can signal. Reset, Log and
 * ShouldFail each take the state's mutex, so calls from several threads see a consistent log and
 * failure count. Events are separate heap objects passed around as opaque pointers, each with its
 * own mutex, so waiting on one does not hold up logging.
 */
#include "platform/d3d12/d3d12_layer_state.h"

#include <chrono>
#include <condition_variable>

namespace {

struct LayerEvent {
  std::mutex mutex;
  std::condition_variable signalled;
  bool set = false;
};

}  // namespace

void D3D12LayerState::Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  log.clear();
  recording.store(false, std::memory_order_release);
  adapters.clear();
  features.clear();
  formatSupport.clear();
  sampleLevels.clear();
  tilingAnswer = -1;
  tilingStandardMips = 0;
  tilingPackedTiles = 0;
  customHeapsRefused = false;
  budget = -1;
  usage = -1;
  failName.clear();
  failOrdinal = 0;
  failResult = S_OK;
  failSeen = 0;
  validationHidden = false;
  budgetLogged = false;
  reservation = 0;
  factoriesMade = 0;
}

void D3D12LayerState::Log(std::string entry) {
  std::lock_guard<std::mutex> lock(mutex);
  // Recording is tested again under the lock: a Reset between the caller's IsRecording and this
  // line would otherwise find a stale entry in its emptied log.
  if (recording.load(std::memory_order_relaxed)) log.push_back(std::move(entry));
}

bool D3D12LayerState::ShouldFail(const char* name, HRESULT* result) {
  std::lock_guard<std::mutex> lock(mutex);
  if (failName.empty() || failName != name) return false;
  // Counts only calls of the chosen name, and just one of them fails: with failOrdinal 3, calls
  // one and two pass, the third fails and the fourth passes again.
  if (++failSeen != failOrdinal) return false;
  *result = failResult;
  return true;
}

D3D12LayerState& GetD3D12LayerState() {
  static D3D12LayerState state;
  return state;
}

HRESULT SignalD3D12LayerEvent(HANDLE event) {
  auto* layerEvent = static_cast<LayerEvent*>(event);
  if (layerEvent == nullptr) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(layerEvent->mutex);
    layerEvent->set = true;
  }
  layerEvent->signalled.notify_one();
  return S_OK;
}

extern "C" __attribute__((visibility("default"))) D3D12LayerEvent D3D12LayerCreateEvent() { return new LayerEvent(); }

extern "C" __attribute__((visibility("default"))) bool D3D12LayerWaitEvent(D3D12LayerEvent event,
                                                                         uint32_t milliseconds) {
  auto* layerEvent = static_cast<LayerEvent*>(event);
  if (layerEvent == nullptr) return false;
  std::unique_lock<std::mutex> lock(layerEvent->mutex);
  if (milliseconds == UINT32_MAX) {
    // The predicate covers a signal sent before the wait began, and spurious wakeups.
    layerEvent->signalled.wait(lock, [&] { return layerEvent->set; });
  } else if (!layerEvent->signalled.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return layerEvent->set; })) {
    return false;
  }
  layerEvent->set = false;  // auto-reset
  return true;
}

extern "C" __attribute__((visibility("default"))) void D3D12LayerDestroyEvent(D3D12LayerEvent event) {
  delete static_cast<LayerEvent*>(event);
}
