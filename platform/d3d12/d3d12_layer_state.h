// The Direct3D 12 layer's process-wide state: what the control configured, the call log, the
// injected failure, the live counts, and the layer's events.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d12/d3d12_api.h"
#include "platform/d3d12/d3d12_layer_control.h"
#include "platform/window/os_monitors.h"

using D3D12LayerMonitorQuery = int32_t (*)(OsDisplayAdapter* adapters, OsMonitor* monitors, int32_t capacity);

struct D3D12LayerFeatureAnswer {
  std::vector<uint8_t> bytes;
  HRESULT result;
};

struct D3D12LayerState {
  std::mutex mutex;
  std::vector<std::string> log;
  // Read without the mutex on every wrapped call: recording threads would otherwise all queue on it.
  std::atomic<bool> recording{false};
  std::vector<D3D12LayerAdapter> adapters;
  std::map<int32_t, D3D12LayerFeatureAnswer> features;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> formatSupport;
  std::map<uint64_t, uint32_t> sampleLevels;  // format << 32 | samples
  int32_t tilingAnswer = -1;
  int32_t tilingStandardMips = 0;
  int32_t tilingPackedTiles = 0;
  bool customHeapsRefused = false;
  int64_t budget = -1;
  int64_t usage = -1;
  std::string failName;
  int32_t failOrdinal = 0;
  HRESULT failResult = S_OK;
  int32_t failSeen = 0;
  bool validationHidden = false;
  bool budgetLogged = false;
  uint64_t reservation = 0;
  int32_t factoriesMade = 0;
  D3D12LayerMonitorQuery monitorQuery = nullptr;
  std::atomic<int32_t> liveFactories{0};
  std::atomic<int32_t> liveAdapters{0};
  std::atomic<int32_t> liveOutputs{0};
  std::atomic<int32_t> liveDevices{0};
  std::atomic<int32_t> liveSwapChains{0};
  DxgiLayerWindowServices windowServices{};

  // Back to the real answers (the live counts and the monitor query stay).
  void Reset();
  void Log(std::string entry);
  bool IsRecording() const { return recording.load(std::memory_order_acquire); }
  // Counts a call of name; true with the injected result when this is the call that fails.
  bool ShouldFail(const char* name, HRESULT* result);
};
D3D12LayerState& GetD3D12LayerState();

// What vkd3d calls when a fence it was given an event for completes.
HRESULT SignalD3D12LayerEvent(HANDLE event);
