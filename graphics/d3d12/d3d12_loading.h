// Bringing the Direct3D 12 interface up before the device object exists: the Direct3D 12 and DXGI
// libraries (our layer, loaded by path from the program's folder), the debug layer on request, the
// factory, the adapter (by index, or the software adapter) and output, the device at level 11_0,
// its direct and copy queues, descriptor sizes and feature data. Everything is held in the one
// process-wide record D3D12Api, which the rest of the back-end reads through the accessors; they
// return the stored pointers without adding a reference.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d12/d3d12_memory_budgets.h"
#include "platform/d3d12/d3d12_api.h"
#include "platform/dynamic_library/os_dynamic_library.h"

class D3D12LayerControl;

// The command-line option that switches the debug layer on (Vulkan validation under the layer).
constexpr const char* kOptionD3D12Debug = "force-d3d12-debug";
constexpr int32_t kD3D12FeatureLevelQueryCount = 7;


struct D3D12Api {
  OsLibraryHandle direct3D12Library;
  OsLibraryHandle dxgiLibrary;
  uint8_t debugLayer;
  uint8_t warpAdapter;  // the software-adapter option chose the adapter
  uint8_t tearing;
  // The chosen adapter is a CPU-type device (see IsD3D12SoftwareAdapter).
  uint8_t cpuAdapter;
  IDXGIFactory4* factory;
  IDXGIAdapter3* adapter;
  IDXGIOutput* output;
  ID3D12Device* device;
  IUnknown* debugDevice;
  ID3D12CommandQueue* directQueue;
  ID3D12CommandQueue* copyQueue;
  D3D12SerializeRootSignatureFunction serializeRootSignature;
  uint32_t descriptorSizes[4];
  D3D_FEATURE_LEVEL maxFeatureLevel;
  uint32_t resourceBindingTier;
  int32_t adapterIndex;
  int32_t displayIndex;
  D3D12MemoryBudgets budgets;
};
D3D12Api& GetD3D12Api();

// The absolute paths the two libraries are loaded from; empty: the program's folder and
// kD3D12LibraryName. Set before loading (tests).
void SetD3D12LibraryPaths(const std::string& direct3D12, const std::string& dxgi);
std::string GetD3D12LibraryPath(bool dxgi);
// How many library references the back-end holds now (0 to 2).
// Entry point for tests' checks: the library references the back-end holds; game has no reader.
int32_t GetD3D12LibraryReferences();

// Brings everything up; false when no Direct3D 12 device can be made (then all is unloaded).
bool LoadDirect3D12();
// Releases copy queue, direct queue, debug device interface, device, output, adapter, factory, then
// frees the DXGI and the Direct3D 12 library. Safe on a partly filled record and twice.
void UnloadDirect3D12();
bool EnableD3D12DebugLayer();
// The caller owns the returned reference; null when enumeration ends before the index.
IDXGIAdapter* SelectDxgiAdapter(int32_t index);
// Null for index 0; else the adapter's output at that position, null when there are fewer.
IDXGIOutput* SelectDxgiOutput(int32_t index, IDXGIAdapter* adapter);
void ConfigureD3D12InfoQueue();
void SetD3D12MemoryBudgets(const D3D12MemoryBudgets* budgets);

ID3D12Device* GetD3D12Device();
ID3D12CommandQueue* GetD3D12DirectQueue();
ID3D12CommandQueue* GetD3D12CopyQueue();
IDXGIFactory4* GetDxgiFactory();
IDXGIAdapter3* GetDxgiAdapter();
D3D_FEATURE_LEVEL GetD3D12MaxFeatureLevel();
uint32_t GetD3D12ResourceBindingTier();
// True only when the software-adapter option chose the adapter.
// Entry point for callers outside the engine: nothing in game's Direct3D 12 path asks it yet.
bool IsD3D12WarpAdapter();
// Also true for a CPU-type Vulkan device (the CPU rasteriser here carries no software vendor id):
// what the fence time-outs, the full-screen refusal and the software-renderer flag read.
bool IsD3D12SoftwareAdapter();
bool IsTearingSupported();
uint32_t GetD3D12DescriptorSize(int32_t heapType);

// The layer's control object when the loaded library is our layer; null otherwise.
D3D12LayerControl* FindD3D12LayerControl();
