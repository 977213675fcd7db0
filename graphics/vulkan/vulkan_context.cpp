/*
 * Brings up one process-wide Vulkan context: the library, an instance, a logical device on the
 * first physical device, one queue and the frame fences. CreateVulkanContext runs these steps in
 * that order, since each needs handles or entry points from the one before, and undoes them if a
 * later one fails. Extensions are chosen by intersecting what the driver offers with two fixed
 * lists, and the chosen names stay in the context for later questions such as
 * VulkanFlipsViewports. GetVulkanContext gives out the context while gContextValid is set, which
 * happens after the last step.
 */
#include "graphics/vulkan/vulkan_context.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_frame_fences.h"

// Wishes, not requirements: a name the driver does not offer is left out of the enabled list and
// creation goes on without it. The counts are declared elsewhere and must match these lists.
const char* const kWantedInstanceExtensions[kWantedInstanceExtensionCount] = {
    VK_KHR_SURFACE_EXTENSION_NAME, kVulkanXlibSurfaceExtensionName, VK_EXT_HEADLESS_SURFACE_EXTENSION_NAME};
const char* const kWantedDeviceExtensions[kWantedDeviceExtensionCount] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME,
                                                                          VK_KHR_MAINTENANCE1_EXTENSION_NAME};

namespace {
// The one name the program gives Vulkan for itself, as application and as engine.
constexpr char kVulkanApplicationName[] = "game";

// The context has static storage, so its address exists before creation and after destruction;
// gContextValid tells whether its contents may be used.
VulkanContext gContext = {};
bool gContextValid = false;

// Size and capacity go back to 0 along with the storage, so the same array can be filled again by
// a later attempt.
template <typename T>
void FreeArray(DynamicArray<T>& array) {
  array.FreeStorage();
  array.size = 0;
  array.capacity = 0;
}

template <typename T>
bool ResizeTemporary(DynamicArray<T>& array, uint32_t count) {
  return ResizeArrayElements(array, count, kMemoryTagDeviceArray);
}

// Asks a two-call enumeration for its count, sizes the array and fills it. False when memory runs
// out; the filling call's result goes to *fillResult.
template <typename T, typename Enumerate>
bool Enumerate2(DynamicArray<T>& array, Enumerate enumerate, VkResult* fillResult) {
  uint32_t count = 0;
  // The result of the counting call is not kept. A count of 0 yields an empty array and VK_SUCCESS
  // without a second call.
  enumerate(&count, static_cast<T*>(nullptr));
  if (!ResizeTemporary(array, count)) return false;
  VkResult result = VK_SUCCESS;
  if (count != 0) {
    result = enumerate(&count, array.data);
    // The filling call may deliver fewer elements than were counted, and the tail would then hold
    // entries nobody wrote. Five counted and three delivered leaves a size of 3.
    if (count < array.size) array.size = count;
  }
  if (fillResult != nullptr) *fillResult = result;
  return true;
}

// Frees the arrays of pointers and not the strings; the extension names point at the constants in
// the wanted lists.
void ReleaseEnabledNames(VulkanContext& context) {
  FreeArray(context.enabledLayerNames);
  FreeArray(context.enabledInstanceExtensions);
  FreeArray(context.enabledDeviceExtensions);
}
}  // namespace

bool IsNameInList(const DynamicArray<const char*>& names, const char* name) {
  for (const char* entry : names) {
    if (std::strcmp(entry, name) == 0) return true;
  }
  return false;
}

// Adds one source's extensions behind those already listed; a null layerName asks for those of the
// implementation itself. False means that memory ran out, while a source with no extensions counts
// as success. Names may repeat across sources, which SelectExtensions copes with.
bool AppendInstanceExtensions(const char* layerName, DynamicArray<VkExtensionProperties>& extensions) {
  uint32_t count = 0;
  gVulkan.vkEnumerateInstanceExtensionProperties(layerName, &count, nullptr);
  if (count == 0) return true;
  const size_t start = extensions.size;
  if (!ResizeArrayElements(extensions, start + count, kMemoryTagDeviceArray)) return false;
  gVulkan.vkEnumerateInstanceExtensionProperties(layerName, &count, extensions.data + start);
  // With 10 entries present and 4 counted, the array grows to 14 and is filled from index 10. If 3
  // arrive, the size drops to 13.
  if (start + count < extensions.size) extensions.size = start + count;
  return true;
}

// Keeps the offered extensions that are also wanted, in the order the driver lists them. The
// previous selection is dropped first, so enabled holds the result of this call alone. False means
// that memory ran out; finding no match is a success with an empty list.
bool SelectExtensions(const DynamicArray<VkExtensionProperties>& available, const char* const* wanted,
                      int wantedCount, DynamicArray<const char*>& enabled) {
  FreeArray(enabled);
  enabled.tag = kMemoryTagDeviceArray;
  LogFormatted("Vulkan: %u extensions available\n", static_cast<unsigned>(available.size));
  for (const VkExtensionProperties& extension : available) {
    // The implementation and a layer can both list the same extension. Skipping one that is
    // already enabled keeps its name from being passed to Vulkan twice.
    if (IsNameInList(enabled, extension.extensionName)) continue;
    bool appended = false;
    for (int i = 0; i < wantedCount; ++i) {
      if (std::strcmp(extension.extensionName, wanted[i]) != 0) continue;
      // Stores the constant from the wanted list and not extension.extensionName, which lies
      // inside available: the callers free that array while the enabled names are still needed.
      if (enabled.PushBack(wanted[i]) == nullptr) return false;
      appended = true;
      break;
    }
    // The enabled ones always, the rest only when asked for: drivers offer hundreds.
    if (appended || GetGraphicsOptions().logExtensions) {
      LogFormatted("Vulkan: extension %s %d\n", extension.extensionName, appended ? 1 : 0);
    }
  }
  return true;
}

bool SelectInstanceExtensions(const DynamicArray<VkExtensionProperties>& available, DynamicArray<const char*>& enabled) {
  return SelectExtensions(available, kWantedInstanceExtensions, kWantedInstanceExtensionCount, enabled);
}

bool SelectDeviceExtensions(const DynamicArray<VkExtensionProperties>& available, DynamicArray<const char*>& enabled) {
  return SelectExtensions(available, kWantedDeviceExtensions, kWantedDeviceExtensionCount, enabled);
}

// Asks for a feature just where the device supports it, because vkCreateDevice fails when an
// unsupported one is requested. Fields outside the list below are not written, so the caller must
// hand in a zeroed structure for them to stay off.
void CopyEnabledFeatures(const VkPhysicalDeviceFeatures& supported, VkPhysicalDeviceFeatures& enabled) {
// Copies one field by name. A shader or pipeline that needs another feature requires a line for it
// here, or it stays off even on devices that have it.
#define VULKAN_COPY_FEATURE(name) enabled.name = supported.name;
  VULKAN_COPY_FEATURE(robustBufferAccess)
  VULKAN_COPY_FEATURE(imageCubeArray)
  VULKAN_COPY_FEATURE(independentBlend)
  VULKAN_COPY_FEATURE(geometryShader)
  VULKAN_COPY_FEATURE(tessellationShader)
  VULKAN_COPY_FEATURE(logicOp)
  VULKAN_COPY_FEATURE(depthClamp)
  VULKAN_COPY_FEATURE(fillModeNonSolid)
  VULKAN_COPY_FEATURE(samplerAnisotropy)
  VULKAN_COPY_FEATURE(textureCompressionETC2)
  VULKAN_COPY_FEATURE(textureCompressionASTC_LDR)
  VULKAN_COPY_FEATURE(textureCompressionBC)
  VULKAN_COPY_FEATURE(fragmentStoresAndAtomics)
  VULKAN_COPY_FEATURE(shaderTessellationAndGeometryPointSize)
  VULKAN_COPY_FEATURE(shaderImageGatherExtended)
  VULKAN_COPY_FEATURE(shaderStorageImageExtendedFormats)
  VULKAN_COPY_FEATURE(shaderStorageImageMultisample)
  VULKAN_COPY_FEATURE(shaderStorageImageReadWithoutFormat)
  VULKAN_COPY_FEATURE(shaderStorageImageWriteWithoutFormat)
  VULKAN_COPY_FEATURE(shaderUniformBufferArrayDynamicIndexing)
  VULKAN_COPY_FEATURE(shaderSampledImageArrayDynamicIndexing)
  VULKAN_COPY_FEATURE(shaderStorageBufferArrayDynamicIndexing)
  VULKAN_COPY_FEATURE(shaderStorageImageArrayDynamicIndexing)
  VULKAN_COPY_FEATURE(shaderClipDistance)
  VULKAN_COPY_FEATURE(shaderCullDistance)
  VULKAN_COPY_FEATURE(shaderFloat64)
  VULKAN_COPY_FEATURE(shaderInt64)
  VULKAN_COPY_FEATURE(shaderResourceResidency)
  VULKAN_COPY_FEATURE(shaderResourceMinLod)
  VULKAN_COPY_FEATURE(sparseBinding)
  VULKAN_COPY_FEATURE(sparseResidencyBuffer)
  VULKAN_COPY_FEATURE(sparseResidencyImage2D)
  VULKAN_COPY_FEATURE(sparseResidencyImage3D)
  VULKAN_COPY_FEATURE(sparseResidency2Samples)
  VULKAN_COPY_FEATURE(sparseResidency4Samples)
  VULKAN_COPY_FEATURE(sparseResidency8Samples)
  VULKAN_COPY_FEATURE(sparseResidency16Samples)
  VULKAN_COPY_FEATURE(sparseResidencyAliased)
#undef VULKAN_COPY_FEATURE
  // Never asked for: fullDrawIndexUint32, sampleRateShading, dualSrcBlend, multiDrawIndirect,
  // drawIndirectFirstInstance, depthBiasClamp, depthBounds, wideLines, largePoints, alphaToOne,
  // multiViewport, occlusionQueryPrecise, pipelineStatisticsQuery, vertexPipelineStoresAndAtomics,
  // shaderInt16, variableMultisampleRate, inheritedQueries.
}

// Returns the instance, or VK_NULL_HANDLE after logging or reporting the reason. The selected
// extension names are left in context even on failure, and CreateVulkanContext releases them.
VkInstance CreateVulkanInstance(VulkanContext& context) {
  VkApplicationInfo application = {};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = kVulkanApplicationName;
  application.applicationVersion = 1;
  application.pEngineName = kVulkanApplicationName;
  application.engineVersion = 1;
  // Asks for Vulkan 1.0. Functions that joined the core later, such as negative viewport heights,
  // are therefore reached through their extensions.
  application.apiVersion = VK_MAKE_VERSION(1, 0, 0);

  DynamicArray<VkLayerProperties> layers;
  DynamicArray<VkExtensionProperties> extensions;
  VkInstance instance = VK_NULL_HANDLE;
  VkResult layerResult = VK_SUCCESS;
  // From here on, ready turns false just when memory runs out. Each later step tests it first, so
  // one failure skips the rest and control still reaches the common cleanup.
  bool ready = Enumerate2(layers, [](uint32_t* count, VkLayerProperties* out) {
    return gVulkan.vkEnumerateInstanceLayerProperties(count, out);
  }, &layerResult);
  if (ready && layers.size != 0 && layerResult != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(layerResult, "vkEnumerateInstanceLayerProperties");
  }
  // The list is emptied and not filled again here, so the instance, and later the device, are
  // created with a layer count of 0.
  FreeArray(context.enabledLayerNames);
  ready = ready && AppendInstanceExtensions(nullptr, extensions);
  for (size_t i = 0; ready && i < layers.size; ++i) ready = AppendInstanceExtensions(layers[i].layerName, extensions);
  ready = ready && SelectInstanceExtensions(extensions, context.enabledInstanceExtensions);
  if (ready) {
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledLayerCount = static_cast<uint32_t>(context.enabledLayerNames.size);
    // An empty array is passed as a null pointer together with its count of 0; the array's data
    // pointer is not relied on when nothing is stored.
    info.ppEnabledLayerNames = context.enabledLayerNames.size != 0 ? context.enabledLayerNames.data : nullptr;
    info.enabledExtensionCount = static_cast<uint32_t>(context.enabledInstanceExtensions.size);
    info.ppEnabledExtensionNames =
        context.enabledInstanceExtensions.size != 0 ? context.enabledInstanceExtensions.data : nullptr;
    const VkResult result = gVulkan.vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
      VULKAN_REPORT_FAILURE(result, "vkCreateInstance");
      instance = VK_NULL_HANDLE;
    }
  } else {
    LogFormatted("Vulkan: out of memory while listing the instance extensions\n");
  }
  // The listings can go now: the enabled names do not point into them.
  FreeArray(layers);
  FreeArray(extensions);
  return instance;
}

// Fills in the physical device, queue family, features, device and queues of context. It returns
// false at the first step that fails. The fields set up to then remain, and the caller clears
// them.
bool CreateVulkanLogicalDevice(VulkanContext& context) {
  DynamicArray<VkPhysicalDevice> physicalDevices;
  DynamicArray<VkQueueFamilyProperties> families;
  DynamicArray<VkLayerProperties> layers;
  DynamicArray<VkExtensionProperties> extensions;
  const VkInstance instance = context.instance;
  bool created = false;
  context.device = VK_NULL_HANDLE;
  context.physicalDevice = VK_NULL_HANDLE;
  context.queueFamilyIndex = kVulkanNoQueueFamily;
  // Runs once. The loop exists so that a break from any step lands on the four FreeArray calls
  // below.
  do {
    if (!Enumerate2(physicalDevices, [instance](uint32_t* count, VkPhysicalDevice* out) {
          return gVulkan.vkEnumeratePhysicalDevices(instance, count, out);
        }, nullptr)) {
      break;
    }
    // The first device enumerated, whatever its type: there is no ranking.
    if (physicalDevices.size == 0 || physicalDevices[0] == VK_NULL_HANDLE) {
      LogFormatted("Vulkan: the instance has no physical device\n");
      break;
    }
    const VkPhysicalDevice physical = physicalDevices[0];
    context.physicalDevice = physical;
    // vkGetPhysicalDeviceQueueFamilyProperties returns nothing, so the lambda supplies the
    // VK_SUCCESS that Enumerate2 expects.
    if (!Enumerate2(families, [physical](uint32_t* count, VkQueueFamilyProperties* out) {
          gVulkan.vkGetPhysicalDeviceQueueFamilyProperties(physical, count, out);
          return VK_SUCCESS;
        }, nullptr)) {
      break;
    }
    // Takes the first family that can draw. If family 0 has just the transfer bit (flags 4) and
    // family 1 graphics and compute (flags 3), the index becomes 1. Without a match it keeps the
    // kVulkanNoQueueFamily set above, which is tested next.
    for (size_t i = 0; i < families.size; ++i) {
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
        context.queueFamilyIndex = static_cast<uint32_t>(i);
        break;
      }
    }
    if (context.queueFamilyIndex == kVulkanNoQueueFamily) {
      LogFormatted("Vulkan: the physical device has no queue family that draws\n");
      break;
    }
    // The one queue has no other in this device to be ranked against. The structure below stores
    // the address of this local, so it has to live until vkCreateDevice has returned.
    const float priority = 0.0f;
    VkDeviceQueueCreateInfo queue = {};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = context.queueFamilyIndex;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;

    VkPhysicalDeviceFeatures supported = {};
    gVulkan.vkGetPhysicalDeviceFeatures(physical, &supported);
    // CopyEnabledFeatures writes just its listed fields; the zeroes keep the others off, including
    // any left from an earlier creation.
    std::memset(&context.enabledFeatures, 0, sizeof(context.enabledFeatures));
    CopyEnabledFeatures(supported, context.enabledFeatures);

    // Listed as the driver expects it; the list is not used further.
    if (!Enumerate2(layers, [physical](uint32_t* count, VkLayerProperties* out) {
          return gVulkan.vkEnumerateDeviceLayerProperties(physical, count, out);
        }, nullptr) ||
        !Enumerate2(extensions, [physical](uint32_t* count, VkExtensionProperties* out) {
          return gVulkan.vkEnumerateDeviceExtensionProperties(physical, nullptr, count, out);
        }, nullptr) ||
        !SelectDeviceExtensions(extensions, context.enabledDeviceExtensions)) {
      LogFormatted("Vulkan: out of memory while listing the device extensions\n");
      break;
    }

    VkDeviceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledLayerCount = static_cast<uint32_t>(context.enabledLayerNames.size);
    info.ppEnabledLayerNames = context.enabledLayerNames.size != 0 ? context.enabledLayerNames.data : nullptr;
    info.enabledExtensionCount = static_cast<uint32_t>(context.enabledDeviceExtensions.size);
    info.ppEnabledExtensionNames =
        context.enabledDeviceExtensions.size != 0 ? context.enabledDeviceExtensions.data : nullptr;
    // The same structure stays in context, so later code can see what was enabled and not merely
    // what the hardware supports.
    info.pEnabledFeatures = &context.enabledFeatures;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult result = gVulkan.vkCreateDevice(physical, &info, nullptr, &device);
    // Both the result and the handle are tested, and context.device is assigned after that, so a
    // non-null value there means a device that must be destroyed.
    if (result != VK_SUCCESS || device == VK_NULL_HANDLE) {
      VULKAN_REPORT_FAILURE(result, "vkCreateDevice");
      break;
    }
    context.device = device;
    gVulkan.vkGetDeviceQueue(device, context.queueFamilyIndex, 0, &context.graphicsQueue);
    // Drawing and presenting use one queue, so images need no transfer of ownership between queue
    // families before they are presented.
    context.presentQueue = context.graphicsQueue;
    created = true;
  } while (false);
  FreeArray(physicalDevices);
  FreeArray(families);
  FreeArray(layers);
  FreeArray(extensions);
  return created;
}

// Returns the process-wide context, or null when Vulkan cannot be used. Work comes in dependency
// order: loading the library gives the functions that need no instance, and LoadVulkanEntryPoints
// can look up the rest once an instance exists.
VulkanContext* CreateVulkanContext() {
  // Cleared first, so if this attempt fails GetVulkanContext returns null even though an earlier
  // attempt had succeeded.
  gContextValid = false;
  if (!LoadVulkanLibrary()) return nullptr;
  VulkanContext& context = gContext;
  // The cleanup below decides by context.device whether there is a device to destroy, so a handle
  // from an earlier run must not remain.
  context.device = VK_NULL_HANDLE;
  context.graphicsQueue = context.presentQueue = VK_NULL_HANDLE;
  context.instance = CreateVulkanInstance(context);
  if (context.instance == VK_NULL_HANDLE) {
    ReleaseEnabledNames(context);
    return nullptr;
  }
  LoadVulkanEntryPoints(context.instance);
  // The fences are made on the device, so the && leaves them out when device creation failed.
  const bool usable = CreateVulkanLogicalDevice(context) && CreateFrameFences(context.device, kVulkanFrameFenceCount);
  if (!usable) {
    // Nothing half-made is kept: the factory falls back to another renderer.
    if (context.device != VK_NULL_HANDLE && gVulkan.vkDestroyDevice != nullptr) {
      gVulkan.vkDestroyDevice(context.device, nullptr);
    }
    // The instance goes after the device, as Vulkan requires the objects created from an instance
    // to be destroyed before it.
    if (gVulkan.vkDestroyInstance != nullptr) gVulkan.vkDestroyInstance(context.instance, nullptr);
    ReleaseEnabledNames(context);
    // Done after the name arrays have been freed, since resetting the structure discards their
    // pointers.
    context = VulkanContext{};
    return nullptr;
  }
  // Needs the chosen physical device and runs before the context is declared valid, so users of
  // the context find the format table filled.
  FillFormatProperties(context.physicalDevice);
  gContextValid = true;
  return &context;
}

// Null before creation, after a failed one and after DestroyVulkanContext, so callers have to test
// the result.
VulkanContext* GetVulkanContext() { return gContextValid ? &gContext : nullptr; }

// Accepts null. Afterwards GetVulkanContext returns null, and VulkanFlipsViewports answers false.
void DestroyVulkanContext(VulkanContext* context) {
  if (context == nullptr) return;
  ReleaseEnabledNames(*context);
  DestroyFrameFences(VK_NULL_HANDLE);
  if (context == &gContext) gContextValid = false;
}

// The maintenance1 extension permits a negative viewport height, which turns the y axis over
// without changes to the shaders. The answer depends on the extension having been enabled on the
// device, and it is false while there is no valid context.
bool VulkanFlipsViewports() {
  const VulkanContext* context = GetVulkanContext();
  return context != nullptr && IsNameInList(context->enabledDeviceExtensions, VK_KHR_MAINTENANCE1_EXTENSION_NAME);
}
