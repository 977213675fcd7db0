// The software driver with the assembled main device, made for each test and deleted after it;
// tests skip when the machine has no Vulkan device.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_main_render_device.h"

// The process's Vulkan context on lavapipe (unless the environment names another driver), made on
// first use with the capabilities filled from it; null without a Vulkan device.
inline VulkanContext* OpenLavapipeContext() {
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  VulkanContext* context = GetVulkanContext() != nullptr ? GetVulkanContext() : CreateVulkanContext();
  if (context != nullptr) FillVulkanCapabilities(*GetGraphicsCapabilities(), *context);
  return context;
}

class LavapipeMainDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = OpenLavapipeContext(); }
  void SetUp() override {
    if (context_ == nullptr) GTEST_SKIP() << "no Vulkan device";
    ASSERT_TRUE(TextureHandleMap::Create());
    device_ = new VulkanMainRenderDevice(context_, false);
  }
  void TearDown() override {
    delete device_;
    device_ = nullptr;
    TextureHandleMap::Destroy();
  }

  static inline VulkanContext* context_ = nullptr;
  VulkanMainRenderDevice* device_ = nullptr;
};
