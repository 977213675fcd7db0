// What a test (or a tool) sets and reads of the in-memory Direct3D 11 layer: the adapters it lists,
// the feature level each reaches, per-format support and sample counts, which optional interfaces
// are absent, injected creation failures, and what it records: the call log with arguments, the
// counters, the live objects, the bytes of every subresource and the count of overlapping entries
// from two threads. The layer exports one control object under kD3D11LayerControlExport.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_api.h"

constexpr char kD3D11LayerControlExport[] = "D3D11LayerGetControl";

struct D3D11LayerAdapter {
  char16_t name[128];
  uint32_t vendorId;
  uint32_t deviceId;
  uint64_t dedicatedVideoBytes;
  uint64_t dedicatedSystemBytes;
  uint64_t sharedSystemBytes;
  LUID luid;
  int32_t outputCount;
  // The highest level a device on it reaches; 0: device creation on it fails.
  D3D_FEATURE_LEVEL maxLevel;
};

// Bits of SetAbsentInterfaces.
constexpr uint32_t kLayerAbsentDevice1 = 0x1;
constexpr uint32_t kLayerAbsentDevice2 = 0x2;
constexpr uint32_t kLayerAbsentContext2 = 0x4;
constexpr uint32_t kLayerAbsentFactory2 = 0x8;

// The arguments of the last D3D11CreateDevice call.
struct D3D11LayerCreateRecord {
  int32_t calls;
  int32_t adapterIndex;  // -1: no adapter given
  D3D_DRIVER_TYPE driverType;
  uint32_t flags;
  uint32_t sdkVersion;
  uint32_t levelCount;
  D3D_FEATURE_LEVEL levels[16];
  HRESULT result;
};

// What the draws of the current frame came to (BeginFrame starts a frame).
struct D3D11LayerDrawCounters {
  int32_t draws;          // accepted
  int32_t rejectedDraws;  // refused by a check; GetRejectedDraw gives each reason
  int32_t hazards;        // shader-resource views unbound because their resource was a bound target
  int64_t vertices;       // vertices (or indices) times instances of the accepted draws
  int32_t clears;         // target and depth-stencil clears asked for
  int32_t copies;         // resource and region copies asked for
  int32_t unboundViews;     // shader-resource registers the accepted draws read with no view bound (zeros)
  int32_t unboundSamplers;  // sampler registers they used with no sampler bound (the default state)
};

// Shows a presented image (width * 4 bytes a row, red first, row 0 at the top) in the window the
// swap chain was made for; called on the presenting thread.
using D3D11LayerPresenter = void (*)(DXGI_WINDOW window, const uint8_t* rgba, uint32_t width, uint32_t height);

class D3D11LayerControl {
 public:
  // Back to the default configuration (one adapter at level 11_0, every format supported, sample
  // counts 1, 2, 4 and 8 everywhere); the log, counters and create record cleared.
  virtual void Reset() = 0;
  virtual void SetAdapters(const D3D11LayerAdapter* adapters, int32_t count) = 0;
  // The level the software rasterizer reaches; 0: it fails too.
  virtual void SetWarpLevel(D3D_FEATURE_LEVEL level) = 0;
  virtual void SetAbsentInterfaces(uint32_t mask) = 0;
  virtual void SetFormatSupport(DXGI_FORMAT format, uint32_t supportFlags) = 0;
  // Bit n set: count n has one quality level.
  virtual void SetSampleCounts(DXGI_FORMAT format, uint32_t countMask) = 0;
  virtual void SetLogicOperations(bool supported) = 0;
  virtual void SetTiledResourcesTier(int32_t tier) = 0;
  virtual void SetWindowedStereo(bool enabled) = 0;
  virtual void SetTimestampQueries(bool supported) = 0;
  // After End, GetData answers S_FALSE this many times before the query signals (default 0).
  virtual void SetQueryPolls(int32_t polls) = 0;
  // The next count resource, view or state creations fail with E_OUTOFMEMORY.
  virtual void FailCreations(int32_t count) = 0;
  // The next count Map calls fail with E_FAIL.
  virtual void FailMaps(int32_t count) = 0;

  virtual void ClearLog() = 0;
  virtual int32_t GetLogSize() = 0;
  // "Name(arguments)"; objects appear as kind#id.
  virtual const char* GetLogEntry(int32_t index) = 0;
  virtual int32_t CountCalls(const char* name) = 0;
  // The first entry at or after from whose name is name; -1 when none.
  virtual int32_t FindCall(const char* name, int32_t from) = 0;
  virtual int32_t GetLiveObjects() = 0;
  // Times a thread entered the device or its context while another was inside.
  virtual int32_t GetConcurrentEntries() = 0;
  virtual const D3D11LayerCreateRecord& GetLastCreate() = 0;
  // The object's id in the log (0 for null or a foreign object).
  virtual int32_t GetObjectId(IUnknown* object) = 0;
  // The bytes of one subresource of a buffer or texture; false for a bad index.
  virtual bool GetSubresourceBytes(ID3D11Resource* resource, uint32_t subresource, const uint8_t** data, uint64_t* size,
                                   uint32_t* rowPitch) = 0;
  // The name last set with the debug-name id, or "".
  virtual const char* GetDebugName(ID3D11DeviceChild* object) = 0;
  // Clears the draw counters and the reasons of rejected draws.
  virtual void BeginFrame() = 0;
  virtual D3D11LayerDrawCounters GetDrawCounters() = 0;
  // Why the index-th rejected draw of the frame was refused; "" past the last.
  virtual const char* GetRejectedDraw(int32_t index) = 0;
  // Every Present ends a frame: the counters of the frame it ended, and how many frames ended.
  virtual D3D11LayerDrawCounters GetLastFrameCounters() = 0;
  virtual int32_t GetPresentedFrames() = 0;
  // Dispatches that passed their checks since the reset.
  virtual int32_t GetDispatches() = 0;
  // The image a swap chain last presented (width * 4 bytes a row, red first, one sample); false before its
  // first present or for a foreign object.
  virtual bool GetPresentedImage(IDXGISwapChain* chain, const uint8_t** data, uint32_t* width, uint32_t* height) = 0;
  // Every present from now on also goes to the presenter (null: none); a reset keeps it.
  virtual void SetPresenter(D3D11LayerPresenter presenter) = 0;
  // The longest a shader's validation may run (milliseconds, default 20000; 0 or less keeps it), and
  // whether the validation spins for ever in place of the compiler (to show the deadline).
  virtual void SetShaderValidation(int32_t deadlineMilliseconds, bool stall) = 0;

 protected:
  ~D3D11LayerControl() = default;
};

using D3D11LayerGetControlFunction = D3D11LayerControl* (*)();
