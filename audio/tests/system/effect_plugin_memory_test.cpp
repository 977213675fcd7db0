// Effect types that cannot be had, on the real heaps so that the system allocator's failure hook
// is reached: the handle is refused with a report and nothing is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/system/effect_plugin_type.h"
#include "foundation/tests/report_capture.h"

namespace {

TEST(EffectPluginMemoryTest, ParameterTablesThatCannotBeHadRefuseTheHandle) {
  // Big enough that the heaps ask the system for the tables.
  std::vector<EffectPluginParameterDefinition> many(1u << 19);
  std::memset(many.data(), 0, many.size() * sizeof many[0]);
  EffectPluginDefinition big;
  std::memset(&big, 0, sizeof big);
  big.structSize = sizeof big;
  big.parameterStructSize = sizeof(EffectPluginParameterDefinition);
  std::strcpy(big.name, "Big");
  big.parameterCount = static_cast<uint32_t>(many.size());
  big.parameterDefinitions = many.data();
  ReportCapture reports;
  {
    FailAllocationsAbove fail(4u << 20);
    EXPECT_EQ(EffectPluginHandle::Construct(big), nullptr);
  }
  EXPECT_FALSE(reports.reports.empty());
  EffectPluginHandle* handle = EffectPluginHandle::Construct(big);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->type->description.parameterCount, static_cast<int32_t>(many.size()));
  handle->Release();
}

}  // namespace
