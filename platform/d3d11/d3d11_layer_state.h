// The layer's process-wide state: the configuration the control object sets, the call log, the
// counters and the guard that notices two threads inside the device at once. Internal to the layer.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_layer_control.h"

struct LayerConfiguration {
  std::vector<D3D11LayerAdapter> adapters;
  D3D_FEATURE_LEVEL warpLevel = D3D_FEATURE_LEVEL_10_1;
  uint32_t absentInterfaces = 0;
  uint32_t formatSupport[kDxgiFormatLimit] = {};
  uint32_t sampleCounts[kDxgiFormatLimit] = {};
  bool logicOperations = true;
  int32_t tiledResourcesTier = 0;
  bool windowedStereo = false;
  bool timestampQueries = true;
  int32_t queryPolls = 0;
  int32_t failCreations = 0;
  int32_t failMaps = 0;
  // How long a shader's validation child may run before it is killed and the shader refused.
  int32_t validationDeadlineMilliseconds = 20000;
  // Test hook: the validation child spins instead of running the compiler.
  bool stallValidation = false;
};

class LayerState {
 public:
  LayerState();
  void Reset();

  LayerConfiguration config;
  D3D11LayerCreateRecord lastCreate{};

  // Appends "name(arguments)" to the log.
  void Log(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // True (and one failure used up) when the next creation is to fail.
  bool TakeCreationFailure();
  bool TakeMapFailure();
  int32_t NextObjectId() { return nextId_.fetch_add(1) + 1; }

  std::atomic<int32_t> liveObjects{0};
  std::atomic<D3D11LayerPresenter> presenter{nullptr};
  std::atomic<int32_t> inside{0};
  std::atomic<int32_t> concurrentEntries{0};

  std::mutex mutex;  // the log and the configuration
  std::vector<std::string> log;
  // The current frame's draws (the context's owner thread only).
  D3D11LayerDrawCounters draws{};
  std::vector<std::string> rejectedDraws;
  void BeginFrame() {
    draws = D3D11LayerDrawCounters{};
    rejectedDraws.clear();
  }
  // A present ends the frame: its counters become the last frame's and a new frame starts.
  void RollFrame() {
    lastFrameDraws = draws;
    ++presentedFrames;
    BeginFrame();
  }
  D3D11LayerDrawCounters lastFrameDraws{};
  int32_t dispatches = 0;  // accepted dispatches since the reset
  int32_t presentedFrames = 0;

 private:
  std::atomic<int32_t> nextId_{0};
};

LayerState& GetLayerState();

// Counts a second thread entering the device or its context while one is inside.
class LayerEntryGuard {
 public:
  LayerEntryGuard() {
    if (GetLayerState().inside.fetch_add(1) > 0) GetLayerState().concurrentEntries.fetch_add(1);
  }
  ~LayerEntryGuard() { GetLayerState().inside.fetch_sub(1); }
  LayerEntryGuard(const LayerEntryGuard&) = delete;
  LayerEntryGuard& operator=(const LayerEntryGuard&) = delete;
};
