// What a test sets and reads of the Direct3D 12 layer: adapter descriptions in place of the real
// ones, answers in place of vkd3d's for feature queries and resource tiling, the memory budget, one
// injected failure, whether the validation layer counts as present, and the recording mode whose
// log lists every device call with its arguments, and a read-back of serialised root signatures.
// Live counts show what is still held. The layer exports one control object under
// kD3D12LayerControlExport.
#pragma once

#include <cstdint>

#include "platform/d3d12/d3d12_api.h"

constexpr char kD3D12LayerControlExport[] = "D3D12LayerGetControl";
constexpr int32_t kD3D12LayerMaxAdapters = 8;

struct D3D12LayerAdapter {
  char16_t name[128];
  uint32_t vendorId;
  uint32_t deviceId;
  uint64_t dedicatedVideoBytes;
  uint64_t dedicatedSystemBytes;
  uint64_t sharedSystemBytes;
  bool software;  // counts as a CPU device (the software adapter)
};

// What the layer still holds.
struct D3D12LayerLiveCounts {
  int32_t factories;
  int32_t adapters;
  int32_t outputs;
  // vkd3d devices. A queue keeps its device, so 0 also means no queue is left; a device still held
  // by a child when its wrapper goes stays counted.
  int32_t devices;
  int32_t swapChains;
};

class D3D12LayerControl {
 public:
  // Everything back to the real answers; the log cleared, recording off.
  virtual void Reset() = 0;
  // The adapters listed in place of the real ones (each runs on the real device of its index,
  // or the last one); count 0: the real ones again.
  virtual void SetAdapters(const D3D12LayerAdapter* adapters, int32_t count) = 0;
  // An answer for CheckFeatureSupport of a feature: the bytes copied into the caller's data when
  // its size matches (null: vkd3d answers again). For format support and sample levels the answer
  // is kept per format (and per sample count); result is what the call returns.
  virtual void SetFeatureAnswer(D3D12_FEATURE feature, const void* data, uint32_t size, HRESULT result) = 0;
  virtual void SetFormatSupportAnswer(DXGI_FORMAT format, uint32_t support1, uint32_t support2) = 0;
  virtual void SetSampleLevelsAnswer(DXGI_FORMAT format, uint32_t samples, uint32_t levels) = 0;
  // GetResourceTiling reports this many tiles (negative: vkd3d answers), and by default no standard
  // mip: every mip counts as packed.
  virtual void SetResourceTilingAnswer(int32_t totalTiles) = 0;
  // QueryVideoMemoryInfo's budget and usage (both negative: the device's own).
  virtual void SetMemoryBudget(int64_t budget, int64_t usage) = 0;
  // The ordinal-th call (from 1) of the entry or method name fails with result; "" clears it. False
  // (and nothing injected) for a name that cannot fail.
  virtual bool InjectFailure(const char* name, int32_t ordinal, HRESULT result) = 0;
  // Whether the loader's validation layer counts as absent.
  virtual void SetValidationHidden(bool hidden) = 0;
  // On: the devices handed out are wrappers that log each call before passing it on.
  virtual void SetRecording(bool on) = 0;

  virtual void ClearLog() = 0;
  virtual int32_t GetLogSize() = 0;
  // "Name(arguments)".
  virtual const char* GetLogEntry(int32_t index) = 0;
  // The first entry at or after from whose name is name; -1 when none.
  virtual int32_t FindCall(const char* name, int32_t from) = 0;
  virtual D3D12LayerLiveCounts GetLiveCounts() = 0;
  // The last reservation an adapter was given (local segment group).
  virtual uint64_t GetVideoMemoryReservation() = 0;
  // The factories made since the reset.
  virtual int32_t GetFactoriesMade() = 0;
  // With a tiling answer: the first standardMips mips are standard (their tile counts follow from the
  // resource's size and the 128 x 128 tile), the rest packed into packedTiles tiles.
  virtual void SetResourceMipTilingAnswer(int32_t standardMips, int32_t packedTiles) = 0;
  // On: a committed resource in a CUSTOM heap is refused with E_INVALIDARG, as a device without
  // such heaps for it would.
  virtual void SetCustomHeapsRefused(bool refused) = 0;
  // Reads serialised root-signature bytes back with the device library's deserializer and hands the
  // description to visit while it lives; the deserializer's creation result (visit is not called
  // on failure).
  using RootSignatureVisit = void (*)(const D3D12_ROOT_SIGNATURE_DESC* desc, void* context);
  virtual HRESULT ReadRootSignature(const void* data, size_t size, RootSignatureVisit visit, void* context) = 0;

 protected:
  ~D3D12LayerControl() = default;
};

using D3D12LayerGetControlFunction = D3D12LayerControl* (*)();
