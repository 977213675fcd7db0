// VulkanSwapChain: the window's Xlib surface, the VkSwapchainKHR and one VulkanImage per swap-chain
// image. It chooses the surface format and the present mode, creates the chain at the window's
// size, acquires the next image and presents. The device thread creates, acquires and destroys;
// Present runs where the submission worker runs. Before the device thread waits for the device or
// destroys the chain it lets the worker finish what was queued, so the queue is never used from two
// threads at once.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"

class ReleaseQueue;
class VulkanFramebufferCache;
class VulkanImage;
class VulkanWorker;
struct VulkanContext;

// What the device's window operation hands down: the X display and window, then the window's
// other words, with the vertical-sync flag and the anti-aliasing sample count by name.
struct VulkanWindowParams {
  void* display;      // the Xlib Display*
  uint64_t window;    // the X window id
  int32_t width;
  int32_t height;
  int32_t fullScreen;
  int32_t refreshRate;
  int32_t depthKind;  // of the back-buffer depth surface
  int32_t verticalSync;  // non-zero: synchronise to the display
  int32_t samples;       // of the back-buffer surfaces
  int32_t reserved;
};

// The sRGB formats a colour-space setting of 1 (linear rendering) wants.
bool IsSrgbSurfaceFormat(VkFormat format);
// The first of the driver's entries that is sRGB (setting 1) or not sRGB (any other setting); the
// first entry when none is of the wanted kind; UNDEFINED for an empty list.
VkSurfaceFormatKHR PickSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t count, int colorSpaceSetting);
// Vertical sync on: MAILBOX, FIFO; off: IMMEDIATE, FIFO_RELAXED, MAILBOX, FIFO; the first supported,
// else FIFO.
VkPresentModeKHR PickPresentMode(const VkPresentModeKHR* modes, uint32_t count, bool verticalSync);
// max(2, minImageCount), no more than a non-zero maxImageCount.
uint32_t PickImageCount(const VkSurfaceCapabilitiesKHR& capabilities);

// The queries around the choices above; UNDEFINED / FIFO when the driver lists nothing.
VkSurfaceFormatKHR ChooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
VkPresentModeKHR ChoosePresentMode(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, bool verticalSync);
// Null (reported) when the driver refuses.
VkSwapchainKHR CreateVulkanSwapchain(VkDevice device, const VkSurfaceFormatKHR& format, VkSurfaceKHR surface,
                                     uint32_t width, uint32_t height, VkPresentModeKHR presentMode,
                                     const VkSurfaceCapabilitiesKHR& capabilities);

class VulkanSwapChain {
 public:
  VulkanSwapChain(const VulkanContext& context, VulkanFramebufferCache* cache, ReleaseQueue* queue);
  ~VulkanSwapChain();
  VulkanSwapChain(const VulkanSwapChain&) = delete;
  VulkanSwapChain& operator=(const VulkanSwapChain&) = delete;

  // Destroys the current chain, stores the parameters and creates surface and chain again. False
  // when either cannot be had (no display or window among the parameters, or the driver refused).
  bool Recreate(const VulkanWindowParams& params);
  bool CreateSurfaceAndSwapChain();
  // The index of the next image into *imageIndex. An out-of-date chain is created again from the
  // stored parameters and acquired from once more. Failures are logged; the result is returned.
  VkResult AcquireNextImage(VkSemaphore signal, uint32_t* imageIndex);
  // Presents one image after the semaphore; results other than success are logged.
  VkResult Present(VkSemaphore wait, uint32_t imageIndex);
  // Destroys the image objects (never the driver's images), the chain and the surface.
  void DestroySwapChain();
  VulkanImage* GetImage(int32_t index) const;

  uint32_t width = 0;
  uint32_t height = 0;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  DynamicArray<VulkanImage*> images;
  VkFormat surfaceFormat = VK_FORMAT_UNDEFINED;
  VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
  uint32_t requestedImageCount = 0;
  VkDevice device;
  VkQueue presentQueue;
  uint32_t queueFamilyIndex;
  VkInstance instance;
  VkPhysicalDevice physicalDevice;
  VulkanFramebufferCache* framebufferCache;
  ReleaseQueue* releaseQueue;
  // Synchronised before the device thread waits for the device or destroys the chain, and its queue
  // lock held while acquiring; null when presents run on the device thread itself.
  VulkanWorker* worker = nullptr;
  VulkanWindowParams windowParams;

 private:
  VkResult Acquire(VkSemaphore signal, uint32_t* imageIndex);
};
