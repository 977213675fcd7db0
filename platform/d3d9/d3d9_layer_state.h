// The layer's process-wide state: the configuration the control object sets, the call log, the
// records of the last creation and reset, the counters and the injected failures. Internal to the
// layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/d3d9/d3d9_layer_control.h"

struct D3D9LayerConfiguration {
  std::vector<D3D9LayerAdapter> adapters;
  // Modes per (adapter, format).
  std::map<std::pair<uint32_t, uint32_t>, std::vector<D3DDISPLAYMODE>> modes;
  D3DCAPS9 caps{};
  std::map<std::tuple<uint32_t, uint32_t, bool>, bool> deviceTypes;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, bool> formats;  // (format, usage, type)
  std::map<std::pair<uint32_t, uint32_t>, bool> depthMatches;
  std::map<uint32_t, uint32_t> multisampleTypes;
  bool timestampQueries = true;
  int32_t failCreateDevice = 0;
  HRESULT createDeviceResult = D3DERR_NOTAVAILABLE;
  int32_t failReset = 0;
  HRESULT resetResult = D3DERR_DEVICELOST;
  int32_t failCreations = 0;
  bool failDirect3DCreate = false;
  int32_t failPresents = 0;
  HRESULT presentResult = D3DERR_DEVICELOST;
  std::vector<HRESULT> cooperativeLevels;  // answered front first
  int32_t querySignalPolls = 0;
  // The present (from 1) at which the device is lost; 0: never.
  int64_t loseAtPresent = 0;
};

class D3D9LayerState {
 public:
  static constexpr size_t kMaxLogEntries = 1u << 18;
  D3D9LayerState();
  void Reset();

  // Appends "name(arguments)" to the log.
  void Log(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // True (and one failure used up) when the next resource creation is to fail.
  bool TakeCreationFailure();
  // Counts a present and closes the frame's counts; the result an injected failure or loss gives
  // it, else D3D_OK.
  HRESULT ClosePresentedFrame();
  // The next configured cooperative-level answer; D3D_OK when none is left.
  HRESULT NextCooperativeLevel();
  int32_t NextObjectId() { return nextId_.fetch_add(1) + 1; }

  D3D9LayerConfiguration config;
  D3D9LayerCreateRecord lastCreate{};
  D3D9LayerCreateRecord lastReset{};
  std::atomic<int32_t> liveObjects{0};
  std::atomic<int32_t> liveResources[kD3DPoolCount] = {};
  std::atomic<int32_t> concurrentEntries{0};
  std::atomic<int32_t> acceptedDraws{0};
  std::atomic<int32_t> rejectedDraws{0};
  // The open frame's counts and the last closed one's; Present closes a frame.
  std::atomic<int32_t> presents{0};
  std::atomic<int32_t> frameDraws{0}, frameRejected{0}, frameClears{0}, frameCopies{0};
  D3D9LayerFrameCounts lastFrame{};
  std::atomic<D3D9LayerPresenter> presenter{nullptr};
  std::recursive_mutex mutex;  // the log and the configuration
  std::vector<std::string> log;

 private:
  std::atomic<int32_t> nextId_{0};
};

D3D9LayerState& GetD3D9LayerState();

// Answers of the adapter checks, shared by IDirect3D9 and the device's creation checks.
bool D3D9LayerFormatSupported(D3DFORMAT format, uint32_t usage, D3DRESOURCETYPE type);
