// A scripted stand-in for the system Vulkan loader, built as a shared library that the tests point
// the loader layer at. It answers from the script the test program holds (fake_vulkan_script.h) and
// records what it was asked. Built twice: once complete, once without the vkEnumeratePhysicalDevices
// export (FAKE_VULKAN_WITHOUT_ENUMERATE).
#include <cstring>

#include "graphics/vulkan/tests/fake_vulkan_script.h"

namespace {
// Dispatchable handles are pointers; these objects give them addresses.
struct FakeObject {
  // The value only tells the four sorts of object apart. A handle carries the address of one of
  // them, never this number.
  int kind;
};
FakeObject gInstance{1};
// One object for each device the script can hold, so every enumerated index has its own handle,
// and the same index gives the same handle on every call.
FakeObject gPhysicalDevices[kFakeVulkanMaxDevices] = {{2}, {2}, {2}, {2}};
FakeObject gDevice{3};
FakeObject gQueue{4};
// Fences are non-dispatchable handles, so a rising number serves as one: 0x100, then 0x101.
// Starting above zero keeps a new fence from equalling VK_NULL_HANDLE, which DestroyFence does not
// count.
uint64_t gNextFence = 0x100;

// Asks the program's function at each use, so the library keeps no script pointer of its own.
FakeVulkanScript& Script() { return *GetFakeVulkanScript(); }

// Replaces the list instead of adding to it, so it shows the latest create call alone. Names past
// kFakeVulkanMaxNames are dropped: a request for 20 extensions leaves a count of 16.
void CopyNames(FakeVulkanNameList& list, uint32_t count, const char* const* names) {
  list.count = 0;
  for (uint32_t i = 0; i < count && i < kFakeVulkanMaxNames; ++i) {
    // strncpy fills the rest of its span with zeros, so a short name leaves no tail of a longer
    // one recorded there before.
    std::strncpy(list.names[list.count++], names[i], VK_MAX_EXTENSION_NAME_SIZE - 1);
  }
}

// Vulkan's two-call protocol. A null out asks for the number available; otherwise *count is the
// capacity on entry and the number written on return. With 3 available, a capacity of 2 writes two
// entries and returns VK_INCOMPLETE, while a capacity of 5 sets *count to 3 and returns
// VK_SUCCESS.
template <typename T, typename Fill>
VkResult Enumerate(uint32_t* count, T* out, uint32_t available, Fill fill) {
  if (out == nullptr) {
    *count = available;
    return VK_SUCCESS;
  }
  const uint32_t written = *count < available ? *count : available;
  for (uint32_t i = 0; i < written; ++i) fill(out[i], i);
  *count = written;
  return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

// The lambda captures the list by reference, which holds because Enumerate runs it before
// returning and does not keep it.
VkResult EnumerateNames(const FakeVulkanNameList& list, uint32_t* count, VkExtensionProperties* out) {
  return Enumerate(count, out, static_cast<uint32_t>(list.count), [&](VkExtensionProperties& p, uint32_t i) {
    // Zeroing first guarantees the terminator, since the strncpy below stops one byte short of the
    // array's end.
    std::memset(&p, 0, sizeof p);
    std::strncpy(p.extensionName, list.names[i], VK_MAX_EXTENSION_NAME_SIZE - 1);
    p.specVersion = 1;
  });
}

// The requested extensions are recorded before the scripted result is looked at, so a test can
// inspect them after a refused creation too. On failure *instance is not written and the live
// count does not rise.
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                              VkInstance* instance) {
  CopyNames(Script().enabledInstanceExtensions, info->enabledExtensionCount, info->ppEnabledExtensionNames);
  if (Script().createInstanceResult != VK_SUCCESS) return Script().createInstanceResult;
  // All instances share one handle, so this counter is what tells two live ones from one.
  // DestroyInstance lowers it again.
  ++Script().instancesAlive;
  *instance = reinterpret_cast<VkInstance>(&gInstance);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks*) {
  // Vulkan allows destroying a null handle as a no-op, so it must not lower the count.
  if (instance != VK_NULL_HANDLE) --Script().instancesAlive;
}

// A null layer name asks for the implementation's own list, any other name for that layer's list.
// A name the script does not hold gives a count of 0 and VK_ERROR_LAYER_NOT_PRESENT.
VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char* layer, uint32_t* count,
                                                                    VkExtensionProperties* out) {
  if (layer == nullptr) {
    const uint32_t claimed = Script().reportedInstanceExtensionCount;
    // The claimed count answers the sizing call alone. With a claim of 5 over a list of 3, the
    // first call reports 5; the filling call then writes 3 entries, lowers *count to 3 and
    // succeeds.
    if (claimed != 0 && out == nullptr) {
      *count = claimed;
      return VK_SUCCESS;
    }
    return EnumerateNames(Script().instanceExtensions, count, out);
  }
  for (int i = 0; i < Script().layerCount; ++i) {
    if (std::strcmp(layer, Script().layerNames[i]) == 0) return EnumerateNames(Script().layerExtensions[i], count, out);
  }
  *count = 0;
  return VK_ERROR_LAYER_NOT_PRESENT;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceLayerProperties(uint32_t* count, VkLayerProperties* out) {
  const VkResult result = Enumerate(count, out, static_cast<uint32_t>(Script().layerCount),
                                    [](VkLayerProperties& p, uint32_t i) {
                                      std::memset(&p, 0, sizeof p);
                                      std::strncpy(p.layerName, Script().layerNames[i], VK_MAX_EXTENSION_NAME_SIZE - 1);
                                    });
  // The scripted result takes effect on the filling call, after the entries and the count have
  // been written. The sizing call keeps its own result, so a test can let the first call pass and
  // the second fail.
  return out != nullptr && Script().layerFillResult != VK_SUCCESS ? Script().layerFillResult : result;
}

// physicalDeviceCount must not exceed kFakeVulkanMaxDevices, because the index reaches both
// gPhysicalDevices and enumeratedDevices, which have that size.
VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* out) {
  return Enumerate(count, out, static_cast<uint32_t>(Script().physicalDeviceCount), [](VkPhysicalDevice& d, uint32_t i) {
    d = reinterpret_cast<VkPhysicalDevice>(&gPhysicalDevices[i]);
    // Kept by index so that a test can match deviceCreatedOn against the device it expected to be
    // chosen.
    Script().enumeratedDevices[i] = d;
  });
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice, uint32_t* count,
                                                                 VkQueueFamilyProperties* out) {
  // This command returns void in Vulkan, so the result is dropped and a caller learns of a short
  // array through *count alone.
  Enumerate(count, out, static_cast<uint32_t>(Script().familyCount),
            [](VkQueueFamilyProperties& f, uint32_t i) { f = Script().families[i]; });
}

// The handle is ignored here and in the other physical-device queries: all scripted devices give
// the same answers.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice, VkPhysicalDeviceFeatures* features) {
  *features = Script().features;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice, VkPhysicalDeviceProperties* properties) {
  *properties = Script().properties;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice,
                                                            VkPhysicalDeviceMemoryProperties* memory) {
  *memory = Script().memory;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice, VkFormat format,
                                                            VkFormatProperties* properties) {
  const int index = static_cast<int>(format);
  // The format value is itself the index, valid from 0 to 184. Formats added by extensions have
  // far larger values; they get empty properties and are not counted.
  if (index < 0 || index >= kFakeVulkanFormatCount) {
    *properties = VkFormatProperties{};
    return;
  }
  // Counted per format, so a test can tell a repeated query from a remembered answer.
  ++Script().formatPropertyQueries[index];
  *properties = Script().formats[index];
}

VKAPI_ATTR VkResult VKAPI_CALL GetPhysicalDeviceImageFormatProperties(VkPhysicalDevice, VkFormat format, VkImageType,
                                                                     VkImageTiling, VkImageUsageFlags,
                                                                     VkImageCreateFlags,
                                                                     VkImageFormatProperties* properties) {
  const int index = static_cast<int>(format);
  // A sample count of 0 in the script marks the format as unsupported, and *properties is then
  // left untouched. For a supported format sampleCounts is the one field filled; the others stay
  // zero.
  if (index < 0 || index >= kFakeVulkanFormatCount || Script().sampleCounts[index] == 0) {
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
  }
  *properties = VkImageFormatProperties{};
  properties->sampleCounts = Script().sampleCounts[index];
  return VK_SUCCESS;
}

// Reports no device layers to the sizing and the filling call alike; the output array is never
// touched.
VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceLayerProperties(VkPhysicalDevice, uint32_t* count, VkLayerProperties*) {
  *count = 0;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice, const char*, uint32_t* count,
                                                                  VkExtensionProperties* out) {
  return EnumerateNames(Script().deviceExtensions, count, out);
}

// As in CreateInstance, the request is recorded first and the scripted result applied afterwards,
// so a refused device still leaves its create info in the script.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks*, VkDevice* device) {
  FakeVulkanScript& script = Script();
  script.deviceCreatedOn = physical;
  CopyNames(script.enabledDeviceExtensions, info->enabledExtensionCount, info->ppEnabledExtensionNames);
  // Records the first queue request and its first priority. Without any request the script keeps
  // the values it held before.
  if (info->queueCreateInfoCount >= 1) {
    script.queueFamilyIndex = info->pQueueCreateInfos[0].queueFamilyIndex;
    script.queueCount = info->pQueueCreateInfos[0].queueCount;
    script.queuePriority = info->pQueueCreateInfos[0].pQueuePriorities[0];
  }
  // The structure is copied because the caller's pointer need not outlive the call. A null pointer
  // leaves the features recorded earlier.
  if (info->pEnabledFeatures != nullptr) script.enabledFeatures = *info->pEnabledFeatures;
  if (script.createDeviceResult != VK_SUCCESS) return script.createDeviceResult;
  ++script.devicesAlive;
  *device = reinterpret_cast<VkDevice>(&gDevice);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks*) {
  if (device != VK_NULL_HANDLE) --Script().devicesAlive;
}

// One queue object answers for every family and index.
VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice, uint32_t, uint32_t, VkQueue* queue) {
  *queue = reinterpret_cast<VkQueue>(&gQueue);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateFence(VkDevice, const VkFenceCreateInfo*, const VkAllocationCallbacks*,
                                           VkFence* fence) {
  ++Script().fencesAlive;
  *fence = reinterpret_cast<VkFence>(gNextFence++);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyFence(VkDevice, VkFence fence, const VkAllocationCallbacks*) {
  if (fence != VK_NULL_HANDLE) --Script().fencesAlive;
}

VKAPI_ATTR VkResult VKAPI_CALL ResetFences(VkDevice, uint32_t, const VkFence*) { return VK_SUCCESS; }

// Reports the fences as signalled at once, whatever the timeout, since no work runs behind them.
VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) {
  ++Script().fenceWaits;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice) {
  ++Script().deviceWaitIdleCalls;
  return VK_SUCCESS;
}

// Finds no command by name. Device commands are reached through vkGetInstanceProcAddr, whose list
// includes them.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char*) { return nullptr; }
}  // namespace

extern "C" {
// Declared ahead of the list below, which names this function among the commands it can look up.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance, const char* name);

// Each X pairs a Vulkan command name with the function that answers it. A command left out of this
// list is reported as absent by vkGetInstanceProcAddr.
#define FAKE_VULKAN_COMMANDS(X)                                                                             \
  X(vkCreateInstance, CreateInstance) X(vkDestroyInstance, DestroyInstance)                                \
  X(vkEnumerateInstanceExtensionProperties, EnumerateInstanceExtensionProperties)                          \
  X(vkEnumerateInstanceLayerProperties, EnumerateInstanceLayerProperties)                                  \
  X(vkEnumeratePhysicalDevices, EnumeratePhysicalDevices)                                                  \
  X(vkGetPhysicalDeviceQueueFamilyProperties, GetPhysicalDeviceQueueFamilyProperties)                      \
  X(vkGetPhysicalDeviceFeatures, GetPhysicalDeviceFeatures)                                                \
  X(vkGetPhysicalDeviceProperties, GetPhysicalDeviceProperties)                                            \
  X(vkGetPhysicalDeviceMemoryProperties, GetPhysicalDeviceMemoryProperties)                                \
  X(vkGetPhysicalDeviceFormatProperties, GetPhysicalDeviceFormatProperties)                                \
  X(vkGetPhysicalDeviceImageFormatProperties, GetPhysicalDeviceImageFormatProperties)                      \
  X(vkEnumerateDeviceLayerProperties, EnumerateDeviceLayerProperties)                                      \
  X(vkEnumerateDeviceExtensionProperties, EnumerateDeviceExtensionProperties)                              \
  X(vkCreateDevice, CreateDevice) X(vkDestroyDevice, DestroyDevice) X(vkGetDeviceQueue, GetDeviceQueue)    \
  X(vkCreateFence, CreateFence) X(vkDestroyFence, DestroyFence) X(vkResetFences, ResetFences)              \
  X(vkWaitForFences, WaitForFences) X(vkDeviceWaitIdle, DeviceWaitIdle)                                    \
  X(vkGetDeviceProcAddr, GetDeviceProcAddr) X(vkGetInstanceProcAddr, vkGetInstanceProcAddr)

// Compares the name with each listed command in turn and ignores the instance, so global lookups
// with a null instance work too. FAKE_VULKAN_WITHOUT_ENUMERATE removes the export alone: this
// lookup still finds vkEnumeratePhysicalDevices.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance, const char* name) {
#define FAKE_VULKAN_LOOKUP(command, function) \
  if (std::strcmp(name, #command) == 0) return reinterpret_cast<PFN_vkVoidFunction>(&function);
  FAKE_VULKAN_COMMANDS(FAKE_VULKAN_LOOKUP)
#undef FAKE_VULKAN_LOOKUP
  return nullptr;
}

// The loader-level exports.
__attribute__((visibility("default"))) VkResult vkCreateInstance(const VkInstanceCreateInfo* info,
                                                                 const VkAllocationCallbacks* allocator,
                                                                 VkInstance* instance) {
  return CreateInstance(info, allocator, instance);
}
__attribute__((visibility("default"))) PFN_vkVoidFunction vkGetDeviceProcAddr(VkDevice device, const char* name) {
  return GetDeviceProcAddr(device, name);
}
__attribute__((visibility("default"))) VkResult vkEnumerateInstanceExtensionProperties(const char* layer,
                                                                                       uint32_t* count,
                                                                                       VkExtensionProperties* out) {
  return EnumerateInstanceExtensionProperties(layer, count, out);
}
__attribute__((visibility("default"))) VkResult vkEnumerateInstanceLayerProperties(uint32_t* count,
                                                                                   VkLayerProperties* out) {
  return EnumerateInstanceLayerProperties(count, out);
}
#ifndef FAKE_VULKAN_WITHOUT_ENUMERATE
__attribute__((visibility("default"))) VkResult vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                                           VkPhysicalDevice* out) {
  return EnumeratePhysicalDevices(instance, count, out);
}
#endif
}
