/*
 * Binds Vulkan at run time by filling gVulkan, the shared table of function pointers, and turns
 * result codes into log text. LoadVulkanLibrary comes first and opens the loader,
 * LoadVulkanEntryPoints follows once there is an instance, and UnloadVulkanLibrary empties the
 * table and closes the loader. The same macro lists drive the names, the clearing and the binding,
 * so a command added to a list reaches all three.
 */
#include "graphics/vulkan/vulkan_entry_points.h"

#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"

VulkanEntryPoints gVulkan = {};

// Loader commands come first, then instance commands, each in list order. kVulkanEntryPointCount
// has to equal the length of both lists together; a larger count would leave null names at the
// end.
const char* const kVulkanEntryPointNames[kVulkanEntryPointCount] = {
#define VULKAN_ENTRY_POINT_NAME(name) #name,
    VULKAN_LOADER_ENTRY_POINTS(VULKAN_ENTRY_POINT_NAME) VULKAN_INSTANCE_ENTRY_POINTS(VULKAN_ENTRY_POINT_NAME)
#undef VULKAN_ENTRY_POINT_NAME
};

namespace {
// Leaves gVulkan.loader alone, since UnloadVulkanLibrary still needs the handle afterwards.
void ClearEntryPoints() {
#define VULKAN_ENTRY_POINT_CLEAR(name) gVulkan.name = nullptr;
  VULKAN_LOADER_ENTRY_POINTS(VULKAN_ENTRY_POINT_CLEAR)
  VULKAN_INSTANCE_ENTRY_POINTS(VULKAN_ENTRY_POINT_CLEAR)
#undef VULKAN_ENTRY_POINT_CLEAR
}

// atexit takes a function without a result, so the close result is dropped here.
void UnloadAtExit() { UnloadVulkanLibrary(); }
}  // namespace

bool LoadVulkanLibrary() {
  if (gVulkan.loader != nullptr) return true;
  ClearEntryPoints();
  OsVulkanLoader loader = OsOpenVulkanLoader();
  if (loader == nullptr) return false;
  // Stored before the binding starts, because the failure path in the macro closes the library
  // through gVulkan.loader. That path also resets it to null, so a later call tries again from the
  // beginning.
  gVulkan.loader = loader;
  // In list order; the first missing command ends the binding.
#define VULKAN_ENTRY_POINT_EXPORT(name)                                                      \
  gVulkan.name = reinterpret_cast<PFN_##name>(OsFindVulkanLoaderSymbol(loader, #name));      \
  if (gVulkan.name == nullptr) {                                                             \
    LogFormatted("Vulkan: the loader lacks its entry point %s; Vulkan is not used\n", #name); \
    UnloadVulkanLibrary();                                                                   \
    return false;                                                                            \
  }
  VULKAN_LOADER_ENTRY_POINTS(VULKAN_ENTRY_POINT_EXPORT)
#undef VULKAN_ENTRY_POINT_EXPORT
  static bool registered = false;
  // The library may be unloaded and loaded again, but the exit handler is registered once. If
  // nothing is loaded at exit, it closes nothing.
  if (!registered) {
    registered = true;
    std::atexit(UnloadAtExit);
  }
  return true;
}

// Needs LoadVulkanLibrary to have succeeded; otherwise it returns and changes nothing. A command
// the instance does not offer is left null without a report.
void LoadVulkanEntryPoints(VkInstance instance) {
  if (gVulkan.vkGetInstanceProcAddr == nullptr) return;
#define VULKAN_ENTRY_POINT_INSTANCE(name) \
  gVulkan.name = reinterpret_cast<PFN_##name>(gVulkan.vkGetInstanceProcAddr(instance, #name));
  VULKAN_INSTANCE_ENTRY_POINTS(VULKAN_ENTRY_POINT_INSTANCE)
#undef VULKAN_ENTRY_POINT_INSTANCE
}

int UnloadVulkanLibrary() {
  // The pointers are cleared before the library closes, so none is left pointing into it. The
  // result is 0 when no library was open.
  ClearEntryPoints();
  if (gVulkan.loader == nullptr) return 0;
  const int result = OsCloseVulkanLoader(gVulkan.loader);
  gVulkan.loader = nullptr;
  return result;
}

const char* GetVulkanResultName(VkResult result) {
  // Matching by number means that the cases do not depend on which enumerators the Vulkan headers
  // define.
  switch (static_cast<int64_t>(result)) {
#define VULKAN_RESULT_NAME(value, name) \
  case value:                           \
    return name;
    VULKAN_RESULT_NAME(0, "VK_SUCCESS")
    VULKAN_RESULT_NAME(1, "VK_NOT_READY")
    VULKAN_RESULT_NAME(2, "VK_TIMEOUT")
    VULKAN_RESULT_NAME(3, "VK_EVENT_SET")
    VULKAN_RESULT_NAME(4, "VK_EVENT_RESET")
    VULKAN_RESULT_NAME(5, "VK_INCOMPLETE")
    VULKAN_RESULT_NAME(-1, "VK_ERROR_OUT_OF_HOST_MEMORY")
    VULKAN_RESULT_NAME(-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY")
    VULKAN_RESULT_NAME(-3, "VK_ERROR_INITIALIZATION_FAILED")
    VULKAN_RESULT_NAME(-4, "VK_ERROR_DEVICE_LOST")
    VULKAN_RESULT_NAME(-5, "VK_ERROR_MEMORY_MAP_FAILED")
    VULKAN_RESULT_NAME(-6, "VK_ERROR_LAYER_NOT_PRESENT")
    VULKAN_RESULT_NAME(-7, "VK_ERROR_EXTENSION_NOT_PRESENT")
    VULKAN_RESULT_NAME(-8, "VK_ERROR_FEATURE_NOT_PRESENT")
    VULKAN_RESULT_NAME(-9, "VK_ERROR_INCOMPATIBLE_DRIVER")
    VULKAN_RESULT_NAME(-10, "VK_ERROR_TOO_MANY_OBJECTS")
    VULKAN_RESULT_NAME(-11, "VK_ERROR_FORMAT_NOT_SUPPORTED")
    VULKAN_RESULT_NAME(-1000000000, "VK_ERROR_SURFACE_LOST_KHR")
    VULKAN_RESULT_NAME(-1000000001, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR")
    VULKAN_RESULT_NAME(1000001003, "VK_SUBOPTIMAL_KHR")
    VULKAN_RESULT_NAME(-1000001004, "VK_ERROR_OUT_OF_DATE_KHR")
    VULKAN_RESULT_NAME(-1000003001, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR")
    VULKAN_RESULT_NAME(-1000011001, "VK_ERROR_VALIDATION_FAILED_EXT")
    VULKAN_RESULT_NAME(-1000012000, "VK_ERROR_INVALID_SHADER_NV")
#undef VULKAN_RESULT_NAME
    default:
      return kVulkanUnknownResultName;
  }
}

// Only logs, so handling the failure stays with the caller. Null names are replaced first because
// %s must not be given a null pointer.
void ReportVulkanResult(VkResult result, const char* call, const char* file, int line) {
  LogFormatted("Vulkan: %s failed with %s (%d) at %s:%d\n", call != nullptr ? call : "a call",
               GetVulkanResultName(result), static_cast<int>(result), file != nullptr ? file : "", line);
}
