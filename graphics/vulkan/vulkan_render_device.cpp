#include "graphics/vulkan/vulkan_render_device.h"

#include "graphics/device/graphics_capabilities.h"

namespace {
VulkanRenderDevice* gMainVulkanDevice = nullptr;
}  // namespace

VulkanRenderDevice::VulkanRenderDevice(VulkanContext* vulkanContext) : context(vulkanContext) {
  InvalidateStateCache();
  rendererKind = kRendererVulkan;
  depthBias = 0.0f;
  slopeDepthBias = 0.0f;
  invertCulling = false;
  captureParameters = 1;
  forcedCullMode = -1;
  maxQueuedFrames = 2;
}

VulkanRenderDevice::~VulkanRenderDevice() {
  // The shared objects belong to the main device and are not destroyed here.
  if (gMainVulkanDevice == this) gMainVulkanDevice = nullptr;
}

void VulkanRenderDevice::CopyStateFrom(const RenderDevice* source) {
  RenderDevice::CopyStateFrom(source);
  if (source == nullptr || source == this || source->GetRendererKind() != kRendererVulkan) return;
  const VulkanRenderDevice& main = static_cast<const VulkanRenderDevice&>(*source);
  swapChainImageIndex = main.swapChainImageIndex;
  memoryAllocator = main.memoryAllocator;
  resourceTable = main.resourceTable;
  bufferFactory = main.bufferFactory;
  stateCaches = main.stateCaches;
  defaultVertexBuffer = main.defaultVertexBuffer;
  for (int i = 0; i < kVulkanBuiltinSamplerCount; ++i) builtinSamplers[i] = main.builtinSamplers[i];
}

VulkanRenderDevice* GetCurrentMainVulkanDevice() { return gMainVulkanDevice; }
void SetCurrentMainVulkanDevice(VulkanRenderDevice* device) { gMainVulkanDevice = device; }
