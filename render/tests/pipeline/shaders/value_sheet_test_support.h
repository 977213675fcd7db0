// The value sheet tests' fixture over one sheet type: the property-name registry started, the sheet
// constructed for each case and its storage freed after it, with the colour-space source reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/programs/shader_property_name.h"

template <class Sheet>
class ValueSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShaderPropertyName::InitializeRegistry();
    sheet.Construct(kMemoryTagDefault);
  }
  void TearDown() override {
    sheet.DestroyStorage();
    SetColorSpaceSettingSource(nullptr);
  }
  static int32_t Id(const char* name) { return ShaderPropertyName::IdFromString(name); }
  // Where each of the six property categories starts.
  std::vector<int32_t> Boundaries() const { return {sheet.boundaries, sheet.boundaries + 6}; }

  Sheet sheet;
};
