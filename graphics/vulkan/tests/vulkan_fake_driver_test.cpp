// The back-end against a scripted fake loader: loading and its failures, the context's steps
// (extension choice, features, physical device and family choice, bad driver answers), the frame
// fences, capability discovery for devices lavapipe cannot stand in for, deferred release and the
// device object.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/device/device_selection.h"
#include "graphics/vulkan/tests/fake_vulkan_fixture.h"
#include "graphics/vulkan/tests/vulkan_log_capture.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_resource.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {
// VkPhysicalDeviceFeatures holds nothing but VkBool32 members, so it can be read as a plain array
// of 32-bit words without padding. A feature added to the struct by newer headers is then counted
// too.
int CountSetFeatures(const VkPhysicalDeviceFeatures& features) {
  const VkBool32* words = reinterpret_cast<const VkBool32*>(&features);
  int count = 0;
  for (size_t i = 0; i < sizeof features / sizeof(VkBool32); ++i) count += words[i] != 0;
  return count;
}

// Runs one check over both entry point lists, so a command added to either list is covered here
// without an edit.
bool AllEntryPointsNull() {
  bool allNull = true;
// The macro carries its own semicolon because the lists expand it once per name with nothing in
// between.
#define CHECK_NULL(name) allNull = allNull && gVulkan.name == nullptr;
  VULKAN_LOADER_ENTRY_POINTS(CHECK_NULL) VULKAN_INSTANCE_ENTRY_POINTS(CHECK_NULL)
#undef CHECK_NULL
  return allNull;
}

TEST(VulkanResultNames, KnownAndUnknownResults) {
  // Extension results are numbered 1000000000 + (extension number - 1) * 1000 + offset, negated
  // for errors. The swapchain extension is number 2, so its offset 3 gives 1000001003 and its
  // error at offset 4 gives -1000001004.
  EXPECT_STREQ(GetVulkanResultName(static_cast<VkResult>(1000001003)), "VK_SUBOPTIMAL_KHR");
  EXPECT_STREQ(GetVulkanResultName(static_cast<VkResult>(-1000001004)), "VK_ERROR_OUT_OF_DATE_KHR");
  EXPECT_STREQ(GetVulkanResultName(VK_SUCCESS), "VK_SUCCESS");
  EXPECT_STREQ(GetVulkanResultName(static_cast<VkResult>(-1000012000)), "VK_ERROR_INVALID_SHADER_NV");
  // 6 is one past VK_INCOMPLETE and names no core result. The fallback is a real string, so
  // callers can print the answer without a null check.
  EXPECT_STREQ(GetVulkanResultName(static_cast<VkResult>(6)), kVulkanUnknownResultName);
}

TEST(VulkanFormatTables, BlockExtentsAspectsAndEngineFormats) {
  struct Case {
    VkFormat format;
    uint32_t width, height;
    bool depth, stencil;
  };
  // The rows cover uncompressed formats (1x1), square and non-square blocks, and the four mixes of
  // depth and stencil. In the 5x4 and 10x8 rows a swapped width and height would show.
  const Case cases[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, 1, 1, false, false},  {VK_FORMAT_BC1_RGB_UNORM_BLOCK, 4, 4, false, false},
      {VK_FORMAT_BC7_SRGB_BLOCK, 4, 4, false, false},  {VK_FORMAT_EAC_R11G11_SNORM_BLOCK, 4, 4, false, false},
      {VK_FORMAT_ASTC_5x4_UNORM_BLOCK, 5, 4, false, false}, {VK_FORMAT_ASTC_10x8_SRGB_BLOCK, 10, 8, false, false},
      {VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 12, 12, false, false}, {VK_FORMAT_D16_UNORM, 1, 1, true, false},
      {VK_FORMAT_S8_UINT, 1, 1, false, true},           {VK_FORMAT_D24_UNORM_S8_UINT, 1, 1, true, true},
      {VK_FORMAT_D32_SFLOAT_S8_UINT, 1, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Starting from 0, which no row expects, makes a lookup that leaves its outputs unwritten
    // fail.
    uint32_t width = 0, height = 0;
    GetBlockExtent(c.format, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(IsDepthFormat(c.format), c.depth);
    EXPECT_EQ(HasStencil(c.format), c.stencil);
  }
  // Formats beyond the core table answer the empty record.
  EXPECT_EQ(GetVulkanFormatInfo(VK_FORMAT_G8B8G8R8_422_UNORM).blockWidth, 0);
  EXPECT_FALSE(HasFormatFeatures(VK_FORMAT_G8B8G8R8_422_UNORM, false, 0x1));
  // The second argument picks the sRGB twin of the same engine format, as the next line shows with
  // the flag set.
  EXPECT_EQ(GetVulkanFormat(kPixelFormatRGBA32, false), VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(GetVulkanFormat(kPixelFormatRGBA32, true), VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_EQ(GetVulkanFormat(kPixelFormatDXT5, true), VK_FORMAT_BC3_SRGB_BLOCK);
  EXPECT_EQ(GetVulkanFormat(kPixelFormatASTCRGBA10x10, false), VK_FORMAT_ASTC_10x10_UNORM_BLOCK);
  // An engine format without a Vulkan counterpart answers VK_FORMAT_UNDEFINED, the same answer as
  // for numbers outside the range: -1 below it and the limit itself at its upper end.
  EXPECT_EQ(GetVulkanFormat(kPixelFormatPVRTC2RGB, false), VK_FORMAT_UNDEFINED);
  EXPECT_EQ(GetVulkanFormat(-1, false), VK_FORMAT_UNDEFINED);
  EXPECT_EQ(GetVulkanFormat(kTextureFormatLimit, false), VK_FORMAT_UNDEFINED);
  EXPECT_EQ(GetRenderTargetFormat(0, true), VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_EQ(GetRenderTargetFormat(kRenderTextureFormatShadowMap, false), VK_FORMAT_D16_UNORM);
  EXPECT_EQ(GetRenderTargetFormat(21, false), VK_FORMAT_UNDEFINED);
  EXPECT_EQ(GetRenderTargetFormat(24, false), VK_FORMAT_UNDEFINED);
  // The depth buffer and depth kind 2 follow the device's choice in the process-wide record.
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  // The record outlives this test, so the old value is put back at the end. The checks in between
  // are EXPECTs, which do not return early, so the restore is reached even when one of them fails.
  const uint32_t saved = caps.backend.vulkan.preferredDepthStencilFormat;
  caps.backend.vulkan.preferredDepthStencilFormat = VK_FORMAT_D32_SFLOAT_S8_UINT;
  EXPECT_EQ(GetRenderTargetFormat(kRenderTextureFormatDepth, false), VK_FORMAT_D32_SFLOAT_S8_UINT);
  EXPECT_EQ(GetDepthFormat(2), VK_FORMAT_D32_SFLOAT_S8_UINT);
  // Kind 1 is fixed at 16 bits and kind 0 means no depth buffer; neither depends on the preferred
  // format set above.
  EXPECT_EQ(GetDepthFormat(1), VK_FORMAT_D16_UNORM);
  EXPECT_EQ(GetDepthFormat(0), VK_FORMAT_UNDEFINED);
  caps.backend.vulkan.preferredDepthStencilFormat = saved;
}

// Loading is all or nothing. One absent command makes it fail with a single log line naming that
// command, clears the pointers and closes the library again.
TEST_F(FakeVulkan, LoaderWithoutALoaderCommandLeavesEveryPointerNullAndIsReleased) {
  SetOsVulkanLoaderPath(FAKE_VULKAN_PARTIAL_LOADER_PATH);
  VulkanLogCapture log;
  EXPECT_FALSE(LoadVulkanLibrary());
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.CountContaining("vkEnumeratePhysicalDevices"), 1);
  EXPECT_TRUE(AllEntryPointsNull());
  EXPECT_EQ(gVulkan.loader, nullptr);
  // RTLD_NOLOAD returns a handle only if the library is already resident, so null here shows that
  // the failed load really closed it and did not just forget the handle.
  EXPECT_EQ(dlopen(FAKE_VULKAN_PARTIAL_LOADER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  // A later attempt with a complete loader succeeds.
  SetOsVulkanLoaderPath(FAKE_VULKAN_LOADER_PATH);
  EXPECT_TRUE(LoadVulkanLibrary());
}

// A path that cannot be opened gives no log line at all, unlike the incomplete loader above, which
// logs one. Context creation loads the library itself and passes the failure on as null.
TEST_F(FakeVulkan, MissingLoaderFailsSilently) {
  SetOsVulkanLoaderPath("/nonexistent/libvulkan.so.1");
  VulkanLogCapture log;
  EXPECT_FALSE(LoadVulkanLibrary());
  EXPECT_EQ(CreateVulkanContext(), nullptr);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FakeVulkan, SecondLoadLeavesTheTableAlone) {
  ASSERT_TRUE(LoadVulkanLibrary());
  EXPECT_NE(gVulkan.vkEnumeratePhysicalDevices, nullptr);
  EXPECT_EQ(gVulkan.vkCreateDevice, nullptr);  // instance-level: not bound yet
  const PFN_vkCreateInstance bound = gVulkan.vkCreateInstance;
  // The marker is another function's address, cast through the generic function type. It is only
  // compared and must not be called through this type.
  const auto marker = reinterpret_cast<PFN_vkCreateInstance>(
      reinterpret_cast<PFN_vkVoidFunction>(gVulkan.vkEnumerateInstanceLayerProperties));
  gVulkan.vkCreateInstance = marker;
  // The second load reports success without binding again; a rebind would have overwritten the
  // marker.
  EXPECT_TRUE(LoadVulkanLibrary());
  EXPECT_EQ(gVulkan.vkCreateInstance, marker);
  gVulkan.vkCreateInstance = bound;
  // Loads are not counted: two successful loads are undone by this one unload. A further unload
  // with nothing loaded also answers 0.
  EXPECT_EQ(UnloadVulkanLibrary(), 0);
  EXPECT_TRUE(AllEntryPointsNull());
  EXPECT_EQ(UnloadVulkanLibrary(), 0);
}

TEST_F(FakeVulkan, ExtensionsAreEnabledOnceInDriverOrderAndEachLoggedOnce) {
  FakeVulkanScript& s = gFakeScript;
  // VK_KHR_surface is offered twice, by the driver and by the layer below, which sets up the
  // duplicate case. VK_KHR_display is offered but not wanted.
  SetNames(s.instanceExtensions, {"VK_KHR_surface", "VK_KHR_display", "VK_KHR_xlib_surface"});
  s.layerCount = 1;
  std::strcpy(s.layerNames[0], "VK_LAYER_scripted");
  SetNames(s.layerExtensions[0], {"VK_KHR_surface", "VK_EXT_debug_utils"});
  // Every offered extension is logged when asked for.
  GetGraphicsOptions().logExtensions = true;
  VulkanLogCapture log;
  VulkanContext* context = CreateVulkanContext();
  // Switched off before the ASSERT, which returns on failure and would otherwise leave the option
  // on for later tests.
  GetGraphicsOptions().logExtensions = false;
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(Names(context->enabledInstanceExtensions), (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface"}));
  // The enabled names are the wanted texts, not the driver's.
  EXPECT_EQ(context->enabledInstanceExtensions[0], kWantedInstanceExtensions[0]);
  // EXPECT_EQ on character pointers compares addresses, not text, so an equal string in the
  // driver's own storage would fail here.
  EXPECT_EQ(context->enabledInstanceExtensions[1], kWantedInstanceExtensions[1]);
  EXPECT_EQ(s.enabledInstanceExtensions.count, 2);
  EXPECT_EQ(context->enabledLayerNames.size, 0u);
  // The total is 3 from the driver plus 2 from the layer, so the repeated VK_KHR_surface counts
  // twice here although it gets just one line of its own.
  EXPECT_EQ(log.CountContaining("5 extensions available"), 1);
  EXPECT_EQ(log.CountContaining("extension VK_KHR_surface 1"), 1);
  // This shorter text would also match a second line with a different ending, such as the same
  // name logged as not enabled. The digit after a name is 1 for enabled and 0 for offered only.
  EXPECT_EQ(log.CountContaining("VK_KHR_surface"), 1);
  EXPECT_EQ(log.CountContaining("extension VK_KHR_display 0"), 1);
  EXPECT_EQ(log.CountContaining("extension VK_KHR_xlib_surface 1"), 1);
  EXPECT_EQ(log.CountContaining("extension VK_EXT_debug_utils 0"), 1);
  // An extension that neither the driver nor the layer offers gets no line, not even one ending in
  // 0.
  EXPECT_EQ(log.CountContaining(VK_EXT_HEADLESS_SURFACE_EXTENSION_NAME), 0);
  EXPECT_EQ(Names(context->enabledDeviceExtensions), (std::vector<std::string>{"VK_KHR_swapchain"}));
  EXPECT_EQ(log.CountContaining("extension VK_KHR_swapchain 1"), 1);
}

TEST_F(FakeVulkan, WithoutBeingAskedOnlyTheEnabledExtensionsAreLogged) {
  SetNames(gFakeScript.instanceExtensions, {"VK_KHR_surface", "VK_KHR_display", "VK_KHR_xlib_surface"});
  VulkanLogCapture log;
  VulkanContext* context = CreateVulkanContext();
  ASSERT_NE(context, nullptr);
  // The total still counts all three offered names. Only the line for VK_KHR_display, offered but
  // not enabled, drops out.
  EXPECT_EQ(log.CountContaining("3 extensions available"), 1);
  EXPECT_EQ(log.CountContaining("extension VK_KHR_surface 1"), 1);
  EXPECT_EQ(log.CountContaining("extension VK_KHR_xlib_surface 1"), 1);
  EXPECT_EQ(log.CountContaining("VK_KHR_display"), 0);
}

TEST_F(FakeVulkan, FeaturesAreCopiedOnlyWhereTheBackEndUsesThem) {
  VulkanContext* context = CreateVulkanContext();
  ASSERT_NE(context, nullptr);
  const VkPhysicalDeviceFeatures& enabled = gFakeScript.enabledFeatures;
  // The count must change together with the list in CopyEnabledFeatures. It catches an extra or
  // lost feature that the single checks below do not name.
  EXPECT_EQ(CountSetFeatures(enabled), 38);
  EXPECT_TRUE(enabled.samplerAnisotropy);
  EXPECT_TRUE(enabled.sparseResidencyAliased);
  EXPECT_FALSE(enabled.multiDrawIndirect);
  EXPECT_FALSE(enabled.shaderInt16);
  EXPECT_FALSE(enabled.inheritedQueries);
  // A bytewise comparison works because the struct has no padding. The context must remember
  // exactly the set the device was created with.
  EXPECT_EQ(std::memcmp(&enabled, &context->enabledFeatures, sizeof enabled), 0);
  // Unsupported features stay off.
  VkPhysicalDeviceFeatures none = {}, copied = {};
  CopyEnabledFeatures(none, copied);
  EXPECT_EQ(CountSetFeatures(copied), 0);
}

TEST_F(FakeVulkan, FirstPhysicalDeviceAndFirstGraphicsFamilyAreChosen) {
  FakeVulkanScript& s = gFakeScript;
  s.physicalDeviceCount = 2;
  // Families 2 and 3 both do graphics. The first match wins, so index 2 is expected even though
  // family 3 offers compute as well.
  s.familyCount = 4;
  s.families[0].queueFlags = VK_QUEUE_TRANSFER_BIT;
  s.families[1].queueFlags = VK_QUEUE_COMPUTE_BIT;
  s.families[2].queueFlags = VK_QUEUE_GRAPHICS_BIT;
  s.families[3].queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  VulkanContext* context = CreateVulkanContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->physicalDevice, s.enumeratedDevices[0]);
  EXPECT_EQ(s.deviceCreatedOn, s.enumeratedDevices[0]);
  EXPECT_EQ(context->queueFamilyIndex, 2u);
  EXPECT_EQ(s.queueFamilyIndex, 2u);
  // Just one queue is requested, so the graphics and present members of the context must hold the
  // same handle.
  EXPECT_EQ(s.queueCount, 1u);
  EXPECT_EQ(s.queuePriority, 0.0f);
  EXPECT_NE(context->graphicsQueue, VK_NULL_HANDLE);
  EXPECT_EQ(context->presentQueue, context->graphicsQueue);
  EXPECT_EQ(GetVulkanContext(), context);
}

TEST_F(FakeVulkan, BadDriverAnswersGiveNoContextAndKeepNothing) {
  // Each row spoils one answer and leaves the others good, so creation stops at a different step
  // each time: instance, physical device, queue family, device.
  struct Case {
    const char* what;
    VkResult instanceResult;
    int physicalDevices;
    VkQueueFlags familyFlags;
    VkResult deviceResult;
  };
  const Case cases[] = {
      {"instance creation fails", VK_ERROR_INCOMPATIBLE_DRIVER, 1, VK_QUEUE_GRAPHICS_BIT, VK_SUCCESS},
      {"no physical device", VK_SUCCESS, 0, VK_QUEUE_GRAPHICS_BIT, VK_SUCCESS},
      {"no graphics family", VK_SUCCESS, 1, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, VK_SUCCESS},
      {"device creation fails", VK_SUCCESS, 1, VK_QUEUE_GRAPHICS_BIT, VK_ERROR_FEATURE_NOT_PRESENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All four answers are set on each pass; otherwise the failure of one row would carry over and
    // hide the step the next row is about.
    gFakeScript.createInstanceResult = c.instanceResult;
    gFakeScript.physicalDeviceCount = c.physicalDevices;
    gFakeScript.families[0].queueFlags = c.familyFlags;
    gFakeScript.createDeviceResult = c.deviceResult;
    VulkanLogCapture log;
    EXPECT_EQ(CreateVulkanContext(), nullptr);
    EXPECT_EQ(GetVulkanContext(), nullptr);
    // The counts of live objects show that whatever was created before the failing step is
    // destroyed again. When device creation fails, for instance, the instance already exists and
    // has to go.
    EXPECT_EQ(gFakeScript.instancesAlive, 0);
    EXPECT_EQ(gFakeScript.devicesAlive, 0);
    EXPECT_EQ(gFakeScript.fencesAlive, 0);
    EXPECT_GE(log.Lines().size(), 1u);
  }
  // The same loader then gives a context once the driver answers well.
  gFakeScript.createInstanceResult = VK_SUCCESS;
  gFakeScript.physicalDeviceCount = 1;
  gFakeScript.families[0].queueFlags = VK_QUEUE_GRAPHICS_BIT;
  gFakeScript.createDeviceResult = VK_SUCCESS;
  EXPECT_NE(CreateVulkanContext(), nullptr);
}

TEST_F(FakeVulkan, FailedLayerListingIsReportedAndCreationGoesOn) {
  gFakeScript.layerCount = 1;
  std::strcpy(gFakeScript.layerNames[0], "VK_LAYER_scripted");
  // Vulkan lists layers in two calls, one for the count and one to fill the array. Here the fill
  // fails, and the context is created regardless, with the error named once in the log.
  gFakeScript.layerFillResult = VK_ERROR_OUT_OF_HOST_MEMORY;
  VulkanLogCapture log;
  EXPECT_NE(CreateVulkanContext(), nullptr);
  EXPECT_EQ(log.CountContaining("VK_ERROR_OUT_OF_HOST_MEMORY"), 1);
}

// The ring has two fences, so the completed frame stays two behind the current one: 2 and 0 at the
// start, 3 and 1 after one step, 5 and 3 after WaitForAllFrames.
TEST_F(FakeVulkan, FrameNumbersFollowTheFenceRing) {
  VulkanContext* context = CreateVulkanContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(gFakeScript.fencesAlive, 2);
  EXPECT_EQ(GetCurrentFrame(), 2u);
  EXPECT_EQ(GetCompletedFrame(), 0u);
  const VkFence first = BeginFrameFence(context->device);
  AdvanceFrame(context->device);
  EXPECT_EQ(GetCurrentFrame(), 3u);
  EXPECT_EQ(GetCompletedFrame(), 1u);
  const VkFence second = BeginFrameFence(context->device);
  EXPECT_NE(first, second);
  // Moves on by one frame per fence in the ring, from 3 to 5, which takes in both frames begun
  // above.
  WaitForAllFrames(context->device);
  EXPECT_EQ(GetCurrentFrame(), 5u);
  EXPECT_EQ(GetCompletedFrame(), 3u);
  // Frames alternate between the fences, so frame 5 gets the fence of frame 3 again.
  EXPECT_EQ(BeginFrameFence(context->device), second);
  // The frame number moved three times but there were two waits, as many as frames begun before
  // WaitForAllFrames.
  EXPECT_EQ(gFakeScript.fenceWaits, 2);
}

// Capability discovery on scripted devices.
class FakeVulkanCapabilities : public FakeVulkan {
 protected:
  // Creates a context from the current script and fills the fixture's record from it. To fill
  // again after changing the script, a test destroys the context first. The returned reference is
  // to the one shared record, so a later fill changes what an earlier reference shows.
  GraphicsCapabilities& Fill() {
    VulkanContext* context = CreateVulkanContext();
    // ASSERT needs a function returning void, so a missing context is recorded here and the fill
    // below is skipped by a test for null.
    EXPECT_NE(context, nullptr);
    // Cleared after the context exists, so the counters hold just the queries made by the fill
    // itself.
    std::memset(gFakeScript.formatPropertyQueries, 0, sizeof gFakeScript.formatPropertyQueries);
    // Only the back-end area is reset. The rest of the record keeps what the test put there, which
    // the feature flag test below depends on.
    caps_.backend = {};
    if (context != nullptr) FillVulkanCapabilities(caps_, *context);
    return caps_;
  }
  GraphicsCapabilities caps_;
};

TEST_F(FakeVulkanCapabilities, VideoMemoryCountsDeviceLocalHeapsOnly) {
  VkPhysicalDeviceMemoryProperties& memory = gFakeScript.memory;
  memory.memoryHeapCount = 3;
  // The shifts are done in the 64-bit VkDeviceSize, since 2 << 30 already overflows an int. The
  // two device-local heaps add up to 2048 + 256 = 2304 megabytes; the 8 gigabyte heap lacks the
  // flag and is left out.
  memory.memoryHeaps[0] = {VkDeviceSize{2} << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  memory.memoryHeaps[1] = {VkDeviceSize{8} << 30, 0};
  memory.memoryHeaps[2] = {VkDeviceSize{256} << 20, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  memory.memoryTypeCount = 2;
  memory.memoryTypes[1] = {VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 2};
  const GraphicsCapabilities& caps = Fill();
  EXPECT_EQ(caps.videoMemoryMegabytes, 2304.0f);
  EXPECT_EQ(caps.backend.vulkan.hasDeviceLocalMemory, 1);
  EXPECT_EQ(caps.backend.vulkan.hasLazilyAllocatedMemory, 1);
}

// The feature flags the fill names: mip level limits and multisampled targets always, no driver
// resolve into textures, independent blending as the device's feature says.
TEST_F(FakeVulkanCapabilities, NamedFeatureFlagsAreWrittenWhateverTheRecordHeld) {
  for (const VkBool32 independent : {VK_FALSE, VK_TRUE}) {
    SCOPED_TRACE(independent);
    gFakeScript.features.independentBlend = independent;
    // 7 is none of the expected values, so a flag the fill forgets to write fails its check
    // instead of passing by luck.
    std::memset(caps_.featureFlags, 7, sizeof caps_.featureFlags);
    const GraphicsCapabilities& caps = Fill();
    EXPECT_EQ(caps.featureFlags[kFeatureMipLevelLimit], 1);
    EXPECT_EQ(caps.featureFlags[kFeatureMultisampledRenderTargets], 1);
    EXPECT_EQ(caps.featureFlags[kFeatureMultisampleRenderToTexture], 0);
    EXPECT_EQ(caps.featureFlags[kFeatureIndependentBlend], independent);
    // The context must go before the next pass, so that the next fill builds a new one from the
    // changed script.
    DestroyVulkanContext(GetVulkanContext());
  }
}

TEST_F(FakeVulkanCapabilities, RandomWriteTargetsAreAtLeast65536) {
  // The driver's limit is raised to 65536 when lower and kept when higher: 16 becomes 65536,
  // 1048576 stays. Only the first pair spells out its type, since the list's element type is
  // deduced from it.
  for (const auto& [limit, expected] : {std::pair<uint32_t, int32_t>{16, 65536}, {1048576, 1048576}}) {
    gFakeScript.properties.limits.maxPerStageDescriptorStorageBuffers = limit;
    EXPECT_EQ(Fill().maxRandomWriteTargets, expected) << limit;
    DestroyVulkanContext(GetVulkanContext());
  }
}

TEST_F(FakeVulkanCapabilities, VendorFlagsAndNames) {
  struct Case {
    uint32_t vendor;
    uint8_t mobile, is104A, vulkan104A, amd, qualcomm;
    const char* name;
  };
  // The last row is an ID without a known name: no flag is set and the name becomes the ID itself
  // in upper-case hexadecimal.
  const Case cases[] = {
      {0x13B5, 1, 0, 0, 0, 0, "ARM"},        {0x104A, 1, 1, 1, 0, 0, "STMicroelectronics"},
      {0x1002, 0, 0, 0, 1, 0, "AMD"},        {0x5143, 1, 0, 0, 0, 1, "Qualcomm"},
      {0xABCD, 0, 0, 0, 0, 0, "0xABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    gFakeScript.properties.vendorID = c.vendor;
    const GraphicsCapabilities& caps = Fill();
    const VulkanCapabilityArea& vulkan = caps.backend.vulkan;
    EXPECT_EQ(vulkan.isMobileGpuVendor, c.mobile);
    EXPECT_EQ(vulkan.isVendor104A, c.is104A);
    // The same fact is stored in two separate fields, and both have to be written.
    EXPECT_EQ(vulkan.vulkanIsVendor104A, c.vulkan104A);
    EXPECT_EQ(vulkan.isVendorAmd, c.amd);
    EXPECT_EQ(vulkan.isVendorQualcomm, c.qualcomm);
    EXPECT_STREQ(caps.vendorName.CStr(), c.name);
    EXPECT_EQ(caps.vendorId, static_cast<int32_t>(c.vendor));
    DestroyVulkanContext(GetVulkanContext());
  }
}

TEST_F(FakeVulkanCapabilities, LinearOnlyDepthStencilIsPreferredWithoutSampleCounts) {
  // The first candidate can be an attachment with linear tiling only, the second with optimal
  // tiling. The first still wins, because either tiling is enough for the choice.
  gFakeScript.formats[VK_FORMAT_D24_UNORM_S8_UINT].linearTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  gFakeScript.formats[VK_FORMAT_D32_SFLOAT_S8_UINT].optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  gFakeScript.sampleCounts[VK_FORMAT_D24_UNORM_S8_UINT] = VK_SAMPLE_COUNT_1_BIT;
  const GraphicsCapabilities& caps = Fill();
  EXPECT_EQ(caps.backend.vulkan.preferredDepthStencilFormat, static_cast<uint32_t>(VK_FORMAT_D24_UNORM_S8_UINT));
  // The mask stays 0 although the script lists one sample for this format, because sample counts
  // are taken only where optimal tiling supports the attachment.
  EXPECT_EQ(caps.depthSampleMasks[2], 0);
  EXPECT_EQ(caps.depthSampleMasks[1], 0);  // no 16-bit depth attachment
  // Index 0 is the case without a depth buffer, which restricts nothing, so all bits are set.
  EXPECT_EQ(caps.depthSampleMasks[0], -1);
  // The search stops at the first usable format, so the second candidate is never queried.
  EXPECT_EQ(gFakeScript.formatPropertyQueries[VK_FORMAT_D32_SFLOAT_S8_UINT], 0);
  // Without any depth-stencil format the field stays 0, with a log line.
  DestroyVulkanContext(GetVulkanContext());
  gFakeScript.formats[VK_FORMAT_D24_UNORM_S8_UINT] = {};
  gFakeScript.formats[VK_FORMAT_D32_SFLOAT_S8_UINT] = {};
  VulkanLogCapture log;
  EXPECT_EQ(Fill().backend.vulkan.preferredDepthStencilFormat, 0u);
  EXPECT_EQ(log.CountContaining("no depth-stencil format"), 1);
  EXPECT_EQ(caps_.backend.vulkan.canSampleDepthStencil, 0);
}

TEST_F(FakeVulkanCapabilities, DepthRenderFormatsNeedNoColorAttachmentFeature) {
  FakeVulkanScript& s = gFakeScript;
  s.formats[VK_FORMAT_D24_UNORM_S8_UINT].optimalTilingFeatures =
      VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  s.sampleCounts[VK_FORMAT_D24_UNORM_S8_UINT] = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  s.sampleCounts[VK_FORMAT_D16_UNORM] = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT;
  s.formats[VK_FORMAT_R8G8B8A8_UNORM].optimalTilingFeatures =
      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
  s.sampleCounts[VK_FORMAT_R8G8B8A8_UNORM] = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_8_BIT;
  s.sampleCounts[VK_FORMAT_R8G8B8A8_SRGB] = VK_SAMPLE_COUNT_1_BIT;
  s.formats[VK_FORMAT_R16G16B16A16_SFLOAT].linearTilingFeatures = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  const GraphicsCapabilities& caps = Fill();
  EXPECT_EQ(caps.renderTextureFormatSupported[1], 1);
  EXPECT_EQ(caps.renderTextureFormatSupported[3], 1);
  // Vulkan sets the bit whose value is the sample count, while the engine's mask sets bit n for n
  // samples. Counts 1 and 4 (0x1 | 0x4) thus become (1 << 1) | (1 << 4) = 0x12.
  EXPECT_EQ(caps.renderTextureSampleMasks[1], 0x12);
  // The counts 1 and 2 scripted for the 16-bit format give bits 1 and 2. It is reported as
  // supported although this test scripts no colour attachment feature for it.
  EXPECT_EQ(caps.renderTextureSampleMasks[3], 0x6);
  EXPECT_EQ(caps.renderTextureFormatSupported[0], 1);
  EXPECT_EQ(caps.renderTextureSampleMasks[0], 0x102);
  // The sRGB mask comes from the sRGB format's own counts, one sample only, and not from the
  // linear twin's 0x102.
  EXPECT_EQ(caps.srgbRenderTextureSampleMasks[0], 0x2);
  EXPECT_EQ(caps.renderTargets.randomWriteFormatSupported[0], 1);
  // Being sampled with linear tiling is enough for a texture, as checked below for the half-float
  // format, but not for a render target.
  EXPECT_EQ(caps.renderTextureFormatSupported[2], 0);  // no colour-attachment feature
  EXPECT_EQ(caps.renderTextureSampleMasks[2], 0);
  EXPECT_EQ(caps.renderTextureFormatSupported[21], 0);  // no Vulkan format
  EXPECT_EQ(caps.textureFormatSupported[kPixelFormatRGBA32], 1);
  EXPECT_EQ(caps.textureFormatSupported[17], 1);  // half RGBA, sampled with linear tiling
  EXPECT_EQ(caps.textureFormatSupported[10], 0);
  EXPECT_EQ(caps.backend.vulkan.canSampleDepthStencil, 1);
  EXPECT_EQ(caps.renderTargets.depthRenderTargetFormat, 1);
  EXPECT_EQ(caps.renderTargets.shadowMapFormat, 1);
  EXPECT_EQ(caps.shaderLevel, 50);
  EXPECT_EQ(caps.vertexChannelMask, 142u);
  EXPECT_EQ(caps.reversedDepth, 1);
  EXPECT_EQ(caps.glClipDepth, 0);
  EXPECT_STREQ(caps.rendererName.CStr(), "scripted device");
  // Counts of 32 and 64 have no place in the engine's mask and are dropped, not wrapped round to
  // low bits.
  EXPECT_EQ(ConvertVulkanSampleCounts(VK_SAMPLE_COUNT_32_BIT | VK_SAMPLE_COUNT_64_BIT), 0);
}

// Deferred release, with the frame numbers of a scripted device.
struct CountedResource : VulkanResource {
  // The log is borrowed and written to from the destructor, so it has to outlive the resource,
  // including one still waiting in a queue.
  CountedResource(ReleaseQueue* queue, std::vector<int>* log, int name) : VulkanResource(queue), log_(log), name_(name) {}
  ~CountedResource() override { log_->push_back(name_); }
  std::vector<int>* log_;
  int name_;
};

class FakeVulkanRelease : public FakeVulkan {
 protected:
  void SetUp() override {
    FakeVulkan::SetUp();
    context_ = CreateVulkanContext();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the context
    // without checking it.
    ASSERT_NE(context_, nullptr);
  }
  CountedResource* Make(ReleaseQueue& queue, int name) { return NewVulkanResource<CountedResource>(&queue, &destroyed_, name); }
  VulkanContext* context_ = nullptr;
  // Names in order of destruction. As a fixture member it outlives the queues, which are locals of
  // the test bodies and may still destroy resources as they go.
  std::vector<int> destroyed_;
};

TEST_F(FakeVulkanRelease, NeverUsedResourceGoesAtOnce) {
  ReleaseQueue queue(context_->device);
  // Without MarkUsed no frame can still be using the resource, so it is destroyed inside the call
  // and never enters the queue.
  ReleaseResource(Make(queue, 1));
  EXPECT_EQ(destroyed_, std::vector<int>{1});
  EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(FakeVulkanRelease, UsedResourceWaitsForItsFrame) {
  ReleaseQueue queue(context_->device);
  CountedResource* resource = Make(queue, 1);
  // Release alone destroys nothing here: the resource stays until the completed frame reaches 2,
  // which takes two advances from the starting 0.
  resource->MarkUsed();  // frame 2
  EXPECT_TRUE(resource->IsInUse());
  ReleaseResource(resource);
  queue.Collect();
  AdvanceFrame(context_->device);  // completed 1
  queue.Collect();
  EXPECT_TRUE(destroyed_.empty());
  AdvanceFrame(context_->device);  // completed 2: frame 2's fence was waited on
  queue.Collect();
  EXPECT_EQ(destroyed_, std::vector<int>{1});
  EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(FakeVulkanRelease, BusyFrontKeepsThoseBehindIt) {
  // The queue is kept in order of release, not of last use. Collect stops at the first resource
  // still in use, so a finished one behind it is destroyed late but never too early.
  ReleaseQueue queue(context_->device);
  CountedResource* later = Make(queue, 1);
  CountedResource* earlier = Make(queue, 2);
  earlier->MarkUsed();             // frame 2
  AdvanceFrame(context_->device);  // 3, 1
  later->MarkUsed();               // frame 3
  ReleaseResource(later);
  ReleaseResource(earlier);
  AdvanceFrame(context_->device);  // 4, 2: earlier is done, later is not
  EXPECT_FALSE(earlier->IsInUse());
  queue.Collect();
  EXPECT_TRUE(destroyed_.empty());
  EXPECT_EQ(queue.Size(), 2u);
  AdvanceFrame(context_->device);  // 5, 3
  queue.Collect();
  EXPECT_EQ(destroyed_, (std::vector<int>{1, 2}));
}

TEST_F(FakeVulkanRelease, DrainWaitsForTheDeviceThenDestroysEverything) {
  std::vector<int> waitsSeen;
  struct WaitRecording : VulkanResource {
    WaitRecording(ReleaseQueue* queue, std::vector<int>* seen) : VulkanResource(queue), seen_(seen) {}
    // Records how many device waits had happened by the time of destruction, which shows that the
    // wait came first and not merely that there was one.
    ~WaitRecording() override { seen_->push_back(gFakeScript.deviceWaitIdleCalls); }
    std::vector<int>* seen_;
  };
  {
    ReleaseQueue queue(context_->device);
    for (int i = 0; i < 3; ++i) {
      WaitRecording* resource = NewVulkanResource<WaitRecording>(&queue, &waitsSeen);
      resource->MarkUsed();
      ReleaseResource(resource);
    }
    // No frame has been advanced since the resources were marked, so nothing could have been
    // collected; only the wait in Drain makes destroying them allowed.
    EXPECT_EQ(queue.Size(), 3u);
    queue.Drain();
    // Three times 1 means one wait served the whole queue. The last resource, left to the queue's
    // destructor, then sees a second wait.
    EXPECT_EQ(waitsSeen, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(queue.Size(), 0u);
    WaitRecording* last = NewVulkanResource<WaitRecording>(&queue, &waitsSeen);
    last->MarkUsed();
    ReleaseResource(last);
  }  // the destructor drains too
  EXPECT_EQ(waitsSeen, (std::vector<int>{1, 1, 1, 2}));
}

// The device object.
class MainDeviceWithQueue : public VulkanRenderDevice {
 public:
  explicit MainDeviceWithQueue(VulkanContext* context) : VulkanRenderDevice(context), queue_(context->device) {}
  // The base class answers null, as the recording device below shows. A device that resources are
  // released through has to supply its own queue this way.
  ReleaseQueue* GetReleaseQueue() override { return &queue_; }

 private:
  // Destroying the queue drains it, which waits for the Vulkan device, so this object must be gone
  // before the context is destroyed.
  ReleaseQueue queue_;
};

TEST_F(FakeVulkanRelease, FreshDeviceAndRecordingDeviceState) {
  std::vector<int> destroyed;  // outlives the main device, whose queue destroys into it
  MainDeviceWithQueue main(context_);
  EXPECT_EQ(main.GetRendererKind(), kRendererVulkan);
  EXPECT_EQ(main.currentCommandBuffer, nullptr);
  EXPECT_EQ(main.uploadCommandBuffer, nullptr);
  // 0 is a valid swapchain image index, so -1 stands for no image yet.
  EXPECT_EQ(main.swapChainImageIndex, -1);
  EXPECT_EQ(main.forcedCullMode, -1);
  EXPECT_EQ(main.maxQueuedFrames, 2);
  EXPECT_EQ(main.captureParameters, 1);
  EXPECT_FALSE(main.invertCulling);
  EXPECT_EQ(main.context, context_);
  SetCurrentMainVulkanDevice(&main);
  EXPECT_EQ(GetCurrentMainVulkanDevice(), &main);
  // A resource made without a queue goes to the main device's.
  struct Plain : VulkanResource {
    explicit Plain(std::vector<int>* log) : log_(log) {}
    ~Plain() override { log_->push_back(0); }
    std::vector<int>* log_;
  };
  // Built without a queue argument, the resource takes the queue of the current main device, so
  // that device has to be registered first.
  Plain* plain = NewVulkanResource<Plain>(&destroyed);
  EXPECT_EQ(plain->releaseQueue, main.GetReleaseQueue());
  // Marked as used so that the release queues it instead of destroying it at once. It is destroyed
  // when the main device leaves scope.
  plain->MarkUsed();
  ReleaseResource(plain);
  EXPECT_EQ(main.GetReleaseQueue()->Size(), 1u);

  main.swapChainImageIndex = 1;
  // These addresses merely serve as recognisable non-null values to compare after the copy;
  // nothing may be read through them.
  main.stateCaches = reinterpret_cast<InternedStateCaches*>(&destroyed);
  main.builtinSamplers[3] = reinterpret_cast<VulkanSampler*>(&destroyed);
  main.depthBias = 0.5f;
  VulkanRenderDevice recording(context_);
  // Pointers are copied as they are, so both devices share the same caches and samplers. The
  // release queue is not handed over.
  recording.CopyStateFrom(&main);
  EXPECT_EQ(recording.swapChainImageIndex, 1);
  EXPECT_EQ(recording.stateCaches, main.stateCaches);
  EXPECT_EQ(recording.builtinSamplers[3], main.builtinSamplers[3]);
  EXPECT_EQ(recording.depthBias, 0.5f);
  EXPECT_EQ(recording.GetReleaseQueue(), nullptr);
  // The global pointer must be cleared before the main device goes out of scope, or it would be
  // left dangling for later tests.
  SetCurrentMainVulkanDevice(nullptr);
}
}  // namespace
