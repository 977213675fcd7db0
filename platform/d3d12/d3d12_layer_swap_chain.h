// The layer's swap chain over an X window: its back buffers are Vulkan images of our own in the
// description's format, wrapped as vkd3d resources whose present state is COMMON; Present1 blits
// the current buffer into the image the Vulkan swapchain acquired (converting to the surface's
// format) on vkd3d's queue and presents it. The back-buffer index therefore steps 0, 1, 2, 0
// whatever order Vulkan hands its images out in.
#pragma once

#include <vector>

#include "platform/d3d12/d3d12_layer_com.h"

#include <vkd3d.h>

class D3D12LayerDxgiFactory;

class D3D12LayerSwapChain final : public D3D12LayerDxgiObject<IDXGISwapChain3> {
 public:
  D3D12LayerSwapChain(D3D12LayerDxgiFactory* factory, ID3D12CommandQueue* queue, uintptr_t window,
                      const DXGI_SWAP_CHAIN_DESC1& desc, bool fullScreen);
  ~D3D12LayerSwapChain() override;
  // The surface, the buffers and the Vulkan swapchain; a failure leaves an object only to release.
  HRESULT Initialise();

  HRESULT STDMETHODCALLTYPE GetParent(const GUID& id, void** parent) override;
  HRESULT STDMETHODCALLTYPE GetDevice(const GUID& id, void** device) override;
  HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, const GUID& id, void** surface) override;
  HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullScreen, IDXGIOutput* target) override;
  HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullScreen, IDXGIOutput** target) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                          UINT flags) override;
  HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override;
  HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters) override;
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override;

 private:
  bool Answers(const GUID& id) const override;
  HRESULT MakeBuffers();
  void DestroyBuffers();
  bool AnyBufferHeld();
  HRESULT MakeVulkanSwapchain(VkPresentModeKHR mode);
  void DestroyVulkanSwapchain();
  // Everything submitted to the queue has finished.
  void WaitIdle();
  bool SubmitOnce(void (*record)(VkCommandBuffer, void*), void* context);
  VkPresentModeKHR ChoosePresentMode(UINT syncInterval);
  void WindowSize(uint32_t* width, uint32_t* height);

  D3D12LayerDxgiFactory* factory_;
  ID3D12CommandQueue* queue_;              // as the caller gave it
  ID3D12CommandQueue* vkd3dQueue_ = nullptr;  // vkd3d's queue behind it
  ID3D12Device* device_ = nullptr;
  uintptr_t window_;
  DXGI_SWAP_CHAIN_DESC1 desc_;
  bool fullScreen_;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice vulkan_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkPresentModeKHR presentMode_ = VK_PRESENT_MODE_FIFO_KHR;
  VkFormat surfaceFormat_ = VK_FORMAT_UNDEFINED;
  VkExtent2D extent_{};
  bool outOfDate_ = false;
  std::vector<VkImage> presentImages_;
  std::vector<VkSemaphore> presentSemaphores_;
  VkSemaphore acquireSemaphore_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  std::vector<VkImage> images_;
  std::vector<VkDeviceMemory> memory_;
  std::vector<ID3D12Resource*> buffers_;
  uint32_t current_ = 0;
};
