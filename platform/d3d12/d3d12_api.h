// The Direct3D 12 interface as the back-end and our layer see it: vkd3d's declarations of the
// device interfaces, and our own DXGI declarations (vkd3d ships none), the entry points of the layer
// library and their function types. The DXGI interfaces carry the methods the back-end calls, in
// their usual order up to the last one used; swap-chain creation joins them with the swap chains.
// Never included together with the Direct3D 11 layer's headers: both declare HRESULT and IUnknown.
#pragma once

// vkd3d implements every struct-returning method in its out-pointer form; without this C++ calls
// of those methods read garbage (GetCPUDescriptorHandleForHeapStart crashes).
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
// WCHAR as the 16-bit unit of the Windows interface, not the 32-bit wchar_t.
#ifndef VKD3D_WIN32_WCHAR
#define VKD3D_WIN32_WCHAR
#endif
#ifndef COM_NO_WINDOWS_H
#define COM_NO_WINDOWS_H
#endif
// No min and max macros over the standard library.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <vkd3d_windows.h>
#include <vkd3d_d3d12.h>
#include <vkd3d_d3d12sdklayers.h>

#include <cstdint>

#ifndef E_UNEXPECTED
#define E_UNEXPECTED _HRESULT_TYPEDEF_(0x8000FFFF)
#endif
#ifndef DXGI_ERROR_UNSUPPORTED
#define DXGI_ERROR_UNSUPPORTED _HRESULT_TYPEDEF_(0x887A0004)
#endif

inline bool D3D12Succeeded(HRESULT result) { return result >= 0; }

// Our interface ids for the DXGI side (the layer and the back-end agree on them).
constexpr GUID MakeDxgiLayerGuid(uint32_t n) {
  return GUID{0x6a3d1200u + n, 0x7d12, 0x4c0e, {0x9b, 0x31, 0x00, 0x5e, 0xd3, 0xd1, 0x2a, static_cast<uint8_t>(n)}};
}
constexpr GUID IID_IDXGIObject = MakeDxgiLayerGuid(1);
constexpr GUID IID_IDXGIFactory = MakeDxgiLayerGuid(2);
constexpr GUID IID_IDXGIFactory1 = MakeDxgiLayerGuid(3);
constexpr GUID IID_IDXGIFactory4 = MakeDxgiLayerGuid(4);
constexpr GUID IID_IDXGIFactory5 = MakeDxgiLayerGuid(5);
constexpr GUID IID_IDXGIAdapter = MakeDxgiLayerGuid(6);
constexpr GUID IID_IDXGIAdapter1 = MakeDxgiLayerGuid(7);
constexpr GUID IID_IDXGIAdapter3 = MakeDxgiLayerGuid(8);
constexpr GUID IID_IDXGIOutput = MakeDxgiLayerGuid(9);
constexpr GUID IID_IDXGIFactory2 = MakeDxgiLayerGuid(10);
constexpr GUID IID_IDXGISwapChain = MakeDxgiLayerGuid(11);
constexpr GUID IID_IDXGISwapChain1 = MakeDxgiLayerGuid(12);
constexpr GUID IID_IDXGISwapChain3 = MakeDxgiLayerGuid(13);

constexpr uint32_t DXGI_CREATE_FACTORY_DEBUG = 0x1;
constexpr uint32_t DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0;
constexpr uint32_t DXGI_MEMORY_SEGMENT_GROUP_LOCAL = 0;
constexpr uint32_t DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL = 1;
constexpr uint32_t DXGI_ADAPTER_FLAG_SOFTWARE = 0x2;

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};
struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
};
struct DXGI_QUERY_VIDEO_MEMORY_INFO {
  UINT64 Budget;
  UINT64 CurrentUsage;
  UINT64 AvailableForReservation;
  UINT64 CurrentReservation;
};
struct DXGI_DESKTOP_RECT {
  LONG left, top, right, bottom;
};
struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  DXGI_DESKTOP_RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  UINT Rotation;
  void* Monitor;
};

#ifndef DXGI_ERROR_INVALID_CALL
#define DXGI_ERROR_INVALID_CALL _HRESULT_TYPEDEF_(0x887A0001)
#endif
constexpr uint32_t DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr uint32_t DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3;
constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 0x800;
constexpr uint32_t DXGI_PRESENT_RESTART = 4;
constexpr uint32_t DXGI_PRESENT_ALLOW_TEARING = 0x200;
constexpr uint32_t DXGI_MWA_NO_WINDOW_CHANGES = 1;
constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 2;

struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};
struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
};
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  uintptr_t OutputWindow;
  BOOL Windowed;
  UINT SwapEffect;
  UINT Flags;
};
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  UINT Scaling;
  UINT SwapEffect;
  UINT AlphaMode;
  UINT Flags;
};
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  UINT ScanlineOrdering;
  UINT Scaling;
  BOOL Windowed;
};
struct DXGI_PRESENT_PARAMETERS {
  UINT DirtyRectsCount;
  RECT* pDirtyRects;
  RECT* pScrollRect;
  void* pScrollOffset;  // a POINT
};

struct IDXGIObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPrivateData(const GUID& id, UINT size, const void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(const GUID& id, const IUnknown* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(const GUID& id, UINT* size, void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(const GUID& id, void** parent) = 0;
};

struct IDXGIOutput : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
};

struct IDXGIAdapter : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(const GUID& id, int64_t* version) = 0;
};
struct IDXGIAdapter1 : public IDXGIAdapter {
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};
// Version 3 without version 2's extended description.
struct IDXGIAdapter3 : public IDXGIAdapter1 {
  virtual HRESULT STDMETHODCALLTYPE QueryVideoMemoryInfo(UINT node, UINT segmentGroup,
                                                         DXGI_QUERY_VIDEO_MEMORY_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVideoMemoryReservation(UINT node, UINT segmentGroup, UINT64 reservation) = 0;
};

struct IDXGIFactory : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(uintptr_t window, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(uintptr_t* window) = 0;
};
struct IDXGIFactory1 : public IDXGIFactory {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
  virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;
};
struct IDXGISwapChain;
struct IDXGISwapChain1;
// Version 2 with only the swap-chain creation the back-end calls.
struct IDXGIFactory2 : public IDXGIFactory1 {
  // window is the X window; device the direct queue.
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, uintptr_t window,
                                                           const DXGI_SWAP_CHAIN_DESC1* desc,
                                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreenDesc,
                                                           IDXGIOutput* restrictToOutput,
                                                           IDXGISwapChain1** swapChain) = 0;
};
struct IDXGIFactory4 : public IDXGIFactory2 {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, const GUID& id, void** adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumWarpAdapter(const GUID& id, void** adapter) = 0;
};
struct IDXGIFactory5 : public IDXGIFactory4 {
  virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(UINT feature, void* data, UINT size) = 0;
};

struct IDXGIDeviceSubObject : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(const GUID& id, void** device) = 0;
};
struct IDXGISwapChain : public IDXGIDeviceSubObject {
  virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, const GUID& id, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullScreen, IDXGIOutput* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullScreen, IDXGIOutput** target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                                  UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
};
// Version 1 up to Present1 (the window and core-window queries are not declared).
struct IDXGISwapChain1 : public IDXGISwapChain {
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Present1(UINT syncInterval, UINT flags,
                                             const DXGI_PRESENT_PARAMETERS* parameters) = 0;
};
// Version 3 with its one method the back-end calls.
struct IDXGISwapChain3 : public IDXGISwapChain1 {
  virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
};

// What the program lends the layer of its window code (the layer links no window code): the
// X display the windows live on, the full-screen style, resizing and the client size.
struct DxgiLayerWindowServices {
  void* (*getDisplay)();
  bool (*setFullScreen)(uintptr_t window, bool fullScreen);
  bool (*resizeWindow)(uintptr_t window, int32_t width, int32_t height);
  bool (*getClientSize)(uintptr_t window, int32_t* width, int32_t* height);
};
using DxgiLayerSetWindowServicesFunction = void (*)(const DxgiLayerWindowServices* services);

// The debug layer's message queue (vkd3d has none; declared for the filter the back-end installs
// when a device offers it), with the one method used, under our id.
constexpr GUID IID_ID3D12InfoQueue = MakeDxgiLayerGuid(32);
using D3D12_MESSAGE_ID = int32_t;
struct D3D12_INFO_QUEUE_FILTER_DESC {
  UINT NumCategories;
  int32_t* pCategoryList;
  UINT NumSeverities;
  int32_t* pSeverityList;
  UINT NumIDs;
  D3D12_MESSAGE_ID* pIDList;
};
struct D3D12_INFO_QUEUE_FILTER {
  D3D12_INFO_QUEUE_FILTER_DESC AllowList;
  D3D12_INFO_QUEUE_FILTER_DESC DenyList;
};
struct ID3D12InfoQueue : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddStorageFilterEntries(D3D12_INFO_QUEUE_FILTER* filter) = 0;
};

// The layer library's entries, looked up by name. vkd3d declares the Direct3D 12 ones with the
// Windows calling convention; the DXGI entry follows them.
using CreateDXGIFactory2Function = HRESULT(__stdcall*)(UINT flags, const GUID& id, void** factory);
using D3D12CreateDeviceFunction = PFN_D3D12_CREATE_DEVICE;
using D3D12GetDebugInterfaceFunction = PFN_D3D12_GET_DEBUG_INTERFACE;
using D3D12SerializeRootSignatureFunction = HRESULT(__stdcall*)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                                D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                                ID3DBlob** errors);

// The layer's auto-reset events: what SetEventOnCompletion is given and fence waits wait on.
using D3D12LayerEvent = void*;
using D3D12LayerCreateEventFunction = D3D12LayerEvent (*)();
// True when the event was signalled within the time (milliseconds; UINT32_MAX: no limit); the wait
// consumes the signal.
using D3D12LayerWaitEventFunction = bool (*)(D3D12LayerEvent event, uint32_t milliseconds);
using D3D12LayerDestroyEventFunction = void (*)(D3D12LayerEvent event);
