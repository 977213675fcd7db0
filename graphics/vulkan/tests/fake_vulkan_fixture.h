// The fixture of the tests that run the back-end against the scripted fake loader: each test starts
// unloaded, with the fake as the loader and a script of one ordinary device (one graphics family,
// the surface and swap-chain extensions, every feature, a 1 GiB device-local heap).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/tests/fake_vulkan_script.h"

extern FakeVulkanScript gFakeScript;

void SetNames(FakeVulkanNameList& list, std::initializer_list<const char*> names);
std::vector<std::string> Names(const DynamicArray<const char*>& names);

class FakeVulkan : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
