// The layer's DXGI objects: the factory over a vkd3d instance, its adapters (the instance's
// physical devices, or the control's descriptions over them) and their outputs (the monitors).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/d3d12/d3d12_layer_com.h"
#include "platform/d3d12/d3d12_layer_state.h"

#include <vkd3d.h>

// The adapter holds a factory pointer and the factory makes adapters, so the two classes name each
// other and this one needs a forward declaration.
class D3D12LayerDxgiFactory;

// D3D12CreateDevice finds this class by dynamic_cast from the IUnknown it is given and answers
// E_INVALIDARG when the cast fails, so a null adapter or another implementation's adapter cannot
// make a device.
class D3D12LayerDxgiAdapter final : public D3D12LayerDxgiObject<IDXGIAdapter3> {
 public:
  D3D12LayerDxgiAdapter(D3D12LayerDxgiFactory* factory, uint32_t index, VkPhysicalDevice physical,
                    const DXGI_ADAPTER_DESC1& desc, bool software);
  ~D3D12LayerDxgiAdapter() override;

  HRESULT STDMETHODCALLTYPE GetParent(const GUID& id, void** parent) override;
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override;
  // D3D12CreateDevice also reads the description through this method, to pass its AdapterLuid on
  // to vkd3d.
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override;
  // The answer is the same whatever interface id is asked for, and the int64_t output is left
  // unwritten.
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(const GUID&, int64_t*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override;
  HRESULT STDMETHODCALLTYPE QueryVideoMemoryInfo(UINT node, UINT segmentGroup,
                                                 DXGI_QUERY_VIDEO_MEMORY_INFO* info) override;
  HRESULT STDMETHODCALLTYPE SetVideoMemoryReservation(UINT node, UINT segmentGroup, UINT64 reservation) override;

  vkd3d_instance* Instance() const;
  // Goes with Instance() into vkd3d's device creation info; the two must belong together, since a
  // Vulkan physical device is valid only with the instance it was enumerated from.
  VkPhysicalDevice Physical() const { return physical_; }

 private:
  bool Answers(const GUID& id) const override;

  D3D12LayerDxgiFactory* factory_;
  uint32_t index_;
  VkPhysicalDevice physical_;
  DXGI_ADAPTER_DESC1 desc_;
  UINT64 reservation_ = 0;
};

// CreateDXGIFactory2 makes the factory, queries it for the requested id and then drops its own
// reference, so the object outlives that call only when the query took a reference.
class D3D12LayerDxgiFactory final : public D3D12LayerDxgiObject<IDXGIFactory5> {
 public:
  // CreateDXGIFactory2 does not release the instance after handing it over here.
  D3D12LayerDxgiFactory(vkd3d_instance* instance, uint32_t flags);
  ~D3D12LayerDxgiFactory() override;

  HRESULT STDMETHODCALLTYPE GetParent(const GUID&, void** parent) override;
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override;
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(uintptr_t window, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetWindowAssociation(uintptr_t* window) override;
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override;
  // Always TRUE, so a caller that polls this is never told to make a new factory and enumerate
  // again.
  BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }
  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, uintptr_t window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreenDesc,
                                                   IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, const GUID& id, void** adapter) override;
  HRESULT STDMETHODCALLTYPE EnumWarpAdapter(const GUID& id, void** adapter) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(UINT feature, void* data, UINT size) override;

  vkd3d_instance* Instance() const { return instance_; }

 private:
  bool Answers(const GUID& id) const override;
  D3D12LayerDxgiAdapter* MakeAdapter(uint32_t index);
  uint32_t AdapterCount() const;

  vkd3d_instance* instance_;
  std::vector<VkPhysicalDevice> physical_;
  uintptr_t window_ = 0;
};
